// FTP books on the program's own viewer, document model and page area, offscreen, against a real
// server with a login: a folder and a cbz open with event 1, show their first page, and turn.
#include "app/AppDelegate.h"
#include "display/pageViewController.h"
#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "items/FileListItem.h"
#include "platform/KeyedCoding.h"
#include "platform/OperationQueue.h"
#include "platform/StringEncoding.h"
#include "platform/UserDefaults.h"
#include "tasks/FBFileManager.h"
#include "ui/settingsTable.h"
#include "viewer/viewerController.h"
#include "viewer/viewerWiring.h"

#include "documentFolderMaker.h"
#include "ftpTestServer.h"
#include "settingsScope.h"
#include "testHelpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <memory>

namespace {

// The upper limit for each wait on something that has to come through the FTP server, such as a
// listing, a download or a page drawn from it.
constexpr int ftpSettleMs = 60000;

QColor ftpPageColour(int index)
{
    // The remainder keeps the hue inside the range fromHsv accepts: index 5 gives 250, and index 8
    // would give 400 % 360 = 40. The tests use indexes 0 to 5, which all differ.
    return QColor::fromHsv(index * 50 % 360, 220, 220);
}

QByteArray ftpPagePng(int index)
{
    return documentFolderMaker::pngBytes(QSize(60, 90), ftpPageColour(index));
}

// Serves two books of three pages each from one server. The folder holds colours 0 to 2 and the
// archive colours 3 to 5, so a colour on screen tells the book as well as the page.
class viewerFtpStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        settings.set(plainReading);
        QList<QPair<QString, QByteArray>> entries;
        for (int i = 0; i < 3; ++i) {
            // Numbers are padded to two digits, so i = 0 writes book/p01.png.
            ASSERT_TRUE(
                server.writeFile(QStringLiteral("book/p%1.png").arg(i + 1, 2, 10, QLatin1Char('0')), ftpPagePng(i)));
            entries.append({ QStringLiteral("p%1.png").arg(i + 1, 2, 10, QLatin1Char('0')), ftpPagePng(i + 3) });
        }
        ASSERT_TRUE(documentFolderMaker::writeStoredZip(server.rootPath() + QStringLiteral("/vol.cbz"), entries));
        // The server starts last, when both books are already on its disk. item() must give the
        // same login as the one set here.
        ASSERT_TRUE(server.start({ QStringLiteral("--user"), QStringLiteral("reader"), QStringLiteral("--password"),
            QStringLiteral("secret") }));
    }

    void TearDown() override
    {
        // The viewer is dropped here rather than left to the member destructors. Those run in
        // reverse order and would restore the settings first, while the viewer was still alive.
        // The server, declared first, outlasts both.
        viewer.reset();
        tavrintest::processEvents();
    }

    std::shared_ptr<FileListItem> item(const QString& path, bool isFolder)
    {
        auto entry = FileListItem::initWithFtp(server.url(path), QStringLiteral("reader"), QStringLiteral("secret"), 0,
            true, platform::StringEncoding::UTF8);
        entry->setIsFolder(isFolder);
        // The entry is built by hand and not from a listing, so a file's size is read from the
        // server's own disk and registered under the entry's full path. A folder gets none.
        if (!isFolder)
            FBFileManager::sharedInstance().registerFileInfoWithFileSizeForKeyFotItem(
                QFileInfo(server.rootPath() + QLatin1Char('/') + path).size(), entry->fullPath(), entry.get());
        return entry;
    }

    void open(const std::shared_ptr<FileListItem>& entry, int pages)
    {
        viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventFtpItems, programViewerEnvironment());
        viewer->window()->resize(800, 600);
        viewer->showWindow();
        QApplication::setActiveWindow(viewer->window());
        viewer->openFile({ QVariant::fromValue(platform::KeyedObject(entry)) }, openEventFtpItems);
        ASSERT_TRUE(
            tavrintest::waitUntil([&] { return viewer->hasPageView() && viewer->isCompleteLoading(); }, ftpSettleMs));
        ASSERT_EQ(viewer->readGroup()->numberOfItems(), pages);
    }

    bool shows(qint64 index) const
    {
        // Asks for more than the page being on screen: the group must stand at this index, no
        // update may be under way and the main queue must be empty. A key pressed after this holds
        // therefore does not land in the middle of a turn. The pointers are tested first, as the
        // page or the page view may not be there yet.
        const std::shared_ptr<ReadItem> page = viewer->readGroup()->itemAtIndex(index);
        return page && viewer->pageViewCtr() && viewer->pageViewCtr()->isDisplayedItem(page)
            && viewer->readGroup()->currentIndex() == index && !viewer->isUpdateProgress()
            && !viewer->readGroup()->isProgressSetViewer()
            && platform::OperationQueue::mainQueue().operationCount() == 0;
    }

    // The window's centre shows colour.
    bool showsColour(const QColor& colour) const
    {
        // Grabs the window anew on each look, since the page may be drawn later than the viewer
        // reports it. The comparison allows a difference of up to 11 in each channel, so a wanted
        // 220 accepts 209 to 231. When time runs out the result is false, and the caller reports
        // it.
        return tavrintest::waitUntil(
            [&] {
                const QImage shot = viewer->window()->grab().toImage();
                const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2);
                return std::abs(centre.red() - colour.red()) < 12 && std::abs(centre.green() - colour.green()) < 12
                    && std::abs(centre.blue() - colour.blue()) < 12;
            },
            ftpSettleMs);
    }

    tavrintest::ftpTestServer server;
    std::unique_ptr<viewerController> viewer;
    settingsScope settings;
};

// The application's routing over the program's viewers, against a server whose transfers stall: a
// book opened from it stays downloading for as long as the test needs.
class viewerFtpReopenTest : public viewerFtpStackTest {
protected:
    // Far below the size of the archive, whose stored filler alone is 64 * 1024 = 65536 bytes, so
    // the download cannot reach its end.
    static constexpr int stallAfterBytes = 4096;

    // Does not call the base version, because this server needs the extra stall option at its
    // start and a different vol.cbz on its disk.
    void SetUp() override
    {
        registerSettingsTable();
        settings.set(plainReading);
        // Bytes that do not compress, well past the point where the transfer goes quiet.
        QByteArray filler(64 * 1024, '\0');
        for (qsizetype i = 0; i < filler.size(); ++i)
            filler[i] = char((i * 7919 + 13) % 251);
        ASSERT_TRUE(documentFolderMaker::writeStoredZip(server.rootPath() + QStringLiteral("/vol.cbz"),
            { { QStringLiteral("p01.png"), ftpPagePng(0) }, { QStringLiteral("p02.dat"), filler } }));
        ASSERT_TRUE(server.start({ QStringLiteral("--user"), QStringLiteral("reader"), QStringLiteral("--password"),
            QStringLiteral("secret"), QStringLiteral("--stall-after"), QString::number(stallAfterBytes) }));
        delegate = std::make_unique<AppDelegate>();
        // An empty handler, so a request to terminate coming from the delegate does not end the
        // test program.
        delegate->setTerminateHandler([] {});
        // Viewers are made here on the delegate's demand and reached through viewerCtrs(); the
        // fixture's inherited viewer member stays empty in these tests.
        delegate->setViewerFactory([](AppDelegate& owner, const QVariantList* files, int openEvent) {
            return static_cast<viewerControllerInterface*>(
                new viewerController(&owner, files, openEvent, programViewerEnvironment()));
        });
    }

    void TearDown() override
    {
        // The delegate goes first, so the base version then runs the events it left behind while
        // the server still exists.
        delegate.reset();
        viewerFtpStackTest::TearDown();
    }

    // What a double click on the book in a browser listing of the server asks for.
    void doubleClick()
    {
        // Each call builds a new item, so the second double click can be matched to the open book
        // only by what the item describes, not by being the same object.
        delegate->openFilesWithOpenEventInTab(
            { QVariant::fromValue(platform::KeyedObject(item(QStringLiteral("vol.cbz"), false))) }, openEventFtpItems,
            openTabReuseEmptyViewer);
    }

    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(viewerFtpStackTest, aFolderOpensShowsItsFirstPageAndTurns)
{
    open(item(QStringLiteral("book"), true), 3);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return shows(0); }, ftpSettleMs));
    EXPECT_TRUE(showsColour(ftpPageColour(0)));
    QTest::keyClick(viewer->window(), Qt::Key_Right);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return shows(1); }, ftpSettleMs));
    EXPECT_TRUE(showsColour(ftpPageColour(1)));

    // A page's own bytes are the server's file.
    const std::shared_ptr<ReadItem> page = viewer->readGroup()->itemAtIndex(1);
    // -1 means that the final callback has not come. The value is atomic because the callback may
    // run on another thread than the waiting one, and it is captured by reference, so the test
    // waits for it before going on.
    std::atomic<int> status { -1 };
    page->getOriginalFileDataFromFTP([&](bool finished, int s, bool*) {
        if (finished)
            status = s;
    });
    // This only waits for the transfer to end, whatever its status; the comparison of the bytes
    // below is the real check.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return status.load() != -1; }, ftpSettleMs));
    EXPECT_EQ(page->originalFileData(), ftpPagePng(1));
}

TEST_F(viewerFtpStackTest, aCbzDownloadsAndShowsItsPages)
{
    open(item(QStringLiteral("vol.cbz"), false), 3);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return shows(0); }, ftpSettleMs));
    // The archive was filled with ftpPagePng(i + 3), so its first page has colour 3 and the next
    // one colour 4.
    EXPECT_TRUE(showsColour(ftpPageColour(3)));
    QTest::keyClick(viewer->window(), Qt::Key_Right);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return shows(1); }, ftpSettleMs));
    EXPECT_TRUE(showsColour(ftpPageColour(4)));
    EXPECT_EQ(viewer->window()->windowTitle(), QStringLiteral("vol.cbz"));
}

TEST_F(viewerFtpReopenTest, aBookStillDownloadingIsBroughtForwardInsteadOfOpenedTwice)
{
    doubleClick();
    ASSERT_EQ(delegate->viewerCtrs().size(), 1);
    viewerControllerInterface* first = delegate->viewerCtrs().first();
    // Waits until the server has gone quiet in mid-transfer. Together with the next check it makes
    // sure that the second double click meets a book still loading and not one already open.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return server.stallCount() >= 1; }, ftpSettleMs));
    ASSERT_TRUE(first->readGroup() && first->readGroup()->isProgressLoading());

    // Another window takes the activation first. Otherwise the book's window could be active at
    // the end simply because it had never stopped being so.
    QWidget elsewhere;
    elsewhere.resize(200, 100);
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return QApplication::activeWindow() == &elsewhere; }));

    doubleClick();
    EXPECT_EQ(delegate->viewerCtrs().size(), 1);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return QApplication::activeWindow() == first->window(); }));
    // Bringing the window forward must leave the download as it was, neither dropped nor finished.
    EXPECT_TRUE(first->readGroup()->isProgressLoading());
}
