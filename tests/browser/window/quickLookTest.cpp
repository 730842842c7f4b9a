// The preview panel as a browser window drives it, the content area's Backspace and Space, and the
// queued switch between thumbnails and icons: a real window (offscreen) over real folders. Archives
// are previewed by the thumbnailer host as built.
#include "browser/content/baseViewController.h"
#include "browser/content/browserListView.h"
#include "browser/content/contentViewController.h"
#include "browser/content/fileThumbIconView.h"
#include "browser/content/fileThumbViewController.h"
#include "browser/content/listViewController.h"
#include "browser/content/previewRenderer.h"
#include "browser/window/browserCodes.h"
#include "browser/window/browserController.h"
#include "browser/window/browserNotifications.h"
#include "browser/window/browserTreeView.h"
#include "browser/window/sideViewController.h"
#include "browser/window/treeViewController.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/fileItemSourceManager.h"
#include "locations/SidebarItem.h"
#include "locations/sideViewItems.h"
#include "platform/IndexSet.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/PreviewPanel.h"
#include "ui/settingsTable.h"

#include "browserWindowTest.h"
#include "documentFolderMaker.h"
#include "testHelpers.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QSplitter>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Fills a 64 by 48 picture with one colour, so that a test can tell from a single pixel which file
// a preview shows. A failed save is reported, but the assertion returns from this helper alone and
// the calling test goes on.
void writePng(const QString& path, QColor colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

// The panel, the user defaults and the renderer's host are shared by the whole process, so each
// test starts by clearing or installing what it relies on and ends by hiding the panel and putting
// the rest back.
class quickLookTest : public browserWindowTest {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        // Removed both here and in TearDown, so that neither a value left behind earlier nor one
        // written by this test decides how the next window opens.
        for (const char* key : { "lastSelectedItem", "itemViewCategory", "displayOnlyMediaFile" })
            platform::UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
        previewRenderer::install();
    }
    void TearDown() override
    {
        // The shared panel is asked for only when one exists, since a test that calls the renderer
        // alone has nothing to hide.
        if (platform::PreviewPanel::sharedPreviewPanelExists())
            platform::PreviewPanel::sharedPreviewPanel()->orderOut();
        forgetSidebarEntries();
        for (const char* key : { "lastSelectedItem", "itemViewCategory", "displayOnlyMediaFile" })
            platform::UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
        // The host setting outlives a test: one test below installs a script that does nothing but
        // sleep, and another raises the limit to 120000. Neither may carry over.
        previewRenderer::setHost(QString(), 0);
    }

    static platform::PreviewPanel* panel() { return platform::PreviewPanel::sharedPreviewPanel(); }
    // Both conditions are needed: the path tells which item is up, the visibility that it is
    // really on screen. It says nothing about the picture, which can arrive later, so tests that
    // look at pixels or pages wait or check for those themselves.
    static bool waitForPreviewOf(const QString& path)
    {
        return tavrintest::waitUntil([&] { return panel()->isVisible() && panel()->shownItem().path == path; }, 10000);
    }
    // The panel took the activation from the window it previews for, as it does when it comes up.
    static bool panelIsActive() { return QApplication::activeWindow() == panel(); }
    // Asks for the window to be active until it is: the panel's own activation, still queued when it
    // comes up, can take the front back once more after the first request.
    static bool bringToFront(QWidget* window)
    {
        if (QApplication::activeWindow() == window)
            return true;
        QApplication::setActiveWindow(window);
        // False even straight after the request, because activation may come only with later
        // events. The function is one step of a polling loop, and only a later call that finds the
        // window active counts.
        return false;
    }
    // Reads the middle pixel, (32, 24) in a 64 by 48 picture. A null image gives an invalid
    // colour, which equals none of the colours the tests use, so a comparison fails instead of
    // reading a pixel that is not there.
    static QColor centreOf(const QImage& image)
    {
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }
    // The window is activated first, because a widget has the keyboard focus only in the active
    // window. The wait is for responder 2, the list; the tree reports 1 and the grid 3. Its result
    // is dropped, so a focus that never arrives shows up in the caller's next check.
    static void focusList(browserController& controller)
    {
        QApplication::setActiveWindow(controller.window());
        controller.contentViewCtrl()->listViewCtr()->listView()->setFocus();
        tavrintest::waitUntil([&] { return controller.contentViewCtrl()->currentFirstResponder() == 2; });
    }
};

} // namespace

// Keys go to the list until the panel is up and to the panel from then on, so the test follows one
// selection through both. The three colours tell the files apart by their drawn picture as well as
// by path.
TEST_F(quickLookTest, spaceShowsTheSelectionArrowsMoveItAndSpaceOrEscapeClose)
{
    tavrintest::ListedTempDir folder;
    writePng(folder.filePath(QStringLiteral("p01.png")), Qt::red);
    writePng(folder.filePath(QStringLiteral("p02.png")), Qt::green);
    writePng(folder.filePath(QStringLiteral("p03.png")), Qt::blue);
    auto controller = windowShown();
    controller->setItemViewCategory(itemViewCategoryList);
    // The last argument is the number of entries the folder holds, three pictures here, so that
    // row 0 is there to be selected below.
    openFolder(*controller, folder.path(), 3);
    contentViewController* content = controller->contentViewCtrl();
    browserListView* list = content->listViewCtr()->listView();
    content->listViewCtr()->selectIndexes(platform::IndexSet(0), false);
    focusList(*controller);

    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(waitForPreviewOf(folder.filePath(QStringLiteral("p01.png"))));
    EXPECT_TRUE(controller->isQuickLook());
    // Waited for apart from the path, since the panel can name its item before the picture is
    // drawn. PNG keeps colours exactly, so the centre can be compared for equality.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return centreOf(panel()->shownImage()) == QColor(Qt::red); }));

    // Keys reach the panel; arrows go on to the list, whose selection the panel follows.
    QTest::keyClick(panel(), Qt::Key_Down);
    ASSERT_TRUE(waitForPreviewOf(folder.filePath(QStringLiteral("p02.png"))));
    EXPECT_EQ(centreOf(panel()->shownImage()), QColor(Qt::green));
    // Built by hand and passed straight to the handler, because a simulated key click would not
    // give back the handler's return value. False means that the content area leaves this key
    // alone.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_FALSE(content->handleEvent(panel(), &other));

    QTest::keyClick(panel(), Qt::Key_Escape);
    // Checked without a wait: the panel closes while the key is being handled, and the window's
    // own state changes with it.
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_FALSE(controller->isQuickLook());

    // Space shows it again from the menu command, and Space in the panel closes it.
    controller->toggleQuickLookPreviewPanel();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return panel()->isVisible(); }));
    QTest::keyClick(panel(), Qt::Key_Space);
    EXPECT_FALSE(panel()->isVisible());
}

// What the content area offers for preview depends on which view has the focus, so the same
// controller is asked twice, first with the tree focused and then with the grid. It is asked
// directly, with a null panel, and no panel has to come up.
TEST_F(quickLookTest, theTreePreviewsItsFolderAndTheGridItsSelectionInOrder)
{
    tavrintest::ListedTempDir folder;
    for (const char* name : { "a.png", "b.png", "c.png", "d.png" })
        writePng(folder.filePath(QString::fromLatin1(name)), Qt::gray);
    auto controller = windowShown();
    controller->setItemViewCategory(itemViewCategoryGrid);
    openFolder(*controller, folder.path(), 4);
    contentViewController* content = controller->contentViewCtrl();

    auto* tree = dynamic_cast<treeViewController*>(content->treeViewCtr());
    ASSERT_NE(tree, nullptr);
    QApplication::setActiveWindow(controller->window());
    tree->treeView()->setFocus();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return content->currentFirstResponder() == 1; }));
    // With the tree focused there is one item, the open folder itself and not its four pictures.
    // Index 1 is one past the end and must give an invalid item.
    EXPECT_EQ(content->numberOfPreviewItems(nullptr), 1);
    const platform::PreviewItem folderItem = content->previewItemAtIndex(nullptr, 0);
    EXPECT_EQ(folderItem.path, folder.path());
    EXPECT_TRUE(folderItem.isFolder);
    EXPECT_FALSE(content->previewItemAtIndex(nullptr, 1).isValid());

    fileThumbViewController* grid = content->thumbViewCtr();
    ASSERT_NE(grid, nullptr);
    grid->thumbIconView()->setFocus();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return content->currentFirstResponder() == 3; }));
    // The grid takes a selection of the rows it shows: on a busy machine it may show the listing a moment
    // after the listing is in.
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        // The selection is made again on every poll, as one made before the rows are shown would
        // not take. The rows are given as 3, 0, 2 so that the check below can tell row order from
        // the order of picking.
        grid->selectIndexes(platform::IndexSet { 3, 0, 2 }, false);
        return content->numberOfPreviewItems(nullptr) == 3;
    }));
    QStringList shown;
    // Runs one index past the three selected rows. Rows 0, 2 and 3 give a.png, c.png and d.png,
    // b.png in row 1 is left out, and the invalid item at index 3 has an empty path and so an
    // empty name.
    for (int i = 0; i < 4; ++i)
        shown.append(QFileInfo(content->previewItemAtIndex(nullptr, i).path).fileName());
    EXPECT_EQ(
        shown, QStringList({ QStringLiteral("a.png"), QStringLiteral("c.png"), QStringLiteral("d.png"), QString() }));
}

// Two windows share one panel, and only the one in control may report a preview. Both show the
// same folder, so the previewed path could not tell them apart and each window is asked for its
// own state.
TEST_F(quickLookTest, anotherWindowTakesControlAndClosingAWindowClosesThePanel)
{
    tavrintest::ListedTempDir folder;
    writePng(folder.filePath(QStringLiteral("only.png")), Qt::yellow);
    auto first = windowShown();
    openFolder(*first, folder.path(), 1);
    auto second = windowShown();
    openFolder(*second, folder.path(), 1);

    first->toggleQuickLookPreviewPanel();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return first->isQuickLook(); }));
    // The second window's content area names itself when it asks; a window activating hands over.
    second->contentViewCtrl()->view()->window()->setProperty(
        platform::PreviewPanel::controllerProperty, QVariant::fromValue<QObject*>(second->contentViewCtrl()));
    // Called directly, so that the handover does not depend on the window system bringing the
    // second window to the front. The property has to be set before this, as it ties the window to
    // its content controller.
    panel()->updateControllerForWindow(second->window());
    EXPECT_TRUE(second->isQuickLook());
    EXPECT_FALSE(first->isQuickLook());

    // This is the window that now controls the panel, and the panel must be gone as soon as the
    // close returns.
    second->window()->close();
    EXPECT_FALSE(panel()->isVisible());
}

// The two halves differ in how the sidebar gets the focus. Taking it by a click closes the panel;
// getting it back because the window became active again leaves the panel open.
TEST_F(quickLookTest, theSidebarTakingTheFocusClosesThePanel)
{
    tavrintest::ListedTempDir folder;
    writePng(folder.filePath(QStringLiteral("only.png")), Qt::cyan);
    auto controller = windowShown();
    controller->setItemViewCategory(itemViewCategoryList);
    openFolder(*controller, folder.path(), 1);
    QTreeView* side = controller->sideViewCtr()->sideView();
    ASSERT_NE(side, nullptr);
    // The entry that is already current is the one clicked later, so the click changes the focus
    // and not the location, and the root path can be compared before and after.
    const QModelIndex entry = side->currentIndex();
    ASSERT_TRUE(entry.isValid());
    const QString shownRoot = controller->currentSelectedSidebarItemPath();

    // The panel comes up from the list; back in the window, a click on the sidebar's entry moves the
    // focus there and closes the panel, while the entry opens nothing new.
    focusList(*controller);
    controller->toggleQuickLookPreviewPanel();
    // Also waits for the panel to become active. Its activation is queued, and going on earlier
    // would let it take the front away again in the middle of the steps below.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return controller->isQuickLook() && panelIsActive(); }));
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        // The list must have the focus again before the click, or the sidebar would not be taking
        // it from another view.
        return bringToFront(controller->window()) && controller->contentViewCtrl()->currentFirstResponder() == 2;
    }));
    // Coming back to the window must not close the panel by itself; otherwise the checks after the
    // click would pass without the click having done anything.
    ASSERT_TRUE(controller->isQuickLook());
    // An entry scrolled out of view has its rectangle outside the viewport, and a click at its
    // centre would miss it.
    side->scrollTo(entry);
    QTest::mouseClick(side->viewport(), Qt::LeftButton, Qt::NoModifier, side->visualRect(entry).center());
    EXPECT_TRUE(side->hasFocus());
    EXPECT_FALSE(controller->isQuickLook());
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(controller->currentSelectedSidebarItemPath(), shownRoot);

    // The panel comes up while the sidebar has the focus: the window coming back to the front returns
    // that focus, which the sidebar did not take anew, and the panel stays. The focus is handed back
    // with the reason the window system gives it, in case the window came back with another view's.
    controller->toggleQuickLookPreviewPanel();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return controller->isQuickLook() && panelIsActive(); }));
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        if (!bringToFront(controller->window()))
            return false;
        // Without an argument setFocus would give Qt::OtherFocusReason, which would not look like
        // a window becoming active again.
        if (!side->hasFocus())
            side->setFocus(Qt::ActiveWindowFocusReason);
        return side->hasFocus();
    }));
    EXPECT_TRUE(controller->isQuickLook());
    EXPECT_TRUE(panel()->isVisible());
}

// Goes from a folder into its subfolder, then presses Backspace on a selected file there. The key
// must lead back to the outer folder and leave the files on disk.
TEST_F(quickLookTest, backspaceGoesBackAndDeletesNothing)
{
    tavrintest::ListedTempDir folder;
    const QString sub = folder.filePath(QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkpath(sub));
    writePng(sub + QStringLiteral("/inside.png"), Qt::gray);
    writePng(folder.filePath(QStringLiteral("p01.png")), Qt::gray);
    auto controller = windowShown();
    controller->setItemViewCategory(itemViewCategoryList);
    openFolder(*controller, folder.path(), 2);
    // Done while the outer folder is still open, so that the history holds a place to return to
    // once the window has gone deeper.
    controller->updateHistoryWithHistoryMove(false);
    contentViewController* content = controller->contentViewCtrl();
    content->listViewCtr()->selectIndexes(platform::IndexSet(0), false);
    // The folder holds sub and p01.png. Going deeper acts on the selection, so row 0 has to be the
    // folder and not the picture.
    ASSERT_TRUE(content->currentViewSelectedItemIsFolder());
    controller->performAction(QStringLiteral("moveDeeperPath:"), nullptr);
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] {
            // The tree may have no selected item while the folder changes, so the pointer is
            // tested before its path is read.
            return content->currentSelectedTreeItem() && QString(content->currentSelectedTreeItem()->fullPath()) == sub;
        },
        10000));
    ASSERT_TRUE(waitForListing(*controller, 1));
    // The listing can be in before the history has taken the step, and a Backspace pressed too
    // early would have nowhere to go.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return controller->canMoveBackwardHistory(); }));
    // Selects inside.png, so that a Backspace which deleted would have a file to delete.
    content->listViewCtr()->selectIndexes(platform::IndexSet(0), false);
    focusList(*controller);

    QTest::keyClick(content->listViewCtr()->listView(), Qt::Key_Backspace);
    EXPECT_TRUE(tavrintest::waitUntil(
        [&] {
            return content->currentSelectedTreeItem()
                && QString(content->currentSelectedTreeItem()->fullPath()) == folder.path();
        },
        10000));
    // The first file was selected when the key was pressed; the second lies in the folder the
    // window went back to.
    EXPECT_TRUE(QFileInfo::exists(sub + QStringLiteral("/inside.png")));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("p01.png"))));
}

// While a listing runs, a switch is only noted. If the item starts without a thumbnail, the
// requests are on, off, on: nothing changes until the listing ends, then it is switched on once,
// with one notification.
TEST_F(quickLookTest, twoSwitchesDuringAListingApplyOnlyTheLastOneWhenItEnds)
{
    tavrintest::ListedTempDir folder;
    writePng(folder.filePath(QStringLiteral("a.png")), Qt::gray);
    auto controller = windowShown();
    openFolder(*controller, folder.path(), 1);
    contentViewController* content = controller->contentViewCtrl();
    const std::shared_ptr<FileListItem> item = content->itemSourceManager()->itemAtIndex(0);
    ASSERT_NE(item, nullptr);
    const bool before = item->displayThumbnailIcon();
    int posted = 0;
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // The observer holds a reference to the local counter, so it must be removed before the test
    // returns. Only EXPECT checks stand between here and the removal, because a failing ASSERT
    // would return early and leave the observer with a dangling reference.
    const auto token = center.addObserver(browserDisplayThumbnailIconIsChangedNotification, nullptr,
        [&posted](const platform::Notification&) { ++posted; });

    // Stands in for a running listing, so the test decides exactly when it begins and ends.
    content->setIsProgressContentsSetting(true);
    content->registerChangeDisplayThumbnailIcon(!before);
    // Asks for the state the item already has. The request after it must still win, so an
    // intermediate request may not cancel the ones that follow.
    content->registerChangeDisplayThumbnailIcon(before);
    content->registerChangeDisplayThumbnailIcon(!before);
    // Gives a switch applied too early the chance to show itself before the checks.
    tavrintest::processEvents();
    EXPECT_EQ(item->displayThumbnailIcon(), before);
    EXPECT_TRUE(content->isChangeDisplayThumbnailIconPending());
    EXPECT_EQ(posted, 0);

    content->setIsProgressContentsSetting(false);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return posted > 0; }));
    // Runs what is still queued after the first notification, so that a second one would be
    // counted before the exact number is checked.
    tavrintest::processEvents();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(item->displayThumbnailIcon(), !before);
    center.removeObserver(token);
}

// Calls the renderer directly, without a window or panel. The stalling host stays set throughout,
// so the picture and the folder also show that they do not depend on it.
TEST_F(quickLookTest, anArchiveWhosePreviewStallsShowsItsIconAndImagesAndFoldersAreDrawnHere)
{
    tavrintest::BuildTreeTempDir dir;
    const QString host = dir.filePath(QStringLiteral("stalling-host"));
    {
        // The inner block closes the file before it is run: the contents are written out by then,
        // and Linux refuses to execute a file that is still open for writing.
        QFile file(host);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // With exec the sleep replaces the shell, so that ending the host process ends the sleep
        // too and leaves no child behind.
        file.write("#!/bin/sh\nexec sleep 30\n");
    }
    QFile::setPermissions(host, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    previewRenderer::setHost(host, 1000);
    const QString archive = dir.filePath(QStringLiteral("book.cbz"));
    {
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Four bytes are enough, since the script sleeps without ever reading the archive.
        file.write("PK\x05\x06", 4);
    }
    QElapsedTimer timer;
    timer.start();
    const platform::PreviewContent stalled
        = previewRenderer::render({ archive, QStringLiteral("book.cbz"), false }, 480);
    // Far below the script's 30 seconds, so passing means the renderer gave up on the host. It is
    // also well above the limit of 1000, which leaves room for a slow machine.
    EXPECT_LT(timer.elapsed(), 10000);
    // With no picture, no pages and no list, the panel has only the icon and the title to show.
    EXPECT_TRUE(stalled.image.isNull());
    EXPECT_TRUE(stalled.pages.isEmpty());
    EXPECT_TRUE(stalled.htmlPath.isEmpty());
    EXPECT_EQ(stalled.title, QStringLiteral("book.cbz"));

    const QString picture = dir.filePath(QStringLiteral("wide.png"));
    QImage wide(2000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::magenta);
    ASSERT_TRUE(wide.save(picture));
    // The longer side is brought to 480 and the proportions are kept: 480 / 2000 is 0.24, and 1000
    // times 0.24 is 240.
    const platform::PreviewContent drawn = previewRenderer::render({ picture, QString(), false }, 480);
    EXPECT_EQ(drawn.image.size(), QSize(480, 240));
    EXPECT_EQ(drawn.details.size(), 2);

    // The three items are the host script, book.cbz and wide.png, so another file written to this
    // directory by the test would change the expected text.
    const platform::PreviewContent folder = previewRenderer::render({ dir.path(), QStringLiteral("dir"), true }, 480);
    EXPECT_TRUE(folder.image.isNull());
    EXPECT_EQ(folder.details, QStringList { QStringLiteral("3 items") });
}

// The first archive holds pictures only and is shown as pages to leaf through; the second is shown
// as an HTML list. Both are reached through one panel, which has to change from one kind of
// content to the other.
TEST_F(quickLookTest, anArchiveShowsThePagesTheThumbnailerWroteOrItsListWithTheListsResources)
{
    // The thumbnailer host as built, beside this program; a sanitized host on a loaded machine may be slow.
    previewRenderer::setHost(QString(), 120000);
    // A host that is missing fails here at once, with its path, and not after the long waits
    // below.
    ASSERT_TRUE(QFileInfo(previewRenderer::hostPath()).isExecutable()) << previewRenderer::hostPath().toStdString();
    // Encodes a picture in memory, so that the archives can be written without loose files that
    // would add rows to the listing.
    const auto imageBytes = [](QColor colour, const char* format) {
        QImage image(300, 400, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    tavrintest::ListedTempDir folder;
    const QString book = folder.filePath(QStringLiteral("book.cbz"));
    // The entry names fix the page order: red is page 0 and blue page 1.
    ASSERT_TRUE(documentFolderMaker::writeStoredZip(book,
        { { QStringLiteral("001.png"), imageBytes(Qt::red, "PNG") },
            { QStringLiteral("002.png"), imageBytes(Qt::blue, "PNG") } }));
    // Mostly other files: the host writes the archive's list instead of pages.
    const QString notes = folder.filePath(QStringLiteral("notes.cbz"));
    // One picture among three entries, against two out of two in the other archive.
    ASSERT_TRUE(documentFolderMaker::writeStoredZip(notes,
        { { QStringLiteral("a.txt"), "a" }, { QStringLiteral("b.txt"), "b" },
            { QStringLiteral("c.jpg"), imageBytes(Qt::green, "JPEG") } }));
    auto controller = windowShown();
    controller->setItemViewCategory(itemViewCategoryList);
    openFolder(*controller, folder.path(), 2);
    contentViewController* content = controller->contentViewCtrl();
    content->listViewCtr()->selectIndexes(platform::IndexSet(0), false);
    focusList(*controller);

    QTest::keyClick(content->listViewCtr()->listView(), Qt::Key_Space);
    // The panel names the archive before the host has finished, so the page count is part of the
    // wait.
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] { return panel()->shownItem().path == book && panel()->shownPages().size() == 2; }, 120000));
    EXPECT_FALSE(panel()->isShowingIcon());
    EXPECT_EQ(panel()->shownPage(), 0);
    EXPECT_EQ(centreOf(panel()->shownImage()), QColor(Qt::red));
    QToolButton* next = nullptr;
    // The button is found by its arrow. If none matches, the pointer stays null and the assertion
    // below stops the test before it is used.
    for (QToolButton* button : panel()->findChildren<QToolButton*>()) {
        if (button->arrowType() == Qt::RightArrow)
            next = button;
    }
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(next->isVisible());
    QTest::mouseClick(next, Qt::LeftButton);
    // Pages count from 0, so page 1 is the second and last one, and the button has nowhere further
    // to go.
    EXPECT_EQ(panel()->shownPage(), 1);
    EXPECT_EQ(centreOf(panel()->shownImage()), QColor(Qt::blue));
    EXPECT_FALSE(next->isEnabled());

    // Down moves the list to the other archive; its list comes with the style sheet and pictures it names.
    QTest::keyClick(panel(), Qt::Key_Down);
    ASSERT_TRUE(
        tavrintest::waitUntil([&] { return panel()->shownItem().path == notes && panel()->isShowingHtml(); }, 120000));
    auto* list = panel()->findChild<QTextBrowser*>(QStringLiteral("previewList"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->toPlainText().contains(QStringLiteral("notes.cbz")));
    // The page refers to its style sheet by a cid address, which is no file path, so the document
    // has to be given the bytes for it. An empty result would mean that the list is shown without
    // its style.
    EXPECT_FALSE(list->document()
                     ->resource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("cid:listStyle.css")))
                     .toByteArray()
                     .isEmpty());
    // Rendered a second time without the panel, to get at the paths of the files behind the list.
    const platform::PreviewContent listed = previewRenderer::render({ notes, QStringLiteral("notes.cbz"), false }, 480);
    ASSERT_FALSE(listed.htmlPath.isEmpty());
    EXPECT_TRUE(listed.resources.contains(QStringLiteral("listStyle.css")));
    // Each key is the name the page uses and each value the file that stands for it. The files
    // must exist and lie in the same directory as the HTML page.
    for (auto it = listed.resources.constBegin(); it != listed.resources.constEnd(); ++it) {
        EXPECT_TRUE(QFileInfo(it.value()).isFile()) << it.key().toStdString();
        EXPECT_EQ(QFileInfo(it.value()).absolutePath(), QFileInfo(listed.htmlPath).absolutePath());
    }
}
