/*
 * Drives a real viewer controller against a fake document, page view, history and display maker,
 * and checks what reaches those fakes when pages turn, skips jump, the book ends or input arrives.
 * Tests open a viewer through the fixture, set the fake document's state directly, issue a command
 * and read the lists the fakes recorded. Delayed work runs on a manual clock and posted work on
 * the Qt event loop, so results that are not immediate need the fixture's settling step or a wait
 * first. Animated turns also pass through the main operation queue shared by the viewers, so it
 * has to drain before a test can rely on it being empty.
 */
#include "viewerOpening.h"

#include "app/AppDelegate.h"
#include "platform/Coalescer.h"
#include "platform/KeyModifiers.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"
#include "ui/addressBoxView.h"
#include "ui/settingsTable.h"
#include "viewer/effectsControllerInterface.h"
#include "viewer/tavoViewerToolbar.h"
#include "viewer/transitionWaitOperations.h"
#include "viewer/viewerAlerts.h"
#include "viewer/viewerRules.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <limits>

namespace {

// Given to the opening call and also reported by the fake source as its full path, so both sides
// name the same book.
const QString folder = QStringLiteral("/books/nav");

// Google Test builds a new fixture for each test, so clock, fakes, script and page count start
// fresh. The main operation queue and the user defaults live outside it, which is why tests drain
// the one and the settings scope handles the other.
class viewerNavigationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        clock = std::make_shared<platform::ManualClock>();
        history = std::make_shared<fakeHistory>();
        maker = std::make_shared<fakeDisplayMaker>();
        settings.set(plainReading);
        // Set after the plainReading group, so this value holds whatever that group contains.
        settings.set(QStringLiteral("defaultPageOrder"), 0);
    }

    // Viewers are destroyed here rather than with the members: settings is declared last and would
    // be destroyed before them, while viewers may still read it. The event pass then runs what
    // their destruction posted while the clock and fakes still exist.
    void TearDown() override
    {
        viewers.clear();
        tavrintest::processEvents();
    }

    void set(const QString& key, const QVariant& value)
    {
        settings.set(key, value);
    }

    // Wires a viewer to the fixture's fakes. Viewers built from it share one clock, history and
    // display maker, but each opening gets its own read group.
    viewerEnvironment environment()
    {
        viewerEnvironment env;
        env.displayMaker = maker;
        env.history = history;
        env.timerClock = clock;
        // The viewer's time source is the manual clock scaled by a million, so advancing the clock
        // by 60 moves it by 60,000,000. The lambda holds its own shared pointer to the clock and
        // does not depend on the fixture.
        env.now = [c = clock] { return static_cast<quint64>(c->now()) * 1'000'000ull; };
        // Captures the fixture, so viewers must not outlive it. pageCount and script are read when
        // the group is made, which means a test has to set them before it opens the viewer. The
        // script runs after the defaults and can override any of them.
        env.makeReadGroup = [this](const QVariantList& items, int, viewerController& owner) {
            auto group = std::make_shared<fakeReadGroup>();
            group->viewer = &owner;
            group->items = items;
            group->source->m_title = QStringLiteral("nav");
            group->source->m_fullPath = folder;
            group->pageCount = pageCount;
            if (script)
                script(*group);
            // The list keeps groups alive after their viewer is gone, and its size tells how many
            // openings have been asked for.
            groups.append(group);
            return group;
        };
        return env;
    }

    // A viewer showing the fake book from its first page, loading complete.
    viewerController& openViewer()
    {
        // Viewers are held by pointer, so references returned earlier stay valid when the vector
        // grows or another element is erased.
        viewers.push_back(std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, environment()));
        viewerController& v = *viewers.back();
        // ASSERT_TRUE needs a function returning void, so a failed load is recorded and the
        // reference is still returned.
        EXPECT_TRUE(openAndLoad(v, folder, *clock));
        return v;
    }

    // The unchecked casts hold because environment() supplies nothing but these fakes. The lookup
    // is done at the call, so the result is the group the viewer has now; a stored reference can
    // go stale when another book opens.
    fakeReadGroup& group(const viewerController& v) { return static_cast<fakeReadGroup&>(*v.readGroup()); }
    fakePageView& page(const viewerController& v) { return static_cast<fakePageView&>(*v.pageViewInterface()); }

    // Lets posted work and timers of the manual clock run.
    void settle()
    {
        // Events and clock alternate because posted work may start a timer and a timer may post
        // more work. Five rounds move the clock by 300 in total, enough for short chained delays.
        for (int i = 0; i < 5; ++i) {
            tavrintest::processEvents();
            clock->advance(60);
        }
        // The last advance can post work of its own, which would otherwise leak into the next step
        // of the test.
        tavrintest::processEvents();
    }

    // Key tests need an active window, since focus decides where key input goes. A failed
    // assertion here leaves this helper but not the calling test, which carries on with a recorded
    // failure.
    void showActive(viewerController& v)
    {
        v.window()->resize(800, 600);
        v.window()->show();
        QApplication::setActiveWindow(v.window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(v.window()));
    }

    // Returns the visible loop alert or null. Checking visibility matters because a dismissed
    // sheet may still be listed until its deletion is processed, and other alerts are told apart
    // by object name.
    QMessageBox* loopSheet(const viewerController& v) const
    {
        for (QDialog* sheet : v.window()->sheets()) {
            if (sheet->objectName() == QLatin1String("loopAlert") && sheet->isVisible())
                return qobject_cast<QMessageBox*>(sheet);
        }
        return nullptr;
    }

    // Nine pages make 0 to 8 the valid indexes, so 8 is the last page and 9 the first index out of
    // range in the tables below.
    qint64 pageCount = 9;
    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<fakeHistory> history;
    std::shared_ptr<fakeDisplayMaker> maker;
    // Optional last change to a new read group; an empty function is skipped.
    std::function<void(fakeReadGroup&)> script;
    QList<std::shared_ptr<fakeReadGroup>> groups;
    // Owns the viewers. Clearing it is how tests close a viewer, after which references obtained
    // from openViewer() must not be used.
    std::vector<std::unique_ptr<viewerController>> viewers;
    settingsScope settings;
};

// A turn counts until its animation has ended, not just until it starts, so waiting on this also
// waits for running turns.
bool mainQueueIdle()
{
    return platform::OperationQueue::mainQueue().operationCount() == 0;
}

// ---- Showing pages ----

TEST_F(viewerNavigationTest, directionAndForwardFollowTheEvent)
{
    // Events 2, 4 and 6 go back and 3, 5 and 7 go forward; right to left swaps their directions 3
    // and 4, but not the forward flag. Events 0, 1 and 8 have no side, giving direction 0 both
    // ways, and still count as forward.
    const struct {
        int event;
        int ltr;
        int rtl;
        bool forward;
    } cases[] = { { 0, 0, 0, true }, { 1, 0, 0, true }, { 2, 3, 4, false }, { 3, 4, 3, true }, { 4, 3, 4, false },
        { 5, 4, 3, true }, { 6, 3, 4, false }, { 7, 4, 3, true }, { 8, 0, 0, true } };
    viewerController& v = openViewer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        EXPECT_EQ(viewerController::getDirectionFromEvent(c.event, false), c.ltr);
        EXPECT_EQ(viewerController::getDirectionFromEvent(c.event, true), c.rtl);
        // Transition 0 draws inside the call, so the flag can be read on the next line without
        // waiting. Index 4 is far enough from both ends to avoid end handling.
        v.setViewerWithIndex(4, false, c.event, 0, true, false);
        EXPECT_EQ(page(v).forwards.last(), c.forward);
    }
}

TEST_F(viewerNavigationTest, showingPagesEdgeCases)
{
    // Whether a turn animates depends on event and transition together: events 0 and 1 draw at
    // once even with transition 1 or 2, while event 3 animates with any nonzero code listed,
    // including 7. The spread rows use index 3, so its partner is 4.
    const struct {
        const char* name;
        int transition;
        int event;
        bool rtl;
        bool spread;
        bool animated;
        QList<qint64> shown; // indexes drawn, left to right
    } cases[] = {
        { "go-to never animated", 1, 0, false, false, false, { 3 } },
        { "reload never animated", 2, 1, false, false, false, { 3 } },
        { "next with push is queued", 1, 3, false, false, true, { 3 } },
        { "another transition code still turns through the queue", 7, 3, false, false, true, { 3 } },
        { "no transition drawn at once", 0, 3, false, false, false, { 3 } },
        { "spread left to right", 0, 3, false, true, false, { 3, 4 } },
        { "spread right to left puts the later page on the left", 0, 3, true, true, false, { 4, 3 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        viewerController& v = openViewer();
        v.setIsRtl(c.rtl);
        fakePageView& p = page(v);
        // Opening has already drawn pages, so the checks compare against this count instead of
        // zero.
        const int renders = p.renders;
        v.setViewerWithIndex(3, c.spread, c.event, c.transition, true, false);
        if (c.animated) {
            ASSERT_TRUE(tavrintest::waitUntil([&] { return !p.pendingAnimations.isEmpty(); }));
            // While the animation is pending the page has been handed over for animation but not
            // rendered directly; the target index is already 3.
            EXPECT_EQ(p.renders, renders);
            EXPECT_EQ(p.animatedIndexes.last(), 3);
            EXPECT_TRUE(p.endAnimation());
        } else {
            EXPECT_EQ(p.renders, renders + 1);
            EXPECT_TRUE(p.pendingAnimations.isEmpty());
        }
        // The page view records items, so they are mapped back to indexes to check the order on
        // screen. A right-to-left spread at 3 gives 4 then 3.
        QList<qint64> shown;
        for (const std::shared_ptr<ReadItem>& item : p.shown)
            shown.append(group(v).indexOfItem(item));
        EXPECT_EQ(shown, c.shown);
        // The queue outlives the viewer, so an unfinished turn would otherwise be waiting ahead of
        // the next case.
        ASSERT_TRUE(tavrintest::waitUntil(mainQueueIdle));
        viewers.clear();
    }
}

TEST_F(viewerNavigationTest, outOfRangeIndexShowsTheErrorAndDrawsNothing)
{
    viewerController& v = openViewer();
    const int renders = page(v).renders;
    // One before the first page, one past the last, and the largest qint64, which would overflow
    // if a range check added to the index before comparing.
    for (qint64 index : { qint64(-1), qint64(9), std::numeric_limits<qint64>::max() }) {
        // Both ways of showing a page are tried, the direct update and the one that prepares an
        // incoming page; either must end in status 4.
        v.setViewerWithIndex(index, false, 3, 0, true, false);
        v.setNewViewerWithIndex(index, false, 4, false);
        EXPECT_EQ(v.statusKind(), 4);
    }
    EXPECT_EQ(page(v).renders, renders);
    EXPECT_TRUE(page(v).animatedIndexes.isEmpty());
}

TEST_F(viewerNavigationTest, preloadFollowsEveryDirectUpdateButQuickLoadsAndSwipes)
{
    viewerController& v = openViewer();
    // Opening the book preloads as well, so its entries are dropped before counting.
    group(v).preloads.clear();
    v.setViewerWithIndex(2, false, 3, 0, true, false);
    // Differs from the call before by its last argument, which marks a quick load and suppresses
    // the preload.
    v.setViewerWithIndex(3, false, 3, 0, true, true);
    v.mainView()->setIsSwipeAnimated(true);
    v.setViewerWithIndex(4, false, 3, 0, true, false);
    v.mainView()->setIsSwipeAnimated(false);
    // Of the three updates only the first leaves a request, made of its index and event: 2 and 3.
    ASSERT_EQ(group(v).preloads.size(), 1);
    EXPECT_EQ(group(v).preloads.first(), qMakePair(qint64(2), 3));
}

TEST_F(viewerNavigationTest, incomingPageRollsBackToTheIndexBeforeTheTurn)
{
    viewerController& v = openViewer();
    fakePageView& p = page(v);
    group(v).current = 5;
    // The start of the turn saves the current index, here 5, as the one to return to.
    v.startAnimationWithEvent(3, 4);
    EXPECT_EQ(v.beforeAnimatedIndex(), 5);
    // Sets the page view up as if a single page at index 5 were already prepared as the incoming
    // one.
    p.incoming = true;
    p.setAnimatedIndex(5);
    p.incomingSpread = false;
    const int prepared = p.directions.size();
    group(v).current = 6;
    // The document has moved to 6, but an incoming page puts it back to the saved 5. Since 5 as a
    // single page is what is already prepared, the number of recorded directions stays the same.
    v.setNewViewerWithIndex(6, false, 4, false);
    EXPECT_EQ(group(v).current, 5);
    EXPECT_EQ(p.directions.size(), prepared) << "same index and spread: nothing more";
    // Asking for a spread no longer matches the prepared single page, so preparation runs once
    // more, still for index 5 and not for the 6 passed in.
    v.setNewViewerWithIndex(6, true, 4, false);
    EXPECT_EQ(p.animatedIndexes.last(), 5);
    EXPECT_EQ(p.directions.size(), prepared + 1);
}

TEST_F(viewerNavigationTest, swipeStartMapsSkipsAtTheEnds)
{
    set(QStringLiteral("viewerSkipPageNumber"), 3);
    // With a skip of 3, a swipe from 5 with event 6 asks for index 2 and one from 4 with event 7
    // asks for 7. At page 0 or 8 there is nothing to skip, so the event becomes the single step 2
    // or 3 and the index stays put. Event 3 is passed through with the current index.
    const struct {
        qint64 current;
        int event;
        int sentEvent;
        qint64 sentIndex;
    } cases[] = { { 0, 6, 2, 0 }, { 5, 6, 6, 2 }, { 8, 7, 3, 8 }, { 4, 7, 7, 7 }, { 4, 3, 3, 4 } };
    viewerController& v = openViewer();
    for (const auto& c : cases) {
        group(v).current = c.current;
        v.startAnimationWithEvent(c.event, 4);
        const fakeReadGroup::swipeRequest sent = group(v).swipeRequests.last();
        EXPECT_EQ(sent.event, c.sentEvent) << c.current << " " << c.event;
        EXPECT_EQ(sent.index, c.sentIndex) << c.current << " " << c.event;
    }
}

TEST_F(viewerNavigationTest, swipeFinishRestoresOrKeepsAndIsIgnoredAtAnEnd)
{
    viewerController& v = openViewer();
    fakePageView& p = page(v);
    group(v).current = 4;
    // Saves index 4; the next line moves the document to 5 as the swipe would, giving the finish
    // something to undo.
    v.startAnimationWithEvent(3, 4);
    group(v).current = 5;
    v.doAnimate(0.5f, 4);
    // Finishing with 0 abandons the turn: the document returns to 4 and the pages around 4 are
    // preloaded again with event 8.
    v.doFinishAnimation(0);
    EXPECT_EQ(group(v).current, 4);
    EXPECT_EQ(p.swipeFinishes, QList<int>({ 0 }));
    EXPECT_EQ(group(v).preloads.last(), qMakePair(qint64(4), 8));
    // Position 2 reports the end of the book. Once that report has been handled, a further swipe
    // amount or finish is dropped, so both counts stay at the one entry from before.
    v.setLoopPosition(2, 0);
    settle();
    v.doAnimate(0.5f, 4);
    v.doFinishAnimation(1);
    EXPECT_EQ(p.swipeAmounts.size(), 1);
    EXPECT_EQ(p.swipeFinishes.size(), 1);
}

TEST_F(viewerNavigationTest, updateProgressIsClearedAfterEachLoopReport)
{
    // Without the position bar no fade waits on the clock beside the delay under test.
    set(QStringLiteral("hasProgressBar"), false);
    viewerController& v = openViewer();
    // The flag must clear whatever the report says, whether no end (0), the start (1) or the end
    // (2).
    for (int position : { 0, 1, 2 }) {
        v.moveTo(3, 0, 0);
        EXPECT_TRUE(v.isUpdateProgress());
        v.setLoopPosition(position, 0);
        // The delay is not started inside the call. Advancing the clock before its timer exists
        // would not count towards it, and the 49 and 50 checks would miss the boundary.
        EXPECT_TRUE(tavrintest::waitUntil([&] { return clock->pendingTimers() > 0; }));
        // Checks the delay exactly: the flag is still set at 49 and cleared at 50.
        clock->advance(49);
        EXPECT_TRUE(v.isUpdateProgress());
        clock->advance(1);
        EXPECT_FALSE(v.isUpdateProgress()) << position;
        settle();
    }
}

// ---- Ends of the book ----

TEST_F(viewerNavigationTest, endsOfTheBookByLoopSetting)
{
    viewerController& v = openViewer();
    // Position 2 means past the last page and 1 means before the first. With loop setting 1 they
    // prepare index 0 and index 8; setting 0 stays, and setting 2 has no neighbour to open here.
    const struct {
        const char* name;
        int loopEvent;
        int position;
        QList<qint64> prepared; // go-to indexes asked of the document
    } cases[] = {
        { "stay", 0, 2, {} },
        { "wrap past the last page to 0", 1, 2, { 0 } },
        { "wrap before the first page to the last", 1, 1, { 8 } },
        { "open the neighbour without a list", 2, 2, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set(QStringLiteral("viewerLoopEvent"), c.loopEvent);
        // The viewer is shared by the cases, so the jumps recorded by the previous one are removed
        // first.
        group(v).prepares.clear();
        v.setLoopPosition(c.position, 0);
        settle();
        QList<qint64> prepared;
        for (const fakeReadGroup::prepared& p : group(v).prepares) {
            prepared.append(p.index);
            EXPECT_EQ(p.event, 0);
            EXPECT_EQ(p.transition, 0) << "a wrap is drawn without transition";
        }
        EXPECT_EQ(prepared, c.prepared);
        // A wrapped page reports position 0; otherwise the viewer stays at the end.
        EXPECT_EQ(v.loopDirection(), c.prepared.isEmpty() ? c.position : 0);
        EXPECT_EQ(groups.size(), 1) << "nothing opened";
    }
}

TEST_F(viewerNavigationTest, loopSheetShowsOnceAndAgainAfterCancel)
{
    set(QStringLiteral("viewerLoopEvent"), 3);
    viewerController& v = openViewer();
    // Repeated reports at the same end, as from a held key, must not stack sheets.
    for (int i = 0; i < 3; ++i)
        v.setLoopPosition(2, 0);
    settle();
    QMessageBox* sheet = loopSheet(v);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text(), QStringLiteral("Loop Next"));
    EXPECT_EQ(v.window()->sheets().size(), 1);
    EXPECT_TRUE(v.isDisplayLoopAlert());
    // Keys, commands and clicks move nothing while it is up.
    group(v).events.clear();
    v.moveNextAtViewer(nullptr);
    v.skipNext(nullptr);
    v.moveMouseEventInLocation(QPointF(1000, 10), 0);
    EXPECT_TRUE(group(v).events.isEmpty());
    // Dismissing the sheet also has to release the viewer's alert state, or the report at the
    // other end below would be ignored.
    sheet->escapeButton()->click();
    settle();
    EXPECT_FALSE(v.isDisplayLoopAlert());
    EXPECT_EQ(loopSheet(v), nullptr);
    v.setLoopPosition(1, 0);
    settle();
    // Looked up again because the earlier pointer belongs to the dismissed sheet, which may be
    // deleted by now.
    sheet = loopSheet(v);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text(), QStringLiteral("Loop Previous"));
    // "Move to Last".
    sheet->buttons().at(1)->click();
    settle();
    ASSERT_FALSE(group(v).prepares.isEmpty());
    EXPECT_EQ(group(v).prepares.last().index, 8);
}

TEST_F(viewerNavigationTest, loopWorkOfAClosedViewerDoesNothing)
{
    set(QStringLiteral("viewerLoopEvent"), 1);
    viewerController& v = openViewer();
    // Shared ownership keeps the record readable after the viewer is destroyed.
    std::shared_ptr<fakeReadGroup> kept = std::static_pointer_cast<fakeReadGroup>(v.readGroup());
    kept->prepares.clear();
    // The loop work is deferred, so the viewer is gone before it can run. With loop setting 1 it
    // would otherwise wrap to index 0 and leave an entry in the cleared list.
    v.setLoopPosition(2, 0);
    viewers.clear();
    settle();
    EXPECT_TRUE(kept->prepares.isEmpty());
}

TEST_F(viewerNavigationTest, previousAndNextBookNeedTwoEntries)
{
    const QVariant previous = QUrl::fromLocalFile(QStringLiteral("/books/a.cbz"));
    const QVariant next = QUrl::fromLocalFile(QStringLiteral("/books/c.cbz"));
    // The count is how many entries the enclosing list has. With 0 or 1 there is no other book to
    // go to even though both neighbours are filled in; 3 allows the move.
    for (qint64 count : { 0, 1, 3 }) {
        SCOPED_TRACE(count);
        viewerController& v = openViewer();
        // Groups from earlier passes stay in the list, so the checks are relative to its size now.
        const qsizetype opened = groups.size();
        group(v).enclosingCount = count;
        group(v).previous = previous;
        group(v).next = next;
        // The toolbar follows the document's new state, as after any change.
        v.validateToolbar();
        QToolButton* nextButton = v.toolbar()->segmentButton(117);
        ASSERT_NE(nextButton, nullptr);
        nextButton->click();
        if (count < 2) {
            EXPECT_EQ(groups.size(), opened);
        } else {
            ASSERT_EQ(groups.size(), opened + 1);
            EXPECT_EQ(groups.last()->items, QVariantList({ next }));
            // The newly opened group starts with fake defaults, so it needs its own neighbour and
            // count before going back can work.
            groups.last()->previous = previous;
            groups.last()->enclosingCount = count;
            v.openPreviousFile(nullptr);
            ASSERT_EQ(groups.size(), opened + 2);
            EXPECT_EQ(groups.last()->items, QVariantList({ previous }));
        }
        viewers.clear();
        tavrintest::processEvents();
    }
}

TEST_F(viewerNavigationTest, openItemTable)
{
    viewerController& v = openViewer();
    // A file URL and plain path text must both reach the read group as the same file URL; a null
    // variant or an empty path opens nothing.
    const struct {
        const char* name;
        QVariant item;
        bool opens;
    } cases[] = {
        { "nil", QVariant(), false },
        { "empty path", QVariant(QString()), false },
        { "file URL", QVariant(QUrl::fromLocalFile(QStringLiteral("/books/b.cbz"))), true },
        { "path text", QVariant(QStringLiteral("/books/b.cbz")), true },
    };
    for (const auto& c : cases) {
        const qsizetype before = groups.size();
        v.openItem(c.item);
        EXPECT_EQ(groups.size(), before + (c.opens ? 1 : 0)) << c.name;
        if (c.opens) {
            EXPECT_EQ(groups.last()->items, QVariantList({ QUrl::fromLocalFile(QStringLiteral("/books/b.cbz")) }));
        }
    }
}

// ---- Transition queue ----

TEST_F(viewerNavigationTest, animatedTurnsRunOneAtATimeInOrderAndRenewEach)
{
    set(QStringLiteral("transitionEffect"), 1);
    viewerController& v = openViewer();
    fakePageView& p = page(v);
    // The wait list is created on demand: it is absent until the first animated turn is queued.
    EXPECT_EQ(v.transitionWaits(), nullptr);
    for (qint64 index : { 1, 2, 3 })
        v.setViewerWithIndex(index, false, 3, 1, true, false);
    ASSERT_NE(v.transitionWaits(), nullptr);
    EXPECT_TRUE(v.transitionWaits()->hasOperation());
    QList<qint64> order;
    for (qint64 expected : { 1, 2, 3 }) {
        ASSERT_TRUE(tavrintest::waitUntil([&] { return p.pendingAnimations.size() == 1; }));
        // Gives a second turn the chance to start wrongly beside the first before the count is
        // checked again.
        tavrintest::processEvents();
        EXPECT_EQ(p.pendingAnimations.size(), 1) << "one turn animates at a time";
        order.append(p.animatedIndexes.last());
        EXPECT_TRUE(v.pageViewIsTransition());
        // Saving the state to history is the visible sign that the viewer was renewed, so a
        // growing count proves it happened for this turn.
        const qsizetype saves = history->savedStates().size();
        EXPECT_TRUE(p.endAnimation());
        EXPECT_TRUE(tavrintest::waitUntil([&] {
            // The renewal waits on the manual clock, which moves only when advanced, so the wait
            // itself has to push it.
            clock->advance(60);
            return history->savedStates().size() > saves;
        })) << "renewed after turn "
            << expected;
    }
    EXPECT_EQ(order, QList<qint64>({ 1, 2, 3 }));
    EXPECT_EQ(p.transitions, QList<int>({ 1, 1, 1 }));
    ASSERT_TRUE(tavrintest::waitUntil(mainQueueIdle));
    // The list object stays after use; being idle shows as having no operation.
    EXPECT_FALSE(v.transitionWaits()->hasOperation());
}

TEST_F(viewerNavigationTest, turnsOfAnOpeningOrALoadingViewerNeverAnimate)
{
    set(QStringLiteral("transitionEffect"), 2);
    viewerController& v = openViewer();
    fakePageView& p = page(v);
    // The first of these turns starts animating and the second waits behind it, which gives the
    // cancellation below one of each.
    v.setViewerWithIndex(1, false, 3, 2, true, false);
    v.setViewerWithIndex(2, false, 3, 2, true, false);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return p.pendingAnimations.size() == 1; }));
    // A new opening cancels the waiting turn; the running one still ends once.
    v.setIsCompleteLoading(false);
    // While loading is incomplete the turn to 3 does not animate, despite its transition of 2.
    v.setViewerWithIndex(3, false, 3, 2, true, false);
    EXPECT_TRUE(p.endAnimation());
    ASSERT_TRUE(tavrintest::waitUntil(mainQueueIdle));
    // Index 1 alone was animated: the waiting turn to 2 was cancelled and the turn to 3 never
    // entered the animation path.
    EXPECT_EQ(p.animatedIndexes, QList<qint64>({ 1 }));
}

TEST_F(viewerNavigationTest, aClosedViewerDoesNotHoldTheSharedQueue)
{
    set(QStringLiteral("transitionEffect"), 1);
    viewerController& first = openViewer();
    viewerController& second = openViewer();
    // Leaves the first viewer with one turn running and one waiting, so the second viewer's turn
    // has to queue behind it.
    first.setViewerWithIndex(1, false, 3, 1, true, false);
    first.setViewerWithIndex(2, false, 3, 1, true, false);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return page(first).pendingAnimations.size() == 1; }));
    second.setViewerWithIndex(4, false, 3, 1, true, false);
    // Destroys the first viewer in mid-animation, so its reference is dead from here on. Its
    // running turn will never be ended by the test; closing must release the queue by itself or
    // the next wait times out.
    viewers.erase(viewers.begin());
    fakePageView& p = page(second);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return p.pendingAnimations.size() == 1; }));
    EXPECT_EQ(p.animatedIndexes.last(), 4);
    EXPECT_TRUE(p.endAnimation());
    ASSERT_TRUE(tavrintest::waitUntil(mainQueueIdle));
}

TEST_F(viewerNavigationTest, aTurnQueuedByTheMainQueueStaysAMemberUntilItEnds)
{
    set(QStringLiteral("transitionEffect"), 1);
    viewerController& v = openViewer();
    fakePageView& p = page(v);
    v.setViewerWithIndex(1, false, 3, 1, true, false);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return p.pendingAnimations.size() == 1; }));
    // A running turn remains counted, which is what keeps later turns from starting.
    EXPECT_EQ(platform::OperationQueue::mainQueue().operationCount(), 1);
    v.setViewerWithIndex(2, false, 3, 1, true, false);
    tavrintest::processEvents();
    EXPECT_EQ(platform::OperationQueue::mainQueue().operationCount(), 1) << "the second waits in the list";
    EXPECT_TRUE(p.endAnimation());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return p.pendingAnimations.size() == 1; }));
    EXPECT_TRUE(p.endAnimation());
    ASSERT_TRUE(tavrintest::waitUntil(mainQueueIdle));
    // An extra pass would expose a turn that was started a second time after finishing.
    tavrintest::processEvents();
    EXPECT_EQ(p.animatedIndexes, QList<qint64>({ 1, 2 })) << "each turn ran once";
}

// ---- Commands and gates ----

TEST_F(viewerNavigationTest, commandsByGate)
{
    // States in which commands may be refused. A turn in progress stops all five commands; shift
    // and last pass the other states, while next, previous and skip need the viewer to be free of
    // them all.
    enum gate { open, settingUp, sheet, transition, loading, sharing };
    const struct {
        const char* name;
        std::function<void(viewerController&)> command;
        int event; // the page event sent, -1 when it goes through prepareViewer
        QList<gate> passes;
    } cases[] = {
        { "next", [](viewerController& v) { v.moveNextAtViewer(nullptr); }, 3, { open } },
        { "previous", [](viewerController& v) { v.movePreviousAtViewer(nullptr); }, 2, { open } },
        { "skip", [](viewerController& v) { v.skipNext(nullptr); }, -1, { open } },
        { "shift", [](viewerController& v) { v.shiftNext(nullptr); }, 5, { open, settingUp, sheet, loading, sharing } },
        { "last", [](viewerController& v) { v.moveToLast(nullptr); }, -1,
            { open, settingUp, sheet, loading, sharing } },
    };
    for (const auto& c : cases) {
        for (gate g : { open, settingUp, sheet, transition, loading, sharing }) {
            SCOPED_TRACE(std::string(c.name) + " gate " + std::to_string(g));
            // Each pairing of command and gate gets its own viewer, so a state left by one cannot
            // affect another.
            viewerController& v = openViewer();
            fakeReadGroup& d = group(v);
            // The middle of the book, so a missing event means the gate refused it and not that an
            // end was reached.
            d.current = 4;
            switch (g) {
            case settingUp:
                d.settingUpViewer = true;
                break;
            case sheet:
                showAlertSheet(v.window(), QMessageBox::NoIcon, QStringLiteral("x"), QString(),
                    { QStringLiteral("OK") }, -1, false, nullptr);
                break;
            case transition:
                // A null entry is enough to make the page view count as animating without queuing
                // a real turn. It is removed again before the viewer is destroyed.
                page(v).pendingAnimations.append(nullptr);
                break;
            case loading:
                v.setIsCompleteLoading(false);
                break;
            case sharing:
                v.sharingCurrentItem(nullptr);
                break;
            case open:
                break;
            }
            // Cleared after the gate is in place, so that what is recorded comes from the command
            // alone.
            d.events.clear();
            d.prepares.clear();
            c.command(v);
            const bool sent = c.event >= 0 ? d.events.contains(c.event) : !d.prepares.isEmpty();
            EXPECT_EQ(sent, c.passes.contains(g));
            page(v).pendingAnimations.clear();
            viewers.clear();
            tavrintest::processEvents();
        }
    }
}

TEST_F(viewerNavigationTest, skipMathClampsTheStoredCount)
{
    // 2 to the power 62 has all its low 32 bits clear: cut down to a 32-bit number it would become
    // 0 and move one page from 4, to 3 or 5, instead of reaching 0 and 8.
    const qint64 huge = qint64(1) << 62;
    // Results are held within 0 and 8, so 10 from page 3 gives 0 and 8, not -7 and 13. Stored
    // counts below 1 act as 1, so -5 at page 4 gives 3 and 5, and -3 at page 8 gives 7 and 8.
    const struct {
        qint64 stored;
        qint64 current;
        qint64 back;
        qint64 forward;
    } cases[] = {
        { 10, 3, 0, 8 },
        { 10, 4, 0, 8 },
        { 2, 4, 2, 6 },
        { 0, 4, 3, 5 },
        { -5, 4, 3, 5 },
        { huge, 0, 0, 8 },
        { huge, 4, 0, 8 },
        { huge, 8, 0, 8 },
        { -3, 8, 7, 8 },
    };
    viewerController& v = openViewer();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " at " + std::to_string(c.current));
        set(QStringLiteral("viewerSkipPageNumber"), c.stored);
        group(v).current = c.current;
        EXPECT_EQ(v.getSkipIndexFromEvent(6), c.back);
        EXPECT_EQ(v.getSkipIndexFromEvent(7), c.forward);
    }
    // The count is stored as entered.
    v.changeSkipPagesToNumber(-3);
    // The lower limit is applied when the count is used, as the rows above show, so the setting
    // itself keeps -3.
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(QStringLiteral("viewerSkipPageNumber")), -3);
}

TEST_F(viewerNavigationTest, skipsAtTheEndsMoveOnePage)
{
    set(QStringLiteral("viewerSkipPageNumber"), 10);
    viewerController& v = openViewer();
    // At the very end a skip becomes the ordinary single step, event 2 or 3, which lets the loop
    // handling take over. Elsewhere it is a jump to the clamped index: 10 back from 3 prepares 0
    // and 10 forward from 4 prepares 8.
    const struct {
        qint64 current;
        bool back;
        int event;
        qint64 prepared;
    } cases[] = { { 0, true, 2, -1 }, { 8, false, 3, -1 }, { 3, true, -1, 0 }, { 4, false, -1, 8 } };
    for (const auto& c : cases) {
        group(v).current = c.current;
        group(v).events.clear();
        group(v).prepares.clear();
        c.back ? v.skipPrevious(nullptr) : v.skipNext(nullptr);
        if (c.event >= 0) {
            EXPECT_EQ(group(v).events, QList<int>({ c.event }));
        } else {
            ASSERT_EQ(group(v).prepares.size(), 1);
            EXPECT_EQ(group(v).prepares.first().index, c.prepared);
            EXPECT_EQ(group(v).prepares.first().event, c.back ? 6 : 7);
        }
        settle();
    }
}

TEST_F(viewerNavigationTest, jumpsAndTheirLimits)
{
    set(QStringLiteral("transitionEffect"), 2);
    viewerController& v = openViewer();
    fakeReadGroup& d = group(v);
    // Jumps to the page already shown or outside 0 to 8 ask nothing of the document. Page count 9
    // is the nearest invalid index above, and an unknown path matches no page.
    const struct {
        const char* name;
        qint64 current;
        std::function<void()> command;
        QList<qint64> prepared;
    } cases[] = {
        { "first at 0", 0, [&] { v.moveToFirst(nullptr); }, {} },
        { "first", 5, [&] { v.moveToFirst(nullptr); }, { 0 } },
        { "last at the end", 8, [&] { v.moveToLast(nullptr); }, {} },
        { "to the page count", 2, [&] { v.moveTo(9, 0, -1); }, {} },
        { "negative", 2, [&] { v.moveTo(-1, 0, -1); }, {} },
        { "thumbnails", 2, [&] { v.moveAtThumbnailsTo(6); }, { 6 } },
        { "path", 2, [&] { v.moveToPath(QStringLiteral("/books/page7.png")); }, { 7 } },
        { "unknown path", 2, [&] { v.moveToPath(QStringLiteral("/elsewhere.png")); }, {} },
    };
    // The paths carry their index, so page7.png has to resolve to 7.
    d.pagePaths.clear();
    for (int i = 0; i < 9; ++i)
        d.pagePaths.append(QStringLiteral("/books/page%1.png").arg(i));
    for (const auto& c : cases) {
        d.current = c.current;
        d.prepares.clear();
        c.command();
        QList<qint64> prepared;
        for (const auto& p : d.prepares) {
            prepared.append(p.index);
            EXPECT_EQ(p.transition, 2) << c.name << ": -1 reads the setting";
        }
        EXPECT_EQ(prepared, c.prepared) << c.name;
        settle();
        // The jumps use transition 2 and may leave a turn pending, which would block the next
        // command in the table.
        page(v).pendingAnimations.clear();
        d.current = c.current;
    }
}

// ---- Clicks ----

TEST_F(viewerNavigationTest, clickSidesByModifierSpreadAndDirection)
{
    // A single page splits at the middle of the centre rectangle, and the middle itself belongs to
    // the right half. A spread splits at the edge between its pages instead. Right to left
    // exchanges the two sides.
    const struct {
        const char* name;
        double x;
        int modifier;
        bool rtl;
        bool spread;
        int event; // -1: a skip (prepareViewer), 0: nothing
    } cases[] = {
        { "exact middle goes forward", 400, platform::modifierNone, false, false, 3 },
        { "left of the middle", 399, platform::modifierNone, false, false, 2 },
        { "exact middle in right to left goes back", 400, platform::modifierNone, true, false, 2 },
        { "right half in right to left", 600, platform::modifierNone, true, false, 2 },
        { "left half in right to left", 100, platform::modifierNone, true, false, 3 },
        { "spread: right of the spine", 310, platform::modifierNone, false, true, 3 },
        { "spread: left of the spine, right of the middle of the view", 299, platform::modifierNone, false, true, 2 },
        { "shift", 600, platform::modifierShift, false, false, 5 },
        { "shift back", 100, platform::modifierShift, false, false, 4 },
        { "command skips", 600, platform::modifierCommand, false, false, -1 },
        { "option does nothing", 600, platform::modifierOption, false, false, 0 },
        { "control does nothing", 600, platform::modifierControl, false, false, 0 },
    };
    viewerController& v = openViewer();
    fakePageView& p = page(v);
    // The centre spans 200 to 600, so its middle is 400, while the left page ends at 300. With a
    // spread, x 310 therefore goes forward though it is left of 400, and 299 goes back.
    p.centerRect = QRectF(200, 0, 400, 600);
    p.leftRect = QRectF(0, 0, 300, 600);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        v.setIsRtl(c.rtl);
        p.displaySpread = c.spread;
        group(v).current = 4;
        group(v).events.clear();
        group(v).prepares.clear();
        v.moveMouseEventInLocation(QPointF(c.x, 300), c.modifier);
        if (c.event > 0)
            EXPECT_EQ(group(v).events, QList<int>({ c.event }));
        else
            EXPECT_TRUE(group(v).events.isEmpty());
        // A skip is the one outcome that goes through prepares, so the list must be empty for the
        // rest.
        EXPECT_EQ(group(v).prepares.isEmpty(), c.event != -1);
        settle();
    }
}

TEST_F(viewerNavigationTest, realClicksOnTheMainViewTurnPages)
{
    viewerController& v = openViewer();
    showActive(v);
    fakePageView& p = page(v);
    const QRect area = v.mainView()->rect();
    // The page is made to fill the main view, so the split falls at half its width and the
    // fractions 0.25 and 0.75 land clearly on either side.
    p.centerRect = QRectF(area.adjusted(0, 0, 0, 0));
    // Checks that Qt's own modifiers are translated on the way in: Shift gives the shift event 5,
    // and Alt does nothing, like the option modifier in the table above.
    const struct {
        double fraction;
        Qt::KeyboardModifiers modifiers;
        int event;
    } cases[] = { { 0.75, Qt::NoModifier, 3 }, { 0.25, Qt::NoModifier, 2 }, { 0.75, Qt::ShiftModifier, 5 },
        { 0.25, Qt::AltModifier, 0 } };
    for (const auto& c : cases) {
        group(v).current = 4;
        group(v).events.clear();
        QTest::mouseClick(
            v.mainView(), Qt::LeftButton, c.modifiers, QPoint(int(area.width() * c.fraction), area.height() / 2));
        if (c.event)
            EXPECT_EQ(group(v).events, QList<int>({ c.event })) << c.fraction;
        else
            EXPECT_TRUE(group(v).events.isEmpty());
        settle();
    }
}

// ---- Toolbar ----

TEST_F(viewerNavigationTest, toolbarSegmentsFollowEachViewersDirection)
{
    set(QStringLiteral("viewerSkipPageNumber"), 2);
    // Two viewers are open together so that turning one right to left would show up if it changed
    // the other's toolbar.
    viewerController& ltr = openViewer();
    viewerController& rtl = openViewer();
    rtl.setIsRtl(true);
    // The segments keep their place on screen and exchange meaning: 110 sends 2 left to right but
    // 3 right to left, and the skip and shift pairs swap in the same way.
    const struct {
        int tag;
        int ltrEvent; // -1: skip back (prepareViewer event 6), -2: skip forward (event 7)
        int rtlEvent;
    } cases[] = { { 110, 2, 3 }, { 111, 3, 2 }, { 112, -1, -2 }, { 113, -2, -1 }, { 114, 4, 5 }, { 115, 5, 4 } };
    EXPECT_EQ(ltr.toolbar()->segmentButton(110)->toolTip(), QStringLiteral("Move to previous page"));
    EXPECT_EQ(ltr.toolbar()->itemLabel(tavoViewerToolbar::prevNextItemTag), QStringLiteral("Prev/Next"));
    for (const auto& c : cases) {
        for (viewerController* v : { &ltr, &rtl }) {
            const int expected = v == &rtl ? c.rtlEvent : c.ltrEvent;
            fakeReadGroup& d = group(*v);
            // With a skip of 2 from page 4 both targets, 2 and 6, are inside the book, so no skip
            // falls back to a single step.
            d.current = 4;
            d.events.clear();
            d.prepares.clear();
            QTest::mouseClick(v->toolbar()->segmentButton(c.tag), Qt::LeftButton);
            if (expected > 0) {
                EXPECT_EQ(d.events, QList<int>({ expected })) << c.tag;
            } else {
                ASSERT_EQ(d.prepares.size(), 1) << c.tag;
                EXPECT_EQ(d.prepares.first().event, expected == -1 ? 6 : 7) << c.tag;
            }
            settle();
        }
    }
}

TEST_F(viewerNavigationTest, effectsButtonShowsAndHidesThePanel)
{
    AppDelegate delegate;
    viewerController& v = openViewer();
    QToolButton* button = v.toolbar()->segmentButton(tavoViewerToolbar::effectsSegmentTag);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(v.toolbar()->itemLabel(tavoViewerToolbar::effectsItemTag), QStringLiteral("Effects"));
    // The item closes the row after the address box: a narrow window moves it, not the book's
    // title and page badges, to the overflow menu.
    QStringList order;
    // The button sits inside its item's widget, so the item is recognised by ancestry, while the
    // address box is found by its type.
    for (QAction* action : v.toolbar()->actions()) {
        QWidget* widget = v.toolbar()->widgetForAction(action);
        if (qobject_cast<addressBoxView*>(widget))
            order.append(QStringLiteral("address"));
        else if (widget && widget->isAncestorOf(button))
            order.append(QStringLiteral("effects"));
    }
    EXPECT_EQ(order, QStringList({ "address", "effects" }));
    // Each click flips the panel, and the button shows whether it is up.
    for (const bool shown : { true, false, true }) {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(delegate.isEffectsHudIsVisible(), shown);
        EXPECT_EQ(button->isChecked(), shown);
    }
    // Shown or hidden any other way, the button follows at once, with no toolbar check between.
    QWidget* panel = delegate.effectsCtr()->window();
    ASSERT_NE(panel, nullptr);
    // Order matters, since each route must flip the panel. Starting from shown, the two toggles
    // hide and show it, close hides it, show brings it back and hide leaves it hidden.
    const struct {
        const char* route;
        std::function<void()> act;
    } routes[] = {
        { "the application menu", [&] { delegate.toggleEffectsController(); } },
        { "the viewer's menu action",
            [&] {
                QAction row;
                // The action carries its command name as a property, which is how validation can
                // tell which menu row it is looking at.
                row.setProperty(responderChain::actionNameProperty, QStringLiteral("toggleEffectsHUD:"));
                v.performAction(QStringLiteral("toggleEffectsHUD:"), &row);
            } },
        { "the panel's close", [&] { panel->close(); } },
        { "the panel shown directly", [&] { panel->show(); } },
        { "the panel hidden directly", [&] { panel->hide(); } },
    };
    for (const auto& route : routes) {
        const bool wasShown = delegate.isEffectsHudIsVisible();
        route.act();
        ASSERT_NE(delegate.isEffectsHudIsVisible(), wasShown) << route.route;
        EXPECT_EQ(button->isChecked(), !wasShown) << route.route;
    }
    ASSERT_FALSE(delegate.isEffectsHudIsVisible());
    // The viewer's own menu action does the same and names what it will do.
    QAction row;
    row.setProperty(responderChain::actionNameProperty, QStringLiteral("toggleEffectsHUD:"));
    // Validation rewrites the row's text from the panel's current state, so it is repeated after
    // the toggle to see the wording change.
    EXPECT_TRUE(v.validateMenuItem(&row));
    EXPECT_EQ(row.text(), QStringLiteral("Show Effects HUD"));
    v.performAction(QStringLiteral("toggleEffectsHUD:"), &row);
    EXPECT_TRUE(delegate.isEffectsHudIsVisible());
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(v.validateMenuItem(&row));
    EXPECT_EQ(row.text(), QStringLiteral("Hide Effects HUD"));
}

// ---- Keys ----

TEST_F(viewerNavigationTest, keysByScalingOption)
{
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int fitEvent; // event sent in fit to window; -1 a jump through prepareViewer; 0 nothing
        int scroll; // scroll asked in the other modes: -1 up, 1 down, 0 none (fit-mode result repeated)
    } cases[] = {
        { Qt::Key_PageDown, Qt::NoModifier, 3, 1 },
        { Qt::Key_PageUp, Qt::NoModifier, 2, -1 },
        { Qt::Key_Space, Qt::NoModifier, 3, 1 },
        { Qt::Key_Space, Qt::ShiftModifier, 2, -1 },
        { Qt::Key_Home, Qt::NoModifier, -1, 0 },
        { Qt::Key_End, Qt::NoModifier, -1, 0 },
        { Qt::Key_Return, Qt::NoModifier, 0, 0 },
        { Qt::Key_Right, Qt::NoModifier, 3, 0 },
        { Qt::Key_Left, Qt::NoModifier, 2, 0 },
    };
    viewerController& v = openViewer();
    showActive(v);
    fakePageView& p = page(v);
    // Option 0 is fit to window, where paging keys turn pages. Under option 1 the same keys scroll
    // the page, while Home, End, Return and the arrows behave as before.
    for (qint64 option : { 0, 1 }) {
        v.setScalingOption(option, false, false, false);
        for (const auto& c : cases) {
            SCOPED_TRACE(
                QKeySequence(c.key | c.modifiers).toString().toStdString() + " option " + std::to_string(option));
            fakeReadGroup& d = group(v);
            d.current = 4;
            d.events.clear();
            d.prepares.clear();
            p.scrolls.clear();
            // Sent to the page view's own widget, so the test covers the route from there to the
            // viewer.
            QTest::keyClick(p.view(), c.key, c.modifiers);
            const bool scrolls = option != 0 && c.scroll != 0;
            if (scrolls) {
                ASSERT_EQ(p.scrolls.size(), 1);
                EXPECT_EQ(p.scrolls.first().first, c.scroll);
                EXPECT_FALSE(p.scrolls.first().second) << "a key scroll is not animated";
                EXPECT_TRUE(d.events.isEmpty());
            } else if (c.fitEvent > 0) {
                EXPECT_EQ(d.events, QList<int>({ c.fitEvent }));
            } else if (c.fitEvent < 0) {
                EXPECT_EQ(d.prepares.size(), 1);
            } else {
                EXPECT_TRUE(d.events.isEmpty());
                EXPECT_TRUE(d.prepares.isEmpty());
            }
            settle();
        }
    }
}

TEST_F(viewerNavigationTest, rightToLeftSwapsTheArrowsWhenTheSettingSaysSo)
{
    // The right arrow turns back only when the viewer is right to left and the setting is 1;
    // either condition alone leaves it going forward.
    const struct {
        bool rtl;
        int swapping;
        int rightEvent;
    } cases[] = { { false, 1, 3 }, { true, 1, 2 }, { true, 0, 3 } };
    for (const auto& c : cases) {
        set(QStringLiteral("shortcutSwappingInRtl"), c.swapping);
        viewerController& v = openViewer();
        v.setIsRtl(c.rtl);
        showActive(v);
        group(v).current = 4;
        QTest::keyClick(page(v).view(), Qt::Key_Right);
        // The list was not cleared after opening, so this also shows that opening sends no page
        // events.
        EXPECT_EQ(group(v).events, QList<int>({ c.rightEvent })) << c.rtl << c.swapping;
        viewers.clear();
        tavrintest::processEvents();
    }
}

TEST_F(viewerNavigationTest, keysAreSwallowedWhileTheDisplayIsBusy)
{
    enum busy { settingUp, transition, sheet };
    for (busy b : { settingUp, transition, sheet }) {
        viewerController& v = openViewer();
        showActive(v);
        fakeReadGroup& d = group(v);
        d.current = 4;
        d.events.clear();
        d.prepares.clear();
        if (b == settingUp)
            d.settingUpViewer = true;
        else if (b == transition)
            page(v).pendingAnimations.append(nullptr);
        else
            showAlertSheet(v.window(), QMessageBox::NoIcon, QStringLiteral("x"), QString(), { QStringLiteral("OK") },
                -1, false, nullptr);
        // A sheet is tested through the window it belongs to, the other two states through the
        // page view.
        QWidget* target = b == sheet ? static_cast<QWidget*>(v.window()) : page(v).view();
        for (Qt::Key key : { Qt::Key_Right, Qt::Key_Left, Qt::Key_End, Qt::Key_PageDown, Qt::Key_Space })
            QTest::keyClick(target, key);
        EXPECT_TRUE(d.events.isEmpty()) << b;
        EXPECT_TRUE(d.prepares.isEmpty()) << b;
        // In the two busy states without a sheet the viewer claims the key, so it goes no further.
        // With a sheet up it declines.
        EXPECT_EQ(v.performKeyEquivalent(nullptr), b != sheet);
        page(v).pendingAnimations.clear();
        viewers.clear();
        tavrintest::processEvents();
    }
}

// ---- Bad input ----

TEST_F(viewerNavigationTest, aOnePageBookMeetsAnEndEveryWay)
{
    // Must be set before the viewer opens, because the page count is copied into the read group
    // when that is made.
    pageCount = 1;
    set(QStringLiteral("viewerLoopEvent"), 1);
    viewerController& v = openViewer();
    group(v).prepares.clear();
    v.moveNextAtViewer(nullptr);
    settle();
    v.movePreviousAtViewer(nullptr);
    settle();
    v.skipNext(nullptr);
    settle();
    v.moveToLast(nullptr);
    v.moveToFirst(nullptr);
    // Page 0 is both first and last, so wrapping in either direction can lead nowhere else. How
    // many jumps were asked for is not checked, just their target.
    for (const auto& p : group(v).prepares)
        EXPECT_EQ(p.index, 0);
    EXPECT_EQ(group(v).current, 0);
}

TEST_F(viewerNavigationTest, anEmptyBookMovesNothing)
{
    // Gives the document status 1 before the viewer receives it, which the viewer then reports as
    // its own status.
    script = [](fakeReadGroup& d) { d.status = 1; };
    // openViewer() expects a completed load, which an empty book does not give, so the viewer is
    // built and opened by hand.
    viewers.push_back(std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, environment()));
    viewerController& v = *viewers.back();
    v.openFile({ QUrl::fromLocalFile(folder) }, openEventLocalFiles);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return v.statusKind() == 1; }));
    // Covers steps, skips, shifts, jumps, moves between subfiles and a click, so that no entry
    // point assumes a current page exists.
    const std::function<void()> commands[] = { [&] { v.moveNextAtViewer(); }, [&] { v.movePreviousAtViewer(); },
        [&] { v.skipNext(); }, [&] { v.skipPrevious(); }, [&] { v.shiftNext(); }, [&] { v.moveToFirst(); },
        [&] { v.moveToLast(); }, [&] { v.moveTo(0, 0, -1); }, [&] { v.movePreviousSubfile(); },
        [&] { v.moveNextSubfile(); }, [&] { v.moveMouseEventInLocation(QPointF(1, 1), 0); } };
    for (const auto& command : commands)
        command();
    settle();
    // One group exists, and after all the commands it has been asked neither to prepare nor to
    // show a page.
    EXPECT_TRUE(groups.first()->prepares.isEmpty());
    EXPECT_TRUE(groups.first()->shownIndexes.isEmpty());
    EXPECT_EQ(v.statusKind(), 1);
}

} // namespace
