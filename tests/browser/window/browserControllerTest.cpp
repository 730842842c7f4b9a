// The browser window controller on real widgets (offscreen): window set-up, the right pane, the
// display options, Esc, window state, tabs, the sandbox alert and the history of places.
#include "app/AppDelegate.h"
#include "app/mainMenu.h"
#include "browser/content/browserListView.h"
#include "browser/content/contentViewController.h"
#include "browser/content/fileThumbViewController.h"
#include "browser/content/listViewController.h"
#include "browser/window/browserCodes.h"
#include "browser/window/browserController.h"
#include "browser/window/sideViewController.h"
#include "browser/window/tavoBrowserSplitView.h"
#include "browser/window/tavoBrowserWindow.h"
#include "locations/SidebarItem.h"
#include "locations/browserHistory.h"
#include "locations/sideViewItems.h"
#include "platform/NotificationCenter.h"
#include "platform/desktop/WindowOrder.h"
#include "platform/PermissionTester.h"
#include "platform/RectString.h"
#include "platform/UserDefaults.h"
#include "ui/addressBoxView.h"
#include "ui/responderChain.h"
#include "ui/settingsTable.h"
#include "ui/statusBarView.h"

#include "testHelpers.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every window in the process reads and writes this one store, and so do the tests. It is how a
// test prepares a window before building it and how it sees what the window saved, so whatever is
// left in it reaches the next test.
platform::UserDefaults& windowDefaults()
{
    return platform::UserDefaults::standard();
}

// Keys a window writes, removed before each test so that every window starts as the first one.
void windowForgetSavedState()
{
    // A test that writes a new key has to add it here, or its value leaks into later tests. A
    // leftover window frame, for example, would turn off the first placement, and the test that
    // expects dividers at 180 and 190 would then depend on the order of the run.
    for (const char* key : { "NSWindow Frame tavoBrowserWindow", "NSSplitView Subview Frames mainSplitView",
             "NSSplitView Subview Frames contentSplitView",
             "browserLastOrigin", "browserLastScreenFrame", "lastSelectedItem", "escToHide", "displayTitleBar",
             "browserFileSortOrder", "folderIsAlwaysTop", "displayShortName", "displayOnlyMediaFile",
             "displayThumbnailFromQuickLook", "showFolderSize", "thumbnailSizeFactor", "itemViewCategory" })
        windowDefaults().removeObjectForKey(QString::fromLatin1(key));
}

// Clears the saved keys on both sides of a test: before, so that earlier leftovers do not count,
// and after, so that nothing stays behind for tests that do not use this fixture.
class windowControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        windowForgetSavedState();
    }
    void TearDown() override
    {
        // Drops a refusing tester that a test has installed. GoogleTest runs TearDown even when an
        // ASSERT ended the test early, so the refused path cannot carry over to the next test.
        platform::PermissionTester::setShared(nullptr);
        windowForgetSavedState();
    }

    // A shown window, laid out.
    static std::unique_ptr<browserController> windowShown(AppDelegate* owner = nullptr)
    {
        // The caller owns the controller through the returned pointer, so the end of a test or of
        // an inner block destroys it. The owner may be null, for tests that need no delegate.
        auto controller = std::make_unique<browserController>(owner);
        controller->showWindow();
        // Being visible is not enough for tests that read splitter sizes. The extra round of
        // events lets pending layout work finish before the controller is handed out.
        tavrintest::waitUntil([&] { return controller->window()->isVisible(); });
        tavrintest::processEvents();
        return controller;
    }
};

// A readability test that refuses one path (root reads everything, so chmod cannot show it).
class windowRefusingTester : public platform::PermissionTester {
public:
    // The path is compared as text, so it has to be spelled exactly as the controller will ask for
    // it.
    explicit windowRefusingTester(QString refused)
        : m_refused(std::move(refused))
    { }
    // Refuses the one path itself and not what lies below it: with "/a" refused, an existing
    // "/a/b" still reads as readable. A path that does not exist is unreadable too, as with a real
    // check.
    bool isReadableFileAtPath(const QString& path) override { return path != m_refused && QFileInfo::exists(path); }
    bool isWritableFileAtPath(const QString&) override { return true; }
    bool isDeletableFileAtPath(const QString&) override { return true; }

private:
    QString m_refused;
};

} // namespace

// Pins a few values by number, so that inserting or reordering a code in the header fails here
// instead of quietly changing its meaning for whoever holds the number. It needs no window and no
// defaults, hence no fixture.
TEST(browserCodesTest, sharedCodesKeepTheirNumbers)
{
    EXPECT_EQ(rootStatusNewRoot, 1);
    EXPECT_EQ(rootStatusRevealPath, 8);
    EXPECT_EQ(rootStatusFtpFailed, 14);
    EXPECT_EQ(treeListingByFind, 9);
    EXPECT_EQ(openCategoryEnterFolder, 3);
    EXPECT_EQ(itemViewCategoryList, 1);
}

TEST_F(windowControllerTest, windowSetUpHasThePanesInTheirPlaces)
{
    auto controller = windowShown();
    tavoBrowserSplitView* split = controller->splitView();
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->count(), 2);
    EXPECT_FALSE(split->childrenCollapsible());
    ASSERT_NE(controller->sideViewCtr(), nullptr);
    ASSERT_NE(controller->contentViewCtrl(), nullptr);
    // Ancestry is tested rather than direct parenthood, so a wrapper widget may sit between the
    // pane and the view. What must hold is the order: sidebar in pane 0, content in pane 1.
    EXPECT_TRUE(split->subview(0)->isAncestorOf(controller->sideViewCtr()->view()));
    EXPECT_TRUE(split->subview(1)->isAncestorOf(controller->contentViewCtrl()->view()));
    EXPECT_EQ(controller->currentRightPaneCateogry(), rightPaneContentArea);
    // The two accessors agree while the content area is shown. The first one has a more general
    // type, which is why the view menu test casts its result before using it.
    EXPECT_EQ(controller->contentViewCtr(), controller->contentViewCtrl());
    EXPECT_NE(controller->history(), nullptr);
    EXPECT_EQ(controller->window()->objectName(), QStringLiteral("tavoBrowserWindow"));
    EXPECT_NE(qobject_cast<tavoBrowserWindow*>(controller->window()), nullptr);
    ASSERT_NE(controller->addressBox(), nullptr);
    ASSERT_NE(controller->statusBar(), nullptr);
    EXPECT_FALSE(controller->addressBox()->progressIndicator()->isVisible());
    EXPECT_EQ(controller->listViewIconSize(), 16);
}

TEST_F(windowControllerTest, firstPlacementPutsTheDividersAt180And190AndTheMinimumsHold)
{
    auto controller = windowShown();
    auto* window = controller->browserWindow();
    // This flag tells that the window found no saved frame and placed itself. The widths below
    // hold only for that case; with a saved frame the flag is false.
    ASSERT_TRUE(window->didInitialResize());
    tavoBrowserSplitView* split = controller->splitView();
    EXPECT_EQ(split->dividerPosition(), 180);
    QSplitter* content = controller->contentViewCtrl()->view();
    ASSERT_GE(content->count(), 2);
    EXPECT_EQ(content->sizes().first(), 190);

    // Dragging the divider cannot make the sidebar narrower than 180 or the right pane than 500.
    struct Case {
        int wanted;
        int atLeast;
        int atMost;
    };
    // The first case asks for less than the sidebar's minimum and must end at 180. The second asks
    // for the whole width, which leaves the sidebar what remains beside 500 and the handle: with a
    // total of 1000 and a handle of 1, at most 499.
    const int total = split->width();
    for (const Case& c : { Case { 20, 180, 180 }, Case { total, 0, total - 500 - split->handleWidth() } }) {
        SCOPED_TRACE(c.wanted);
        split->setDividerPosition(c.wanted);
        tavrintest::processEvents();
        EXPECT_GE(split->sizes().at(0), 180);
        EXPECT_GE(split->sizes().at(1), 500);
        if (c.atMost > 0) {
            // In a narrow window the remainder can fall below the sidebar's own minimum, and then
            // 180 is the limit. A total of 660 with a handle of 1 leaves 159, so 180 is still
            // accepted.
            EXPECT_LE(split->sizes().at(0), std::max(c.atMost, 180));
        }
    }
}

TEST_F(windowControllerTest, aSavedFrameKeepsTheSavedDividerAndTheSplitIsSavedWhenMoved)
{
    // Both keys must be stored before the window is built. The frame alone keeps the first
    // placement from running, which would otherwise put the divider at 180 over the saved one.
    windowDefaults().setObject(QStringLiteral("100 100 1200 800 0 0 1920 1080"),
        QStringLiteral("NSWindow Frame tavoBrowserWindow"));
    // The third number of each frame is its width. The second pane starts at 261, one past the
    // first pane's 260 to leave room for the divider, and 261 + 939 gives the window's width of
    // 1200.
    windowDefaults().setObject(
        QStringList { QStringLiteral("0.000000, 0.000000, 260.000000, 700.000000, NO, NO"),
            QStringLiteral("261.000000, 0.000000, 939.000000, 700.000000, NO, NO") },
        QStringLiteral("NSSplitView Subview Frames mainSplitView"));
    auto controller = windowShown();
    EXPECT_FALSE(controller->browserWindow()->didInitialResize());
    EXPECT_EQ(controller->splitView()->dividerPosition(), 260);

    // A moved divider is written in the same form.
    controller->splitView()->saveSubviewFrames();
    const QStringList frames
        = windowDefaults().objectForKey(QStringLiteral("NSSplitView Subview Frames mainSplitView")).toStringList();
    ASSERT_EQ(frames.size(), 2);
    // Only the origin, the width and the ending are compared. The height comes from the actual
    // layout of the window, so it is left out of the check.
    EXPECT_TRUE(frames.first().startsWith(QStringLiteral("0.000000, 0.000000, 260.000000, ")));
    EXPECT_TRUE(frames.first().endsWith(QStringLiteral(", NO, NO")));
}

TEST_F(windowControllerTest, theTreeDividerMovedByTheUserComesBackInTheNextWindow)
{
    // A saved window frame rules out the first placement, so the tree's width has to come from its
    // own key or, while that is missing, from its starting width.
    windowDefaults().setObject(QStringLiteral("100 100 1200 800 0 0 1920 1080"),
        QStringLiteral("NSWindow Frame tavoBrowserWindow"));
    const QString key = QStringLiteral("NSSplitView Subview Frames contentSplitView");
    // Declared outside the block because the first window is destroyed at the end of it, while the
    // width is still needed to check the second one.
    int moved = 0;
    {
        auto controller = windowShown();
        ASSERT_FALSE(controller->browserWindow()->didInitialResize());
        QSplitter* content = controller->contentViewCtrl()->view();
        // Nothing saved yet: the tree starts at its first width, not at half the window.
        EXPECT_EQ(content->sizes().first(), 190);
        const int total = content->sizes().at(0) + content->sizes().at(1);
        content->setSizes({ 320, total - 320 });
        // The width is read back rather than taken as 320, since the splitter may adjust a request
        // to the minimum sizes of its children.
        moved = content->sizes().first();
        // QSplitter emits this signal when a handle is dragged but not for setSizes, so the test
        // sends it by hand to stand for the user's move.
        Q_EMIT content->splitterMoved(moved, 1);
    }
    EXPECT_EQ(windowDefaults().objectForKey(key).toStringList().size(), 2);
    auto again = windowShown();
    // The saved width may be applied after the window is shown, hence the wait. The check is
    // repeated afterwards so that a timeout reports the two widths.
    tavrintest::waitUntil([&] { return again->contentViewCtrl()->view()->sizes().first() == moved; });
    EXPECT_EQ(again->contentViewCtrl()->view()->sizes().first(), moved);
}

TEST(windowSplitFramesTest, junkSavedFramesAreIgnored)
{
    // In order: no frames, one frame instead of two, text where numbers belong, a negative width,
    // and a width far beyond the range of int. In the last three the second frame is valid, so one
    // bad frame must discard the whole list rather than leave half a layout.
    const QList<QStringList> junk {
        {},
        { QStringLiteral("0, 0, 200, 100, NO, NO") },
        { QStringLiteral("a, b, c, d"), QStringLiteral("0, 0, 400, 100, NO, NO") },
        { QStringLiteral("0, 0, -5, 100, NO, NO"), QStringLiteral("0, 0, 400, 100, NO, NO") },
        { QStringLiteral("0, 0, 1e300, 100, NO, NO"), QStringLiteral("0, 0, 400, 100, NO, NO") },
    };
    for (const QStringList& frames : junk)
        EXPECT_TRUE(tavoBrowserSplitView::widthsFromFrames(frames).isEmpty()) << frames.join(QLatin1Char('|')).toStdString();
    // Widths are rounded to the nearest whole number, so 200.4 becomes 200 and 599.6 becomes 600.
    // Cutting off the fraction would give 599 and lose a pixel.
    EXPECT_EQ(tavoBrowserSplitView::widthsFromFrames(
                  { QStringLiteral("0, 0, 200.4, 100, NO, NO"), QStringLiteral("201, 0, 599.6, 100, NO, NO") }),
        (QList<int> { 200, 600 }));
}

TEST_F(windowControllerTest, historyPaneAndBackReuseTheOneContentArea)
{
    auto controller = windowShown();
    // A QPointer turns null when its object is destroyed, so the same variable shows later that
    // the content controller lived through the switch and was not rebuilt.
    QPointer<contentViewController> content = controller->contentViewCtrl();
    ASSERT_TRUE(content);

    controller->setupRightPaneToHistoryView();
    EXPECT_EQ(controller->currentRightPaneCateogry(), rightPaneHistory);
    QPointer<QWidget> firstHistory = controller->historyViewCtr();
    ASSERT_TRUE(firstHistory);
    EXPECT_TRUE(controller->splitView()->subview(1)->isAncestorOf(firstHistory));
    // The content view is hidden and kept, not deleted, which lets the way back reuse it together
    // with its state.
    EXPECT_TRUE(content->view()->isHidden());
    EXPECT_FALSE(controller->isDisplayThumbnailResizer());

    controller->setupRightPaneToContentView();
    EXPECT_EQ(controller->currentRightPaneCateogry(), rightPaneContentArea);
    EXPECT_EQ(controller->contentViewCtrl(), content.data());
    // Checked without running the event loop in between: the history pane must already be gone
    // when the call returns. Each visit to the history therefore builds a new pane, while the
    // content area stays the same object.
    EXPECT_TRUE(firstHistory.isNull());
    EXPECT_EQ(controller->historyViewCtr(), nullptr);
    // The content area comes back a moment later.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return content && !content->view()->isHidden(); }));

    controller->setupRightPaneToHistoryView();
    EXPECT_NE(controller->historyViewCtr(), nullptr);
    controller->setupRightPane(7); // any other value does nothing
    EXPECT_EQ(controller->currentRightPaneCateogry(), rightPaneHistory);
    controller->setupRightPaneToContentView();
    EXPECT_EQ(controller->contentViewCtrl(), content.data());
}

TEST_F(windowControllerTest, titleAddressStatusAndIndicator)
{
    auto controller = windowShown();
    QWidget* window = controller->window();
    struct Case {
        QString title;
        QString shown;
    };
    // Both an empty and a null title fall back to the fixed name; any other title is shown as
    // given. The address is set in every case, independent of the title.
    for (const Case& c : { Case { QStringLiteral(""), QStringLiteral("File Browser") },
             Case { QString(), QStringLiteral("File Browser") }, Case { QStringLiteral("Comics"), QStringLiteral("Comics") } }) {
        controller->updateTitleBar(c.title, QStringLiteral("Disk/Comics"));
        EXPECT_EQ(window->windowTitle(), c.shown);
        EXPECT_EQ(controller->addressBox()->addressString(), QStringLiteral("Disk/Comics"));
    }
    // A null address leaves the box as it was.
    controller->displayAddress(QString());
    EXPECT_EQ(controller->addressBox()->addressString(), QStringLiteral("Disk/Comics"));

    // "displayTitleBar" NO shows an empty title; YES brings the title back.
    windowDefaults().setBool(false, QStringLiteral("displayTitleBar"));
    EXPECT_TRUE(tavrintest::waitUntil([&] { return window->windowTitle().isEmpty(); }));
    // A title given while the bar is switched off is still remembered, only not shown. Switching
    // the bar on again must therefore bring "Manga" and not the earlier "Comics".
    controller->updateTitleBar(QStringLiteral("Manga"), QStringLiteral("Disk/Manga"));
    EXPECT_TRUE(window->windowTitle().isEmpty());
    EXPECT_EQ(controller->titleString(), QStringLiteral("Manga"));
    windowDefaults().setBool(true, QStringLiteral("displayTitleBar"));
    EXPECT_TRUE(tavrintest::waitUntil([&] { return window->windowTitle() == QStringLiteral("Manga"); }));

    controller->displayStringToStatusBar(QStringLiteral("3 items, 10 GB available"));
    EXPECT_EQ(controller->statusBar()->infoField()->text(), QStringLiteral("3 items, 10 GB available"));

    addressBoxView* box = controller->addressBox();
    // Each state is requested twice to show that the indicator is a plain switch and not a
    // counter: after two calls to turn it on, the first call to turn it off already stops it.
    for (int round = 0; round < 2; ++round) {
        controller->toggleIndicator(1);
        EXPECT_TRUE(box->progressIndicatorIsOn());
        EXPECT_TRUE(box->isIndicatorAnimating());
    }
    for (int round = 0; round < 2; ++round) {
        controller->toggleIndicator(0);
        EXPECT_FALSE(box->progressIndicatorIsOn());
        EXPECT_FALSE(box->isIndicatorAnimating());
    }
}

TEST_F(windowControllerTest, addressFieldAnnouncesEveryTextItIsGiven)
{
    addressBoxView box;
    int heard = 0;
    // The observer listens to this one field as sender and holds a reference to a local counter.
    // The center outlives the test, so the token has to be removed before the counter goes away.
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(addressTextWasChangedNotification,
        static_cast<QWidget*>(box.addressField()), [&](const platform::Notification&) { ++heard; });
    box.setAddressBoxWithString(QStringLiteral("a"));
    box.setAddressBoxWithString(QStringLiteral("a"));
    box.setAddressBoxWithString(QString());
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    // Three calls give two announcements. Repeating the same text still counts as one, while the
    // null string neither announces nor changes the text.
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(box.addressString(), QStringLiteral("a"));
}

TEST_F(windowControllerTest, displayOptionsAreReadWrittenAndAnnouncedPerWindow)
{
    // Stored before the windows are built, because a controller takes its options over when it is
    // created and then keeps its own copy. That is why the second window still has 5 after the
    // first one has written 3.
    windowDefaults().setInteger(5, QStringLiteral("browserFileSortOrder"));
    windowDefaults().setInteger(144, QStringLiteral("thumbnailSizeFactor")); // an older integer value
    auto first = windowShown();
    auto second = windowShown();
    EXPECT_EQ(first->fileSortOrder(), 5);
    EXPECT_EQ(first->thumbnailIconSize(), 144);
    EXPECT_TRUE(first->folderIsTop());
    EXPECT_TRUE(first->displayOnlyMediaFile());
    EXPECT_TRUE(first->displayThumbnailIcon());
    EXPECT_FALSE(first->displayShortName());
    EXPECT_EQ(first->itemViewCategory(), itemViewCategoryList);

    QStringList heardFirst;
    QStringList heardSecond;
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    QList<platform::NotificationCenter::Token> tokens;
    for (const QString& name : { browserFileSortOrderIsChangedNotification, browserFolderIsTopIsChangedNotification,
             browserDisplayShortNameIsChangedNotification, browserDisplayOnlyMediaFileIsChangedNotification,
             browserThumbnailIconSizeIsChangedNotification }) {
        // The sender narrows each observer to one window. Both windows are watched for the same
        // names, so a notification posted without the right sender would show up in the wrong list
        // or in neither.
        tokens.append(center.addObserver(name, static_cast<const void*>(first.get()),
            [&](const platform::Notification& n) { heardFirst.append(n.name()); }));
        tokens.append(center.addObserver(name, static_cast<const void*>(second.get()),
            [&](const platform::Notification& n) { heardSecond.append(n.name()); }));
    }

    struct Case {
        const char* name;
        std::function<void()> change;
        const char* key;
        // Stored values are compared as doubles so that one check serves all types: false is 0,
        // true is 1, and 200.5 has an exact value in both float and double.
        QVariant stored;
        QString notification;
    };
    // The rows depend on the starting values checked above, since a toggle only flips what is
    // there: folders on top goes from true to false, short names from false to true. An empty
    // notification means that the change is stored but posts none of the watched names.
    const QList<Case> cases {
        { "sort", [&] { first->setFileSortOrder(3); }, "browserFileSortOrder", qint64(3),
            browserFileSortOrderIsChangedNotification },
        { "folders on top", [&] { first->toggleFolderIsTop(); }, "folderIsAlwaysTop", false,
            browserFolderIsTopIsChangedNotification },
        { "short names", [&] { first->toggleDisplayShortName(); }, "displayShortName", true,
            browserDisplayShortNameIsChangedNotification },
        { "media only", [&] { first->toggleDisplayOnlyMediaFile(); }, "displayOnlyMediaFile", false,
            browserDisplayOnlyMediaFileIsChangedNotification },
        { "icon size", [&] { first->setThumbnailIconSize(200.5f); }, "thumbnailSizeFactor", 200.5,
            browserThumbnailIconSizeIsChangedNotification },
        { "thumbnails", [&] { first->toggleDisplayThumbnailIcon(); }, "displayThumbnailFromQuickLook", false,
            QString() },
        { "folder sizes", [&] { first->toggleShowFolderSize(); }, "showFolderSize", true, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heardFirst.clear();
        c.change();
        EXPECT_EQ(windowDefaults().objectForKey(QString::fromLatin1(c.key)).toDouble(), c.stored.toDouble());
        if (c.notification.isEmpty())
            EXPECT_TRUE(heardFirst.isEmpty());
        else
            EXPECT_EQ(heardFirst, QStringList { c.notification });
    }
    EXPECT_TRUE(heardSecond.isEmpty()); // the other window heard nothing of it
    EXPECT_EQ(second->fileSortOrder(), 5); // and kept its own options

    // Setting an option to its current value writes and posts nothing.
    heardFirst.clear();
    int writes = 0;
    QList<platform::UserDefaults::Token> watches;
    // Watching the keys catches a write even if it stores the same outcome, which comparing values
    // before and after would miss.
    for (const char* key : { "browserFileSortOrder", "folderIsAlwaysTop", "displayShortName", "displayOnlyMediaFile",
             "thumbnailSizeFactor", "itemViewCategory", "displayThumbnailFromQuickLook", "showFolderSize" })
        watches.append(windowDefaults().observe(
            QString::fromLatin1(key), [&](const QVariant&, const QVariant&) { ++writes; }));
    // These values are exactly those the table above has left behind. A changed row there needs
    // the matching change here, or the call becomes a real change and is counted.
    first->setFileSortOrder(3);
    first->setFolderIsTop(false);
    first->setDisplayShortName(true);
    first->setDisplayOnlyMediaFile(false);
    first->setThumbnailIconSize(200.5f);
    first->setItemViewCategory(itemViewCategoryList);
    first->setDisplayThumbnailIcon(false);
    first->setShowFolderSize(true);
    // The watches go before the view is switched below, because that switch is a real change and
    // would be counted as a write.
    for (auto watch : watches)
        windowDefaults().removeObserver(watch);
    EXPECT_TRUE(heardFirst.isEmpty());
    EXPECT_EQ(writes, 0);

    // The grid shows the size control, the list hides it.
    first->setItemViewCategory(itemViewCategoryGrid);
    EXPECT_TRUE(first->isDisplayThumbnailResizer());
    EXPECT_EQ(first->currentFileView(), itemViewCategoryGrid);
    first->setItemViewCategory(itemViewCategoryList);
    EXPECT_FALSE(first->isDisplayThumbnailResizer());

    // The next window starts with what this one wrote.
    auto third = windowShown();
    EXPECT_EQ(third->fileSortOrder(), 3);
    EXPECT_FALSE(third->folderIsTop());
    // The stored size is 200.5 but the getter returns a whole number, rounded up here to 201.
    EXPECT_EQ(third->thumbnailIconSize(), 201);
    for (auto token : tokens)
        center.removeObserver(token);
}

TEST_F(windowControllerTest, viewMenuShowsTheGridOrTheListAndChecksTheOneShown)
{
    auto window = windowShown();
    auto* content = qobject_cast<contentViewController*>(window->contentViewCtr());
    ASSERT_TRUE(content);
    QAction asIcons;
    QAction asList;
    for (QAction* action : { &asIcons, &asList }) {
        action->setCheckable(true);
        // Both items carry the same action name, so the controller can tell them apart only by
        // their tag, as with the entries of the real menu.
        action->setProperty(responderChain::actionNameProperty, QStringLiteral("changeItemView:"));
    }
    asIcons.setProperty(responderChain::tagProperty, menuTags::asIconsTag);
    asList.setProperty(responderChain::tagProperty, menuTags::asListTag);
    ASSERT_TRUE(window->respondsToAction(QStringLiteral("changeItemView:")));
    // The grid comes twice, with the list in between, to show that it can be built again after it
    // was dropped.
    const struct {
        QAction* chosen;
        int category;
    } steps[] = { { &asIcons, itemViewCategoryGrid }, { &asList, itemViewCategoryList },
        { &asIcons, itemViewCategoryGrid } };
    for (const auto& step : steps) {
        window->performAction(QStringLiteral("changeItemView:"), step.chosen);
        EXPECT_EQ(window->itemViewCategory(), step.category);
        // The controller knows the new category at once, but the content area follows later.
        // Looking at the thumbnail controller before that would still show the previous view.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return content->getCurrentItemViewCategory() == step.category; }));
        EXPECT_EQ(content->thumbViewCtr() != nullptr, step.category == itemViewCategoryGrid);
        // Both items are validated before the marks are read, because both have to be right: the
        // chosen one checked and the other one cleared.
        EXPECT_TRUE(window->validateMenuItem(&asIcons));
        EXPECT_TRUE(window->validateMenuItem(&asList));
        EXPECT_EQ(asIcons.isChecked(), step.category == itemViewCategoryGrid);
        EXPECT_EQ(asList.isChecked(), step.category == itemViewCategoryList);
    }
}

TEST_F(windowControllerTest, aStoredSortOrderOutOfTheTableReadsAsName)
{
    // One value below the range, one above it, and one that needs more than 32 bits. Each must
    // read as 0, so that a damaged setting cannot reach code that expects a known order.
    for (qint64 stored : { qint64(-1), qint64(14), qint64(1) << 40 }) {
        windowDefaults().setInteger(stored, QStringLiteral("browserFileSortOrder"));
        // The window is never shown: the check on the stored order has to happen when the
        // controller is built.
        browserController controller;
        EXPECT_EQ(controller.fileSortOrder(), 0) << stored;
    }
}

TEST_F(windowControllerTest, escapeLeavesFullScreenOrHidesOnlyWhenAsked)
{
    auto controller = windowShown();
    tavoBrowserWindow* window = controller->browserWindow();
    struct Case {
        const char* name;
        bool fullScreen;
        bool escToHide;
        bool fullScreenAfter;
        bool minimisedAfter;
    };
    // Full screen takes precedence: with hiding switched on, Esc leaves full screen and does not
    // minimise as well. With neither in force the key changes nothing, yet it is still accepted.
    for (const Case& c : { Case { "full screen, hide on", true, true, false, false },
             Case { "full screen, hide off", true, false, false, false },
             Case { "normal, hide off", false, false, false, false },
             Case { "normal, hide on", false, true, false, true } }) {
        SCOPED_TRACE(c.name);
        // Every case starts from a normal window, since the one before may have left it in another
        // state. The setting is written after the window exists, so it must take effect without a
        // new window.
        window->showNormal();
        tavrintest::processEvents();
        windowDefaults().setBool(c.escToHide, QStringLiteral("escToHide"));
        if (c.fullScreen)
            window->showFullScreen();
        tavrintest::processEvents();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers the key directly and returns when it has been handled, so the window
        // state can be read right after it.
        QApplication::sendEvent(window, &escape);
        EXPECT_TRUE(escape.isAccepted());
        EXPECT_EQ(window->isFullScreen(), c.fullScreenAfter);
        EXPECT_EQ(window->isMinimized(), c.minimisedAfter);
    }
}

TEST_F(windowControllerTest, windowStateStoresNoOriginInFullScreen)
{
    auto controller = windowShown();
    QWidget* window = controller->window();
    window->move(40, 60);
    tavrintest::processEvents();
    controller->saveWindowState();
    const QString origin = windowDefaults().stringForKey(QStringLiteral("browserLastOrigin"));
    EXPECT_EQ(platform::pointFromString(origin), QPointF(window->pos()));
    const QRectF screen = platform::rectFromString(windowDefaults().stringForKey(QStringLiteral("browserLastScreenFrame")));
    EXPECT_EQ(screen, QRectF(window->screen()->geometry()));

    // A full-screen window closing keeps the earlier origin and still stores the screen frame.
    windowDefaults().setString(QStringLiteral("{1, 2}"), QStringLiteral("browserLastOrigin"));
    windowDefaults().removeObjectForKey(QStringLiteral("browserLastScreenFrame"));
    static_cast<QWidget*>(window)->showFullScreen();
    tavrintest::processEvents();
    window->close();
    EXPECT_EQ(windowDefaults().stringForKey(QStringLiteral("browserLastOrigin")), QStringLiteral("{1, 2}"));
    EXPECT_TRUE(windowDefaults().objectForKey(QStringLiteral("browserLastScreenFrame")).isValid());
}

TEST_F(windowControllerTest, movesAndResizesAreWrittenOnceTheyEnd)
{
    auto controller = windowShown();
    // Showing the window may already have stored an origin. With the key removed, only the moves
    // below can bring it back.
    windowDefaults().removeObjectForKey(QStringLiteral("browserLastOrigin"));
    QWidget* window = controller->window();
    for (int step = 0; step < 5; ++step)
        window->move(10 + step, 20 + step);
    tavrintest::processEvents();
    // Coalesced: nothing yet right after the burst, the last position once it has settled.
    EXPECT_FALSE(windowDefaults().objectForKey(QStringLiteral("browserLastOrigin")).isValid());
    EXPECT_TRUE(tavrintest::waitUntil(
        [&] { return windowDefaults().objectForKey(QStringLiteral("browserLastOrigin")).isValid(); }));
    // Compared with the window's actual position and not with the last request of 14, 24, since
    // the platform may place a window elsewhere.
    EXPECT_EQ(platform::pointFromString(windowDefaults().stringForKey(QStringLiteral("browserLastOrigin"))),
        QPointF(window->pos()));
}

TEST_F(windowControllerTest, closingReleasesTheControllerFromTheDelegate)
{
    AppDelegate delegate;
    // An empty handler stands in for ending the application, because the test process has to go on
    // after the last window is closed.
    delegate.setTerminateHandler([] {});
    delegate.newBrowser();
    ASSERT_EQ(delegate.browserCtrs().size(), 1);
    // The delegate's list holds interface pointers, while QPointer needs a QObject, hence the
    // cross cast. The pointer then shows when the controller is really deleted.
    QPointer<QObject> controller = dynamic_cast<QObject*>(delegate.browserCtrs().first());
    ASSERT_NE(qobject_cast<browserController*>(controller.data()), nullptr);
    delegate.browserCtrs().first()->window()->close();
    // The delegate lets go of the controller during the close itself, but the deletion may come
    // later from the event loop. Deleting it at once would destroy the controller while its own
    // window is still handling the close.
    EXPECT_TRUE(delegate.browserCtrs().isEmpty());
    EXPECT_TRUE(tavrintest::waitUntil([&] { return controller.isNull(); }));
}

TEST_F(windowControllerTest, aTabOpensWithoutAnimationAndClearsTheFlag)
{
    AppDelegate delegate;
    delegate.setTerminateHandler([] {});
    delegate.newBrowser();
    auto* first = dynamic_cast<browserController*>(delegate.browserCtrs().first());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->browserWindow()->hasOpenAnimation());

    browserController* tab = first->newTabBrowser();
    ASSERT_NE(tab, nullptr);
    EXPECT_FALSE(tab->browserWindow()->hasOpenAnimation());
    // The flag must be back to false when the call returns. If it stayed set, the next ordinary
    // window would also open as a tab, which the third browser below checks through its animation.
    EXPECT_FALSE(delegate.willOpenBrowserInTab());
    EXPECT_EQ(delegate.browserCtrs().size(), 2);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return tab->window()->isVisible(); }));

    delegate.newBrowser();
    auto* third = dynamic_cast<browserController*>(delegate.browserCtrs().last());
    EXPECT_TRUE(third->browserWindow()->hasOpenAnimation());
    // The loop runs over a copy, because each close removes an entry from the delegate's own list
    // and would upset an iteration over it.
    for (browserControllerInterface* browser : QList<browserControllerInterface*>(delegate.browserCtrs()))
        browser->window()->close();
}

TEST_F(windowControllerTest, becomingMainTellsTheViewerPanels)
{
    auto controller = windowShown();
    QVariantMap info;
    int gifs = 0;
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    const auto statusToken = center.addObserver(QStringLiteral("viewerStatusIsChanged"),
        static_cast<const void*>(controller.get()), [&](const platform::Notification& n) { info = n.userInfo(); });
    const auto gifToken = center.addObserver(QStringLiteral("checkupGif"), static_cast<const void*>(controller.get()),
        [&](const platform::Notification&) { ++gifs; });
    // The window order announces the new main window; activating a panel would announce none.
    Q_EMIT platform::WindowOrder::shared().mainWindowChanged(controller->window(), nullptr);
    center.removeObserver(statusToken);
    center.removeObserver(gifToken);
    // A missing key would give an invalid QVariant, which does not equal false, so this also
    // proves that the entry was sent.
    EXPECT_EQ(info.value(QStringLiteral("viewerWillReset")), QVariant(false));
    EXPECT_EQ(info.value(QStringLiteral("browserWillClose")), QVariant(true));
    EXPECT_GE(gifs, 1);
}

TEST_F(windowControllerTest, sandboxAlertTextsAreExact)
{
    // The name of the root volume differs between machines, so it is taken from the text itself:
    // "No rights to access " is 20 characters long, and what follows is the name.
    const QString volume = browserController::sandboxAlertMessageText(QStringLiteral("/")).mid(20);
    ASSERT_FALSE(volume.isEmpty());
    struct Case {
        QString path;
        QString message;
        QString informative;
    };
    // The message names the last part of the path, but the advice names the volume: for
    // "/srv/Comics" the user is told about "Comics" and asked to select the root volume. For "/"
    // both are the same name.
    for (const Case& c : {
             Case { QStringLiteral("/srv/Comics"), QStringLiteral("No rights to access Comics"),
                 QStringLiteral("You currently don't have permission to access \"Comics\".\nFor best perfomance, we "
                                "recommend selecting \"%1\" in \"Allow Access\" dialog box")
                     .arg(volume) },
             Case { QStringLiteral("/"), QStringLiteral("No rights to access %1").arg(volume),
                 QStringLiteral("You currently don't have permission to access \"%1\".\nFor best perfomance, we "
                                "recommend selecting \"%1\" in \"Allow Access\" dialog box")
                     .arg(volume) } }) {
        EXPECT_EQ(browserController::sandboxAlertMessageText(c.path), c.message);
        EXPECT_EQ(browserController::sandboxAlertInformativeText(c.path), c.informative);
    }
}

TEST_F(windowControllerTest, sandboxAlertIsASheetAndEndsWithNoSelectionWhenNothingIsReadable)
{
    auto controller = windowShown();
    tavrintest::ListedTempDir folder;
    // Installed before the alert, since the code that runs when it ends looks for a readable place
    // to go to and must find this folder refused.
    platform::PermissionTester::setShared(std::make_shared<windowRefusingTester>(folder.path()));
    controller->showAlertForSandbox(folder.path());
    QPointer<QMessageBox> alert = controller->sandboxAlert();
    // Held weakly because the alert may delete itself once it is answered; the wait below accepts
    // either a deleted or a hidden box.
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->text(), browserController::sandboxAlertMessageText(folder.path()));
    QTest::keyClick(alert, Qt::Key_Return);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return alert.isNull() || !alert->isVisible(); }));
    // Nothing in the history, the path is neither a volume nor a favourite: no selection.
    tavrintest::processEvents();
    EXPECT_EQ(controller->sideViewCtr()->selectedRow(), -1);
}

TEST_F(windowControllerTest, sandboxPopoverOpensBesideAnAnchorAndClosesOnAClick)
{
    auto controller = windowShown();
    // The popover may already be open after the window is shown, so the test first brings it to a
    // known state. A null anchor is enough for closing but, as checked next, not for opening.
    if (controller->isSandboxPopover())
        controller->toggleSandboxPopover(nullptr);
    ASSERT_FALSE(controller->isSandboxPopover());
    controller->toggleSandboxPopover(nullptr); // nothing to anchor to: stays closed
    EXPECT_FALSE(controller->isSandboxPopover());
    controller->toggleSandboxPopover(controller->sideView());
    EXPECT_TRUE(controller->isSandboxPopover());
    ASSERT_NE(controller->sandboxPopover(), nullptr);
    EXPECT_TRUE(controller->sandboxPopover()->isVisible());
    EXPECT_TRUE(controller->sandboxPopover()->windowFlags().testFlag(Qt::Popup));
    // A click that reaches the window closes it.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(controller->window(), &press);
    EXPECT_FALSE(controller->isSandboxPopover());
    // Closing only hides the popover: the object stays and can still be asked for its state.
    EXPECT_FALSE(controller->sandboxPopover()->isVisible());
}

TEST_F(windowControllerTest, placesAreRecordedOnlyWhenReadableAndNotReachedByAMove)
{
    auto controller = windowShown();
    tavrintest::ListedTempDir folder;
    sideViewController* side = controller->sideViewCtr();
    auto entry = SidebarItem::initLocal(folder.path());
    side->addSidebarItem(entry);
    const qint64 row = side->indexOfItemAtPath(folder.path(), nullptr, false);
    ASSERT_GE(row, 0);
    side->selectRow(row);
    // Selecting a row takes effect later. The path has to arrive first and then an item in the
    // tree, which gets a longer limit because the folder must be listed; recording before that
    // would have no settled place to store.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return controller->currentSelectedSidebarItemPath() == folder.path(); }));
    EXPECT_TRUE(tavrintest::waitUntil([&] { return controller->currentSelectedItemInTreeView() != nullptr; }, 10000));
    browserHistory* history = controller->history();
    controller->updateHistoryWithHistoryMove(false);
    // A lower bound and not an exact count, since selecting the row may itself have recorded the
    // place.
    ASSERT_GE(history->numberOfItems(), 1);
    EXPECT_EQ(history->sideViewItemAtCurrentHistoryIndex(), entry);

    // Step onto another place (the history pane), so that recording the folder again is a new entry.
    history->addHistoryViewItem(SidebarItem::initHistory());
    const qint64 count = history->numberOfItems();
    // Going back or forward already moves the position within the history. Recording that place
    // again would add an entry for every step.
    controller->updateHistoryWithHistoryMove(true); // reached by a move: nothing recorded
    EXPECT_EQ(history->numberOfItems(), count);
    // From here on the folder counts as unreadable although it still exists, so only the
    // permission check can be what keeps it out of the history.
    platform::PermissionTester::setShared(std::make_shared<windowRefusingTester>(folder.path()));
    controller->updateHistoryWithHistoryMove(false); // not readable: shown but not recorded
    EXPECT_EQ(history->numberOfItems(), count);
    platform::PermissionTester::setShared(nullptr);
    // Earlier steps may have stored this key. Removing it first means that its presence afterwards
    // comes from the saving call alone, and the readable folder adds exactly one entry to the
    // count.
    windowDefaults().removeObjectForKey(QStringLiteral("lastSelectedItem"));
    controller->updateAndSaveHistoryWithHistoryMove(false);
    EXPECT_EQ(history->numberOfItems(), count + 1);
    EXPECT_EQ(history->sideViewItemAtCurrentHistoryIndex(), entry);
    EXPECT_TRUE(windowDefaults().objectForKey(QStringLiteral("lastSelectedItem")).isValid());
    // The favourites are shared by the whole process and outlive this window, so the entry is
    // taken out again to keep it from later tests.
    sideViewItems::sharedInstance().deleteFavoriteItem(entry);
}
