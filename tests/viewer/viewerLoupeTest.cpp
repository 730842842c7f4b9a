// When the loupe shows and where, the overlay's loading progress and the sheet queries, on fake
// documents and displays with a recording loupe and a pointer the test places.
#include "viewerOpening.h"

#include "display/loupeController.h"
#include "display/loupePanelView.h"
#include "display/loupePanelWindow.h"
#include "document/readItemSourceGroup.h"
#include "platform/Coalescer.h"
#include "platform/desktop/PointerPosition.h"
#include "platform/desktop/WindowOrder.h"
#include "testHelpers.h"
#include "ui/commonIntervalController.h"
#include "ui/settingsTable.h"
#include "viewer/loadingController.h"
#include "viewer/pageMoveController.h"
#include "viewer/viewerWiring.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace viewerLoupeTests {

// Used twice: openAndLoad opens this path, and the fake read group reports it as its full path, so
// both sides name the same book.
const QString folder = QStringLiteral("/books/loupe");

// The loupe as the viewer drives it: what it was told, and the window it is "attached" to.
class recordingLoupe : public viewerLoupe {
public:
    // The shown flag follows attach and detach alone, so isShown() tells the viewer exactly what
    // its own last call did.
    void attach(QWidget* window) override
    {
        ++attaches;
        attachedTo = window;
        shown = true;
    }
    void detach() override
    {
        ++detaches;
        attachedTo = nullptr;
        shown = false;
    }
    bool isShown() const override { return shown; }
    // Points and pictures are appended rather than overwritten: the last entry says what the loupe
    // was told, and an unchanged count proves that an update left it alone.
    void loupeAtPoint(const QPoint& globalPoint) override { centres.append(globalPoint); }
    void renderImage(const QImage& image) override { images.append(image); }
    // The viewer takes the picture's size from here, so a test that assigns size changes what the
    // next update renders.
    QSize imageSize() const override { return size; }
    void setIsOptionDown(bool down) override { optionDown = down; }
    // Kept so that a test can call it by hand, in place of a mouse move arriving at the loupe's
    // own window.
    void setPointerMoved(std::function<void(const QPoint&)> moved) override { pointerMoved = std::move(moved); }

    // A QPointer, so it turns null by itself if the window is destroyed without a detach.
    QPointer<QWidget> attachedTo;
    bool shown = false;
    int attaches = 0;
    int detaches = 0;
    bool optionDown = false;
    QSize size { 300, 300 };
    QList<QPoint> centres;
    QList<QImage> images;
    std::function<void(const QPoint&)> pointerMoved;
};

// Brings window to the front and waits until the window order names it main.
void activate(QWidget* window)
{
    QApplication::setActiveWindow(window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    // Qt's active window and the window order's main window are separate states. The loupe's
    // showing depends on the second, so waiting for the first alone could let a test check too
    // early.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return platform::WindowOrder::shared().mainWindow() == window; }));
}

// Each test gets its own manual clock, fake displays and settings scope. Assigning the pointer
// member moves the mouse as the program sees it, but sends no event: the viewer notices at its
// next loupe update, which a test triggers itself through updateLoupe, the switch or a window
// change.
class viewerLoupeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        clock = std::make_shared<platform::ManualClock>();
        maker = std::make_shared<fakeDisplayMaker>();
        // These values fix the starting point: no restored position, no transition effect, single
        // pages, and scaling 0, which selects the page view. The decision table switches scaling
        // to 3 to get the strip.
        settings.set(QStringLiteral("restoreHistory"), 0);
        settings.set(QStringLiteral("transitionEffect"), 0);
        settings.set(QStringLiteral("isSpread"), false);
        settings.set(QStringLiteral("scalingOption"), 0);
        // No value is given here, but the skip sheet test lets the viewer write this key, so the
        // scope has to know of it.
        settings.touch(QStringLiteral("viewerSkipPageNumber"));
        // The lambda reads the member at the time of the call, so later assignments take effect at
        // once. It holds this, which is why TearDown has to remove it.
        platform::setPointerPositionSource([this] { return pointer; });
    }

    void TearDown() override
    {
        // Viewers go first, while the pointer source and fakes they may still use exist. The
        // events they leave behind are then processed, and the source that refers to this fixture
        // is dropped last.
        viewers.clear();
        other.reset();
        tavrintest::processEvents();
        platform::setPointerPositionSource({});
    }

    viewerEnvironment environment()
    {
        viewerEnvironment env
            = scriptedEnvironment(maker, std::make_shared<fakeHistory>(), clock, [this](fakeReadGroup& group) {
                  group.source->m_fullPath = folder;
                  group.pageCount = pageCount;
              });
        // The viewer owns the loupe it is given; the fixture keeps a bare pointer to look at it.
        // That pointer is valid only as long as the viewer keeps the loupe, so a test that clears
        // viewers must not use it afterwards.
        env.makeLoupe = [this](viewerController&) {
            ++loupesMade;
            auto made = std::make_unique<recordingLoupe>();
            loupe = made.get();
            return made;
        };
        return env;
    }

    // A shown, active viewer; on the fake book at its first page unless withBook is NO.
    viewerController& openViewer(bool withBook = true)
    {
        viewers.push_back(std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, environment()));
        viewerController& v = *viewers.back();
        v.window()->resize(600, 400);
        v.window()->show();
        // The window is active before the book is opened, so the main window condition already
        // holds when a test first switches the loupe on.
        activate(v.window());
        if (!withBook)
            return v;
        EXPECT_TRUE(openAndLoad(v, folder, *clock));
        settle();
        return v;
    }

    static void settle()
    {
        // Handling one event can post another, so a single pass could leave follow-up work undone.
        for (int i = 0; i < 4; ++i)
            tavrintest::processEvents();
    }

    // The display the viewer shows now.
    static QWidget* display(viewerController& v)
    {
        // Category 0 with a page view gives the page view; otherwise the flow view is taken if
        // there is one. A viewer without a book has neither and gives null, which callers must
        // check before mapping points.
        return v.pageViewInterface() && v.currentDisplayViewCategory() == 0 ? v.pageViewInterface()->view()
            : v.flowViewInterface()                                         ? v.flowViewInterface()->view()
                                                                            : nullptr;
    }
    // The centre is mapped to a global point once, now. If the window moves or is resized later,
    // the pointer stays behind and this has to be called again.
    void pointInside(viewerController& v) { pointer = display(v)->mapToGlobal(display(v)->rect().center()); }
    // Fifty pixels left of and above the window's own origin lies outside the window, and so
    // outside whichever display it holds.
    void pointOutside(viewerController& v) { pointer = v.window()->mapToGlobal(QPoint(-50, -50)); }

    // An unchecked cast: it holds only while the viewer has a page view, and because the
    // environment's display maker builds the fake kind.
    fakePageView& page(const viewerController& v) { return static_cast<fakePageView&>(*v.pageViewInterface()); }

    qint64 pageCount = 30;
    QPoint pointer;
    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<fakeDisplayMaker> maker;
    settingsScope settings;
    std::vector<std::unique_ptr<viewerController>> viewers;
    std::unique_ptr<QWidget> other;
    recordingLoupe* loupe = nullptr;
    int loupesMade = 0;
};

// ---- when the loupe shows ----

TEST_F(viewerLoupeTest, decisionTableOverDisplayPointerAndWindow)
{
    enum class shownDisplay { pageView, inTransition, strip, none };
    struct row {
        shownDisplay display;
        bool inside;
        bool main;
    };
    // Four displays, two pointer places and two window states make 16 rows. Each gets a fresh
    // viewer and is checked with the switch on and then off.
    for (const shownDisplay kind :
        { shownDisplay::pageView, shownDisplay::inTransition, shownDisplay::strip, shownDisplay::none }) {
        for (const bool inside : { true, false }) {
            for (const bool main : { true, false }) {
                SCOPED_TRACE(testing::Message() << "display " << int(kind) << " inside " << inside << " main " << main);
                // The previous row's viewer owned the recording loupe, so the bare pointer is
                // reset along with it; otherwise the checks below could read a destroyed object.
                viewers.clear();
                loupe = nullptr;
                loupesMade = 0;
                maker->makesPageView = kind != shownDisplay::none;
                maker->makesFlowView = kind == shownDisplay::strip;
                settings.set(QStringLiteral("scalingOption"), kind == shownDisplay::strip ? 3 : 0);
                viewerController& v = openViewer(kind != shownDisplay::none);
                if (kind == shownDisplay::strip)
                    ASSERT_EQ(v.currentDisplayViewCategory(), 1);
                QWidget* shown = display(v);
                if (kind != shownDisplay::none) {
                    ASSERT_NE(shown, nullptr);
                    ASSERT_TRUE(tavrintest::waitUntil([&] { return shown->isVisible() && shown->width() > 0; }));
                }
                // Without a display there is no inside, so those rows place the pointer outside
                // for both values of the flag. They expect a hidden loupe anyway, because ready is
                // false.
                if (shown && inside)
                    pointInside(v);
                else
                    pointOutside(v);
                // A waiting entry in this list is what makes the fake page view count as being in
                // transition. The callback does nothing, and the entry is removed at the end of
                // the row.
                if (kind == shownDisplay::inTransition)
                    page(v).pendingAnimations.append([](bool) {});
                // The other window takes over as main before the switch is touched, so the very
                // first update already sees the viewer in the background.
                if (!main) {
                    other = std::make_unique<QWidget>();
                    other->resize(100, 100);
                    other->show();
                    activate(other.get());
                }
                for (const bool on : { true, false }) {
                    SCOPED_TRACE(on);
                    v.setIsLoupe(on);
                    const bool ready = kind == shownDisplay::pageView || kind == shownDisplay::strip;
                    // All four conditions must hold. A strip with the pointer inside and the
                    // viewer main shows the loupe; the same strip behind another window does not.
                    const bool expectShown = on && ready && inside && main;
                    EXPECT_EQ(v.isDisplayLoupe(), expectShown);
                    EXPECT_EQ(v.mainView()->cursorRectsDisabled(), expectShown);
                    // The loupe is made on the first update with the switch on, and only once.
                    EXPECT_EQ(loupesMade, ready ? 1 : 0);
                    if (expectShown) {
                        ASSERT_NE(loupe, nullptr);
                        EXPECT_EQ(loupe->attachedTo, v.window());
                        // With an empty list the index is -1, for which value() returns a default
                        // point, so a missing call fails the comparison; last() must not be used
                        // on an empty list.
                        EXPECT_EQ(loupe->centres.value(loupe->centres.size() - 1), pointer);
                        ASSERT_FALSE(loupe->images.isEmpty());
                        EXPECT_EQ(loupe->images.last().size(), QSize(300, 300));
                    }
                }
                // The last pass switched the loupe off, so it must be hidden here and the ordinary
                // arrow restored. Rows that made no loupe have nothing to check.
                if (loupe) {
                    EXPECT_FALSE(loupe->isShown());
                    EXPECT_EQ(v.mainView()->cursor().shape(), Qt::ArrowCursor);
                }
                if (kind == shownDisplay::inTransition)
                    page(v).pendingAnimations.clear();
                other.reset();
            }
        }
    }
}

TEST_F(viewerLoupeTest, followsThePointerInAndOutOfThePageAndTheWindowBecomingMain)
{
    viewerController& v = openViewer();
    QWidget* shown = display(v);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return shown->isVisible() && shown->width() > 0; }));

    // Switched on outside the page: nothing shows until the pointer enters.
    pointOutside(v);
    v.toggleLoupe();
    // isLoupe() is the user's switch and isDisplayLoupe() is whether the loupe is on screen. With
    // the pointer outside the page the two differ.
    EXPECT_TRUE(v.isLoupe());
    EXPECT_FALSE(v.isDisplayLoupe());

    pointInside(v);
    // Changing the pointer member notifies nobody, so this call stands for the event that would
    // normally bring the update.
    v.updateLoupe(nullptr);
    ASSERT_TRUE(v.isDisplayLoupe());
    EXPECT_EQ(loupe->centres.last(), pointer);

    pointOutside(v);
    v.updateLoupe(nullptr);
    EXPECT_FALSE(v.isDisplayLoupe());
    EXPECT_FALSE(v.mainView()->cursorRectsDisabled());
    EXPECT_EQ(v.mainView()->cursor().shape(), Qt::ArrowCursor);

    pointInside(v);
    v.updateLoupe(nullptr);
    EXPECT_TRUE(v.isDisplayLoupe());

    // Another window in front hides it through the window's own deactivation; back shows it again.
    other = std::make_unique<QWidget>();
    other->resize(100, 100);
    other->show();
    activate(other.get());
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !v.isDisplayLoupe(); }));
    activate(v.window());
    EXPECT_TRUE(tavrintest::waitUntil([&] { return v.isDisplayLoupe(); }));
    // The loupe has come up three times by now, yet only one was made: hiding keeps the object for
    // the next showing.
    EXPECT_EQ(loupesMade, 1);
}

TEST_F(viewerLoupeTest, aTransitionLeavesTheLoupeWhereItWas)
{
    viewerController& v = openViewer();
    QWidget* shown = display(v);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return shown->isVisible() && shown->width() > 0; }));
    pointInside(v);
    v.setIsLoupe(true);
    ASSERT_TRUE(v.isDisplayLoupe());
    // Counts from before the transition. If they are unchanged afterwards, the update neither
    // moved the loupe nor drew a new picture.
    const qsizetype centres = loupe->centres.size();
    const qsizetype images = loupe->images.size();

    page(v).pendingAnimations.append([](bool) {});
    // Outside the page the loupe would normally hide; during the transition it must stay as it is.
    pointOutside(v);
    v.updateLoupe(nullptr);
    EXPECT_TRUE(v.isDisplayLoupe());
    EXPECT_EQ(loupe->centres.size(), centres);
    EXPECT_EQ(loupe->images.size(), images);
    page(v).pendingAnimations.clear();
    // The same call now hides it, which shows that the transition alone was holding the loupe in
    // place.
    v.updateLoupe(nullptr);
    EXPECT_FALSE(v.isDisplayLoupe());
}

// Option held down reaches the loupe; releasing every modifier ends it; the other modifiers leave it.
TEST_F(viewerLoupeTest, optionKeyReachesTheLoupeAndOtherModifiersDoNot)
{
    viewerController& v = openViewer();
    QWidget* shown = display(v);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return shown->isVisible() && shown->width() > 0; }));
    pointInside(v);
    v.setIsLoupe(true);
    ASSERT_NE(loupe, nullptr);
    // Each step names the modifiers held after it. A modifier key's own event carries the state
    // before it, as the window system sends it; Qt flips that key's bit when it is read.
    const struct {
        Qt::Key key;
        // The modifier bit that belongs to the key itself, needed to work out the state before the
        // event from the state after it.
        Qt::KeyboardModifier own;
        QEvent::Type type;
        Qt::KeyboardModifiers after;
        bool optionDown;
    } steps[] = {
        { Qt::Key_Alt, Qt::AltModifier, QEvent::KeyPress, Qt::AltModifier, true },
        { Qt::Key_Shift, Qt::ShiftModifier, QEvent::KeyPress, Qt::AltModifier | Qt::ShiftModifier, true },
        { Qt::Key_Shift, Qt::ShiftModifier, QEvent::KeyRelease, Qt::AltModifier, true },
        { Qt::Key_Alt, Qt::AltModifier, QEvent::KeyRelease, Qt::NoModifier, false },
        { Qt::Key_Control, Qt::ControlModifier, QEvent::KeyPress, Qt::ControlModifier, false },
        // Option wins over Control; Control left alone keeps what the loupe was told.
        { Qt::Key_Alt, Qt::AltModifier, QEvent::KeyPress, Qt::ControlModifier | Qt::AltModifier, true },
        { Qt::Key_Alt, Qt::AltModifier, QEvent::KeyRelease, Qt::ControlModifier, true },
        { Qt::Key_Control, Qt::ControlModifier, QEvent::KeyRelease, Qt::NoModifier, false },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(
            testing::Message() << "key " << step.key << " event " << step.type << " after " << step.after.toInt());
        // XOR takes the key's own bit back out or in. Pressing Shift with Alt held ends at Alt and
        // Shift, so the event is built with Alt alone; releasing Shift ends at Alt, so it is built
        // with both. The assertion below confirms that Qt arrives at the intended state.
        QKeyEvent event(step.type, step.key, step.after ^ step.own);
        ASSERT_EQ(event.modifiers(), step.after);
        QApplication::sendEvent(v.mainView(), &event);
        settle();
        // The loupe keeps its last value between steps. Control pressed alone leaves false as it
        // was, and Control left over after Option is released leaves true; only the step to no
        // modifiers clears it.
        EXPECT_EQ(loupe->optionDown, step.optionDown);
    }
}

TEST_F(viewerLoupeTest, placementAndThePageViewPointOfThePicture)
{
    viewerController& v = openViewer();
    QWidget* shown = display(v);
    // Wider than 20 because the points used below reach x = 12 and have to lie inside the page.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return shown->isVisible() && shown->width() > 20; }));
    pointer = shown->mapToGlobal(QPoint(7, 11));
    v.setIsLoupe(true);
    ASSERT_TRUE(v.isDisplayLoupe());
    EXPECT_EQ(loupe->centres.last(), pointer);
    // The loupe gets the global point and the page view gets the same point in its own
    // coordinates. Different x and y values would expose a swap.
    EXPECT_EQ(page(v).loupePoints.last(), QPointF(7, 11));

    // A move delivered to the loupe's own window (it lies under the pointer) refreshes too.
    pointer = shown->mapToGlobal(QPoint(12, 15));
    ASSERT_TRUE(loupe->pointerMoved);
    // Nothing calls updateLoupe here: the callback the viewer installed must do the whole refresh,
    // both centre and picture point.
    loupe->pointerMoved(pointer);
    EXPECT_EQ(loupe->centres.last(), pointer);
    EXPECT_EQ(page(v).loupePoints.last(), QPointF(12, 15));

    // The size the loupe asks for is the picture's size.
    loupe->size = QSize(450, 220);
    // The new size takes effect only when an update asks for it. Unequal sides would reveal
    // swapped width and height.
    v.updateLoupe(nullptr);
    EXPECT_EQ(loupe->images.last().size(), QSize(450, 220));

    // Unchanged switches cost nothing; the Option state reaches the loupe.
    const qsizetype images = loupe->images.size();
    v.setIsLoupe(true);
    EXPECT_EQ(loupe->images.size(), images);
    v.setLoupeIsOptionDown(true);
    EXPECT_TRUE(loupe->optionDown);
}

TEST_F(viewerLoupeTest, loupeMenuRowIsCheckedByTheSwitch)
{
    viewerController& v = openViewer();
    QAction row;
    row.setProperty("actionName", QStringLiteral("toggleLoupe:"));
    ASSERT_TRUE(v.respondsToAction(QStringLiteral("toggleLoupe:")));
    // The row's text and check mark are brought up to date by validation, so it is validated again
    // after the action before the mark is read.
    v.validateMenuItem(&row);
    EXPECT_FALSE(row.isChecked());
    v.performAction(QStringLiteral("toggleLoupe:"), &row);
    EXPECT_TRUE(v.isLoupe());
    v.validateMenuItem(&row);
    EXPECT_TRUE(row.isChecked());
}

// ---- loading progress ----

TEST_F(viewerLoupeTest, progressCallsDriveTheOverlaysIndicator)
{
    viewerController& v = openViewer();
    // Before the overlay exists: ignored.
    v.updateProgressIndicator(40);
    v.setupProgressIndicatorType(1);
    EXPECT_EQ(v.loadingCtr(), nullptr);
    // The type reads 1 while there is no overlay and 0 once the overlay opens with its spinner, so
    // the early calls have not carried over into it.
    EXPECT_EQ(v.progressIndicatorType(), 1);

    v.toggleLoadingStatusView(true, 0);
    loadingController* overlay = v.loadingCtr();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(overlay->isProgressIndcatorIsIndeterminate());
    EXPECT_EQ(v.progressIndicatorType(), 0);

    struct step {
        const char* name;
        std::function<void()> call;
        bool spinning;
        double value; // the bar's value; -1 for the spinner
    };
    // The steps share one overlay and each starts from what the one before left, so their order
    // matters: "kind 1 again" has meaning only straight after "kind 1", when the bar stands at 0.
    const QList<step> steps {
        { "first value while spinning makes a bar", [&] { v.updateProgressIndicator(30); }, false, 30 },
        { "values follow in order", [&] { v.updateProgressIndicator(55); }, false, 55 },
        { "100 brings the spinner back", [&] { v.updateProgressIndicator(100); }, true, -1 },
        { "kind 1 makes a bar", [&] { v.setupProgressIndicatorType(1); }, false, 0 },
        { "kind 1 again leaves it", [&] { v.setupProgressIndicatorType(1); }, false, 0 },
        { "kind 0 makes the spinner", [&] { v.setupProgressIndicatorType(0); }, true, -1 },
        { "kind 7 changes nothing", [&] { v.setupProgressIndicatorType(7); }, true, -1 },
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.name);
        s.call();
        EXPECT_EQ(overlay->isProgressIndcatorIsIndeterminate(), s.spinning);
        EXPECT_EQ(v.progressIndicatorType(), s.spinning ? 0 : 1);
        // The spinner has no value to compare, so the -1 entries are placeholders that are not
        // checked.
        if (!s.spinning)
            EXPECT_DOUBLE_EQ(overlay->progressIndicatorValue(), s.value);
    }
}

// ---- sheet queries ----

TEST_F(viewerLoupeTest, sheetQueriesFollowTheGoToSheet)
{
    viewerController& v = openViewer();
    EXPECT_FALSE(v.hasSheet());
    EXPECT_FALSE(v.hasPageMoveSheet());
    // The largest qint64 means that there is no target, since 0 is a valid page index.
    EXPECT_EQ(v.pageMoveTargetIndex(), std::numeric_limits<qint64>::max());

    v.moveToPage();
    ASSERT_NE(v.pageMoveCtr(), nullptr);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return v.hasSheet(); }));
    EXPECT_TRUE(v.hasPageMoveSheet());
    EXPECT_EQ(v.pageMoveCtr()->targetIndex(), 1);
    // The sheet counts pages from 1 and the viewer from 0, so the first page is 1 in the sheet and
    // 0 here.
    EXPECT_EQ(v.pageMoveTargetIndex(), 0);
    v.pageMoveCtr()->cancel();
    // Closing may finish only in later events, so both the controller's disappearance and the
    // sheet's end are waited for.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !v.pageMoveCtr() && !v.hasSheet(); }));
    EXPECT_EQ(v.pageMoveTargetIndex(), std::numeric_limits<qint64>::max());

    // The number sheet counts as a sheet too.
    v.changeSkipPagesWithUserInput();
    EXPECT_TRUE(tavrintest::waitUntil([&] { return v.hasSheet(); }));
    EXPECT_FALSE(v.hasPageMoveSheet());
    v.intervalController()->cancel();
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !v.hasSheet(); }));
}

// ---- skip sheet ----

TEST_F(viewerLoupeTest, skipSheetStoresOkIgnoresCancelAndOutlivesNoViewer)
{
    settings.set(QStringLiteral("viewerSkipPageNumber"), 10);
    viewerController& v = openViewer();
    // Cancel comes first on purpose: it must leave 10 stored, and the OK round then finds 10 in
    // the field again. In the opposite order the second round would start from 15.
    for (const bool accept : { false, true }) {
        SCOPED_TRACE(accept);
        v.changeSkipPagesWithUserInput();
        commonIntervalController* sheet = v.intervalController();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->controllerType(), commonIntervalController::skipPageType);
        EXPECT_EQ(sheet->intervalTimeField()->text(), QStringLiteral("10"));
        // Selecting the old text makes the typing replace it; otherwise the digits would be added
        // to the 10 already there.
        sheet->intervalTimeField()->selectAll();
        QTest::keyClicks(sheet->intervalTimeField(), QStringLiteral("15"));
        QTest::keyClick(sheet->intervalTimeField(), accept ? Qt::Key_Return : Qt::Key_Escape);
        EXPECT_TRUE(tavrintest::waitUntil([&] { return !v.hasSheet(); }));
        // Read from the stored defaults instead of the sheet, so that this checks what was really
        // saved.
        EXPECT_EQ(
            platform::UserDefaults::standard().integerForKey(QStringLiteral("viewerSkipPageNumber")), accept ? 15 : 10);
    }

    // The menu rows show the count: a preset is checked, another count is the Other row's.
    QAction preset;
    preset.setProperty("actionName", QStringLiteral("changeSkipPages:"));
    // The OK round above stored 15, so the preset with this tag is the one to be checked.
    preset.setProperty("tag", 15);
    v.validateMenuItem(&preset);
    EXPECT_TRUE(preset.isChecked());
    QAction otherRow;
    otherRow.setProperty("actionName", QStringLiteral("changeSkipPagesWithUserInput:"));
    v.validateMenuItem(&otherRow);
    // With 15 stored a preset covers the count and the row shows no number; 7 matches no preset,
    // so the row names it and takes the check mark.
    EXPECT_EQ(otherRow.text(), QStringLiteral("Other..."));
    v.changeSkipPagesToNumber(7);
    v.validateMenuItem(&otherRow);
    EXPECT_EQ(otherRow.text(), QStringLiteral("Other... (7 Pages)"));
    EXPECT_TRUE(otherRow.isChecked());

    // A viewer closed while its sheet is open is not called.
    v.changeSkipPagesWithUserInput();
    // The sheet may be destroyed together with the viewer, so it is held by a QPointer and pressed
    // only if it is still there.
    QPointer<commonIntervalController> sheet = v.intervalController();
    ASSERT_TRUE(sheet);
    QPointer<QDialog> dialog = sheet->window();
    viewers.clear();
    if (sheet)
        sheet->ok();
    settle();
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(QStringLiteral("viewerSkipPageNumber")), 7);
}

} // namespace viewerLoupeTests

namespace viewerLoupeTests {

// A worker reporting through the real document while the viewer goes away: every call lands on
// the main thread in order, and none reaches the viewer once it is gone.
TEST_F(viewerLoupeTest, workerProgressThroughTheRealDocumentSurvivesTheViewerClosing)
{
    viewerController& v = openViewer();
    // The overlay has to exist first, because progress values are ignored without one.
    v.toggleLoadingStatusView(true, 0);
    ASSERT_NE(v.loadingCtr(), nullptr);
    QPointer<loadingController> overlay = v.loadingCtr();
    // The group reports to the viewer but is held by this test, so it outlives the viewer and the
    // worker can go on calling it.
    std::shared_ptr<readItemSourceGroup> group
        = readItemSourceGroup::initWithPaths({ QStringLiteral("/nonexistent/book") }, &v);
    ASSERT_TRUE(group);

    std::atomic<int> sent { 0 };
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i) {
            // The values run from 0 to 99 and start over, so i = 250 sends 50. The value 100,
            // which would bring the spinner back, is not sent.
            group->updateProgressIndicator(i % 100);
            // Stored after the call, so a count of 500 means that 500 reports have returned. It is
            // atomic because the main thread reads it meanwhile.
            sent.store(i + 1);
        }
    });
    // Halfway, the viewer is closed on the main thread while the worker goes on.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return sent.load() >= 500; }));
    settle();
    viewers.clear();
    // The worker uses the group by reference, so it must have ended before the group is reset. The
    // settle that follows delivers calls still queued for the viewer that is gone.
    worker.join();
    settle();
    EXPECT_FALSE(overlay);
    group.reset();
    settle();
}

} // namespace viewerLoupeTests

// ---- the program's own loupe over a real page ----

namespace viewerLoupeTests {

// Here the program's own environment, displays and loupe run on a picture file; only the pointer
// is still placed by the test. The page's colours encode position, so a pixel in the loupe can be
// traced back to the spot it shows.
class viewerRealLoupeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        // Loupe size and zoom are fixed because the expected distances below are worked out from
        // them. The first entry spells out std::pair so that the type of the whole list can be
        // deduced.
        for (const auto& [key, value] : { std::pair { "restoreHistory", 0.0 }, { "transitionEffect", 0.0 },
                 { "isSpread", 0.0 }, { "scalingOption", 0.0 }, { "loupeSizeWidth", 300.0 },
                 { "loupeSizeHeight", 300.0 }, { "loupeZoomScale", 2.0 } })
            settings.set(QString::fromLatin1(key), value);
        book = temp.filePath(QStringLiteral("book"));
        ASSERT_TRUE(QDir().mkpath(book));
        // A gradient page: every pixel's colour says where on the page it lies.
        QImage image(400, 600, QImage::Format_RGB32);
        // Multiplying before dividing keeps the integer result from falling to 0. Pixel (200, 300)
        // becomes red 127, green 127 and blue 128; red grows to the right and green downwards. PNG
        // is lossless, so the file keeps these colours.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 255 / image.width(), y * 255 / image.height(), 128));
        ASSERT_TRUE(image.save(book + QStringLiteral("/p01.png")));
        platform::setPointerPositionSource([this] { return pointer; });
    }
    void TearDown() override
    {
        viewer.reset();
        other.reset();
        tavrintest::processEvents();
        platform::setPointerPositionSource({});
    }

    void openViewer()
    {
        viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
        viewer->window()->resize(800, 700);
        viewer->showWindow();
        activate(viewer->window());
        viewer->openFile({ QUrl::fromLocalFile(book) }, openEventLocalFiles);
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] {
                // The order of the conditions matters: hasPageView() is asked first, so the page
                // view is not used before it exists.
                return viewer->hasPageView() && viewer->isCompleteLoading() && viewer->pageViewInterface()->view()
                    && viewer->pageViewInterface()->view()->isVisible();
            },
            60000));
        for (int i = 0; i < 4; ++i)
            tavrintest::processEvents();
    }

    QWidget* pageView() const { return viewer->pageViewInterface()->view(); }
    // The loupe is looked up among the main view's children, so this gives null until one has been
    // made.
    loupeController* realLoupe() const { return viewer->mainView()->findChild<loupeController*>(); }

    static bool near(QRgb a, QRgb b, int tolerance)
    {
        // Each channel is compared by itself. On the 400 pixel wide gradient a tolerance of 8 in
        // red covers about 12 source pixels, enough for scaling differences but well short of the
        // distances tested.
        return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
            && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
    }

    tavrintest::BuildTreeTempDir temp;
    QString book;
    settingsScope settings;
    QPoint pointer;
    std::unique_ptr<viewerController> viewer;
    std::unique_ptr<QWidget> other;
};

TEST_F(viewerRealLoupeTest, showsThePageUnderThePointerMagnifiedAndFollowsIt)
{
    openViewer();
    QWidget* page = pageView();
    // Taken before the loupe is switched on, as the unmagnified picture that the loupe's pixels
    // are compared with.
    const QImage screen = page->grab().toImage();
    const QPoint local = page->rect().center();
    pointer = page->mapToGlobal(local);

    viewer->performAction(QStringLiteral("toggleLoupe:"), nullptr);
    ASSERT_TRUE(viewer->isDisplayLoupe());
    loupeController* loupe = realLoupe();
    ASSERT_NE(loupe, nullptr);
    QWidget* shown = loupe->loupeWidget();
    ASSERT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->size(), QSize(300, 300));
    EXPECT_EQ(shown->mapToGlobal(QPoint(shown->width() / 2, shown->height() / 2)), pointer);
    // The picture fills the loupe and its centre is the page pixel under the pointer.
    const QImage picture = loupe->loupeView()->loupeImage();
    // The picture is in device pixels: at a ratio of 2 the 300 by 300 loupe needs 600 by 600.
    ASSERT_EQ(picture.size(), QSize(300, 300) * shown->devicePixelRatioF());
    EXPECT_TRUE(near(picture.pixel(picture.rect().center()), screen.pixel(local), 8))
        << QColor(picture.pixel(picture.rect().center())).name().toStdString() << " against "
        << QColor(screen.pixel(local)).name().toStdString();
    // At zoom 2 the picture spans half as much of the page as the loupe covers on screen.
    const QRgb leftEdge = picture.pixel(QPoint(0, picture.height() / 2));
    // The loupe is 300 wide, and at zoom 2 it shows 150 of the page, 75 to each side of the
    // pointer. Its left edge must therefore match the page 75 to the left.
    EXPECT_TRUE(near(leftEdge, screen.pixel(local - QPoint(75, 0)), 8))
        << QColor(leftEdge).name().toStdString() << " against "
        << QColor(screen.pixel(local - QPoint(75, 0))).name().toStdString();

    // The loupe lies under the pointer: a move over it takes the viewer's path and it follows.
    pointer += QPoint(20, 10);
    // The pointer member and the event carry the same new position, so the result agrees whichever
    // of the two the viewer reads.
    QMouseEvent move(QEvent::MouseMove, loupe->loupeView()->mapFromGlobal(QPointF(pointer)), QPointF(pointer),
        Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(loupe->loupeView(), &move);
    EXPECT_EQ(shown->mapToGlobal(QPoint(shown->width() / 2, shown->height() / 2)), pointer);
    const QImage followed = loupe->loupeView()->loupeImage();
    ASSERT_FALSE(followed.isNull());
    // The centre moves by the same (20, 10) as the pointer, not by twice that: zoom changes how
    // much is shown around the centre, not which point lies there.
    EXPECT_TRUE(near(followed.pixel(followed.rect().center()), screen.pixel(local + QPoint(20, 10)), 8));

    // Out of the page it goes and the arrow comes back; in again it shows; switched off it goes.
    pointer = viewer->window()->mapToGlobal(QPoint(-40, -40));
    viewer->updateLoupe(nullptr);
    EXPECT_FALSE(shown->isVisible());
    EXPECT_FALSE(viewer->isDisplayLoupe());
    EXPECT_EQ(viewer->mainView()->cursor().shape(), Qt::ArrowCursor);
    pointer = page->mapToGlobal(local);
    viewer->updateLoupe(nullptr);
    EXPECT_TRUE(shown->isVisible());

    // Another window in front hides it; the viewer in front again shows it.
    other = std::make_unique<QWidget>();
    other->resize(100, 100);
    other->show();
    activate(other.get());
    // No updateLoupe call is made here, so the hiding has to come from the change of window, which
    // may arrive some events later.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !shown->isVisible(); }));
    activate(viewer->window());
    EXPECT_TRUE(tavrintest::waitUntil([&] { return shown->isVisible(); }));

    viewer->performAction(QStringLiteral("toggleLoupe:"), nullptr);
    EXPECT_FALSE(shown->isVisible());
    // Switching off hides the loupe but keeps its controller, so the lookup still finds the same
    // object.
    EXPECT_EQ(realLoupe(), loupe);
}

} // namespace viewerLoupeTests
