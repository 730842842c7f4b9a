// FTP books against a real server on 127.0.0.1: folders listed by the viewer's client, archives
// downloaded into a private temporary folder, pages fetched into memory, and what stops them.
#include "document/ReadItem.h"
#include "document/readItemSource.h"
#include "document/readItemSourceGroup.h"

#include "document/pageSaveData.h"
#include "documentFolderMaker.h"
#include "ftpTestServer.h"
#include "recordingDocumentViewer.h"
#include "testHelpers.h"

#include "ftp/ftpManager.h"
#include "ftp/ftpServer.h"
#include "ftp/ftpTiming.h"
#include "ftp/requestFtp.h"
#include "items/FileListItem.h"
#include "platform/StringEncoding.h"
#include "platform/TempFolder.h"
#include "tasks/FBFileManager.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Upper limit for a wait, not a delay: the waits end as soon as their condition holds, so a
// passing run does not spend this time.
constexpr int ftpOpenTimeoutMs = 30000;

// Takes the colour first and lets the size default to 8 by 12, the reverse of pngBytes, so that a
// call can name the colour alone.
QByteArray ftpBookPng(QColor colour, QSize size = QSize(8, 12))
{
    return documentFolderMaker::pngBytes(size, colour);
}

// A JPEG of noise, some hundred kilobytes.
QByteArray ftpBookNoise(int seed)
{
    // Noise hardly compresses, which keeps the JPEG large at quality 95; a plain colour of the
    // same size would shrink to a few kilobytes and could fit inside a stalled or dropped
    // transfer.
    QImage image(QSize(400, 300), QImage::Format_RGB32);
    // Unsigned 32-bit arithmetic wraps, so a seed gives the same pixels on each run, and the
    // multiplication sets neighbouring seeds such as 1 and 2 far apart from the start.
    quint32 state = quint32(seed) * 2654435761u;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            // The low bits of such a generator repeat after short periods; the shift drops eight
            // of them and leaves 24 bits, one byte for each of red, green and blue.
            image.setPixel(x, y, state >> 8);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage can only write to a device that is open for writing; the buffer stores what it
    // receives straight into bytes.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

// Every file under the temporary folder, relative to it.
QStringList ftpTemporaryFiles()
{
    // Only files are listed, so an empty folder left behind does not count as a leftover. Hidden
    // and system files are included, and the run's lock file is left out because it belongs to the
    // running process and not to a book.
    QStringList files;
    QDirIterator it(
        platform::TempFolder::rootPath(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(platform::TempFolder::runLockFileName()))
            files.append(path);
    }
    return files;
}

// The books of the tests: book/ (p01-p12.jpg, sub/p13.png, vol2.cbz, notes.txt), single/ (x.jpg,
// y.cbz) and big.cbz (about 20 MB, two pages).
class ftpBooks : public ::testing::Test {
protected:
    // The temporary root must exist before it can be emptied, and it is emptied so that files of
    // an earlier test cannot upset the checks that nothing is left. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override
    {
        ASSERT_FALSE(platform::TempFolder::ensureRoot().isNull());
        ASSERT_TRUE(platform::TempFolder::emptyRoot());
        // The timing is shared by the whole process, so the current values are kept for TearDown
        // before the short ones replace them. Short values let the stall and drop tests run
        // through their retries quickly.
        m_timing = ftpTiming::current();
        ftpTiming shortened = m_timing;
        shortened.retryDelay = 0.02;
        shortened.stalledStream = 1.0;
        shortened.connectionLost = 2.0;
        ftpTiming::setCurrent(shortened);
    }
    // Puts back both process-wide settings, also after a test that ended early on an ASSERT.
    // Without this, the disk space answer of one test would decide the downloads of the next.
    void TearDown() override
    {
        ftpTiming::setCurrent(m_timing);
        readItemSource::setAvailableSpaceQuery(nullptr);
    }

    // Writes the books, then starts the server with the options. Unless they name a user or ask
    // for anonymous access, the login reader/secret is added, so a test can pass only
    // "--stall-after" and still match what item() sends. A second call, after stop(), writes the
    // same files again.
    bool startServer(const QStringList& options = {})
    {
        // The number is padded to two digits, so 5 gives p05.jpg and 12 gives p12.jpg. Red runs
        // from 10 to 120, which gives each page its own colour.
        for (int i = 1; i <= 12; ++i)
            m_server.writeFile(QStringLiteral("book/p%1.jpg").arg(i, 2, 10, QLatin1Char('0')),
                documentFolderMaker::jpegBytes(QSize(64, 48), QColor(10 * i, 100, 200)));
        m_server.writeFile(QStringLiteral("book/sub/p13.png"), ftpBookPng(Qt::green));
        m_server.writeFile(QStringLiteral("book/notes.txt"), "not a page");
        m_server.writeFile(QStringLiteral("single/x.jpg"), documentFolderMaker::jpegBytes(QSize(64, 48), Qt::red));
        // Pages far larger than their folder's listing, for servers that stall or drop transfers.
        for (int i = 1; i <= 3; ++i)
            m_server.writeFile(QStringLiteral("few/q%1.jpg").arg(i), ftpBookNoise(i));
        const QString root = m_server.rootPath();
        const QList<QPair<QString, QByteArray>> threePages { { QStringLiteral("a.png"), ftpBookPng(Qt::red) },
            { QStringLiteral("b.png"), ftpBookPng(Qt::green) }, { QStringLiteral("c.png"), ftpBookPng(Qt::blue) } };
        documentFolderMaker::writeStoredZip(root + QStringLiteral("/book/vol2.cbz"), threePages);
        documentFolderMaker::writeStoredZip(root + QStringLiteral("/single/y.cbz"), threePages);
        // 20 MB in blocks of 4,096 bytes makes 5,120 blocks; the first byte of each gets the
        // block's number, which starts again at 0 after 256 blocks.
        QByteArray padding(20 * 1024 * 1024, '\0');
        for (qsizetype i = 0; i < padding.size(); i += 4096)
            padding[i] = char(i / 4096);
        // The padding lies between the two pages, and a zip keeps its directory at the end, so the
        // book can't be read in full from the first part of the download. The .bin entry must not
        // turn up as a page.
        documentFolderMaker::writeStoredZip(root + QStringLiteral("/big.cbz"),
            { { QStringLiteral("p1.png"), ftpBookPng(Qt::red) }, { QStringLiteral("padding.bin"), padding },
                { QStringLiteral("p2.png"), ftpBookPng(Qt::blue) } });
        QStringList all = options;
        if (!all.contains(QStringLiteral("--user")) && !all.contains(QStringLiteral("--anonymous")))
            all << QStringLiteral("--user") << QStringLiteral("reader") << QStringLiteral("--password")
                << QStringLiteral("secret");
        return m_server.start(all);
    }

    // Builds an entry by hand as a listing would give it. The folder flag is set separately
    // because the path alone does not tell: "book" and "big.cbz" are both plain names. The
    // defaults match the login that startServer adds.
    std::shared_ptr<FileListItem> item(const QString& path, bool isFolder, const QString& password = "secret",
        qint64 encoding = platform::StringEncoding::UTF8)
    {
        auto entry
            = FileListItem::initWithFtp(m_server.url(path), QStringLiteral("reader"), password, 0, true, encoding);
        entry->setIsFolder(isFolder);
        return entry;
    }

    // Opens the items as a viewer does (open event 1) and waits for the result.
    std::shared_ptr<readItemSourceGroup> open(const QList<std::shared_ptr<FileListItem>>& items, bool deep = true)
    {
        // The viewer is shared by all opens of a test, so its settings are written anew and old
        // statuses dropped; what completeStatuses holds afterwards comes from this open alone.
        m_viewer.openSubFolders = deep;
        m_viewer.completeStatuses.clear();
        m_viewer.ftpClient = m_client;
        auto group = readItemSourceGroup::initWithFtpItems(items, &m_viewer);
        group->makeSourceGroupWithEvent(1);
        // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value.
        // The group is returned even after a timeout or a failed load, so callers check
        // completeStatuses themselves.
        EXPECT_TRUE(m_viewer.waitForCompletion(ftpOpenTimeoutMs));
        return group;
    }

    // Sorted, so that comparisons depend on which pages were found and not on the order in which
    // the group holds them.
    static QStringList titles(const std::shared_ptr<readItemSourceGroup>& group)
    {
        QStringList result;
        for (qint64 i = 0; i < group->numberOfItems(); ++i)
            result.append(group->itemAtIndex(i)->title());
        result.sort();
        return result;
    }

    // Decodes a page and answers the final statuses its handler heard.
    static QList<int> decode(const std::shared_ptr<ReadItem>& page)
    {
        // The list is shared with the handler because a late answer may arrive after this function
        // has given up waiting. Progress calls are ignored. A timeout gives an empty list, which
        // fails the caller's comparison, and two final answers heard before the wait ends show up
        // as two entries.
        auto statuses = std::make_shared<QList<int>>();
        page->makeImageDataWithReplace(false, [statuses](bool finished, int status, bool*) {
            if (finished)
                statuses->append(status);
        });
        tavrintest::waitUntil([&] { return !statuses->isEmpty(); }, ftpOpenTimeoutMs);
        return *statuses;
    }

    // Members are destroyed in reverse order: the viewer goes first, then the fixture's hold on
    // the client, and the server last.
    tavrintest::ftpTestServer m_server;
    std::shared_ptr<ftpManager> m_client = ftpManager::create();
    recordingDocumentViewer m_viewer;
    ftpTiming m_timing;
};

} // namespace

TEST_F(ftpBooks, openingFoldersSingleFilesAndNestedArchives)
{
    ASSERT_TRUE(startServer());
    struct openingCase {
        const char* name;
        QString path;
        bool isFolder;
        bool deep;
        int pages;
    };
    // The pages add up as 12 + 1 + 3 = 16 for the deep open and 12 + 3 = 15 for the flat one:
    // leaving out subfolders drops sub/p13.png but still opens the archive lying in the folder.
    // For x.jpg, the neighbouring y.cbz would add three pages if it were opened too.
    const QList<openingCase> cases {
        { "deep folder: 13 images and vol2's three", QStringLiteral("book"), true, true, 16 },
        { "flat folder: 12 images and vol2's three", QStringLiteral("book"), true, false, 15 },
        { "a single image opens its folder's images only", QStringLiteral("single/x.jpg"), false, true, 1 },
    };
    for (const openingCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_viewer.completeStatuses.clear();
        const auto group = open({ item(c.path, c.isFolder) }, c.deep);
        EXPECT_EQ(m_viewer.completeStatuses, QList<int> { loadingStatusReady });
        EXPECT_EQ(group->numberOfItems(), c.pages);
        // value(0) answers null for an empty list, so a group without sources fails the ASSERT
        // below instead of reading past the end.
        const std::shared_ptr<readItemSource> first = group->readSources().value(0);
        ASSERT_TRUE(first);
        // The history records the server of an FTP book.
        ASSERT_TRUE(first->sourceFtpServer());
        EXPECT_TRUE(first->sourceFtpServer()->address().startsWith(QStringLiteral("ftp://127.0.0.1:")));
        if (!c.isFolder) {
            // The source keeps the path of the chosen file, not that of its folder, although the
            // folder's images are what it holds.
            EXPECT_EQ(first->keyPath(), m_server.url(c.path));
            EXPECT_EQ(titles(group), QStringList { QStringLiteral("x.jpg") });
        }
        group->prepareRemove();
    }
    const auto deep = open({ item(QStringLiteral("book"), true) });
    EXPECT_TRUE(titles(deep).contains(QStringLiteral("p13.png")));
    EXPECT_FALSE(titles(deep).contains(QStringLiteral("notes.txt")));
    // The nested book's download goes with the document.
    deep->prepareRemove();
    EXPECT_TRUE(ftpTemporaryFiles().isEmpty()) << ftpTemporaryFiles().join(QLatin1Char(' ')).toStdString();
}

TEST_F(ftpBooks, aDownloadedArchiveReportsProgressAndOpensNested)
{
    ASSERT_TRUE(startServer());
    auto big = item(QStringLiteral("big.cbz"), false);
    // As the browser's listing does.
    FBFileManager::sharedInstance().registerFileInfoWithFileSizeForKeyFotItem(
        QFileInfo(m_server.rootPath() + QStringLiteral("/big.cbz")).size(), big->fullPath(), big.get());
    const auto group = open({ big });
    EXPECT_EQ(m_viewer.completeStatuses, QList<int> { loadingStatusReady });
    EXPECT_EQ(titles(group), (QStringList { QStringLiteral("p1.png"), QStringLiteral("p2.png") }));
    // Looks for at least one text such as "big.cbz (37%)"; which percentages are seen depends on
    // how the pieces arrive.
    bool sawPercent = false;
    for (const QString& text : m_viewer.addressBoxTexts)
        sawPercent
            = sawPercent || (text.startsWith(QStringLiteral("big.cbz (")) && text.endsWith(QStringLiteral("%)")));
    EXPECT_TRUE(sawPercent) << m_viewer.addressBoxTexts.join(QLatin1Char('|')).toStdString();
    // About 1,200 pieces arrive; until the download is whole the bar hears each percentage once, not
    // each piece.
    const QList<double>& shown = m_viewer.progressValues;
    // indexOf gives -1 when 100 was never reported and 0 when it came first, so the ASSERT also
    // demands a smaller value before it. Values after the first 100 are not checked.
    const qsizetype whole = shown.indexOf(100.0);
    ASSERT_GT(whole, 0);
    for (qsizetype i = 1; i <= whole; ++i)
        EXPECT_LT(shown[i - 1], shown[i]) << i;
    // The downloaded source has no pages of its own; the nested one lies in a private folder.
    std::shared_ptr<readItemSource> download, nested;
    // Sorts the sources into two variables: the conditional picks which one is assigned. If the
    // group does not list the download itself, it is reached below through the nested source that
    // it encloses.
    for (const auto& source : group->readSources())
        (source->type() == readItemSourceFtpArchive ? download : nested) = source;
    if (!download)
        download = nested ? nested->enclosingReadSource() : nullptr;
    ASSERT_TRUE(download && nested);
    EXPECT_EQ(download->numberOfItems(), 0);
    EXPECT_TRUE(platform::TempFolder::isInsideRoot(nested->fullPath()));
    EXPECT_EQ(nested->sourceFtpServer(), download->sourceFtpServer());
    // Pages of the copy decode from the local file.
    EXPECT_EQ(decode(group->itemAtIndex(0)), QList<int> { readItemCallbackComplete });
    group->prepareRemove();
    group->removeTemporaryFiles();
    EXPECT_TRUE(ftpTemporaryFiles().isEmpty()) << ftpTemporaryFiles().join(QLatin1Char(' ')).toStdString();
}

TEST_F(ftpBooks, shiftJisNamesKeepTheirExactTitles)
{
    // Written as escapes so that the name does not depend on the encoding of the source file.
    const QString name = QStringLiteral("\u65e5\u672c\u8a9e.jpg");
    ASSERT_TRUE(startServer({ QStringLiteral("--encoding"), QStringLiteral("shift_jis") }));
    ASSERT_TRUE(
        m_server.writeFile(QStringLiteral("jp/") + name, documentFolderMaker::jpegBytes(QSize(64, 48), Qt::yellow)));
    // The entry's encoding must match the server's, or the listed name would be read as other
    // characters. Decoding the page below also shows that the name finds the file again when it is
    // sent back to the server.
    const auto group
        = open({ item(QStringLiteral("jp"), true, QStringLiteral("secret"), platform::StringEncoding::shiftJIS) });
    EXPECT_EQ(titles(group), QStringList { name });
    ASSERT_EQ(group->numberOfItems(), 1);
    EXPECT_EQ(decode(group->itemAtIndex(0)), QList<int> { readItemCallbackComplete });
    EXPECT_EQ(group->itemAtIndex(0)->imageType(), readItemStillImage);
}

TEST_F(ftpBooks, pagesDownloadOncePerSlotAndDeliverTheirBytes)
{
    ASSERT_TRUE(startServer());
    const auto group = open({ item(QStringLiteral("book"), true) });
    ASSERT_EQ(group->numberOfItems(), 16);
    std::shared_ptr<ReadItem> page;
    // The page is looked up by title because its place in the group is not part of what is tested.
    // It has to be a file of book/ itself, since its bytes are compared with the server's copy.
    for (qint64 i = 0; i < group->numberOfItems(); ++i)
        if (group->itemAtIndex(i)->title() == QStringLiteral("p05.jpg"))
            page = group->itemAtIndex(i);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isOnline());

    EXPECT_EQ(decode(page), QList<int> { readItemCallbackComplete });
    EXPECT_EQ(page->imageType(), readItemStillImage);
    EXPECT_EQ(page->imageData().size(), QSize(64, 48));

    // Own bytes are the server's file.
    std::atomic<int> saveStatus { -1 };
    // Asks for the file's own bytes after the image has been decoded: the picture and the save are
    // separate requests, and -1 marks that no final answer has come yet.
    page->getOriginalFileDataFromFTP([&](bool finished, int status, bool*) {
        if (finished)
            saveStatus = status;
    });
    ASSERT_TRUE(tavrintest::waitUntil([&] { return saveStatus.load() != -1; }, ftpOpenTimeoutMs));
    EXPECT_EQ(saveStatus.load(), readItemCallbackComplete);
    QFile served(m_server.rootPath() + QStringLiteral("/book/p05.jpg"));
    ASSERT_TRUE(served.open(QIODevice::ReadOnly));
    EXPECT_EQ(page->originalFileData(), served.readAll());
    group->prepareRemove();
}

TEST_F(ftpBooks, aCancelledDownloadsRequestIsAnsweredByTheNextOne)
{
    ASSERT_TRUE(startServer());
    const auto group = open({ item(QStringLiteral("book"), true) });
    ASSERT_GT(group->numberOfItems(), 2);
    const std::shared_ptr<ReadItem> page = group->itemAtIndex(0);

    // The download cancelled and asked again: the request still waiting hears the second one's
    // bytes too, once.
    std::atomic<int> saves { 0 };
    page->getOriginalFileDataFromFTP([&](bool finished, int s, bool*) {
        if (finished && s == readItemCallbackComplete)
            ++saves;
    });
    // Cancels the transfer but not the handler waiting for it, which stays registered for the next
    // download of the same slot.
    EXPECT_TRUE(page->cancelFtpRequest(ReadItem::requestSaveSlot));
    std::atomic<int> status { -1 };
    page->getOriginalFileDataFromFTP([&](bool finished, int s, bool*) {
        if (finished)
            status = s;
    });
    ASSERT_TRUE(tavrintest::waitUntil([&] { return status.load() != -1; }, ftpOpenTimeoutMs));
    EXPECT_EQ(status.load(), readItemCallbackComplete);
    // Exactly one: the cancellation did not count as a completed save, and the second download
    // answered the first handler once. No further wait comes before this check, so that answer
    // must not arrive later than the second handler's own.
    EXPECT_EQ(saves.load(), 1);
    EXPECT_EQ(page->pendingOriginalDataRequests(), 0);
    EXPECT_FALSE(page->originalFileData().isEmpty());

    group->prepareRemove();
}

TEST_F(ftpBooks, twoSavesOfAServerPageShareOneDownload)
{
    ASSERT_TRUE(startServer());
    const auto group = open({ item(QStringLiteral("book"), true) });
    ASSERT_GT(group->numberOfItems(), 2);
    const std::shared_ptr<ReadItem> page = group->itemAtIndex(1);
    // The page must be a file on the server. A page inside vol2.cbz would be read from the
    // downloaded copy and would start no download to share.
    ASSERT_EQ(page->type(), readItemKindFtpFile);
    tavrintest::BuildTreeTempDir saved;
    const QStringList targets { saved.filePath(QStringLiteral("one.jpg")), saved.filePath(QStringLiteral("two.jpg")) };
    auto heard = std::make_shared<QList<QPair<bool, bool>>>();
    for (const QString& target : targets)
        pageSaveData::saveToPathWithDefaultOption(
            page, target, [heard](bool finished, bool success) { heard->append({ finished, success }); });
    // Both wait for the one download the first started.
    EXPECT_EQ(page->pendingOriginalDataRequests(), 2);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return heard->size() == 2; }, ftpOpenTimeoutMs));
    // Handles the events still waiting, so that a third, surplus answer would show up in the
    // comparison below.
    tavrintest::processEvents();
    EXPECT_EQ(*heard, (QList<QPair<bool, bool>> { { true, true }, { true, true } }));
    // Takes the file name from the end of the page's path, so ".../book/p02.jpg" gives "p02.jpg".
    // This holds only for a page lying directly in book/.
    QFile served(m_server.rootPath() + QLatin1Char('/') + QStringLiteral("book/") + page->fullPath().section(QLatin1Char('/'), -1));
    ASSERT_TRUE(served.open(QIODevice::ReadOnly));
    const QByteArray bytes = served.readAll();
    for (const QString& target : targets) {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
    }
    // A pasteboard read now answers the bytes the page keeps, without a download.
    EXPECT_EQ(pageSaveData::bytesOf(*page), bytes);
    EXPECT_FALSE(page->hasOutstandingFtpRequest(ReadItem::requestSaveSlot));
    group->prepareRemove();
}

TEST_F(ftpBooks, stopsCancelDownloadsAndDroppedRequestsEndTheirHandlers)
{
    // Every transfer goes quiet after 4,000 bytes: the listing of few/ is shorter, its pages longer.
    ASSERT_TRUE(startServer({ QStringLiteral("--stall-after"), QStringLiteral("4000") }));
    const auto group = open({ item(QStringLiteral("few"), true) }, false);
    ASSERT_GE(group->numberOfItems(), 3);
    const std::shared_ptr<ReadItem> stalled = group->itemAtIndex(0);

    // An image download that stalls, then an abort: stopped, and nothing after.
    auto statuses = std::make_shared<QList<int>>();
    stalled->makeImageDataWithReplace(false, [statuses](bool finished, int status, bool*) {
        if (finished)
            statuses->append(status);
    });
    // Waits until the server has gone quiet in a transfer, so that the abort further down meets a
    // download under way and not one still queued.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return m_server.stallCount() >= 1; }, ftpOpenTimeoutMs));
    // A request queued behind the stalled one and dropped from the queue ends as "no bytes".
    const std::shared_ptr<ReadItem> waiting = group->itemAtIndex(1);
    std::atomic<int> dropped { -1 };
    waiting->getOriginalFileDataFromFTP([&](bool finished, int s, bool*) {
        if (finished)
            dropped = s;
    });
    ASSERT_TRUE(tavrintest::waitUntil([&] { return waiting->requestSave() != nullptr; }));
    // While one is outstanding, a second request queues nothing.
    const quint64 queued = m_client->numberOfRequest();
    const std::shared_ptr<requestFtp> first = waiting->requestSave();
    // The call answers true although it starts nothing: the slot keeps the same request object and
    // the client's count stays as it was.
    EXPECT_TRUE(waiting->makeDataFromFtpFolderServerWithMakeType(readItemMakeSaveData));
    tavrintest::processEvents();
    EXPECT_EQ(waiting->requestSave(), first);
    EXPECT_EQ(m_client->numberOfRequest(), queued);
    m_client->cancelRequestQueue(waiting->requestSave());

    stalled->setAbortMakingImageData(true);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !statuses->isEmpty(); }, ftpOpenTimeoutMs));
    EXPECT_EQ(*statuses, QList<int> { readItemCallbackStopped });
    EXPECT_FALSE(stalled->requestImage());
    EXPECT_TRUE(tavrintest::waitUntil([&] { return m_client->numberOfRequest() == 0; }, ftpOpenTimeoutMs));
    // A second look after the pending events: an aborted page must answer once, and a late
    // transfer must not add another status or an image.
    tavrintest::processEvents();
    EXPECT_EQ(*statuses, QList<int> { readItemCallbackStopped });
    EXPECT_FALSE(stalled->hasImageData());
    // The dropped request is heard once the queue reaches it, after the stopped one.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return dropped.load() != -1; }, ftpOpenTimeoutMs));
    EXPECT_EQ(dropped.load(), readItemCallbackStopped);
    EXPECT_TRUE(waiting->originalFileData().isEmpty());

    // A page removed mid-download leaves none of its three transfers behind.
    const std::shared_ptr<ReadItem> removed = group->itemAtIndex(2);
    std::atomic<int> saveStatus { -1 };
    removed->makeImageDataWithReplace(false, nullptr);
    removed->getOriginalFileDataFromFTP([&](bool finished, int s, bool*) {
        if (finished)
            saveStatus = s;
    });
    ASSERT_TRUE(removed->makeDataFromFtpFolderServerWithMakeType(readItemMakeThumbnail));
    // All three slots must hold a request before the removal, otherwise the checks after it would
    // pass without anything having been cancelled.
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] { return removed->requestImage() && removed->requestSave() && removed->requestThumb(); }));
    removed->prepareRemove();
    EXPECT_FALSE(removed->requestImage() || removed->requestSave() || removed->requestThumb());
    // Read straight after prepareRemove, with no events handled in between, so the handler has to
    // be answered during that call.
    EXPECT_EQ(saveStatus.load(), readItemCallbackStopped);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return m_client->numberOfRequest() == 0; }, ftpOpenTimeoutMs));
    group->prepareRemove();
}

TEST_F(ftpBooks, failuresEndWithAClearStatusAndLeaveNothing)
{
    {
        SCOPED_TRACE("a wrong password");
        ASSERT_TRUE(startServer());
        open({ item(QStringLiteral("book"), true, QStringLiteral("wrong")) });
        EXPECT_EQ(m_viewer.completeStatuses, QList<int> { loadingStatusFailed });
    }
    // The server is stopped before it is started again with other options, here one that cuts
    // transfers short.
    m_server.stop();
    m_viewer.completeStatuses.clear();
    {
        SCOPED_TRACE("a download dropped past its retries");
        // Each transfer ends after 4,096 bytes. Even if every retry went on where the last one
        // stopped, 20 MB would take more than 5,000 of them, so the download has to give up.
        ASSERT_TRUE(startServer({ QStringLiteral("--drop-after"), QStringLiteral("4096") }));
        auto big = item(QStringLiteral("big.cbz"), false);
        FBFileManager::sharedInstance().registerFileInfoWithFileSizeForKeyFotItem(
            QFileInfo(m_server.rootPath() + QStringLiteral("/big.cbz")).size(), big->fullPath(), big.get());
        const auto group = open({ big });
        EXPECT_EQ(m_viewer.completeStatuses, QList<int> { loadingStatusNetworkFailure });
        // Checked while the group still exists and without prepareRemove: the failed download has
        // to clear away its own partial file.
        EXPECT_TRUE(ftpTemporaryFiles().isEmpty()) << ftpTemporaryFiles().join(QLatin1Char(' ')).toStdString();
    }
    m_viewer.completeStatuses.clear();
    {
        SCOPED_TRACE("a page image dropped past its retries is broken, nothing decoded");
        // The same server still runs and still drops transfers. The listing of few/ is short
        // enough to arrive whole, so the folder opens and only its pages fail.
        const auto group = open({ item(QStringLiteral("few"), true) }, false);
        ASSERT_GT(group->numberOfItems(), 0);
        const std::shared_ptr<ReadItem> page = group->itemAtIndex(0);
        // The status is "complete" even though the bytes never came in full; only the image type
        // tells a broken page from a good one.
        EXPECT_EQ(decode(page), QList<int> { readItemCallbackComplete });
        EXPECT_EQ(page->imageType(), readItemBrokenPlaceholder);
        group->prepareRemove();
    }
}

TEST_F(ftpBooks, aBookTooLargeForTheDiskIsRefusedBeforeAnyByte)
{
    ASSERT_TRUE(startServer());
    auto big = item(QStringLiteral("big.cbz"), false);
    // The registered size is made up, far above the 100 GB that the query below answers, while the
    // real file has about 20 MB. Only a check against the registered size can refuse it. Starting
    // with qint64 keeps the products from overflowing int.
    FBFileManager::sharedInstance().registerFileInfoWithFileSizeForKeyFotItem(
        qint64(10) * 1000 * 1000 * 1000 * 1000, big->fullPath(), big.get());
    readItemSource::setAvailableSpaceQuery([](const QString&) { return qint64(100) * 1000 * 1000 * 1000; });
    const auto group = open({ big });
    EXPECT_EQ(m_viewer.completeStatuses, QList<int> { loadingStatusFailed });
    // The status is the same as for a wrong password, so the reason is what tells the two failures
    // apart.
    EXPECT_EQ(group->loadingFailureReason(), QStringLiteral("Not enough disk space to download this book."));
    EXPECT_TRUE(ftpTemporaryFiles().isEmpty()) << ftpTemporaryFiles().join(QLatin1Char(' ')).toStdString();
}
