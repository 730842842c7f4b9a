// The image loading indicator, the status line, the loading overlay and the message HUD of a real
// viewer window (offscreen), over the scripted document and page view, on the manual clock.
#include "viewerFakes.h"

#include "platform/Coalescer.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"
#include "ui/statusBarController.h"
#include "ui/statusBarField.h"
#include "viewer/loadingController.h"
#include "viewer/messageController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include <cmath>
#include <limits>
#include <thread>

namespace {

// The scripted source reports this path as its full path, and the page items of the status line
// test are built under it. Nothing in these tests creates it on disk.
const QString overlayBook = QStringLiteral("/books/overlayBook");

// Each test gets its own clock, history and display maker, which environment() hands to whatever
// viewers the test makes. Time on the manual clock moves only when a test calls advance, while
// layout, fades and queued calls are waited for with waitUntil. A test therefore picks one or the
// other according to what drives the change it expects.
class viewerOverlaysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        settings.set(QStringLiteral("restoreHistory"), 0);
        clock = std::make_shared<platform::ManualClock>();
        history = std::make_shared<fakeHistory>();
        maker = std::make_shared<fakeDisplayMaker>();
    }

    void TearDown() override
    {
        // The viewers go first, while the clock, the groups and the fixture itself still exist,
        // because the environment's callback holds a bare this. Turning the loop afterwards lets
        // events they left behind run inside this test and not in the next one.
        viewers.clear();
        tavrintest::processEvents();
    }

    void set(const QString& key, const QVariant& value) { settings.set(key, value); }

    viewerEnvironment environment()
    {
        // The callback names the scripted source and keeps a shared reference to the group, so a
        // test can read its counters, such as abortCalls, through groups. shared_from_this needs a
        // group that is already owned by a shared_ptr.
        return scriptedEnvironment(maker, history, clock, [this](fakeReadGroup& group) {
            group.source->m_title = QStringLiteral("overlayBook");
            group.source->m_fullPath = overlayBook;
            groups.append(group.shared_from_this());
        });
    }

    // A shown viewer window whose main view is mainSize.
    viewerController& makeViewer(QSize mainSize = QSize(800, 600))
    {
        // Holding the viewers through unique_ptr keeps the returned references valid when the
        // vector grows. One test makes three viewers and goes on using the first.
        viewers.push_back(std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, environment()));
        viewerController& v = *viewers.back();
        v.showWindow();
        resizeMainView(v, mainSize);
        return v;
    }

    // Resizes the window so that its main view gets size.
    static void resizeMainView(viewerController& v, QSize size)
    {
        tavoViewerWindow* window = v.window();
        // The size of the main view cannot be set directly, so the window is resized by the
        // difference between the two. With a window of 800x620 around a main view of 800x600 the
        // frame is 0x20, and a target of 400x300 asks for 400x320. The frame is measured again on
        // each attempt because the layout may have shifted it. A wait that times out is not fatal
        // here, since the check after the loop decides.
        for (int attempt = 0; attempt < 3 && v.mainView()->size() != size; ++attempt) {
            const QSize frame = window->size() - v.mainView()->size();
            window->resize(size + frame);
            tavrintest::waitUntil([&] { return v.mainView()->size() == size; }, 2000);
        }
        // A fatal assertion returns only from the function it stands in, which must return void.
        // The calling test carries on after a failure here, though it is still marked as failed.
        ASSERT_EQ(v.mainView()->size(), size);
    }

    // Counts only immediate children with this object name, so a widget of the same name deeper in
    // the tree does not disturb a check for duplicates.
    static int directChildren(const QWidget* parent, const QString& name)
    {
        return int(parent->findChildren<QWidget*>(name, Qt::FindDirectChildrenOnly).size());
    }

    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<fakeHistory> history;
    std::shared_ptr<fakeDisplayMaker> maker;
    // Filled in the order in which the viewers' read groups reach the environment's callback;
    // first() is the earliest one.
    QList<std::shared_ptr<fakeReadGroup>> groups;
    std::vector<std::unique_ptr<viewerController>> viewers;
    settingsScope settings;
};

// ---- Image loading indicator ----

TEST_F(viewerOverlaysTest, indicatorIsOneCentredChildUntilRemoved)
{
    viewerController& v = makeViewer(QSize(400, 300));
    tavoMainView* main = v.mainView();
    v.addImageLoadingIndicator();
    // The second call must find the indicator already there: the count below stays at 1.
    v.addImageLoadingIndicator();
    ASSERT_TRUE(v.hasImageLoadingIndicator());
    EXPECT_EQ(directChildren(main, QStringLiteral("imageLoadingIndicator")), 1);
    QWidget* indicator = v.imageLoadingIndicatorView();
    // Centred with a side of 48: (400 - 48) / 2 = 176 and (300 - 48) / 2 = 126.
    EXPECT_EQ(indicator->geometry(), QRect(176, 126, 48, 48));
    // A display view placed later still lies under it.
    auto* display = new QWidget;
    main->addDisplayView(display);
    // Children are kept in stacking order, the top-most last.
    EXPECT_GT(main->children().indexOf(indicator), main->children().indexOf(display));
    main->removeDisplayView(display);
    // The view was made without a parent and has been taken out of the main view again, so the
    // test deletes it.
    delete display;
    resizeMainView(v, QSize(1000, 700));
    // The resize alone must recentre the same widget, before any refresh is asked for: (1000 - 48)
    // / 2 = 476 and (700 - 48) / 2 = 326.
    EXPECT_EQ(indicator->geometry(), QRect(476, 326, 48, 48));
    v.refreshImageLoadingIndicator();
    EXPECT_EQ(directChildren(main, QStringLiteral("imageLoadingIndicator")), 1);
    // The view is fetched again here, so the check holds whether the refresh keeps the widget or
    // replaces it.
    EXPECT_EQ(v.imageLoadingIndicatorView()->geometry(), QRect(476, 326, 48, 48));
    v.removeImageLoadingIndicator();
    EXPECT_FALSE(v.hasImageLoadingIndicator());
    EXPECT_EQ(v.imageLoadingIndicatorView(), nullptr);
    EXPECT_EQ(directChildren(main, QStringLiteral("imageLoadingIndicator")), 0);
}

// ---- Status line ----

TEST_F(viewerOverlaysTest, statusLineTakesItsHeightFromThePageAreaWhileOn)
{
    set(QStringLiteral("hasStatusBar"), true);
    viewerController& v = makeViewer();
    QWidget* column = v.window()->contentView();
    ASSERT_TRUE(v.hasStatusBar());
    ASSERT_NE(v.statusBarCtr(), nullptr);
    // The first round matches the starting state and toggles nothing; the next two switch the line
    // off and on again.
    for (bool on : { true, false, true }) {
        if (v.hasStatusBar() != on)
            v.toggleStatusBar(nullptr);
        const int expected = on ? column->height() - statusBarController::lineHeight : column->height();
        EXPECT_TRUE(tavrintest::waitUntil([&] { return v.mainView()->height() == expected; }, 2000))
            << on << " " << v.mainView()->height() << " " << column->height();
        EXPECT_EQ(v.window()->hasStatusLine(v.statusBarCtr()->view()), on);
        if (on) {
            // QRect::bottom() is top + height - 1, the last row inside the rectangle. A main view
            // 600 high at top 0 has its bottom at 599, so the line has to start at 600, with
            // neither gap nor overlap.
            EXPECT_EQ(v.statusBarCtr()->view()->geometry().top(), v.mainView()->geometry().bottom() + 1);
            EXPECT_EQ(v.statusBarCtr()->view()->height(), statusBarController::lineHeight);
        }
    }
}

TEST_F(viewerOverlaysTest, statusLineTextFollowsTheShownPages)
{
    set(QStringLiteral("hasStatusBar"), true);
    viewerController& v = makeViewer();
    // The cast is unchecked and relies on the environment's display maker supplying a
    // fakePageView. Setting its shown pages changes the script only; the line follows when the
    // update is called.
    auto* page = static_cast<fakePageView*>(v.pageViewInterface());
    statusBarField* field = v.statusBarCtr()->field();
    const auto left
        = ReadItem::initWithPath(overlayBook + QStringLiteral("/p01.png"), overlayBook, nullptr, readItemFileFacts());
    const auto right
        = ReadItem::initWithPath(overlayBook + QStringLiteral("/p02.png"), overlayBook, nullptr, readItemFileFacts());

    page->shown = { left };
    v.updateStatusBarAPageViewCtr();
    EXPECT_TRUE(field->stringValue().contains(QStringLiteral("p01.png"))) << field->stringValue().toStdString();
    EXPECT_TRUE(field->stringValue().contains(QStringLiteral("100"))) << field->stringValue().toStdString();

    // A spread whose right page is missing leaves the line as it was.
    v.statusBarCtr()->setStringValue(QStringLiteral("kept"));
    // The marker text set just before would be overwritten by any update, so finding it unchanged
    // proves that the line was left alone.
    page->shown = { left, nullptr };
    v.updateStatusBarAPageViewCtr();
    EXPECT_EQ(field->stringValue(), QStringLiteral("kept"));

    page->shown = { left, right };
    // The zoom factor appears as a percentage: 2.0 reads as 200, where the single page above read
    // as 100.
    page->zoomFactor = 2.0f;
    v.updateStatusBarAPageViewCtr();
    EXPECT_TRUE(field->stringValue().contains(QStringLiteral("p02.png"))) << field->stringValue().toStdString();
    EXPECT_TRUE(field->stringValue().contains(QStringLiteral("200"))) << field->stringValue().toStdString();

    // An empty page list gives the fixed text, whatever zoom factor comes with it.
    v.updateStatusBarWithZoomFactor({}, 1.0f);
    EXPECT_EQ(field->stringValue(), QStringLiteral("No Files"));
}

TEST_F(viewerOverlaysTest, toggleStoresTheChoiceAndEachViewerKeepsItsOwn)
{
    set(QStringLiteral("hasStatusBar"), true);
    viewerController& first = makeViewer();
    viewerController& second = makeViewer();
    first.toggleStatusBar(nullptr);
    EXPECT_FALSE(first.hasStatusBar());
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(QStringLiteral("hasStatusBar")));
    EXPECT_TRUE(second.hasStatusBar());
    EXPECT_TRUE(second.window()->hasStatusLine(second.statusBarCtr()->view()));
    // The first viewer still has its status bar controller after switching the line off; only the
    // view has left the window. The third viewer below starts with the line off and has no
    // controller at all.
    EXPECT_FALSE(first.window()->hasStatusLine(first.statusBarCtr()->view()));
    // A viewer made now reads the stored choice.
    viewerController& third = makeViewer();
    EXPECT_FALSE(third.hasStatusBar());
    EXPECT_EQ(third.statusBarCtr(), nullptr);
}

TEST_F(viewerOverlaysTest, garbledStatusBarSettingReadsAsThePlatformBoolean)
{
    set(QStringLiteral("hasStatusBar"), QStringLiteral("garbage"));
    // The expected value is read through UserDefaults and not written down, so the test asks for
    // agreement with the platform's conversion and not for a particular result.
    const bool reading = platform::UserDefaults::standard().boolForKey(QStringLiteral("hasStatusBar"));
    viewerController& v = makeViewer();
    EXPECT_TRUE(v.window()->isVisible());
    EXPECT_EQ(v.hasStatusBar(), reading);
    // The controller may be null when the setting reads as false, so it is tested before its view
    // is used.
    EXPECT_EQ(v.statusBarCtr() && v.window()->hasStatusLine(v.statusBarCtr()->view()), reading);
}

// ---- Loading overlay ----

TEST_F(viewerOverlaysTest, loadingOverlayWidthFollowsThePageArea)
{
    viewerController& v = makeViewer(QSize(1600, 900));
    v.toggleLoadingStatusView(true, 0);
    ASSERT_TRUE(v.isDisplayLoadingStatusView());
    QWidget* overlay = v.loadingCtr()->view();
    // The overlay is centred across the page area: (1600 - 640) / 2 = 480.
    EXPECT_EQ(overlay->geometry(), QRect(480, 30, 640, 100));
    // It fades in, and the fade's effect is gone once it ended.
    EXPECT_TRUE(v.loadingCtr()->isRevealing());
    // The manual clock stands still during this wait, so the fade has to finish by the event loop
    // alone.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !v.loadingCtr()->isRevealing(); }));
    EXPECT_EQ(overlay->graphicsEffect(), nullptr);
    const struct {
        QSize main;
        int width;
    } resizes[] = { { QSize(2000, 900), 600 }, { QSize(1000, 700), 450 }, { QSize(1200, 700), 450 } };
    // The left edge follows from the width in the table: 700 for 2000, 275 for 1000 and 375 for
    // 1200. Top and height stay at 30 and 100.
    for (const auto& r : resizes) {
        resizeMainView(v, r.main);
        EXPECT_EQ(overlay->geometry(), QRect((r.main.width() - r.width) / 2, 30, r.width, 100)) << r.main.width();
    }
    v.toggleLoadingStatusView(false, 0);
    EXPECT_FALSE(v.isDisplayLoadingStatusView());
    EXPECT_EQ(v.loadingCtr(), nullptr);
    resizeMainView(v, QSize(1000, 700));
    v.toggleLoadingStatusView(true, 0);
    // Hiding dropped the controller, so the overlay pointer from above must not be used any more
    // and the new one is fetched from the viewer.
    EXPECT_EQ(v.loadingCtr()->view()->geometry(), QRect(275, 30, 450, 100));
}

TEST_F(viewerOverlaysTest, progressValuesOutsideTheBarChangeNothing)
{
    viewerController& v = makeViewer();
    v.toggleLoadingStatusView(true, 0);
    loadingController* overlay = v.loadingCtr();
    ASSERT_TRUE(overlay->isProgressIndcatorIsIndeterminate());
    // While the indicator is indeterminate a value is ignored, and reading it back gives -1.
    overlay->setProgressIndicatorValue(50);
    EXPECT_TRUE(overlay->isProgressIndcatorIsIndeterminate());
    EXPECT_EQ(overlay->progressIndicatorValue(), -1);

    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        bool indeterminate;
        double shown;
    } cases[]
        = { { 0, false, 0 }, { 50, false, 50 }, { 99.9, false, 99.9 }, { 100.5, false, 99.9 }, { -1, false, 99.9 },
              { nan, false, 99.9 }, { inf, false, 99.9 }, { -inf, false, 99.9 }, { 100, true, -1 }, { 50, true, -1 } };
    overlay->setupProgressIndicatorCategory(1);
    EXPECT_FALSE(overlay->isProgressIndcatorIsIndeterminate());
    EXPECT_TRUE(overlay->isDisplayProgressIndicator());
    // The cases build on each other and must keep their order. 99.9 is accepted, and the five
    // values after it are out of range or not finite, so 99.9 stays. NaN needs its own case
    // because it compares false with everything and slips past a check such as value < 0 || value
    // > 100. Exactly 100 turns the bar back into the spinner, after which 50 is ignored as well.
    for (const auto& c : cases) {
        overlay->setProgressIndicatorValue(c.value);
        EXPECT_EQ(overlay->isProgressIndcatorIsIndeterminate(), c.indeterminate) << c.value;
        EXPECT_DOUBLE_EQ(overlay->progressIndicatorValue(), c.shown) << c.value;
    }
    // Kinds other than the spinner and the bar leave the indicator alone; showing again resets a bar.
    overlay->setupProgressIndicatorCategory(7);
    EXPECT_TRUE(overlay->isProgressIndcatorIsIndeterminate());
    overlay->setupProgressIndicatorCategory(1);
    v.toggleLoadingStatusView(true, 0);
    EXPECT_TRUE(v.loadingCtr()->isProgressIndcatorIsIndeterminate());
}

TEST_F(viewerOverlaysTest, abortGoesWhereTheCategorySays)
{
    fakeRemocon remote;
    viewerController& v = makeViewer();
    v.openFile({ QUrl::fromLocalFile(overlayBook) }, openEventLocalFiles);
    // The document is loading until the main loop turns, with the overlay of category 0 on screen.
    ASSERT_TRUE(v.isDisplayLoadingStatusView());
    ASSERT_TRUE(groups.first()->isProgressLoading());
    const struct {
        int category;
        int aborts;
        int remoteOffs;
    } cases[] = { { 0, 1, 0 }, { 1, 1, 1 }, { 7, 1, 1 } };
    // The counters add up over the rounds. Category 0 raises the abort count to 1, category 1
    // leaves it there and raises the remote count to 1, and category 7 raises neither.
    for (const auto& c : cases) {
        v.toggleLoadingStatusView(true, c.category);
        v.loadingCtr()->cancelIconButton()->click();
        EXPECT_EQ(groups.first()->abortCalls, c.aborts) << c.category;
        EXPECT_EQ(remote.connectOffCalls, c.remoteOffs) << c.category;
    }
}

TEST_F(viewerOverlaysTest, overlayTextIsPlainAndNeverEmptied)
{
    viewerController& v = makeViewer();
    v.toggleLoadingStatusView(true, 0);
    v.displayText(-1);
    loadingController* overlay = v.loadingCtr();
    EXPECT_EQ(overlay->message(), QStringLiteral("Now Loading..."));
    // QStringLiteral("") is empty but not null, while QString() is null; both must leave the text
    // standing.
    for (const QString& text : { QStringLiteral(""), QString() }) {
        overlay->displayString(text);
        EXPECT_EQ(overlay->message(), QStringLiteral("Now Loading..."));
    }
    v.displayAddressBox(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(overlay->message(), QStringLiteral("<b>x</b>"));
    // With Qt's automatic text format the label would take the tags above as markup and show a
    // bold x.
    EXPECT_EQ(overlay->loadingMessageField()->textFormat(), Qt::PlainText);
    // From a worker the text arrives on the main thread.
    std::thread worker([&v] { v.displayAddressBox(QStringLiteral("from a worker")); });
    // Joining proves only that the call has returned. The text needs a turn of the main loop to
    // arrive, hence the wait that follows.
    worker.join();
    EXPECT_TRUE(tavrintest::waitUntil([&] { return overlay->message() == QStringLiteral("from a worker"); }));
}

TEST_F(viewerOverlaysTest, hidingOneCategoryLeavesTheOther)
{
    viewerController& v = makeViewer();
    v.toggleLoadingStatusView(true, 1);
    // A hide request for category 0 does not match the overlay shown for category 1, so it has no
    // effect.
    v.toggleLoadingStatusView(false, 0);
    EXPECT_TRUE(v.isDisplayLoadingStatusView());
    EXPECT_EQ(v.loadingCtr()->category(), 1);
    v.toggleLoadingStatusView(false, 1);
    EXPECT_FALSE(v.isDisplayLoadingStatusView());
}

// ---- Message HUD ----

TEST_F(viewerOverlaysTest, secondMessageReplacesTheFirstAndPutsOffTheFade)
{
    viewerController& v = makeViewer();
    v.displayMessageView(QStringLiteral("Start Slideshow"), 0);
    ASSERT_TRUE(v.isDisplayMessageView());
    // The same controller serves the later messages of this test, so the pointer stays good after
    // the HUD has faded out.
    messageController* hud = v.messageCtr();
    EXPECT_EQ(hud->iconName(), QStringLiteral("media-playback-start-symbolic"));
    // A square of 200 centred in 800x600: (800 - 200) / 2 = 300 and (600 - 200) / 2 = 200.
    EXPECT_EQ(hud->view()->geometry(), QRect(300, 200, 200, 200));
    clock->advance(500);
    v.displayMessageView(QStringLiteral("Stop Slideshow"), 1);
    EXPECT_EQ(directChildren(v.mainView(), QStringLiteral("messageView")), 1);
    EXPECT_EQ(hud->message(), QStringLiteral("Stop Slideshow"));
    EXPECT_EQ(hud->iconName(), QStringLiteral("media-playback-pause-symbolic"));
    // The HUD stays for 1000 ms after the latest message. The first message alone would have ended
    // 500 ms into this step, so a HUD still standing after 999 ms shows that the second one
    // restarted the delay. The single millisecond below then starts the fade.
    clock->advance(999);
    EXPECT_FALSE(hud->isProgressRemove());
    EXPECT_TRUE(v.isDisplayMessageView());
    clock->advance(1);
    EXPECT_TRUE(hud->isProgressRemove());
    EXPECT_TRUE(hud->isFading());
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !v.isDisplayMessageView(); }));
    EXPECT_FALSE(hud->isProgressRemove());
    // Other categories keep the icon.
    v.displayMessageView(QStringLiteral("Restart Slideshow"), 9);
    EXPECT_EQ(hud->iconName(), QStringLiteral("media-playback-pause-symbolic"));
    EXPECT_EQ(hud->view()->findChild<QLabel*>(QStringLiteral("messageField"))->textFormat(), Qt::PlainText);
}

TEST_F(viewerOverlaysTest, restoreDuringTheFadeKeepsTheHudOpaque)
{
    viewerController& v = makeViewer();
    v.displayMessageView(QStringLiteral("Start Slideshow"), 0);
    messageController* hud = v.messageCtr();
    // 1200 ms is past the delay of 1000 ms, so the removal has begun and the fade is running when
    // restore is called.
    clock->advance(1200);
    ASSERT_TRUE(hud->isFading());
    hud->restore();
    EXPECT_FALSE(hud->isFading());
    EXPECT_FALSE(hud->isProgressRemove());
    EXPECT_FALSE(hud->isRemovalScheduled());
    EXPECT_DOUBLE_EQ(hud->opacity(), 1.0);
    EXPECT_TRUE(v.isDisplayMessageView());
    // A removal timer that survived restore would fire within these 5000 ms.
    clock->advance(5000);
    EXPECT_TRUE(v.isDisplayMessageView());
}

TEST_F(viewerOverlaysTest, removalWithoutAnimationOrFromAWorker)
{
    viewerController& v = makeViewer();
    v.displayMessageView(QStringLiteral("Start Slideshow"), 0);
    // On the main thread a removal without animation is done when the call returns, so no wait is
    // needed.
    v.messageCtr()->removeWithAnimation(false);
    EXPECT_FALSE(v.isDisplayMessageView());
    EXPECT_FALSE(v.messageCtr()->isProgressRemove());

    v.displayMessageView(QStringLiteral("Stop Slideshow"), 1);
    messageController* hud = v.messageCtr();
    std::thread worker([hud] { hud->removeWithAnimation(false); });
    worker.join();
    // Queued for the main thread: the view is still there until the loop turns.
    EXPECT_TRUE(hud->isProgressRemove());
    EXPECT_TRUE(v.isDisplayMessageView());
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !v.isDisplayMessageView(); }));
    EXPECT_FALSE(hud->isProgressRemove());
}

TEST_F(viewerOverlaysTest, closingTheWindowWithARemovalPendingIsQuiet)
{
    viewerController& v = makeViewer();
    v.displayMessageView(QStringLiteral("Start Slideshow"), 0);
    ASSERT_TRUE(v.messageCtr()->isRemovalScheduled());
    v.window()->close();
    EXPECT_FALSE(v.isDisplayMessageView());
    viewers.clear();
    // The removal was due 1000 ms after the message. Advancing past that with the viewer destroyed
    // would run any callback still registered on the clock, which the fixture keeps alive. The
    // reference v is dangling from the clear onwards.
    clock->advance(3000);
    tavrintest::processEvents();
}

TEST_F(viewerOverlaysTest, manyOverlaysAndMessagesLeaveNoChildren)
{
    viewerController& v = makeViewer();
    // Made once and kept: the HUD's first use is not a leak.
    v.displayMessageView(QStringLiteral("warm"), 0);
    v.toggleMessageView(false, false);
    const int before = int(v.mainView()->children().size());
    for (int i = 0; i < 1000; ++i) {
        // Show and hide use the same category, since a hide for the other one would leave the
        // overlay up. Alternating covers both kinds.
        v.toggleLoadingStatusView(true, i % 2);
        v.toggleLoadingStatusView(false, i % 2);
        v.displayMessageView(QStringLiteral("Start Slideshow"), i % 2);
        v.toggleMessageView(false, false);
    }
    // Queued work gets its turn before the children are counted against the number taken at the
    // start.
    tavrintest::processEvents();
    EXPECT_EQ(int(v.mainView()->children().size()), before);
    EXPECT_EQ(v.loadingCtr(), nullptr);
}

} // namespace
