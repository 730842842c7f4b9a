// Scaling, zoom and the per-viewer display settings of a viewer over a scripted document and
// recording display views.
#include "viewerFakes.h"

#include "platform/Coalescer.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"
#include "ui/commonIntervalController.h"
#include "ui/responderChain.h"
#include "ui/settingsTable.h"
#include "ui/tavoSortOrderMenu.h"
#include "viewer/tavoViewerToolbar.h"
#include "viewer/viewerRules.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <cmath>

namespace {

const QString scalingBook = QStringLiteral("/books/scaling");

// Fixture that runs a viewer over scripted read groups, display views and history with a manual
// clock, while settings go through the shared UserDefaults. A test calls makeViewer() first, and
// openBook() only if it needs a document; script, maker->makesFlowView and any seeded settings
// have to be in place before the step that uses them.
class viewerDisplaySettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table has to be registered before the keys are cleared, because a removed key then
        // reads as its registered default.
        registerSettingsTable();
        clock = std::make_shared<platform::ManualClock>();
        maker = std::make_shared<fakeDisplayMaker>();
        // Every key a setter writes starts from its registered default and is put back after.
        for (const char* key : { "scalingOption", "isSpread", "isRTL", "firstPageIsCorver", "isOpenSubFolders",
                 "trimmingMargin", "tolerance", "interpolationSetting", "showPixelsWhenZoomingIn",
                 "viewerFileSortOrder", "restoreHistory", "defaultPageOrder" })
            clear(QString::fromLatin1(key));
        set(QStringLiteral("restoreHistory"), 0);
    }

    void TearDown() override
    {
        // The viewer goes while the clock, the maker and the groups still exist, and events it
        // left queued run before the keys are removed. Removing the keys last also wipes what
        // those events may have written.
        viewer.reset();
        tavrintest::processEvents();
        // A key can be listed more than once, since SetUp and a test may both record it; the
        // second removal finds nothing left to do.
        for (const QString& key : touched)
            platform::UserDefaults::standard().removeObjectForKey(key);
    }

    void set(const QString& key, const QVariant& value)
    {
        // Recording the key here lets a test set one that SetUp does not list, such as
        // hasProgressBar. Keys the viewer writes through its own setters bypass this helper, so
        // they have to be in SetUp's list.
        touched.append(key);
        platform::UserDefaults::standard().setObject(value, key);
    }
    void clear(const QString& key)
    {
        touched.append(key);
        platform::UserDefaults::standard().removeObjectForKey(key);
    }
    QVariant stored(const char* key) const
    {
        // Reads the shared defaults directly instead of asking the viewer, so a test can tell a
        // stored value from one that only this viewer holds, as with free zoom.
        return platform::UserDefaults::standard().objectForKey(QString::fromLatin1(key));
    }

    // Replaces the viewer held by the fixture. The new one is fully built before the assignment
    // destroys the old one, and references from an earlier call dangle afterwards. Settings meant
    // to be read at construction must be stored before this call.
    viewerController& makeViewer()
    {
        viewerEnvironment env;
        env.displayMaker = maker;
        env.history = std::make_shared<fakeHistory>();
        env.timerClock = clock;
        // Time stamps and timers come from the same manual clock, so they cannot drift apart:
        // advance(10) moves this value by 10,000,000. The lambda holds its own share of the clock
        // and does not depend on the fixture.
        env.now = [clock = clock] { return static_cast<quint64>(clock->now()) * 1'000'000ull; };
        // Runs when the viewer opens something. It captures the fixture, which is why the viewer
        // must not outlive it.
        env.makeReadGroup = [this](const QVariantList& items, int, viewerController& owner) {
            auto made = std::make_shared<fakeReadGroup>();
            made->viewer = &owner;
            made->items = items;
            made->source->m_fullPath = scalingBook;
            // Pages are numbered from 1 on disk but from 0 in the group, so index 2 is p3.png.
            for (int i = 1; i <= made->pageCount; ++i)
                made->pagePaths.append(scalingBook + QStringLiteral("/p%1.png").arg(i));
            // The script runs after the defaults are filled in and before the viewer receives the
            // group, so it can override them, for example the source type.
            if (script)
                script(*made);
            // The list shares ownership, so a test can inspect a book the viewer has already
            // dropped, and its size tells how many times something was opened.
            groups.append(made);
            return made;
        };
        viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, env);
        return *viewer;
    }

    // Opens the folder and waits until its first page is shown.
    fakeReadGroup& openBook()
    {
        viewer->openFile({ QUrl::fromLocalFile(scalingBook) }, openEventLocalFiles);
        // The loading completes on the viewer's clock once the first page is shown.
        EXPECT_TRUE(tavrintest::waitUntil([&] {
            // The manual clock stands still unless it is advanced, so each poll moves it by 10;
            // without this the timers that loading waits for would not fire.
            clock->advance(10);
            // The emptiness check comes first because last() needs a non-empty list. A group left
            // from an earlier viewer would satisfy the first two conditions, so tests that open
            // several books in a row clear the list.
            return !groups.isEmpty() && !groups.last()->shownIndexes.isEmpty() && viewer->isCompleteLoading();
        }));
        return *groups.last();
    }

    // Null when the viewer currently shows no page view. The pointer is borrowed and has to be
    // fetched again after a command that switches between page view and strip.
    fakePageView* page() const { return dynamic_cast<fakePageView*>(viewer->pageViewInterface()); }
    // Null while the page view is shown, so tests check hasFlowView() before they dereference it.
    fakeFlowView* strip() const { return dynamic_cast<fakeFlowView*>(viewer->flowViewInterface()); }

    // Declared before the viewer: members are destroyed in reverse order, so the viewer would
    // still go before its clock, maker and groups if TearDown had not already reset it.
    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<fakeDisplayMaker> maker;
    // Optional; has to be assigned before openBook(), because it is applied while the group is
    // being made.
    std::function<void(fakeReadGroup&)> script;
    QList<std::shared_ptr<fakeReadGroup>> groups;
    std::unique_ptr<viewerController> viewer;
    QStringList touched;
};

// An item carrying a tag, as menu rows and toolbar segments do.
std::unique_ptr<QAction> tagged(int tag)
{
    auto item = std::make_unique<QAction>();
    // The tag is a dynamic property of the action, under the same property name that the toolbar
    // and menu entries use.
    item->setProperty(responderChain::tagProperty, tag);
    return item;
}

} // namespace

// ---- Scaling ----

TEST_F(viewerDisplaySettingsTest, scalingCommandsInThePageView)
{
    // Each row starts at "from", runs one command and compares the exact sequence of calls. Fit to
    // window only refits, while fit to width and actual size save the scroll point, refit and then
    // recentre. Choosing the option already in force asks nothing of the page view.
    const struct {
        const char* name;
        void (viewerController::*command)(QObject*);
        qint64 from;
        qint64 option;
        QStringList calls; // asked of the page view
    } cases[] = {
        { "fit to window", &viewerController::fitToWindow, 2, 0, { "refit" } },
        { "fit to width", &viewerController::fitToWidth, 0, 1, { "save", "refit", "recenter" } },
        { "actual size", &viewerController::actualSize, 0, 2, { "save", "refit", "recenter" } },
        { "same option", &viewerController::fitToWidth, 1, 1, {} },
        { "from free zoom", &viewerController::fitToWindow, 4, 0, { "refit" } },
    };
    viewerController& v = makeViewer();
    openBook();
    ASSERT_TRUE(v.hasPageView());
    for (const auto& c : cases) {
        // Moving to the starting option makes calls of its own, so the record is cleared after
        // this line and holds just what the command asked for.
        v.setScalingOption(c.from);
        page()->calls.clear();
        (v.*c.command)(nullptr);
        EXPECT_EQ(v.scalingOption(), c.option) << c.name;
        EXPECT_EQ(page()->calls, c.calls) << c.name;
        // In the "same option" row the command makes no call, so the 1 found here was handed over
        // when the starting option was set.
        EXPECT_EQ(page()->scrollerOptions.last(), c.option) << c.name;
        EXPECT_EQ(v.scalingOptionButton(), c.option) << c.name;
        EXPECT_EQ(stored("scalingOption").toLongLong(), c.option) << c.name;
    }
}

TEST_F(viewerDisplaySettingsTest, scalingCommandsWaitForAnimations)
{
    viewerController& v = makeViewer();
    openBook();
    // A transition runs in the page view: the commands do nothing.
    page()->pendingAnimations.append([](bool) {});
    // The completion added to pendingAnimations is not called in this test, so the page view
    // counts as busy for both commands, and the option stays at its default of 0.
    v.actualSize(nullptr);
    v.fitToWidth(nullptr);
    EXPECT_EQ(v.scalingOption(), 0);
}

TEST_F(viewerDisplaySettingsTest, zoomFactorFollowsTheOptionChosen)
{
    // Only actual size resets the zoom factor, to 1. The other options leave the 3.0 alone, so it
    // is still there on a later return to free zoom.
    const struct {
        qint64 option;
        float zoomAfter;
    } cases[] = { { 0, 3.0f }, { 1, 3.0f }, { 2, 1.0f }, { 3, 3.0f } };
    viewerController& v = makeViewer();
    for (const auto& c : cases) {
        // Each row goes back to free zoom and 3.0 first, so the 1.0 left by the actual size row
        // cannot leak into the next one. No book is open: this covers the viewer's own state
        // without a page view.
        v.setScalingOption(4);
        v.setZoomFactor(3.0f);
        v.setScalingOption(c.option);
        EXPECT_FLOAT_EQ(v.zoomFactor(), c.zoomAfter) << c.option;
    }
}

TEST_F(viewerDisplaySettingsTest, optionsOutOfRangeAreIgnored)
{
    viewerController& v = makeViewer();
    v.setScalingOption(1);
    // Valid options are 0 to 4, so -1 and 5 are the nearest values on either side. A refused value
    // must not be clamped either: 5 leaves the option at 1, not at 4.
    for (qint64 bad : { qint64(-1), qint64(5), qint64(9), std::numeric_limits<qint64>::max() }) {
        v.setScalingOption(bad);
        EXPECT_EQ(v.scalingOption(), 1) << bad;
        // Category 1 belongs to the strip, as stripCommands shows, so an ignored option must not
        // switch the kind of view.
        EXPECT_EQ(v.currentDisplayViewCategory(), 0) << bad;
    }
    EXPECT_EQ(stored("scalingOption").toLongLong(), 1);
}

TEST_F(viewerDisplaySettingsTest, stripCommands)
{
    // The maker has to be allowed to make a strip before continuousScroll asks for one.
    maker->makesFlowView = true;
    viewerController& v = makeViewer();
    fakeReadGroup& book = openBook();
    // A page other than the first shows that the switch asks for the thumbnail of the page being
    // read, and not for index 0.
    book.current = 3;

    v.continuousScroll(nullptr);
    ASSERT_TRUE(v.hasFlowView());
    EXPECT_FALSE(v.hasPageView());
    EXPECT_EQ(book.thumbnailRequests, QList<qint64>({ 3 }));
    EXPECT_EQ(v.scalingOption(), 3);
    EXPECT_EQ(v.currentDisplayViewCategory(), 1);

    // Zoom in the strip: the width factor, capped to 0.3 … 1.
    strip()->zoom = 0.35f;
    v.zoomOut(nullptr);
    // The step down from 0.35 ends on the lower limit, and the viewer remembers that factor
    // separately for the strip.
    EXPECT_FLOAT_EQ(strip()->zoom, 0.3f);
    EXPECT_FLOAT_EQ(v.flowViewLastZoomFactor(), 0.3f);
    strip()->zoom = 1.0f;
    v.zoomIn(nullptr);
    EXPECT_FLOAT_EQ(strip()->zoom, 1.0f);
    // The strip keeps its zoom when asked for one past the whole width.
    v.processZoomInOut(1.2f, false, true);
    EXPECT_FLOAT_EQ(strip()->zoom, 1.0f);
    // The viewer passes 1.2 on unchanged and the strip refuses it, so in this call the upper limit
    // is held by the strip and not by the viewer.
    EXPECT_EQ(strip()->zoomRequests.last(), 1.2f);
    // Zooming the strip keeps option 3; the change to free zoom, option 4, belongs to the page
    // view.
    EXPECT_EQ(v.scalingOption(), 3);

    // Fit to width takes the strip down even while it scrolls, then waits for nothing else.
    strip()->scrolling = true;
    // From here on strip() answers null, as the command has replaced the strip with a page view.
    v.fitToWidth(nullptr);
    EXPECT_FALSE(v.hasFlowView());
    EXPECT_TRUE(v.hasPageView());
    EXPECT_EQ(v.scalingOption(), 1);
    EXPECT_EQ(stored("scalingOption").toLongLong(), 1);
}

TEST_F(viewerDisplaySettingsTest, fitToWindowFromTheStripShowsThePageView)
{
    maker->makesFlowView = true;
    viewerController& v = makeViewer();
    openBook();
    v.continuousScroll(nullptr);
    ASSERT_TRUE(v.hasFlowView());
    // The strip also has to give way to option 0, which in the page view takes a shorter path than
    // fit to width, with no save and no recentring.
    v.fitToWindow(nullptr);
    EXPECT_TRUE(v.hasPageView());
    EXPECT_FALSE(v.hasFlowView());
    EXPECT_EQ(v.scalingOption(), 0);
}

TEST_F(viewerDisplaySettingsTest, zoomInFromFitToWindowIsFreeZoomButTheSettingStays)
{
    viewerController& v = makeViewer();
    fakeReadGroup& book = openBook();
    // The next zoom step is worked out from the page view's own factor, so the test sets it before
    // each command. 0.48 lies between two steps, and zooming in goes to the next one, 0.5, instead
    // of adding a fixed amount.
    page()->zoomFactor = 0.48f;
    page()->calls.clear();
    v.zoomIn(nullptr);
    EXPECT_FLOAT_EQ(v.zoomFactor(), 0.5f);
    EXPECT_EQ(v.scalingOption(), 4);
    EXPECT_EQ(v.scalingOptionButton(), 4);
    // Free zoom lasts only as long as this viewer: the stored option stays at fit to window, which
    // is what a new viewer would start with.
    EXPECT_EQ(stored("scalingOption").toLongLong(), 0);
    EXPECT_EQ(book.currentEvents.last(), 12);
    // Save point, switch to free zoom (a refit), recentre.
    EXPECT_EQ(page()->calls, QStringList({ "save", "refit", "recenter" }));

    // Already in free zoom: the page view is only refitted.
    page()->zoomFactor = 0.5f;
    page()->calls.clear();
    v.zoomOut(nullptr);
    EXPECT_FLOAT_EQ(v.zoomFactor(), 0.35f);
    EXPECT_EQ(page()->calls, QStringList({ "save", "refit", "recenter" }));
    EXPECT_EQ(page()->scrollerOptions.last(), 4);

    // A page view without a page answers zoom 0: zooming starts from actual size.
    page()->zoomFactor = 0.0f;
    v.zoomIn(nullptr);
    // Zero is treated as 1.0, and the step above 1.0 is 1.2. Stepping up from 0 itself would end
    // at the small end of the scale.
    EXPECT_FLOAT_EQ(v.zoomFactor(), 1.2f);
}

TEST_F(viewerDisplaySettingsTest, zoomWaitsWhileLoadingAndToolbarNeedsPages)
{
    viewerController& v = makeViewer();
    fakeReadGroup& book = openBook();
    book.setLoading(true);
    EXPECT_FALSE(v.canZoomInOut());
    // Loading blocks the command itself and not just the canZoomInOut() answer, so the option
    // stays 0.
    v.zoomIn(nullptr);
    EXPECT_EQ(v.scalingOption(), 0);
    book.setLoading(false);

    // The toolbar command picks the direction from the sender's tag: 195 zooms in and 196 zooms
    // out. 197 stands for a tag that is neither and must change nothing.
    auto in = tagged(195);
    auto out = tagged(196);
    auto other = tagged(197);
    v.pushZoomInOut(other.get());
    EXPECT_EQ(v.scalingOption(), 0);
    v.pushZoomInOut(in.get());
    EXPECT_FLOAT_EQ(v.zoomFactor(), 1.2f);
    // The fake's factor is brought to 1.2 by hand so that the zoom out steps down from there to
    // 1.0.
    page()->zoomFactor = 1.2f;
    v.pushZoomInOut(out.get());
    EXPECT_FLOAT_EQ(v.zoomFactor(), 1.0f);

    // With no pages the toolbar command is refused: the factor stays 1.0, where a step in would
    // have given 1.2.
    book.pageCount = 0;
    page()->zoomFactor = 1.0f;
    v.pushZoomInOut(in.get());
    EXPECT_FLOAT_EQ(v.zoomFactor(), 1.0f);
}

TEST_F(viewerDisplaySettingsTest, toolbarScalingButtonsFollowTheOption)
{
    viewerController& v = makeViewer();
    openBook();
    tavoViewerToolbar* bar = v.toolbar();
    ASSERT_NE(bar, nullptr);
    QToolButton* width = bar->segmentButton(191);
    QToolButton* actual = bar->segmentButton(192);
    ASSERT_TRUE(width && actual);
    // Nothing is stored for scalingOption, so the viewer opens with option 0, whose button is 190;
    // 191 and 192 go with options 1 and 2.
    EXPECT_TRUE(bar->segmentButton(190)->isChecked());
    width->click();
    EXPECT_EQ(v.scalingOption(), 1);
    EXPECT_TRUE(width->isChecked());
    actual->click();
    EXPECT_EQ(v.scalingOption(), 2);
    EXPECT_TRUE(actual->isChecked());
    EXPECT_FALSE(width->isChecked());
    // Free zoom has no button: none stays checked.
    bar->segmentButton(195)->click();
    // The zoom segment changes the option indirectly, and the scaling buttons have to follow that
    // as well as their own clicks.
    EXPECT_EQ(v.scalingOption(), 4);
    for (int tag : { 190, 191, 192, 193 })
        EXPECT_FALSE(bar->segmentButton(tag)->isChecked()) << tag;
}

TEST_F(viewerDisplaySettingsTest, scalingMenuRowsAreCheckedByOption)
{
    viewerController& v = makeViewer();
    v.setScalingOption(2);
    for (const auto& [name, option] :
        { std::pair { "fitToWindow:", 0 }, { "fitToWidth:", 1 }, { "actualSize:", 2 }, { "continuousScroll:", 3 } }) {
        QAction item;
        item.setProperty(responderChain::actionNameProperty, QString::fromLatin1(name));
        EXPECT_TRUE(v.respondsToAction(QString::fromLatin1(name)));
        // Validation both enables the item and sets its check mark, so it has to run before
        // isChecked() is read. It works here with no book open.
        EXPECT_TRUE(v.validateMenuItem(&item)) << name;
        EXPECT_EQ(item.isChecked(), option == 2) << name;
    }
}

// ---- Layout settings ----

TEST_F(viewerDisplaySettingsTest, layoutSettersWriteTheirKeyAndReload)
{
    // Pointers to the setter and the getter let one loop cover all three settings. The transition
    // is the value expected when the pages are prepared again: 2 for spread and direction, 0 for
    // the cover page.
    const struct {
        const char* key;
        void (viewerController::*setter)(bool);
        bool (viewerController::*getter)() const;
        int transition;
    } rows[] = {
        { "isSpread", &viewerController::setIsSpread, &viewerController::isSpread, 2 },
        { "isRTL", &viewerController::setIsRtl, &viewerController::isRtl, 2 },
        { "firstPageIsCorver", &viewerController::setFirstPageIsCover, &viewerController::firstPageIsCover, 0 },
    };
    // Without a document only the setting changes.
    {
        viewerController& v = makeViewer();
        for (const auto& row : rows) {
            (v.*row.setter)(true);
            EXPECT_TRUE((v.*row.getter)()) << row.key;
            EXPECT_TRUE(stored(row.key).toBool()) << row.key;
        }
        // Puts the settings back to false, because the second viewer starts from them and its
        // first setter call must count as no change.
        for (const auto& row : rows)
            (v.*row.setter)(false);
    }
    viewerController& v = makeViewer();
    fakeReadGroup& book = openBook();
    // Page 2 tells a reload at the current page from one that starts over at index 0.
    book.current = 2;
    for (const auto& row : rows) {
        // Taken anew for each row, since the rows before it have already added their own
        // preparations.
        const qsizetype before = book.prepares.size();
        (v.*row.setter)(false); // equal: nothing
        EXPECT_EQ(book.prepares.size(), before) << row.key;
        (v.*row.setter)(true);
        EXPECT_TRUE(stored(row.key).toBool()) << row.key;
        ASSERT_EQ(book.prepares.size(), before + 1) << row.key;
        EXPECT_EQ(book.prepares.last().index, 2) << row.key;
        EXPECT_EQ(book.prepares.last().event, 1) << row.key;
        EXPECT_EQ(book.prepares.last().transition, row.transition) << row.key;
    }
}

TEST_F(viewerDisplaySettingsTest, directionChangeRemakesThumbnailsOnceLater)
{
    // Without the position bar its fade adds no timer to the ones counted here.
    set(QStringLiteral("hasProgressBar"), false);
    viewerController& v = makeViewer();
    openBook();
    // The baseline is read after opening, so timers the opening leaves behind do not count.
    const int before = clock->pendingTimers();
    v.setIsRtl(true);
    EXPECT_EQ(clock->pendingTimers(), before + 1);
    // Stopping at 9 and then moving 1 more pins the delay to 10. The thumbnails themselves are not
    // observed here, only the timer that stands for the follow-up.
    clock->advance(9);
    EXPECT_EQ(clock->pendingTimers(), before + 1);
    clock->advance(1);
    EXPECT_EQ(clock->pendingTimers(), before);

    // Once the viewer is gone the follow-up does nothing.
    v.setIsRtl(false);
    // The viewer is destroyed with the second follow-up still pending, while the fixture keeps the
    // clock alive, so the advance below runs past the moment it was due.
    viewer.reset();
    clock->advance(20);
    SUCCEED();
}

TEST_F(viewerDisplaySettingsTest, openSubFoldersReopensOnlyAFolder)
{
    // Source types 4 and 5 are reopened when the setting changes; type 1 is not, although its
    // setting is still turned off and stored.
    const struct {
        int sourceType;
        int reopens;
    } cases[] = { { 4, 1 }, { 5, 1 }, { 1, 0 } };
    for (const auto& c : cases) {
        groups.clear();
        // Capturing the row by reference works because the group is made within the same pass of
        // the loop, and the next pass assigns a new script.
        script = [&](fakeReadGroup& g) { g.source->m_type = c.sourceType; };
        viewerController& v = makeViewer();
        // Turned on before anything is open, so this change reopens nothing and the toggle below
        // turns the setting off.
        v.setIsOpenSubFolders(true);
        openBook();
        const qsizetype made = groups.size();
        v.toggleOpenSubFolders(nullptr);
        EXPECT_FALSE(v.isOpenSubFolders());
        EXPECT_FALSE(stored("isOpenSubFolders").toBool());
        // The reopening shows up as a newly made group as soon as the toggle returns, so no
        // waiting is needed.
        EXPECT_EQ(groups.size() - made, c.reopens) << c.sourceType;
    }
}

// ---- Trimming ----

TEST_F(viewerDisplaySettingsTest, autoTrimIsUndoneAndRedone)
{
    viewerController& v = makeViewer();
    openBook();
    platform::UndoManager* undo = v.undoManager();
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->levelsOfUndo(), 20);
    // The published settings are a separate copy from the viewer's own value. Both are checked so
    // that a change, an undo and a redo are each seen to reach both.
    auto published = [&] { return v.itemSettings()->current().trimmingMargin; };

    v.toggleAutoTrim(nullptr);
    tavrintest::processEvents();
    EXPECT_EQ(v.trimmingMargin(), 1);
    EXPECT_EQ(published(), 1);
    EXPECT_EQ(stored("trimmingMargin").toInt(), 1);
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Auto Trim White Borders"));

    QAction undoItem;
    undoItem.setProperty(responderChain::actionNameProperty, QStringLiteral("undo:"));
    EXPECT_TRUE(v.validateMenuItem(&undoItem));
    // Validation rewrites the item's text from the undo manager's current title, which is why the
    // same action can be checked again at the end, when its text falls back to plain "Undo".
    EXPECT_EQ(undoItem.text(), QStringLiteral("Undo Auto Trim White Borders"));

    v.performAction(QStringLiteral("undo:"), &undoItem);
    EXPECT_EQ(v.trimmingMargin(), 0);
    EXPECT_EQ(published(), 0);
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(undo->redoActionName(), QStringLiteral("Auto Trim White Borders"));

    v.performAction(QStringLiteral("redo:"), nullptr);
    EXPECT_EQ(v.trimmingMargin(), 1);
    EXPECT_EQ(published(), 1);
    EXPECT_TRUE(undo->canUndo());

    // Off from the menu is not undoable: the redo-made undo is still the top one.
    undo->removeAllActions();
    // The stack was just emptied, so if canUndo() were true below, the entry could only have come
    // from this toggle.
    v.toggleAutoTrim(nullptr);
    tavrintest::processEvents();
    EXPECT_EQ(v.trimmingMargin(), 0);
    EXPECT_FALSE(undo->canUndo());
    EXPECT_FALSE(v.validateMenuItem(&undoItem));
    EXPECT_EQ(undoItem.text(), QStringLiteral("Undo"));
}

TEST_F(viewerDisplaySettingsTest, tolerancesFromMenuAndEntries)
{
    // Percent is divided by 100 and held to 0 … 1: 5 gives 0.05, 250 gives 1.0 and -3 gives 0.
    // Unlike a scaling option, a value out of range is clamped and not ignored.
    const struct {
        qint64 percent;
        float tolerance;
    } entries[] = { { 0, 0.0f }, { 5, 0.05f }, { 100, 1.0f }, { 250, 1.0f }, { -3, 0.0f } };
    viewerController& v = makeViewer();
    for (const auto& e : entries) {
        v.changeAutoTrimToleranceFromInteger(e.percent);
        EXPECT_FLOAT_EQ(v.autoTrimTolerance(), e.tolerance) << e.percent;
        // The value passes between float and double, where 0.05 is not the same number, so an
        // exact comparison would fail.
        EXPECT_NEAR(v.itemSettings()->current().autoTrimTolerance, e.tolerance, 1e-6) << e.percent;
        EXPECT_NEAR(stored("tolerance").toDouble(), e.tolerance, 1e-6) << e.percent;
    }
    // For this command the tag is the percentage itself, so 15 becomes 0.15.
    auto fifteen = tagged(15);
    fifteen->setProperty(responderChain::actionNameProperty, QStringLiteral("changeAutoTrimTolerance:"));
    v.changeAutoTrimTolerance(fifteen.get());
    EXPECT_FLOAT_EQ(v.autoTrimTolerance(), 0.15f);
    // The menu checks the row of the tolerance, rounded as the sheet shows it.
    EXPECT_TRUE(v.validateMenuItem(fifteen.get()));
    EXPECT_TRUE(fifteen->isChecked());
}

TEST_F(viewerDisplaySettingsTest, toleranceSheetOffersTheStoredPercentAndTakesTheAnswer)
{
    // 0.29 times 100 is slightly below 29 in floating point, so cutting off the fraction would
    // offer 28; this row keeps the rounding in place. 0.53 is offered as 50, the sheet's upper
    // limit.
    const struct {
        double stored;
        qint64 offered;
    } cases[] = { { 0.07, 7 }, { 0.29, 29 }, { 0.53, 50 } };
    // One viewer serves all rows although the tolerance is stored after it was made, so the sheet
    // has to read the setting each time it opens.
    viewerController& v = makeViewer();
    for (const auto& c : cases) {
        set(QStringLiteral("tolerance"), c.stored);
        v.changeAutoTrimToleranceWithUserInput(nullptr);
        tavrintest::processEvents();
        QList<QDialog*> sheets = v.window()->sheets();
        ASSERT_EQ(sheets.size(), 1);
        auto* sheet = sheets.first()->findChild<QLineEdit*>(QStringLiteral("intervalTimeField"));
        ASSERT_NE(sheet, nullptr);
        // The sheet keeps tolerances within its own range (at most 50).
        EXPECT_EQ(sheet->text().toLongLong(), c.offered) << c.stored;
        // Result 0 dismisses the sheet without taking the answer. The events after it let the
        // sheet go, so the next row again finds exactly one.
        sheets.first()->done(0);
        tavrintest::processEvents();
    }
    set(QStringLiteral("tolerance"), 0.1);
    v.changeAutoTrimToleranceWithUserInput(nullptr);
    tavrintest::processEvents();
    QDialog* dialog = v.window()->sheets().value(0);
    ASSERT_NE(dialog, nullptr);
    QLineEdit* field = dialog->findChild<QLineEdit*>(QStringLiteral("intervalTimeField"));
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("29"));
    // QLineEdit emits textEdited only for edits by the user, not for setText(), so the test emits
    // it to stand in for typing.
    Q_EMIT field->textEdited(field->text());
    dialog->done(1);
    tavrintest::processEvents();
    EXPECT_FLOAT_EQ(v.autoTrimTolerance(), 0.29f);
}

// ---- Quality, pixels ----

TEST_F(viewerDisplaySettingsTest, qualityTags)
{
    // The order of the rows matters. Tags 152 to 154 set tag minus 150; the others are refused and
    // keep what was there, which is the default 3 for 150 and 151, and the 4 set by the row before
    // for 155.
    const struct {
        int tag;
        int interpolation;
    } cases[] = { { 150, 3 }, { 151, 3 }, { 152, 2 }, { 153, 3 }, { 154, 4 }, { 155, 4 } };
    viewerController& v = makeViewer();
    openBook();
    for (const auto& c : cases) {
        auto item = tagged(c.tag);
        page()->calls.clear();
        v.changeInterpolation(item.get());
        EXPECT_EQ(v.interpolation(), c.interpolation) << c.tag;
        EXPECT_EQ(stored("interpolationSetting").toInt(), c.interpolation) << c.tag;
        const bool accepted = c.tag >= 152 && c.tag <= 154;
        EXPECT_EQ(page()->calls, accepted ? QStringList({ "redraw" }) : QStringList()) << c.tag;
        item->setProperty(responderChain::actionNameProperty, QStringLiteral("changeInterpolation:"));
        v.validateMenuItem(item.get());
        // A refused tag must not be checked either: 155 would mean 5 while the value is 4.
        EXPECT_EQ(item->isChecked(), c.tag - 150 == c.interpolation) << c.tag;
    }
}

TEST_F(viewerDisplaySettingsTest, showPixelsTurnsThisViewersOwnValueOver)
{
    viewerController& v = makeViewer();
    // Another viewer turned the setting on since this one was made.
    set(QStringLiteral("showPixelsWhenZoomingIn"), true);
    ASSERT_FALSE(v.showPixelsWhenZoomingIn());
    // The viewer negates its own false and stores true. Had it negated the stored true, both
    // values would have come out false.
    v.toggleShowPixelsWhenZoomingIn(nullptr);
    EXPECT_TRUE(v.showPixelsWhenZoomingIn());
    EXPECT_TRUE(stored("showPixelsWhenZoomingIn").toBool());
    v.toggleShowPixelsWhenZoomingIn(nullptr);
    EXPECT_FALSE(v.showPixelsWhenZoomingIn());
    EXPECT_FALSE(stored("showPixelsWhenZoomingIn").toBool());
}

// ---- Sort order ----

TEST_F(viewerDisplaySettingsTest, toolbarSortPullDownHoldsTheSharedEntriesAndReachesTheViewer)
{
    viewerController& v = makeViewer();
    openBook();
    QMenu* pullDown = v.toolbar()->sortOrderMenu();
    // Fourteen sort orders plus the title at index 0, which is why the loop reads entry order + 1.
    ASSERT_EQ(pullDown->actions().size(), 15);
    const QStringList titles = tavoSortOrderMenu::menuLists();
    for (int order = 0; order < tavoSortOrderMenu::sortOrderCount; ++order) {
        SCOPED_TRACE(order);
        QAction* entry = pullDown->actions().at(order + 1);
        EXPECT_EQ(entry->text(), titles.at(order));
        EXPECT_EQ(entry->property(responderChain::tagProperty).toInt(), 161 + order);
        EXPECT_EQ(entry->property(responderChain::actionNameProperty).toString(), QStringLiteral("changeSortOrder:"));
        EXPECT_EQ(entry->data().toInt(), order);
        // Triggering the entry also tests the route from the menu to the viewer, which a direct
        // call of changeSortOrder would skip.
        entry->trigger();
        EXPECT_EQ(v.sortOrder(), order);
    }
    // Filling again leaves the same fifteen entries.
    tavoSortOrderMenu::setSortOrderMenu(pullDown, tavoSortOrderMenu::pullDownCategory);
    EXPECT_EQ(pullDown->actions().size(), 15);
}

TEST_F(viewerDisplaySettingsTest, sortOrderFromTheMenusAndWhileLoading)
{
    viewerController& v = makeViewer();
    fakeReadGroup& book = openBook();

    // The toolbar's pull-down: its first item is the title.
    QMenu* pullDown = v.toolbar()->sortOrderMenu();
    ASSERT_EQ(pullDown->actions().size(), 15);
    // Index 3 is order 2 here because of the title; the plain menu further down has no title, so
    // there index 3 is order 3.
    pullDown->actions().at(3)->trigger();
    EXPECT_EQ(v.sortOrder(), 2);
    pullDown->actions().at(2)->trigger();
    EXPECT_EQ(v.sortOrder(), 1);
    EXPECT_EQ(book.sortOrderChanges.last(), (QPair<qint64, bool>(1, false)));
    EXPECT_EQ(stored("viewerFileSortOrder").toLongLong(), 1);
    const qsizetype changes = book.sortOrderChanges.size();
    pullDown->actions().at(0)->trigger();
    // The title is sent both by a trigger and by a direct call, so the refusal is checked in the
    // command itself. The command takes its sender as a QVariant holding a QObject pointer, hence
    // the cast.
    v.changeSortOrder(QVariant::fromValue(static_cast<QObject*>(pullDown->actions().at(0))));
    EXPECT_EQ(v.sortOrder(), 1);
    EXPECT_EQ(book.sortOrderChanges.size(), changes);

    // Go > Sort Order's form, without the face: the index is the order. A foreign menu's entry is
    // no sort order.
    QMenu plain;
    tavoSortOrderMenu::setSortOrderMenu(&plain, tavoSortOrderMenu::plainCategory);
    QMenu foreign;
    // The text looks like a sort order, but the entry carries none of what setSortOrderMenu
    // attaches, so the text must not be used to guess one.
    foreign.addAction(QStringLiteral("order 3"));
    v.changeSortOrder(QVariant::fromValue(static_cast<QObject*>(foreign.actions().at(0))));
    EXPECT_EQ(v.sortOrder(), 1);
    v.changeSortOrder(QVariant::fromValue(static_cast<QObject*>(plain.actions().at(3))));
    EXPECT_EQ(v.sortOrder(), 3);

    // While loading only the order is stored with the document.
    book.setLoading(true);
    const qsizetype stores = book.sortOrderStores.size();
    v.changeSortOrder(QVariant::fromValue(static_cast<QObject*>(plain.actions().at(5))));
    EXPECT_EQ(v.sortOrder(), 5);
    // The one extra change is order 3 chosen before loading began; order 5 is recorded only in
    // sortOrderStores.
    EXPECT_EQ(book.sortOrderChanges.size(), changes + 1);
    ASSERT_EQ(book.sortOrderStores.size(), stores + 1);
    EXPECT_EQ(book.sortOrderStores.last(), 5);
    book.setLoading(false);

    // Orders run from 0 to 13, so 14 is the first value past the end.
    for (qint64 bad : { qint64(-1), qint64(14), qint64(99) }) {
        v.setSortOrder(bad);
        EXPECT_EQ(v.sortOrder(), 5) << bad;
    }
    EXPECT_EQ(stored("viewerFileSortOrder").toLongLong(), 5);
}

// ---- Damaged settings ----

TEST_F(viewerDisplaySettingsTest, badStoredSettingsReadAsDefaultsAndABookOpens)
{
    // Options, orders and interpolations out of range fall back to their defaults, but a tolerance
    // of 5.0 is clamped to 1.0. A scaling of 2.5 reads as 0 and is not cut to 2, and NaN or text
    // gives the default 0.1. The last row holds accepted values: 13 is the highest sort order, and
    // interpolation 0 is kept although the menu does not set it.
    const struct {
        QVariant scaling;
        QVariant sort;
        QVariant tolerance;
        QVariant interpolation;
        qint64 scalingRead;
        qint64 sortRead;
        float toleranceRead;
        int interpolationRead;
    } cases[] = {
        { 9, -5, QStringLiteral("abc"), 7, 0, 0, 0.1f, 3 },
        { -1, 99, 5.0, -2, 0, 0, 1.0f, 3 },
        { 2.5, 3, std::nan(""), 4, 0, 3, 0.1f, 4 },
        { 1, 13, 0.25, 0, 1, 13, 0.25f, 0 },
    };
    for (const auto& c : cases) {
        set(QStringLiteral("scalingOption"), c.scaling);
        set(QStringLiteral("viewerFileSortOrder"), c.sort);
        set(QStringLiteral("tolerance"), c.tolerance);
        set(QStringLiteral("interpolationSetting"), c.interpolation);
        // Drops the previous row's book, so openBook() waits for the group made by the new viewer.
        groups.clear();
        viewerController& v = makeViewer();
        EXPECT_EQ(v.scalingOption(), c.scalingRead) << c.scaling.toString().toStdString();
        EXPECT_EQ(v.sortOrder(), c.sortRead) << c.sort.toString().toStdString();
        EXPECT_FLOAT_EQ(v.autoTrimTolerance(), c.toleranceRead) << c.tolerance.toString().toStdString();
        EXPECT_EQ(v.interpolation(), c.interpolationRead) << c.interpolation.toString().toStdString();
        openBook();
        EXPECT_TRUE(v.hasPageView());
    }
}
