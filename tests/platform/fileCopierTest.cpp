#include "platform/FileCopier.h"

#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

using platform::FileCopier;

namespace {

bool writeCopierFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readCopierFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList copierFolderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

TEST(fileCopier, copiesARegularFileWholeWithProgress)
{
    tavrintest::BuildTreeTempDir dir;
    QByteArray bytes(3 * int(FileCopier::chunkBytes) + 17, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    ASSERT_TRUE(writeCopierFile(dir.filePath("source.bin"), bytes));
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    qint64 reported = 0;
    const QString copy = FileCopier::copyRegularFile(
        dir.filePath("source.bin"), dir.filePath("out"), "copy.bin", [&](qint64 n) { reported += n; }, nullptr);
    EXPECT_EQ(copy, dir.filePath("out/copy.bin"));
    EXPECT_EQ(readCopierFile(copy), bytes);
    EXPECT_EQ(reported, bytes.size());
    EXPECT_EQ(copierFolderEntries(dir.filePath("out")), QStringList { "copy.bin" });
}

TEST(fileCopier, refusesWhatIsNotARegularFileOrWouldReplaceOne)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(writeCopierFile(dir.filePath("source.bin"), "new"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.filePath("source.bin"), dir.filePath("link")));
    ASSERT_TRUE(writeCopierFile(dir.filePath("out/taken.bin"), "old"));
    struct refusal {
        const char* name;
        QString source;
        QString targetName;
    };
    const QList<refusal> cases {
        { "a FIFO, which must not block the copy", dir.filePath("fifo"), "fifo" },
        { "a link", dir.filePath("link"), "link" },
        { "a folder", dir.filePath("out"), "folder" },
        { "a missing file", dir.filePath("missing"), "missing" },
        { "an existing target", dir.filePath("source.bin"), "taken.bin" },
        { "a name with a separator", dir.filePath("source.bin"), "../escape.bin" },
        { "a dot-dot name", dir.filePath("source.bin"), ".." },
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_TRUE(
            FileCopier::copyRegularFile(c.source, dir.filePath("out"), c.targetName, {}, nullptr, &error).isNull());
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(readCopierFile(dir.filePath("out/taken.bin")), QByteArray("old"));
    EXPECT_EQ(copierFolderEntries(dir.filePath("out")), QStringList { "taken.bin" });
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("escape.bin")));
}

TEST(fileCopier, aStopMidFileLeavesNothingUnderTheName)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(writeCopierFile(dir.filePath("source.bin"), QByteArray(4 * int(FileCopier::chunkBytes), 'x')));
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    std::atomic<bool> stop { false };
    int steps = 0;
    const QString copy = FileCopier::copyRegularFile(
        dir.filePath("source.bin"), dir.filePath("out"), "copy.bin",
        [&](qint64) {
            if (++steps == 2)
                stop = true;
        },
        &stop);
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(copierFolderEntries(dir.filePath("out")).isEmpty());
}
