/*
 * Downloads files from the local test server into memory or into a folder and compares the result
 * byte for byte. The first test goes through the client and a delegate; the others start the
 * download request directly and read the outcome from DirectRun. Besides the content, the tests
 * look at the whole target folder, so leftovers of a replaced, failed or refused download are
 * noticed too.
 */
#include "ftpTestSupport.h"

#include "requestFtpDownload.h"

#include <QDir>
#include <QFile>

using namespace ftptest;

namespace {

class FtpDownloadTest : public FtpTest {
protected:
    // The second term shifts the pattern by one every 251 bytes, so it doesn't simply repeat every
    // 256. Byte 0 is 0, but byte 256 is (1792 + 1) & 0xFF = 1. Lost or swapped blocks therefore
    // show up in the comparison.
    static QByteArray content(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char((i * 7 + i / 251) & 0xFF);
        return bytes;
    }
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        // The marker keeps a file that can't be opened apart from an empty one, which the
        // empty-file test depends on.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static QStringList entries(const QString& folder)
    {
        // Hidden entries are included so that a temporary file left behind would be seen. QDir
        // sorts by name by default, which fixes the order the tests compare with.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Expects running totals, not block sizes: each must grow, by at most 32768, and the last must
    // equal the size. For 100000 bytes that takes at least four reports, since three reach only
    // 98304.
    void checkSteps(const QList<quint64>& steps, quint64 size)
    {
        quint64 previous = 0;
        for (quint64 step : steps) {
            EXPECT_GT(step, previous);
            EXPECT_LE(step - previous, 32768u);
            previous = step;
        }
        EXPECT_EQ(previous, size);
    }
};

TEST_F(FtpDownloadTest, fileArrivesByteIdenticalInSmallStepsIntoMemoryAndIntoAFolder)
{
    const QByteArray bytes = content(100000);
    ASSERT_TRUE(server.writeFile(QStringLiteral("dir/file one.bin"), bytes));
    ASSERT_TRUE(server.start(loginOptions()));
    auto client = ftpManager::create();
    const auto address = QStringLiteral("dir/file one.bin");

    auto memory = std::make_shared<RecordingDelegate>();
    // The value 42 has no role in the transfer here; it must come back unchanged as the data type.
    client->addFtpDownloadWithServer(ftpServer::setFtpAddress(server.url(QStringLiteral("dir/file one.bin")), "tester",
                                         "s3cret-pw", 0, true, platform::StringEncoding::UTF8),
        true, QString(), 42, memory);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return memory->finals > 0; }, 20000));
    EXPECT_TRUE(memory->success);
    EXPECT_EQ(memory->dataType, 42);
    ASSERT_TRUE(memory->data);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both buffers.
    EXPECT_TRUE(*memory->data == bytes);
    checkSteps(memory->progressBytes, quint64(bytes.size()));

    tavrintest::BuildTreeTempDir folder;
    auto file = std::make_shared<RecordingDelegate>();
    client->addFtpDownloadWithServer(record(address), false, folder.path(), normalFileType, file);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return file->finals > 0; }, 20000));
    EXPECT_TRUE(file->success);
    // The record ends its address with a slash even for a file, and the delegate hears that form.
    // The saved file's name has no slash.
    EXPECT_EQ(file->downloadedAddress, server.url(QStringLiteral("dir/file one.bin/")));
    EXPECT_EQ(entries(folder.path()), QStringList { QStringLiteral("file one.bin") });
    EXPECT_TRUE(readFile(folder.filePath(QStringLiteral("file one.bin"))) == bytes);
    checkSteps(file->progressBytes, quint64(bytes.size()));
}

TEST_F(FtpDownloadTest, emptyFileGivesEmptyDataAndAnEmptyFile)
{
    ASSERT_TRUE(server.writeFile(QStringLiteral("empty"), QByteArray()));
    ASSERT_TRUE(server.start(loginOptions()));
    DirectRun memory;
    memory.start(requestFtpDownload::initWithServer(record(QStringLiteral("empty")), true, QString(), 1));
    ASSERT_TRUE(memory.wait());
    EXPECT_TRUE(memory.success);
    // An empty file must give a data object that holds nothing, not a null pointer, which would
    // look like a missing result.
    ASSERT_TRUE(memory.data);
    EXPECT_TRUE(memory.data->isEmpty());

    tavrintest::BuildTreeTempDir folder;
    DirectRun file;
    file.start(requestFtpDownload::initWithServer(record(QStringLiteral("empty")), false, folder.path(), 1));
    ASSERT_TRUE(file.wait());
    EXPECT_TRUE(file.success);
    // The file has to be created although no byte ever arrives for it.
    EXPECT_EQ(entries(folder.path()), QStringList { QStringLiteral("empty") });
    EXPECT_TRUE(readFile(folder.filePath(QStringLiteral("empty"))).isEmpty());
}

TEST_F(FtpDownloadTest, existingTargetIsReplacedOnSuccessAndUntouchedAfterAFailure)
{
    ASSERT_TRUE(server.writeFile(QStringLiteral("doc.txt"), "new content"));
    ASSERT_TRUE(server.start(loginOptions()));
    tavrintest::BuildTreeTempDir folder;
    const QString target = folder.filePath(QStringLiteral("doc.txt"));
    const QString gone = folder.filePath(QStringLiteral("gone.txt"));
    {
        // The inner scope closes both files, so their content is on disk before the downloads
        // touch the folder.
        QFile f(target), g(gone);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("old") == 3);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly) && g.write("keep me") == 7);
    }
    DirectRun replaced;
    replaced.start(requestFtpDownload::initWithServer(record(QStringLiteral("doc.txt")), false, folder.path(), 1));
    ASSERT_TRUE(replaced.wait());
    EXPECT_TRUE(replaced.success);
    EXPECT_EQ(readFile(target), QByteArray("new content"));

    // gone.txt is not on the server: every attempt fails and the local file stays as it was.
    DirectRun failed;
    failed.start(requestFtpDownload::initWithServer(record(QStringLiteral("gone.txt")), false, folder.path(), 1));
    ASSERT_TRUE(failed.wait());
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(readFile(gone), QByteArray("keep me"));
    // The full listing also shows that neither run left a partial file beside the targets.
    EXPECT_EQ(entries(folder.path()), (QStringList { QStringLiteral("doc.txt"), QStringLiteral("gone.txt") }));
}

TEST_F(FtpDownloadTest, missingFolderOrUnusableNameEndsTheRequest)
{
    ASSERT_TRUE(server.writeFile(QStringLiteral("doc.txt"), "x"));
    ASSERT_TRUE(server.start(loginOptions()));
    tavrintest::BuildTreeTempDir folder;
    struct Case {
        std::shared_ptr<ftpServer> record;
        QString folder;
        int reason;
    };
    // The first two rows name a file that exists on the server, so the folder alone can end them;
    // an empty folder path counts as missing. The last two have a proper folder but a last path
    // part that can't serve as a local file name.
    const Case cases[] = {
        { record(QStringLiteral("doc.txt")), folder.filePath(QStringLiteral("no-such-folder")), 2 },
        { record(QStringLiteral("doc.txt")), QString(), 2 },
        { record(QStringLiteral("..")), folder.path(), 3 },
        { record(QStringLiteral("a\nb")), folder.path(), 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record->address().toStdString());
        DirectRun run;
        run.start(requestFtpDownload::initWithServer(c.record, false, c.folder, 1));
        ASSERT_TRUE(run.wait());
        EXPECT_FALSE(run.success);
        // The reason number is checked through the log, because the final report carries no such
        // number to DirectRun.
        EXPECT_TRUE(logs.lines().contains(
            QStringLiteral("requestFtp>abortWithReason: FTP 가져오기 취소 여부 = %1").arg(c.reason)));
    }
    // None of the four refused downloads may have created anything in the existing folder.
    EXPECT_TRUE(entries(folder.path()).isEmpty());
}

} // namespace
