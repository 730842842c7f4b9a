/*
 * Exercises the base window and its controllers: first placement, saved frames, window level,
 * opacity, ownership, window notifications and menu handling. A test viewer that is both window
 * controller and viewer stands at the centre; menu items and print requests find it by going from
 * a view or window to its controller. Saved frames and the shortcut setting live in the shared
 * user defaults, which the fixture clears before each test. Results that depend on the event loop,
 * such as activation and delayed frame writes, are waited for.
 */
#include "document/viewerControllerInterface.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/WindowOrder.h"
#include "testHelpers.h"
#include "ui/responderChain.h"
#include "ui/tavoDefaultBaseView.h"
#include "ui/tavoDefaultTypeViewController.h"
#include "ui/tavoDefaultTypeWindow.h"
#include "ui/tavoDefaultTypeWindowController.h"
#include "ui/windowPlacement.h"
#include "viewer/inertViewerController.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A viewer controller as the viewer builds it: a base window controller that is also a viewer.
class testViewer : public tavoDefaultTypeWindowController, public inertViewerController {
public:
    // The controller takes over the window and deletes it when it is destroyed, as
    // AlphaAndOwnership checks.
    testViewer() { setWindow(new tavoDefaultTypeWindow); }
    // The base is named explicitly because a plain window() would call this override again without
    // end.
    tavoDefaultTypeWindow* window() const override { return tavoDefaultTypeWindowController::window(); }
    void showWindow() override { window()->show(); }
    void openFile(const QVariantList&, int) override { }
    viewerControllerInterface* newTabViewer() override { return nullptr; }
    void newWindowForTab(const QVariant&) override { }
    bool isRtl() const override { return rtl; }
    void printPageView(const QVariant& sender) override { printed.append(sender); }

    bool rtl = false;
    // The senders of print requests in order of arrival, for tests to compare.
    QVariantList printed;
};

class refusingWindow : public tavoDefaultTypeWindow {
protected:
    // An ignored close event makes close() return false and leaves the window open. The base class
    // handler is not called.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

struct recordedNote {
    QString name;
    // Kept to compare addresses, not to be followed. The posts carry the window's QWidget address,
    // so tests cast to QWidget* before comparing.
    const void* object;
};

class BaseWindow : public ::testing::Test {
protected:
    // These defaults outlive a single test, and tests below write to them. A frame left by one
    // test would turn first placement off in the next, and a leftover swapping value would change
    // the menu names.
    void SetUp() override
    {
        for (const char* name : { "tavoViewerWindow", "PreferencesWindow", "TutorialWindow" })
            defaults().removeObjectForKey(frameAutosaveKey(QString::fromLatin1(name)));
        defaults().removeObjectForKey(QStringLiteral("shortcutSwappingInRtl"));
    }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
};

// Covers the three outcomes of initialPositioning: a window placed by it, a second call that does
// nothing, and a saved frame that keeps it from acting.
TEST_F(BaseWindow, InitialPositioningPlacesOnceAndNotOverASavedFrame)
{
    tavoDefaultTypeWindow window;
    window.resize(300, 200);
    window.initialPositioning(QStringLiteral("tavoViewerWindow"));
    EXPECT_TRUE(window.didInitialResize());
    const QRect placed
        = initialPlacementFrame(QStringLiteral("tavoViewerWindow"), mainScreenVisibleFrame(), QSizeF(300, 200))
              .toRect();
    EXPECT_EQ(window.geometry(), placed);
    // This name brings its own size: the 300 by 200 window becomes 1024 by 768. The preferences
    // window below keeps its 500 by 300 and is just centred.
    EXPECT_EQ(window.size(), QSize(1024, 768));

    window.setGeometry(10, 20, 400, 300);
    // didInitialResize is already set, so the geometry chosen in between survives.
    window.initialPositioning(QStringLiteral("tavoViewerWindow"));
    EXPECT_EQ(window.geometry(), QRect(10, 20, 400, 300));

    tavoDefaultTypeWindow preferences;
    preferences.resize(500, 300);
    preferences.initialPositioning(QStringLiteral("PreferencesWindow"));
    EXPECT_EQ(preferences.size(), QSize(500, 300));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(preferences.geometry().center(),
        QRect(area.topLeft() + QPoint((area.width() - 500) / 2, (area.height() - 300) / 2), QSize(500, 300)).center());

    // The mere presence of a saved frame stops the placement. The numbers in it are not applied
    // here, so the window keeps 30, 40 and 350 by 250; applying them is up to
    // setFrameAutosaveName, as the next test shows.
    defaults().setString(QStringLiteral("1 2 300 200 0 0 800 600"), frameAutosaveKey(QStringLiteral("TutorialWindow")));
    tavoDefaultTypeWindow saved;
    saved.setGeometry(30, 40, 350, 250);
    saved.initialPositioning(QStringLiteral("TutorialWindow"));
    EXPECT_FALSE(saved.didInitialResize());
    EXPECT_EQ(saved.geometry(), QRect(30, 40, 350, 250));
}

TEST_F(BaseWindow, FrameAutosaveRoundTripThroughTheWindow)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {
        tavoDefaultTypeWindow window;
        // False means that there was no saved frame to apply; the name is taken on all the same.
        EXPECT_FALSE(window.setFrameAutosaveName(QStringLiteral("PreferencesWindow")));
        EXPECT_EQ(window.frameAutosaveName(), QStringLiteral("PreferencesWindow"));
        window.setGeometry(area.x() + 40, area.y() + 50, 320, 240);
        window.show();
        ASSERT_TRUE(tavrintest::waitUntil([&] { return window.isVisible(); }));
        window.close();
    }
    const QString text = defaults().stringForKey(frameAutosaveKey(QStringLiteral("PreferencesWindow")));
    // The expected text is built from the window's geometry and the whole screen, not from the
    // available area used to choose the position.
    EXPECT_EQ(text,
        frameAutosaveString(
            QRect(area.x() + 40, area.y() + 50, 320, 240), QGuiApplication::primaryScreen()->geometry()));
    EXPECT_TRUE(tavoDefaultTypeWindow::checkReposition(QStringLiteral("PreferencesWindow")).at(0).toBool());

    tavoDefaultTypeWindow again;
    again.resize(100, 100);
    // True means that the saved frame was found and applied: the size goes from 100 by 100 to 320
    // by 240.
    ASSERT_TRUE(again.setFrameAutosaveName(QStringLiteral("PreferencesWindow")));
    EXPECT_EQ(again.geometry(), QRect(area.x() + 40, area.y() + 50, 320, 240));
    again.initialPositioning(QStringLiteral("PreferencesWindow"));
    EXPECT_EQ(again.geometry(), QRect(area.x() + 40, area.y() + 50, 320, 240));

    // Moves are written a short while later without closing (a move places the window's frame).
    again.show();
    again.move(area.x() + 60, area.y() + 70);
    // The first condition waits for the move itself. Without it, the old text would match the old
    // geometry and the wait would end before anything had moved. The geometry is read afresh on
    // each try because the window's frame, not its contents, lands on the point given to move().
    EXPECT_TRUE(tavrintest::waitUntil([&] {
        return again.geometry().topLeft() != QPoint(area.x() + 40, area.y() + 50)
            && defaults().stringForKey(frameAutosaveKey(QStringLiteral("PreferencesWindow")))
            == frameAutosaveString(again.geometry(), QGuiApplication::primaryScreen()->geometry());
    }));
    EXPECT_FALSE(tavoDefaultTypeWindow::checkReposition(QStringLiteral("NoSuchWindow")).at(0).toBool());
}

TEST_F(BaseWindow, FloatOnTopTogglesBetweenNormalAndStatusLevelOnly)
{
    testViewer viewer;
    tavoDefaultTypeWindow* window = viewer.window();
    window->show();
    viewer.toggleFloatOnTop();
    EXPECT_EQ(window->level(), tavoDefaultTypeWindow::statusWindowLevel);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a shown widget when its window flags change, so the toggle has to leave it visible
    // again.
    EXPECT_TRUE(window->isVisible());
    viewer.toggleFloatOnTop();
    EXPECT_EQ(window->level(), tavoDefaultTypeWindow::normalWindowLevel);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->isVisible());

    // Level 3 is neither of the two levels that the toggle switches between, so it is left alone.
    window->setLevel(3);
    viewer.toggleFloatOnTop();
    EXPECT_EQ(window->level(), 3);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // Reached through the menu's responder chain as well.
    window->setLevel(0);
    QAction action;
    action.setProperty(responderChain::actionNameProperty, QStringLiteral("toggleFloatOnTop:"));
    // The viewer has several base classes, whose addresses within the object can differ, so the
    // pointer is cast to the type that controllerOf gives back.
    EXPECT_EQ(responderChain::controllerOf(window), static_cast<menuResponder*>(&viewer));
    EXPECT_TRUE(responderChain::perform({ &viewer }, &action));
    EXPECT_EQ(window->level(), tavoDefaultTypeWindow::statusWindowLevel);
}

TEST_F(BaseWindow, AlphaAndOwnership)
{
    // A QPointer turns null when its object is deleted, which shows that the controller took the
    // window with it.
    QPointer<tavoDefaultTypeWindow> window;
    {
        testViewer viewer;
        window = viewer.window();
        EXPECT_EQ(window->windowController(), &viewer);
        EXPECT_DOUBLE_EQ(viewer.windowAlpha(), 1.0);
        viewer.setWindowAlpha(0.5);
        // Qt stores the opacity in 8 bits, so 0.5 comes back a fraction off; the tolerance of 0.01
        // exceeds one step of 1/255.
        EXPECT_NEAR(viewer.windowAlpha(), 0.5, 0.01);
        EXPECT_NEAR(window->windowOpacity(), 0.5, 0.01);
    }
    EXPECT_TRUE(window.isNull());

    // A window deleted first leaves the controller without one.
    testViewer viewer;
    delete viewer.window();
    EXPECT_EQ(viewer.window(), nullptr);
    // Without a window both calls do nothing, and the alpha reads as the default 1.0 instead of
    // the 0.3 just set.
    viewer.toggleFloatOnTop();
    viewer.setWindowAlpha(0.3);
    EXPECT_DOUBLE_EQ(viewer.windowAlpha(), 1.0);
}

TEST_F(BaseWindow, PostsBecomeKeyAndWillCloseWithTheWindow)
{
    QList<recordedNote> notes;
    auto& center = platform::NotificationCenter::defaultCenter();
    // An empty name and a null object subscribe to every post, so the callback keeps those whose
    // names begin with NSWindow.
    const auto token = center.addObserver({}, nullptr, [&](const platform::Notification& note) {
        if (note.name().startsWith(QLatin1String("NSWindow")))
            notes.append({ note.name(), note.object() });
    });

    tavoDefaultTypeWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !notes.isEmpty(); }));
    EXPECT_EQ(notes.first().name, QStringLiteral("NSWindowDidBecomeKeyNotification"));
    EXPECT_EQ(notes.first().object, static_cast<QWidget*>(&window));
    // value(0) gives a null pointer for an empty list, where at(0) would be out of range.
    EXPECT_EQ(platform::WindowOrder::shared().windowsFrontToBack().value(0), &window);

    refusingWindow refusing;
    refusing.show();
    notes.clear();
    EXPECT_FALSE(refusing.close());
    EXPECT_TRUE(refusing.isVisible());
    // Showing the second window can lead to other notes, so the check is that no closing note
    // came, not that the list is empty.
    for (const recordedNote& note : notes)
        EXPECT_NE(note.name, QStringLiteral("NSWindowWillCloseNotification"));

    notes.clear();
    EXPECT_TRUE(window.close());
    ASSERT_FALSE(notes.isEmpty());
    EXPECT_EQ(notes.last().name, QStringLiteral("NSWindowWillCloseNotification"));
    EXPECT_EQ(notes.last().object, static_cast<QWidget*>(&window));
    EXPECT_FALSE(platform::WindowOrder::shared().windowsFrontToBack().contains(&window));
    center.removeObserver(token);
}

TEST_F(BaseWindow, PreviousAndNextItemsFollowReadingDirectionAndSetting)
{
    testViewer viewer;
    auto* view = new tavoDefaultBaseView;
    viewer.window()->setCentralWidget(view);
    tavoDefaultTypeViewController controller;
    controller.setView(view);
    EXPECT_EQ(controller.viewerOfWindow(), static_cast<viewerControllerInterface*>(&viewer));
    EXPECT_EQ(responderChain::controllerOf(view), static_cast<menuResponder*>(&controller));

    // Tags 120 and 121 stand for previous and next. They change places when the viewer reads right
    // to left and the setting is not zero, so −2 counts as on. For example, 120 with rtl and 1
    // gives moveNext:, while 121 without rtl stays moveNext: whatever the setting. Other tags keep
    // their name and title.
    const struct {
        int tag;
        bool rtl;
        int swapping;
        const char* name;
        const char* title;
    } cases[] = {
        { 120, false, 0, "movePrevious:", "Move Previous" },
        { 121, false, 0, "moveNext:", "Move Next" },
        { 120, true, 0, "movePrevious:", "Move Previous" },
        { 121, false, 1, "moveNext:", "Move Next" },
        { 120, true, 1, "moveNext:", "Move Next" },
        { 121, true, 1, "movePrevious:", "Move Previous" },
        { 121, true, -2, "movePrevious:", "Move Previous" },
        { 122, true, 1, "other:", "Other" },
        { 0, false, 0, "other:", "Other" },
    };
    for (const auto& c : cases) {
        viewer.rtl = c.rtl;
        defaults().setInteger(c.swapping, QStringLiteral("shortcutSwappingInRtl"));
        // A new item for each case, so that a name set by the case before cannot make this one
        // pass. It starts disabled to show that validation returns true regardless.
        QAction item(QStringLiteral("Other"));
        item.setProperty(responderChain::actionNameProperty, QStringLiteral("other:"));
        item.setProperty(responderChain::tagProperty, c.tag);
        item.setEnabled(false);
        EXPECT_TRUE(controller.validateMenuItem(&item)) << c.tag;
        EXPECT_EQ(item.property(responderChain::actionNameProperty).toString(), QString::fromLatin1(c.name))
            << c.tag << " rtl " << c.rtl << " swap " << c.swapping;
        EXPECT_EQ(item.text(), QString::fromLatin1(c.title)) << c.tag;
    }

    // Without a viewer around the view there is no swapping.
    tavoDefaultTypeViewController loose;
    loose.setView(new QWidget);
    QAction item;
    item.setProperty(responderChain::tagProperty, 120);
    EXPECT_TRUE(loose.validateMenuItem(&item));
    EXPECT_EQ(item.property(responderChain::actionNameProperty).toString(), QStringLiteral("movePrevious:"));
}

TEST_F(BaseWindow, PrintGoesToTheViewerOfTheWindowOnly)
{
    testViewer viewer;
    // The holder puts a level between view and window, so the request has to find the window from
    // further down than its central widget.
    auto* holder = new QWidget;
    auto* view = new tavoDefaultBaseView(holder);
    viewer.window()->setCentralWidget(holder);
    view->print(QStringLiteral("menu"));
    EXPECT_EQ(viewer.printed, (QVariantList { QStringLiteral("menu") }));

    tavoDefaultTypeWindowController plain;
    // This controller is not a viewer, so the request is dropped.
    plain.setWindow(new tavoDefaultTypeWindow);
    auto* other = new tavoDefaultBaseView;
    plain.window()->setCentralWidget(other);
    other->print(QStringLiteral("menu"));
    tavoDefaultBaseView alone;
    alone.print();
    // Still the one entry from the first print: neither of the later two reached this viewer.
    EXPECT_EQ(viewer.printed.size(), 1);
}

} // namespace
