#include "archiveTestSupport.h"

#include "document/archives/readItemArchiver.h"
#include "document/archives/tavoZipArchiver.h"
#include "platform/StringEncoding.h"

#include <QFileInfo>

using namespace archivetest;

namespace {

std::shared_ptr<tavoZipArchiver> openZip(const QString& name, testViewer& viewer, qint64 encoding = 0)
{
    auto reader = tavoZipArchiver::initWithPath(fixture(name), &viewer);
    if (reader)
        reader->setDefaultEncoding(encoding);
    return reader;
}

} // namespace

TEST(zipArchiver, listsImagesSkipsHiddenAndHandsOverNestedFiles)
{
    testViewer viewer;
    auto delegate = std::make_shared<recordingDelegate>();
    auto reader = openZip(QStringLiteral("book.cbz"), viewer);
    listOnWorker(reader, delegate);
    EXPECT_EQ(delegate->completions(), 1);
    EXPECT_TRUE(delegate->success());
    EXPECT_EQ(delegate->pageNames(), (QStringList { "b/002.jpg", "a/001.jpg", "003.png" }));
    EXPECT_EQ(delegate->nestedNames(), (QStringList { "inner.cbz", "doc.pdf" }));
    EXPECT_EQ(delegate->questions(), 0);
    for (const QString& file : delegate->nestedFiles())
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    EXPECT_EQ(fileBytes(delegate->nestedFiles().value(0)), fileBytes(fixture("inner.cbz")));
    // Each page's bytes are the image stored in the entry.
    const auto pages = delegate->pages();
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(reader->getDataFromItem(pages[0]), fileBytes(fixture("page1.jpg")));
    EXPECT_EQ(reader->getDataFromItem(pages[1]), fileBytes(fixture("page0.jpg")));
    EXPECT_EQ(pages[0]->type(), readItemKindArchiveEntry);
}

TEST(zipArchiver, entryNamesTable)
{
    struct row {
        const char* file;
        qint64 encoding;
        QStringList names;
    };
    const QList<row> rows {
        { "sjis.zip", 0, { "日本語の本/001.jpg", "日本語の本/002.jpg" } },
        { "sjis.zip", platform::StringEncoding::shiftJIS, { "日本語の本/001.jpg", "日本語の本/002.jpg" } },
        { "utf8flag.zip", 0, { "日本語/001.jpg" } },
        // The short name alone tells the detector nothing; the archive's names together do.
        { "lone.zip", 0, { "テスト.jpg", "日本語の本/漫画の頁.jpg" } },
        // A fixed encoding that cannot decode the bytes falls back to libzip's own decoding.
        { "sjis.zip", platform::StringEncoding::UTF8, {} },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " " + std::to_string(r.encoding));
        testViewer viewer;
        auto delegate = std::make_shared<recordingDelegate>();
        listOnWorker(openZip(QString::fromUtf8(r.file), viewer, r.encoding), delegate);
        if (r.names.isEmpty()) {
            ASSERT_EQ(delegate->pageNames().size(), 2);
            EXPECT_NE(delegate->pageNames()[0], QStringLiteral("日本語の本/001.jpg"));
            EXPECT_FALSE(delegate->pageNames()[0].isEmpty());
        } else {
            EXPECT_EQ(delegate->pageNames(), r.names);
        }
    }
}

TEST(zipArchiver, passwordHandShakeTable)
{
    struct row {
        const char* file;
        answer reply;
        int questions;
        bool cancelled;
        bool pageReads;
    };
    const QList<row> rows {
        { "enc-trad.cbz", answer::ok, 1, false, true },
        { "enc-aes.cbz", answer::ok, 1, false, true },
        { "enc-trad.cbz", answer::cancel, 1, true, false },
        { "enc-aes.cbz", answer::wrong, 1, false, false },
        { "enc-trad.cbz", answer::wrong, 1, false, false },
        // A handler dropped unanswered releases the worker as a Cancel.
        { "enc-aes.cbz", answer::drop, 1, true, false },
        // Only a non-image entry is encrypted: no question.
        { "enc-notes.cbz", answer::ok, 0, false, true },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " answer " + std::to_string(int(r.reply)));
        testViewer viewer;
        auto delegate = std::make_shared<recordingDelegate>();
        delegate->passwordAnswer = r.reply;
        auto reader = openZip(QString::fromUtf8(r.file), viewer);
        listOnWorker(reader, delegate);
        EXPECT_EQ(delegate->completions(), 1);
        EXPECT_EQ(delegate->questions(), r.questions);
        EXPECT_TRUE(delegate->askedOnMainThread());
        EXPECT_EQ(reader->passwordWasCancelled(), r.cancelled);
        EXPECT_EQ(reader->hasPassword(), r.questions > 0);
        ASSERT_EQ(delegate->pages().size(), 3);
        QString error;
        const QByteArray bytes = reader->getDataAtArchiveIndexWithError(delegate->pages()[0]->indexNumber(), &error);
        EXPECT_EQ(bytes == fileBytes(fixture("page0.jpg")), r.pageReads) << error.toStdString() << " " << bytes.size();
        if (!r.pageReads) {
            EXPECT_TRUE(bytes.isEmpty());
        }
        // Asked at most once: a second listing does not ask again.
        listOnWorker(reader, delegate);
        EXPECT_EQ(delegate->questions(), r.questions);
    }
}

TEST(zipArchiver, aStopBeforeTheQuestionReachesTheMainThreadShowsNoSheet)
{
    testViewer viewer;
    auto delegate = std::make_shared<recordingDelegate>();
    auto reader = openZip(QStringLiteral("enc-trad.cbz"), viewer);
    reader->setDelegate(delegate);
    std::atomic<bool> done { false };
    std::thread worker([&] {
        reader->inputPasswordFromAlertSheet();
        done.store(true);
    });
    // The main loop has not run yet: the question is still queued when the stop comes.
    reader->stop();
    EXPECT_TRUE(tavrintest::waitUntil([&] { return done.load(); }, 10000));
    worker.join();
    EXPECT_EQ(delegate->questions(), 0);
    EXPECT_FALSE(reader->notInputPassword());
}

TEST(zipArchiver, aKeptHandlerReleasesTheWorkerWhenItGoes)
{
    testViewer viewer;
    auto delegate = std::make_shared<recordingDelegate>();
    delegate->passwordAnswer = answer::keep;
    auto reader = openZip(QStringLiteral("enc-trad.cbz"), viewer);
    reader->setDelegate(delegate);
    std::atomic<bool> done { false };
    std::thread worker([&] {
        reader->start();
        done.store(true);
    });
    ASSERT_TRUE(tavrintest::waitUntil([&] { return delegate->questions() == 1; }, 10000));
    EXPECT_FALSE(done.load());
    delegate->keptHandler = nullptr; // the window closed without an answer
    EXPECT_TRUE(tavrintest::waitUntil([&] { return done.load(); }, 10000));
    worker.join();
    EXPECT_TRUE(reader->passwordWasCancelled());
    EXPECT_EQ(delegate->completions(), 1);
}

TEST(zipArchiver, pageBytesFromFourThreadsAtOnce)
{
    testViewer viewer;
    auto delegate = std::make_shared<recordingDelegate>();
    auto reader = openZip(QStringLiteral("book.cbz"), viewer);
    listOnWorker(reader, delegate);
    const auto pages = delegate->pages();
    const QList<QByteArray> expected { fileBytes(fixture("page1.jpg")), fileBytes(fixture("page0.jpg")) };
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                const int k = (round + t) % 2;
                if (reader->getDataFromItem(pages[k]) != expected[k])
                    wrong.fetch_add(1);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(zipArchiver, dispatcherFallsBackToTheMultiFormatReaderForACutZip)
{
    testViewer viewer;
    auto delegate = std::make_shared<recordingDelegate>();
    readItemArchiver archiver(fixture("cut-before-central.cbz"), readItemArchiver::zipArchiverType, delegate, &viewer);
    EXPECT_EQ(archiver.archiverType(), readItemArchiver::normalArchiverType);
    std::thread worker([&] { archiver.makeReadSource(); });
    worker.join();
    EXPECT_EQ(delegate->completions(), 1);
    EXPECT_EQ(delegate->pageNames(), (QStringList { "001.jpg", "002.jpg" }));
    ASSERT_EQ(delegate->pages().size(), 2);
    EXPECT_EQ(delegate->pages()[1]->type(), readItemKindMultiFormatArchiveEntry);
    EXPECT_EQ(archiver.getDataFromItem(delegate->pages()[1]), fileBytes(fixture("page1.jpg")));
}
