/*
 * Tests zip reading on archives written on the spot and on prepared fixtures. The byte-level test
 * builds zips with libzip, falsifies the directory or the data of some, and reads them straight
 * through zipArchive. The others list a fixture with a recordingDelegate and compare what it
 * recorded: pages, nested files, password questions and completions. Page bytes are fetched with
 * items or index numbers from that listing, so the listing has to come first. Password questions
 * are put on the main thread while a worker waits, so those tests must let the main loop run.
 */
#include "archiveTestSupport.h"

#include "document/archives/readItemArchiver.h"
#include "document/archives/tavoZipArchiver.h"
#include "document/archives/zipArchive.h"
#include "platform/StringEncoding.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <zip.h>

using namespace archivetest;

namespace {

std::shared_ptr<tavoZipArchiver> openZip(const QString& name, testViewer& viewer, qint64 encoding = 0)
{
    auto reader = tavoZipArchiver::initWithPath(fixture(name), &viewer);
    // Set before the caller lists anything, as the entry names depend on it; 0 leaves them to
    // detection.
    if (reader)
        reader->setDefaultEncoding(encoding);
    return reader;
}

struct zipEntry {
    QByteArray name;
    QByteArray bytes;
    bool stored;
};

// A zip of entries written by libzip; empty when it could not be made.
QString writeZip(const QString& path, const QList<zipEntry>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return {};
    for (const zipEntry& e : entries) {
        // The trailing 0 leaves the bytes with the caller, and libzip reads them only in
        // zip_close, so entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, e.bytes.constData(), zip_uint64_t(e.bytes.size()), 0);
        const zip_int64_t index = source ? zip_file_add(archive, e.name.constData(), source, 0) : -1;
        if (index < 0) {
            // The archive takes over a source only when the add succeeds; after a failure it is
            // still ours to free.
            zip_source_free(source);
            zip_discard(archive);
            return {};
        }
        zip_set_file_compression(archive, zip_uint64_t(index), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        return {};
    }
    return path;
}

QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Rewrites the uncompressed size that the central directory gives the first entry.
bool declareFirstSize(const QString& path, quint32 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray all = file.readAll();
    // The first match counts as the directory, so no entry data before it may contain this
    // signature by chance.
    const qsizetype central = all.indexOf(QByteArray("PK\x01\x02", 4));
    if (central < 0)
        return false;
    // The uncompressed size sits 24 bytes into the directory record, low byte first: 3'600'001 is
    // 0x36EE81 and goes in as 81 EE 36 00. The local header stays as written, and no offset moves
    // because the file keeps its length.
    for (int i = 0; i < 4; ++i)
        all[central + 24 + i] = char((size >> (8 * i)) & 0xff);
    return file.seek(0) && file.write(all) == all.size();
}

} // namespace

// Whole entries read into memory: every byte, from stored and deflated entries of a few megabytes,
// an empty one, and entries whose directory lies about their size or whose bytes were damaged.
TEST(zipArchive, readAllGivesEachEntryExactlyOrAnError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray page = noise(2'600'001, 7);
    const QByteArray text = QByteArray("a page of text ").repeated(200'000);
    const QString made = writeZip(dir.filePath(QStringLiteral("book.zip")),
        { { "page.jpg", page, true }, { "text.txt", text, false }, { "empty.jpg", {}, true } });
    ASSERT_FALSE(made.isEmpty());
    {
        const auto zip = zipArchive::open(made);
        ASSERT_TRUE(zip);
        zipArchive::readError why = zipArchive::readError::failed;
        EXPECT_EQ(zip->readAll(0, {}, 512 << 20, &why), page);
        EXPECT_EQ(why, zipArchive::readError::none);
        const QByteArray inflated = zip->readAll(1, {}, 512 << 20, &why);
        EXPECT_EQ(inflated, text);
        EXPECT_EQ(why, zipArchive::readError::none);
        const QByteArray empty = zip->readAll(2, {}, 512 << 20, &why);
        EXPECT_TRUE(empty.isEmpty());
        // Null is kept for errors, so an entry of zero bytes must come back empty but not null.
        EXPECT_FALSE(empty.isNull());
        EXPECT_EQ(why, zipArchive::readError::none);
        EXPECT_TRUE(zip->readAll(0, {}, page.size() - 1, &why).isNull());
        EXPECT_EQ(why, zipArchive::readError::tooLarge);
        // The streamed read hands over the same bytes.
        QByteArray streamed;
        EXPECT_EQ(zip->read(0, {}, 512 << 20,
                      [&streamed](const char* data, qint64 len) {
                          streamed.append(data, qsizetype(len));
                          return true;
                      }),
            zipArchive::readError::none);
        EXPECT_EQ(streamed, page);
    }

    struct row {
        const char* what;
        quint32 declared; // 0: as written
        bool damaged;
    };
    // The larger size is 3'600'001, the smaller 1'300'000 and the third 419'430'400. That last one
    // is still under the read limit of 536'870'912, so the limit alone does not turn it away.
    const QList<row> rows {
        { "declared larger", quint32(page.size() + 1'000'000), false },
        { "declared smaller", quint32(page.size() / 2), false },
        { "declared far beyond the stored bytes", 400u << 20, false },
        { "damaged bytes", 0, true },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const QString path = dir.filePath(QString::fromUtf8(r.what) + QStringLiteral(".zip"));
        ASSERT_FALSE(writeZip(path, { { "page.jpg", page, true } }).isEmpty());
        if (r.declared)
            ASSERT_TRUE(declareFirstSize(path, r.declared));
        if (r.damaged) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // Offset 100'000 falls inside the stored page, past its short local header, so the
            // directory and the recorded checksum stay intact and only the bytes disagree with
            // them.
            ASSERT_TRUE(file.seek(100'000));
            ASSERT_EQ(file.write("XXXX", 4), 4);
        }
        const auto zip = zipArchive::open(path);
        if (!zip)
            continue; // refused at the directory: nothing to read
        zipArchive::readError why = zipArchive::readError::none;
        const QByteArray bytes = zip->readAll(0, {}, 512 << 20, &why);
        // Either the entry's true bytes or an error: never the declared size's room, nor damaged bytes.
        if (why == zipArchive::readError::none) {
            EXPECT_EQ(bytes, page);
            // Checking the capacity catches a buffer reserved by the declared size, which equal
            // contents would hide.
            EXPECT_LE(bytes.capacity(), page.size() + 4096);
        } else {
            EXPECT_TRUE(bytes.isNull());
        }
        if (r.damaged)
            EXPECT_EQ(why, zipArchive::readError::failed);
    }
}

TEST(zipArchiver, listsImagesSkipsHiddenAndHandsOverNestedFiles)
{
    testViewer viewer;
    auto delegate = std::make_shared<recordingDelegate>();
    auto reader = openZip(QStringLiteral("book.cbz"), viewer);
    listOnWorker(reader, delegate);
    EXPECT_EQ(delegate->completions(), 1);
    EXPECT_TRUE(delegate->success());
    // The expected order is not alphabetical: b/002.jpg comes ahead of a/001.jpg, so the pages
    // must not be sorted on their way to the delegate.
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
        // An empty names list marks the fallback row: there only the page count is fixed, along
        // with a first name that is neither empty nor the Japanese one.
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
    // The columns after the reply are the expected number of questions, whether the reader ends up
    // cancelled, and whether a page can be read. answer::wrong, for instance, expects two
    // questions and then a cancel, while answer::wrongThenOk gets through on the second.
    const QList<row> rows {
        { "enc-trad.cbz", answer::ok, 1, false, true },
        { "enc-aes.cbz", answer::ok, 1, false, true },
        { "enc-trad.cbz", answer::cancel, 1, true, false },
        // A refused password is asked for again until the right one or Cancel.
        { "enc-aes.cbz", answer::wrong, 2, true, false },
        { "enc-trad.cbz", answer::wrong, 2, true, false },
        { "enc-aes.cbz", answer::wrongThenOk, 2, false, true },
        { "enc-trad.cbz", answer::wrongThenOk, 2, false, true },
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
        // hasPassword tells that a question was needed, not that it was answered: the cancel row
        // expects it true, and enc-notes.cbz expects it false although one entry is encrypted.
        EXPECT_EQ(reader->hasPassword(), r.questions > 0);
        // Cancelling does not shorten the list: all three pages are still reported, and only
        // reading them fails.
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
    // The worker asks directly, without a listing. Nothing synchronises it with the stop below, so
    // the stop may even arrive before the question is posted; either way the call has to return.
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
    // The question is put on the main thread, so it only arrives while waitUntil runs the loop;
    // the worker then stays blocked inside start.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return delegate->questions() == 1; }, 10000));
    EXPECT_FALSE(done.load());
    delegate->keptHandler = nullptr; // the window closed without an answer
    EXPECT_TRUE(tavrintest::waitUntil([&] { return done.load(); }, 10000));
    worker.join();
    // Read after the join, when the worker has finished writing. The released question counts as a
    // Cancel, and the listing still completes exactly once.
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
    // Both lists are const, so indexing them from several threads never detaches or changes them.
    const QList<QByteArray> expected { fileBytes(fixture("page1.jpg")), fileBytes(fixture("page0.jpg")) };
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // Each thread alternates between the two pages, and neighbours start on opposite
                // ones: in round 0 threads 0 to 3 read pages 0, 1, 0, 1. Reads of the same entry
                // and of different entries can therefore overlap.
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
    // The type has changed before makeReadSource is called, so the constructor already settles on
    // the other reader.
    EXPECT_EQ(archiver.archiverType(), readItemArchiver::normalArchiverType);
    std::thread worker([&] { archiver.makeReadSource(); });
    // Joining without running the main loop works only as long as this listing asks for no
    // password, since questions are put on the main thread.
    worker.join();
    EXPECT_EQ(delegate->completions(), 1);
    EXPECT_EQ(delegate->pageNames(), (QStringList { "001.jpg", "002.jpg" }));
    ASSERT_EQ(delegate->pages().size(), 2);
    EXPECT_EQ(delegate->pages()[1]->type(), readItemKindMultiFormatArchiveEntry);
    EXPECT_EQ(archiver.getDataFromItem(delegate->pages()[1]), fileBytes(fixture("page1.jpg")));
}
