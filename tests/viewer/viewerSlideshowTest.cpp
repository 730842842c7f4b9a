// The slideshow's page timer, carrying it into the next book, the interval sheet, the pointer
// auto-hide and the animation commands, on fake documents and page views with a manual clock.
#include "viewerOpening.h"

#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/PointerAutoHide.h"
#include "testHelpers.h"
#include "ui/commonIntervalController.h"
#include "ui/settingsTable.h"
#include "viewer/tavoViewerToolbar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <limits>
#include <vector>

namespace viewerSlideshowTests {

const QString folder = QStringLiteral("/books/show");

// Builds viewers whose timers and time readings all come from one manual clock, so a test moves
// through seconds without waiting. Settings go through set(), which records the key for removal at
// the end. A test that needs another setting or page count changes it before openViewer(), since
// the book is made while opening.
class viewerSlideshowTest : public ::testing::Test {
protected:
    // Fixes the settings these tests depend on, so values left in the user defaults cannot affect
    // them. The tests' timings follow from the 2 s slideshow interval and the 3 s pointer delay.
    void SetUp() override
    {
        registerSettingsTable();
        clock = std::make_shared<platform::ManualClock>();
        maker = std::make_shared<fakeDisplayMaker>();
        set(QStringLiteral("restoreHistory"), 0);
        set(QStringLiteral("transitionEffect"), 0);
        set(QStringLiteral("viewerLoopEvent"), 0);
        set(QStringLiteral("isSpread"), false);
        set(QStringLiteral("scalingOption"), 0);
        set(QStringLiteral("slideshowInterval"), 2);
        set(QStringLiteral("continueSlideshowInLoopEvent"), true);
        set(QStringLiteral("hideCursorWhenEventOccurred"), true);
        set(QStringLiteral("cursorAutoHideSeconds"), 3);
    }

    void TearDown() override
    {
        // The viewers go first, and the events they leave behind run while the test's settings are
        // still in place.
        viewers.clear();
        tavrintest::processEvents();
        // The pointer object is shared by the whole process, so a pointer left hidden would carry
        // over into the next test.
        platform::PointerAutoHide::shared().show();
        for (const QString& key : touched)
            platform::UserDefaults::standard().removeObjectForKey(key);
    }

    void set(const QString& key, const QVariant& value)
    {
        // A key set twice is listed twice; by the second removal it is already gone.
        touched.append(key);
        platform::UserDefaults::standard().setObject(value, key);
    }

    viewerEnvironment environment()
    {
        viewerEnvironment env;
        env.displayMaker = maker;
        env.history = std::make_shared<fakeHistory>();
        env.timerClock = clock;
        // The lambda holds its own reference to the clock, so the clock lives as long as the
        // environment needs it. Milliseconds become nanoseconds: 2000 gives 2,000,000,000.
        env.now = [c = clock] { return static_cast<quint64>(c->now()) * 1'000'000ull; };
        // Runs for each book a viewer opens, including the one a slideshow continues into. It
        // captures the fixture, so no viewer may outlive it.
        env.makeReadGroup = [this](const QVariantList& items, int, viewerController& owner) {
            auto group = std::make_shared<fakeReadGroup>();
            group->viewer = &owner;
            group->items = items;
            group->source->m_fullPath = items.value(0).toUrl().toLocalFile();
            // Read at the moment of opening, so the following book gets the same number of pages
            // unless the test changes the member in between.
            group->pageCount = pageCount;
            group->enclosingCount = 2;
            group->next = QUrl::fromLocalFile(QStringLiteral("/books/sibling"));
            // Kept in the order of opening; a second entry is how a test sees that the next book
            // was opened.
            groups.append(group);
            return group;
        };
        return env;
    }

    // A shown, active viewer on the fake book at its first page.
    viewerController& openViewer()
    {
        // The viewers are held by pointer, so the returned reference stays valid when the vector
        // grows.
        viewers.push_back(std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, environment()));
        viewerController& v = *viewers.back();
        v.window()->resize(600, 400);
        v.window()->show();
        // The pointer is hidden only for the active window, so the viewer has to be active before
        // a test begins.
        QApplication::setActiveWindow(v.window());
        EXPECT_TRUE(QTest::qWaitForWindowActive(v.window()));
        // Loading completes on a short delay of the viewer's clock.
        EXPECT_TRUE(openAndLoad(v, folder, *clock));
        settle();
        return v;
    }

    // Valid only while a book is open, because an empty viewer has no read group. The cast relies
    // on environment() making nothing but fakeReadGroup.
    fakeReadGroup& group(const viewerController& v) { return static_cast<fakeReadGroup&>(*v.readGroup()); }
    fakePageView& page(const viewerController& v) { return static_cast<fakePageView&>(*v.pageViewInterface()); }

    // Runs posted work without moving the clock.
    static void settle()
    {
        // Handling one event can post another, so a single pass could leave work undone.
        for (int i = 0; i < 4; ++i)
            tavrintest::processEvents();
    }
    // Moves the clock by ms and lets what it started finish.
    void advance(qint64 ms)
    {
        // The clock moves first, so that settle() also handles whatever the due timers have
        // posted.
        clock->advance(ms);
        settle();
    }
    qint64 current(const viewerController& v) { return v.readGroup()->currentIndex(); }

    qint64 pageCount = 6;
    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<fakeDisplayMaker> maker;
    QList<std::shared_ptr<fakeReadGroup>> groups;
    std::vector<std::unique_ptr<viewerController>> viewers;
    QStringList touched;
};

// ---- slideshow ----

TEST_F(viewerSlideshowTest, turnsAPageEachIntervalAndAManualTurnRestartsIt)
{
    viewerController& v = openViewer();
    v.toggleSlideshow();
    EXPECT_TRUE(v.isSlideshow());
    EXPECT_EQ(v.lastViewerMessage(), QStringLiteral("Start Slideshow"));
    // One millisecond short of the 2 s interval. Checking on both sides of the limit pins the turn
    // to its exact time.
    advance(1999);
    EXPECT_EQ(current(v), 0);
    advance(1);
    EXPECT_EQ(current(v), 1) << "2 s after the first page";
    advance(2000);
    EXPECT_EQ(current(v), 2) << "2 s after the second";
    // Without a restart, the old timer would fire 1 s after the hand turn and page 4 would already
    // show in the check at 1999 ms.
    advance(1000);
    v.moveNextAtViewer();
    settle();
    ASSERT_EQ(current(v), 3) << "turned by hand 1 s into the interval";
    advance(1999);
    EXPECT_EQ(current(v), 3) << "the interval starts again at the hand turn";
    advance(1);
    EXPECT_EQ(current(v), 4);

    v.toggleSlideshow();
    EXPECT_FALSE(v.isSlideshow());
    EXPECT_EQ(v.lastViewerMessage(), QStringLiteral("Stop Slideshow"));
    // Five intervals' worth of time, so a timer that survived the stop would show.
    advance(10000);
    EXPECT_EQ(current(v), 4);
}

TEST_F(viewerSlideshowTest, aNewIntervalWhileRunningCountsFromTheChange)
{
    viewerController& v = openViewer();
    v.toggleSlideshow();
    advance(1000);
    // The change comes 1 s into a 2 s wait, so the turn is due 6 s after the start. A timer that
    // kept its old wait would turn at 2 s, and one counting from the start would turn at 5 s.
    v.changeSlideshowIntervalToTime(5);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(QStringLiteral("slideshowInterval")), 5);
    advance(4999);
    EXPECT_EQ(current(v), 0);
    advance(1);
    EXPECT_EQ(current(v), 1);
}

// Stored values stay as entered; the timer waits at least 1 s and at most a day.
TEST_F(viewerSlideshowTest, outOfRangeIntervalsAreBoundedByTheTimer)
{
    // The last value also guards the conversion to milliseconds: 2^62 s times 1000 does not fit in
    // 64 bits, yet the wait must come out as one day, 86,400,000 ms.
    const struct {
        qint64 stored;
        qint64 waitMs;
    } cases[] = { { 0, 1000 }, { -5, 1000 }, { qint64(1) << 62, 86'400'000 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Closes the viewer of the previous round, whose slideshow would otherwise keep running on
        // the shared clock.
        viewers.clear();
        set(QStringLiteral("slideshowInterval"), c.stored);
        viewerController& v = openViewer();
        v.toggleSlideshow();
        advance(c.waitMs - 1);
        EXPECT_EQ(current(v), 0);
        advance(1);
        EXPECT_EQ(current(v), 1);
        EXPECT_EQ(platform::UserDefaults::standard().integerForKey(QStringLiteral("slideshowInterval")), c.stored);
    }
}

TEST_F(viewerSlideshowTest, theEndOfABookOpensTheNextAndRestartsWhenTheSettingAsks)
{
    for (const bool carry : { true, false }) {
        SCOPED_TRACE(carry);
        viewers.clear();
        // Counting starts afresh each round, so the first book and its sibling make exactly 2.
        groups.clear();
        set(QStringLiteral("viewerLoopEvent"), 2);
        set(QStringLiteral("continueSlideshowInLoopEvent"), carry);
        // With two pages, the first interval turns to index 1 and the second one runs past the
        // end, which opens the sibling.
        pageCount = 2;
        viewerController& v = openViewer();
        v.toggleSlideshow();
        advance(2000);
        ASSERT_EQ(current(v), 1);
        advance(2000);
        ASSERT_EQ(groups.size(), 2) << "the sibling opened";
        EXPECT_EQ(v.readGroup()->sources().value(0).toUrl().toLocalFile(), QStringLiteral("/books/sibling"));
        EXPECT_EQ(v.isSlideshow(), carry);
        // The mark that a slideshow was running must be clear in both cases: used up by the
        // restart, or dropped when the setting is off.
        EXPECT_FALSE(v.wasSlideshow());
        if (carry) {
            EXPECT_EQ(v.lastViewerMessage(), QStringLiteral("Restart Slideshow"));
            advance(2000);
            EXPECT_EQ(current(v), 1) << "the slideshow goes on in the new book";
        }
    }
}

TEST_F(viewerSlideshowTest, theLoopQuestionStopsTheSlideshowAndCancelKeepsItForTheNextBook)
{
    set(QStringLiteral("viewerLoopEvent"), 3);
    pageCount = 2;
    viewerController& v = openViewer();
    v.toggleSlideshow();
    advance(2000);
    // This interval ends on the last page, where loop setting 3 asks instead of opening the next
    // book.
    advance(2000);
    QMessageBox* sheet = nullptr;
    for (QDialog* dialog : v.window()->sheets()) {
        if (dialog->objectName() == QLatin1String("loopAlert"))
            sheet = qobject_cast<QMessageBox*>(dialog);
    }
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(v.isSlideshow());
    // Buttons are chosen by position, so a change in their order would make this press another
    // answer.
    sheet->buttons().at(2)->click();
    settle();
    EXPECT_FALSE(v.isSlideshow());
    // The slideshow stays stopped but is remembered, which is what lets the next book take it up
    // again.
    EXPECT_TRUE(v.wasSlideshow());
    advance(5000);
    EXPECT_EQ(current(v), 1);
}

TEST_F(viewerSlideshowTest, theIntervalSheetStoresOkAndIgnoresCancel)
{
    viewerController& v = openViewer();
    // Cancel comes first: the second round then finds "2" in the field again, which also shows
    // that the cancelled 7 was not stored.
    for (const bool accept : { false, true }) {
        SCOPED_TRACE(accept);
        v.changeSlideshowIntervalWithUserInput();
        commonIntervalController* sheet = v.intervalController();
        ASSERT_NE(sheet, nullptr);
        ASSERT_NE(sheet->intervalTimeField(), nullptr);
        EXPECT_EQ(sheet->intervalTimeField()->text(), QStringLiteral("2"));
        // Selecting the text makes the typed 7 replace the 2 instead of being added to it.
        sheet->intervalTimeField()->selectAll();
        QTest::keyClicks(sheet->intervalTimeField(), QStringLiteral("7"));
        accept ? sheet->ok() : sheet->cancel();
        settle();
        EXPECT_EQ(
            platform::UserDefaults::standard().integerForKey(QStringLiteral("slideshowInterval")), accept ? 7 : 2);
    }
}

TEST_F(viewerSlideshowTest, slideshowMenuItemsFollowTheState)
{
    viewerController& v = openViewer();
    QAction run;
    // The action is recognised by this property, not by its text; validateMenuItem() writes the
    // text to match the current state.
    run.setProperty("actionName", QStringLiteral("toggleSlideshow:"));
    ASSERT_TRUE(v.respondsToAction(QStringLiteral("toggleSlideshow:")));
    EXPECT_TRUE(v.validateMenuItem(&run));
    EXPECT_EQ(run.text(), QStringLiteral("Run"));
    v.performAction(QStringLiteral("toggleSlideshow:"), &run);
    EXPECT_TRUE(v.isSlideshow());
    v.validateMenuItem(&run);
    EXPECT_EQ(run.text(), QStringLiteral("Stop"));

    QAction preset;
    preset.setProperty("actionName", QStringLiteral("changeSlideshowInterval:"));
    // The preset's tag is its interval in seconds, so performing it makes 10 s the current
    // interval and its own row becomes checked.
    preset.setProperty("tag", 10);
    v.performAction(QStringLiteral("changeSlideshowInterval:"), &preset);
    v.validateMenuItem(&preset);
    EXPECT_TRUE(preset.isChecked());
    QAction other;
    other.setProperty("actionName", QStringLiteral("changeSlideshowIntervalWithUserInput:"));
    v.validateMenuItem(&other);
    EXPECT_EQ(other.text(), QStringLiteral("Other..."));
    // An interval of 7 s is named in the row for other values and checks it, whereas at the
    // preset's 10 s the row stayed plain.
    v.changeSlideshowIntervalToTime(7);
    v.validateMenuItem(&other);
    EXPECT_EQ(other.text(), QStringLiteral("Other... (7 Seconds)"));
    EXPECT_TRUE(other.isChecked());
}

TEST_F(viewerSlideshowTest, aSlideshowInAnEmptyViewerTurnsNothing)
{
    // Built directly, because openViewer() would load a book. The helpers group() and current()
    // must not be used here, since the read group is null.
    viewers.push_back(std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, environment()));
    viewerController& v = *viewers.back();
    v.toggleSlideshow();
    advance(5000);
    EXPECT_EQ(v.readGroup(), nullptr);
    v.stopSlideshow();
    EXPECT_FALSE(v.isSlideshow());
}

// ---- pointer ----

bool pointerHidden()
{
    // The override cursor is null when nothing has been pushed, so it is tested before its shape
    // is read.
    return QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::BlankCursor;
}

TEST_F(viewerSlideshowTest, keyboardReadingHidesThePointerUntilTheMouseMoves)
{
    viewerController& v = openViewer();
    QTest::keyClick(v.window(), Qt::Key_End);
    // The End key starts the 3 s delay, and 2999 ms is the last moment at which the pointer must
    // still show.
    advance(2999);
    EXPECT_FALSE(pointerHidden());
    advance(1);
    ASSERT_TRUE(pointerHidden());
    QTest::mouseMove(v.window(), QPoint(20, 30));
    QTest::mouseMove(v.window(), QPoint(40, 50));
    // Polled because the mouse moves reach the viewer through the event loop.
    EXPECT_TRUE(tavrintest::waitUntil([] { return !pointerHidden(); }));
}

TEST_F(viewerSlideshowTest, thePointerStaysWhenTheSettingIsOffOrTheWindowIsNotMain)
{
    set(QStringLiteral("hideCursorWhenEventOccurred"), false);
    viewerController& v = openViewer();
    v.shouldHideCursor();
    advance(5000);
    EXPECT_FALSE(pointerHidden());

    set(QStringLiteral("hideCursorWhenEventOccurred"), true);
    // Activating another window takes that state from the viewer, so the request is ignored
    // although the setting is on again.
    QWidget other;
    other.resize(100, 100);
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    v.shouldHideCursor();
    advance(5000);
    EXPECT_FALSE(pointerHidden());
}

TEST_F(viewerSlideshowTest, theEarliestHideRequestDecidesAndShowingTwiceEmptiesTheStack)
{
    viewerController& v = openViewer();
    platform::PointerAutoHide& pointer = platform::PointerAutoHide::shared();
    // The counters belong to the shared pointer object and include earlier tests, so only the
    // difference from here is meaningful.
    const int pushes = pointer.pushCount();
    v.shouldHideCursor();
    advance(1000);
    v.shouldHideCursor();
    // The clock is now 3 s past the first request but only 2 s past the second. If the later
    // request restarted the delay, the pointer would still be visible.
    advance(2000);
    EXPECT_TRUE(pointerHidden()) << "3 s after the first request";
    advance(5000);
    // The second request's own 3 s have passed as well, without pushing a second blank cursor.
    EXPECT_EQ(pointer.pushCount(), pushes + 1);
    v.shouldShowCursor();
    v.shouldShowCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The second show finds nothing to pop, so pushes and pops stay equal and no cursor set
    // elsewhere is removed.
    EXPECT_EQ(pointer.pushCount(), pointer.popCount());
    v.shouldHideCursor();
    v.shouldShowCursor();
    advance(5000);
    EXPECT_FALSE(pointerHidden()) << "showing cancels the pending hide";
}

// ---- animation commands ----

TEST_F(viewerSlideshowTest, playPauseAndFrameStepsGoToTheShownDisplay)
{
    viewerController& v = openViewer();
    fakePageView& view = page(v);
    view.animated = true;
    view.paused = true;
    v.togglePlayPauseAnimationGif();
    EXPECT_FALSE(view.paused) << "play on a paused animation";
    v.togglePlayPauseAnimationGif();
    EXPECT_TRUE(view.paused) << "pause on a running one";
    v.resumeAnimationGif();
    EXPECT_FALSE(view.paused);
    // The animation is running at this point, so the check shows that the step itself pauses it.
    v.moveNextFrame();
    EXPECT_TRUE(view.paused) << "a frame step leaves it paused";
    v.moveBackFrame();
    // The fake records 1 for a step forward and 0 for a step back, in the order of the calls.
    EXPECT_EQ(view.frameSteps, (QList<int> { 1, 0 }));

    // Buttons are told apart by tag: 300 steps back and 302 steps forward. An unknown tag,
    // including -1, must not step at all.
    const struct {
        int tag;
        QList<int> steps;
    } segments[] = { { 300, { 0 } }, { 302, { 1 } }, { 7, {} }, { -1, {} } };
    for (const auto& segment : segments) {
        SCOPED_TRACE(segment.tag);
        view.frameSteps.clear();
        QToolButton button;
        button.setProperty("tag", segment.tag);
        v.toggleAnimationGifButton(&button);
        EXPECT_EQ(std::vector<int>(view.frameSteps.begin(), view.frameSteps.end()),
            std::vector<int>(segment.steps.begin(), segment.steps.end()));
    }
    // Set to running first, so that the press of 301 has a visible effect: it pauses.
    view.paused = false;
    QToolButton play;
    play.setProperty("tag", 301);
    v.toggleAnimationGifButton(&play);
    EXPECT_TRUE(view.paused);
}

TEST_F(viewerSlideshowTest, animationMenuItemsNeedAnAnimatedPage)
{
    viewerController& v = openViewer();
    QAction playItem;
    playItem.setProperty("actionName", QStringLiteral("togglePlayPauseAnimationGif:"));
    QAction frameItem;
    frameItem.setProperty("actionName", QStringLiteral("moveNextFrame:"));
    EXPECT_FALSE(v.containsAnimationGif());
    EXPECT_FALSE(v.validateMenuItem(&playItem));
    EXPECT_FALSE(v.validateMenuItem(&frameItem));
    // The flags are changed directly on the fake page; validation reads the state when it is
    // called, so no refresh is needed in between.
    page(v).animated = true;
    page(v).paused = true;
    EXPECT_TRUE(v.validateMenuItem(&playItem));
    EXPECT_EQ(playItem.text(), QStringLiteral("Play"));
    page(v).paused = false;
    v.validateMenuItem(&playItem);
    EXPECT_EQ(playItem.text(), QStringLiteral("Pause"));
    EXPECT_TRUE(v.validateMenuItem(&frameItem));
}

TEST_F(viewerSlideshowTest, eachAnimationRefreshPostsOneCheckup)
{
    viewerController& v = openViewer();
    int posts = 0;
    // Starts as true so that the last check also fails if no notification arrives.
    bool reset = true;
    // Registered after the book has loaded, so that notifications posted while opening are not
    // counted.
    const platform::NotificationCenter::Token token = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("checkupGif"), nullptr, [&](const platform::Notification& note) {
            ++posts;
            reset = note.userInfo().value(QStringLiteral("viewerWillReset")).toBool();
        });
    v.updateAnimationGifInfo();
    // The observer refers to local variables and must be removed before they go out of scope.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(reset);
}

TEST_F(viewerSlideshowTest, frameCommandsWithoutADisplayChangeNothing)
{
    viewers.push_back(std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, environment()));
    viewerController& v = *viewers.back();
    // With no page displayed, each command has to return without touching a page view, and the
    // queries afterwards report that there is no animation.
    v.moveNextFrame();
    v.moveBackFrame();
    v.togglePlayPauseAnimationGif();
    v.updateAnimationGifInfo();
    EXPECT_EQ(v.gifKeyItem(), nullptr);
    EXPECT_FALSE(v.containsAnimationGif());
}

} // namespace viewerSlideshowTests
