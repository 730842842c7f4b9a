/*
 * Checks how a nested archive entry becomes a file in the temporary root. Two tests feed
 * nestedEntryWriter::write directly through a streamer, which passes chunks to a sink and returns
 * false on failure; the other two list zip fixtures on a worker and look at what the delegate
 * received. Written files must lie inside the root, in a folder not shared with another entry. The
 * folders are removed at the end, since the root is shared by the tests.
 */
#include "archiveTestSupport.h"

#include "document/archives/tavoZipArchiver.h"
#include "platform/TempFolder.h"

#include <QDirIterator>
#include <QFileInfo>

using namespace archivetest;

namespace {

// Hidden and system files are included, so a leftover with a dot name still shows up in a before
// and after comparison.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QFileInfo(it.next()).absoluteFilePath());
    return files;
}

// Gives the bytes as one chunk. It fails before calling the sink when they exceed maxBytes, and
// also when the sink refuses them. The lambda holds its own copy, so a temporary may be passed.
archiveEntryStreamer bytesStreamer(const QByteArray& bytes)
{
    return [bytes](qint64 maxBytes, const archiveChunkSink& sink) {
        return bytes.size() <= maxBytes && sink(bytes.constData(), bytes.size());
    };
}

} // namespace

TEST(nestedEntryWriter, hostileNamesStayInsideTheirOwnSubFolder)
{
    struct row {
        QString name;
        QString fileName;
    };
    // The last part of the name is kept, with a backslash counting as a separator: a\b.zip gives
    // b.zip. A last part of two dots becomes two underscores, and a NUL becomes one. The 304 byte
    // name has no expected result (a null string), but must fit maxNameBytes and still end in
    // .cbz.
    const QList<row> rows {
        { "../../x.cbz", "x.cbz" },
        { "/abs.cbz", "abs.cbz" },
        { "a\\b.zip", "b.zip" },
        { "dir/..", "__" },
        { QString(300, u'n') + ".cbz", QString() },
        { QString::fromUtf8("nul\0x.cbz", 9), "nul_x.cbz" },
    };
    QStringList written;
    for (const row& r : rows) {
        const QString path = nestedEntryWriter::write(bytesStreamer("data"), 4, r.name);
        ASSERT_FALSE(path.isEmpty()) << r.name.toStdString();
        EXPECT_TRUE(platform::TempFolder::isInsideRoot(path));
        const QFileInfo info(path);
        if (!r.fileName.isNull()) {
            EXPECT_EQ(info.fileName(), r.fileName);
        }
        EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".cbz")) || info.fileName().endsWith(QStringLiteral(".zip"))
            || r.fileName == QStringLiteral("__"));
        EXPECT_LE(info.fileName().toUtf8().size(), platform::TempFolder::maxNameBytes);
        EXPECT_FALSE(written.contains(info.absolutePath()));
        written.append(info.absolutePath());
    }
    const QString root = platform::TempFolder::ensureRoot();
    for (const QString& file : filesUnder(root))
        EXPECT_TRUE(platform::TempFolder::isInsideRoot(file));
    for (const QString& folder : written) {
        EXPECT_TRUE(platform::TempFolder::remove(folder));
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
}

TEST(nestedEntryWriter, refusesOversizedAndUnreadableEntriesLeavingNothing)
{
    const QString root = platform::TempFolder::ensureRoot();
    const QStringList before = filesUnder(root);
    QString error;
    // The streamer holds one byte, so it is the declared size that gets the entry refused.
    EXPECT_TRUE(
        nestedEntryWriter::write(bytesStreamer("x"), nestedEntryWriter::maxEntryBytes + 1, "big.cbz", &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    // The sink takes four bytes before the streamer reports failure, so a partly written file has
    // to be removed again.
    EXPECT_TRUE(nestedEntryWriter::write(
        [](qint64, const archiveChunkSink& sink) { return sink("part", 4) && false; }, 10, "broken.cbz", &error)
                    .isNull());
    EXPECT_EQ(filesUnder(root), before);
}

TEST(nestedEntryWriter, hostileZipEntriesAndTwinNamesThroughTheZipReader)
{
    for (const char* file : { "hostile-names.cbz", "twins.cbz" }) {
        SCOPED_TRACE(file);
        testViewer viewer;
        auto delegate = std::make_shared<recordingDelegate>();
        listOnWorker(tavoZipArchiver::initWithPath(fixture(QString::fromUtf8(file)), &viewer), delegate);
        const QStringList files = delegate->nestedFiles();
        // Without this an empty list would pass the loop below unchecked.
        EXPECT_GE(files.size(), 2);
        QStringList folders;
        for (const QString& path : files) {
            ASSERT_FALSE(path.isEmpty());
            EXPECT_TRUE(platform::TempFolder::isInsideRoot(path));
            EXPECT_EQ(fileBytes(path), fileBytes(fixture("inner.cbz")));
            EXPECT_FALSE(folders.contains(QFileInfo(path).absolutePath()));
            folders.append(QFileInfo(path).absolutePath());
        }
        for (const QString& folder : folders)
            EXPECT_TRUE(platform::TempFolder::remove(folder));
    }
}

TEST(nestedEntryWriter, damagedZipsGiveErrorsNotCrashes)
{
    for (const char* file : { "truncated.cbz", "lying-sizes.cbz", "garbage.cbz" }) {
        SCOPED_TRACE(file);
        testViewer viewer;
        auto reader = tavoZipArchiver::initWithPath(fixture(QString::fromUtf8(file)), &viewer);
        // A damaged file may be refused at once with a null reader. One that is accepted must
        // still end its listing exactly once.
        if (!reader)
            continue;
        auto delegate = std::make_shared<recordingDelegate>();
        listOnWorker(reader, delegate);
        EXPECT_EQ(delegate->completions(), 1);
        // What a damaged page gives is not checked, just that the read returns.
        for (const auto& page : delegate->pages())
            reader->getDataFromItem(page);
    }
}
