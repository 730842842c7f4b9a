/*
 * Drives an application delegate with fake controllers through its menu and checks the panels
 * shared between windows, the thumbnail shortcuts and the Help menu. The title of a toggle item is
 * read after the item has been validated, since validation brings title and panel state together.
 * The second half works without the delegate: it binds an opacity controller to viewer and browser
 * windows and checks that sliders, texts and window opacity agree. Steps that depend on window
 * placement or activation are left out where the platform does not offer them.
 */
#include "app/AppDelegate.h"
#include "app/aboutInfoPanelController.h"
#include "app/mainMenu.h"
#include "app/windowOpacityController.h"
#include "browser/window/tavoBrowserWindow.h"
#include "fakeControllers.h"
#include "platform/UserDefaults.h"
#include "ui/responderChain.h"
#include "ui/tavoDefaultTypeWindowController.h"
#include "ui/windowPlacement.h"
#include "viewer/effectsControllerInterface.h"
#include "viewer/tavoViewerWindow.h"

#include "testHelpers.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSlider>
#include <QTextBrowser>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Gives each test a fresh delegate, already awake and with its menu built, so no panel or viewer
// is left over from the test before.
class SharedPanelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factories go in before awakeFromNib, so they are in place for whatever the delegate
        // creates from then on; the thumbnail test counts on it when it casts a viewer to
        // fakeViewer.
        fakes::installFakeFactories(delegate);
        delegate.awakeFromNib();
    }
    QAction* action(const char* name) { return delegate.menu()->actionNamed(QString::fromLatin1(name)); }
    // Validates the item first, with the delegate's responder as the only candidate. A title read
    // without that step could still be the one from before the last toggle.
    QString validatedTitle(const char* name)
    {
        QAction* item = action(name);
        responderChain::validate({ delegate.menu()->delegateResponder() }, item);
        return item->text();
    }
    AppDelegate delegate;
};

} // namespace

TEST_F(SharedPanelsTest, EffectsPanelTogglesAtItsSavedPlace)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // An offset from the screen's own origin keeps the frame on the primary screen even if that
    // screen does not start at 0,0. On one that does, the panel is expected at 40,50.
    const QRect saved(screen.x() + 40, screen.y() + 50, 260, 180);
    // The frame is stored before the first toggle, because that is when the panel is shown and has
    // to find its place. The name inside the key must match the one the panel saves under.
    platform::UserDefaults::standard().setObject(
        frameAutosaveString(saved, screen), frameAutosaveKey(QStringLiteral("effectsControllerWindow")));

    EXPECT_EQ(validatedTitle("toggleEffectsController:"), QStringLiteral("Show Effects HUD"));
    EXPECT_FALSE(delegate.isEffectsHudIsVisible());
    delegate.menu()->perform(action("toggleEffectsController:"));
    ASSERT_TRUE(delegate.isEffectsHudIsVisible());
    QWidget* panel = delegate.effectsCtr()->window();
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    if (platformPlacesWindows())
        EXPECT_EQ(panel->pos(), saved.topLeft());
    EXPECT_EQ(validatedTitle("toggleEffectsController:"), QStringLiteral("Hide Effects HUD"));

    delegate.menu()->perform(action("toggleEffectsController:"));
    EXPECT_FALSE(delegate.isEffectsHudIsVisible());
    EXPECT_EQ(validatedTitle("toggleEffectsController:"), QStringLiteral("Show Effects HUD"));
    // The panel is kept for the next showing.
    EXPECT_EQ(delegate.effectsCtr()->window(), panel);
}

TEST_F(SharedPanelsTest, AnimationPanelTitleFollowsItsWindow)
{
    EXPECT_EQ(validatedTitle("toggleAnimationGifController:"), QStringLiteral("Show Animation HUD"));
    // Toggled on the delegate directly, not through the menu: the title must follow the panel
    // whichever way it was opened.
    delegate.toggleAnimationGifController();
    EXPECT_EQ(validatedTitle("toggleAnimationGifController:"), QStringLiteral("Hide Animation HUD"));
    delegate.toggleAnimationGifController();
    EXPECT_EQ(validatedTitle("toggleAnimationGifController:"), QStringLiteral("Show Animation HUD"));
    // The new-tab item is enabled on every system this runs on.
    EXPECT_TRUE(responderChain::validate({ delegate.menu()->delegateResponder() }, action("newWindowForTab:")));
}

TEST_F(SharedPanelsTest, ThumbnailShortcutModifiersFollowTheFrontViewer)
{
    QAction* show = action("showThumbnails:");
    QAction* hide = action("hideThumbnails:");
    ASSERT_TRUE(show && hide);
    EXPECT_EQ(show->property(responderChain::tagProperty).toInt(), 1208);
    EXPECT_EQ(hide->property(responderChain::tagProperty).toInt(), 1209);
    // Two different shortcuts to start with, so the case without a viewer shows that neither is
    // touched, and the rows below show that both end up the same.
    show->setShortcut(QKeySequence(Qt::Key_T));
    hide->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));

    // Without a viewer nothing changes.
    delegate.updateThumbnailShortcut();
    EXPECT_EQ(show->shortcut(), QKeySequence(Qt::Key_T));
    EXPECT_EQ(hide->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));

    delegate.newViewerWindow();
    // value(0) gives null for an empty list and the cast gives null for another kind of viewer, so
    // the assertion below covers both.
    auto* viewer = dynamic_cast<fakes::fakeViewer*>(delegate.viewerCtrs().value(0));
    ASSERT_NE(viewer, nullptr);
    // Names the viewer's window as the only one, and so the front one, which keeps the platform's
    // stacking order out of the test.
    delegate.setWindowOrderProvider([viewer] { return QList<QWidget*> { viewer->window() }; });
    struct row {
        int category, style;
        QKeySequence expected;
    };
    // Either number being 1 adds Shift; only 0/0 gives the plain T. The 0/0 row comes after two
    // shifted ones, so it also proves that Shift is taken away again.
    for (const row& c :
        { row { 1, 0, QKeySequence(Qt::SHIFT | Qt::Key_T) }, row { 0, 1, QKeySequence(Qt::SHIFT | Qt::Key_T) },
            row { 0, 0, QKeySequence(Qt::Key_T) }, row { 1, 1, QKeySequence(Qt::SHIFT | Qt::Key_T) } }) {
        SCOPED_TRACE(testing::Message() << c.category << "/" << c.style);
        viewer->displayViewCategory = c.category;
        viewer->thumbnailStyle = c.style;
        delegate.updateThumbnailShortcut();
        EXPECT_EQ(show->shortcut(), c.expected);
        EXPECT_EQ(hide->shortcut(), c.expected);
    }
}

TEST_F(SharedPanelsTest, AboutShowsVersionAndCreditsAndHidesWhenLeft)
{
    delegate.openAboutInfoPanel();
    aboutInfoPanelController* about = delegate.aboutInfoCtr();
    ASSERT_TRUE(about->isVisible());
    // The newline in the prefix ends the version there, so a text starting with "Version 2.0.1"
    // would not pass.
    EXPECT_TRUE(about->versionField()->text().startsWith(QStringLiteral("Version 2.0\n")));
    EXPECT_TRUE(about->creditsView()->isReadOnly());
    EXPECT_TRUE(about->creditsView()->toPlainText().contains(QStringLiteral("Tavrin")));
    EXPECT_EQ(delegate.aboutInfoCtr(), about);

    QWidget other;
    other.show();
    // The panel can only lose an activation it has had, so the test waits for it to become active
    // before the other window takes over.
    about->activateWindow();
    if (!tavrintest::waitUntil([&] { return QApplication::activeWindow() == about; }))
        GTEST_SKIP() << "the platform does not activate windows";
    other.activateWindow();
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !about->isVisible(); }));
}

TEST_F(SharedPanelsTest, MenusCarryTheHelpGroupAndOpacitySubmenu)
{
    QMainWindow window;
    delegate.menu()->installInto(&window);
    QStringList titles;
    for (QAction* top : window.menuBar()->actions())
        titles.append(top->text());
    EXPECT_EQ(titles.last(), QStringLiteral("Help"));
    QMenu* help = window.menuBar()->actions().last()->menu();
    EXPECT_EQ(help->actions().value(0)->property(responderChain::actionNameProperty).toString(),
        QStringLiteral("openAboutInfoPanel:"));
    // The build names no web page: the visit item is there but hidden.
    QAction* visit = action("visitTavrin:");
    ASSERT_NE(visit, nullptr);
    // Compared with the URL rather than a fixed false, so the check also holds for a build that
    // does name a page.
    EXPECT_EQ(visit->isVisible(), !aboutInfoPanelController::homePageUrl().isEmpty());
    EXPECT_NE(window.findChild<QMenu*>(QStringLiteral("windowOpacityMenu")), nullptr);
}

// ---- Window opacity

namespace {

// Each menu made its own slider when the item was added to it.
QSlider* sliderIn(QMenu* menu)
{
    return menu->findChild<QSlider*>(QStringLiteral("opacitySlider"));
}

} // namespace

TEST(windowOpacity, slidersOfTwoMenusAgreeAndSetTheWindow)
{
    windowOpacityController controller;
    // A widget has one parent at a time, so two submenus of one controller need two sliders, and
    // these have to be kept equal.
    QMenu first, second;
    QMenu* a = controller.addSubmenuTo(&first);
    QMenu* b = controller.addSubmenuTo(&second);
    QSlider* sliderA = sliderIn(a);
    QSlider* sliderB = sliderIn(b);
    ASSERT_TRUE(sliderA && sliderB);
    EXPECT_NE(sliderA, sliderB);
    EXPECT_EQ(sliderA->minimum(), 10);
    EXPECT_EQ(sliderA->maximum(), 100);

    // Unbound: off, full opacity, "No Window".
    controller.updateContent();
    EXPECT_FALSE(sliderA->isEnabled());
    EXPECT_EQ(sliderA->value(), 100);
    EXPECT_EQ(controller.opacityValueText(), QStringLiteral("No Window"));

    tavoDefaultTypeWindowController windowController;
    auto* window = new tavoViewerWindow;
    windowController.setWindow(window);
    window->show();
    controller.setCurrentCtr(&windowController);
    EXPECT_TRUE(sliderB->isEnabled());

    // Moving one slider must reach the window, the other slider and the text, all by way of the
    // controller.
    sliderA->setValue(50);
    // Qt keeps window opacity in steps of 1/255: 0.5 comes back as 127/255, about 0.498, which is
    // within one step.
    EXPECT_NEAR(window->windowOpacity(), 0.5, 1.0 / 255);
    EXPECT_EQ(sliderB->value(), 50);
    EXPECT_EQ(controller.opacityValueText(), QStringLiteral("Opacity :50%"));
    EXPECT_EQ(b->findChild<QLabel*>(QStringLiteral("opacityValueField"))->text(), QStringLiteral("Opacity :50%"));

    struct row {
        float value;
        const char* text;
    };
    // 0.755 must show 75 and not 76. 0.29f is stored just below 0.29, so cutting 28.9999992 down
    // to a whole number would give 28, while the text has to say 29.
    for (const row& c :
        { row { 0.755f, "Opacity :75%" }, row { 0.29f, "Opacity :29%" }, row { 1.0f, "Opacity :100%" } }) {
        controller.setAlphaValue(c.value);
        EXPECT_EQ(controller.opacityValueText(), QString::fromLatin1(c.text));
    }
    delete window;
    // The window went: the controller forgets it.
    EXPECT_EQ(controller.currentCtr(), &windowController);
    // The binding is to the window controller, which outlives its window. Bound but without a
    // window, the text must be the same as when nothing is bound.
    controller.updateContent();
    EXPECT_EQ(controller.opacityValueText(), QStringLiteral("No Window"));
}

TEST(windowOpacity, nanCountsAsAChange)
{
    windowOpacityController controller;
    int changes = 0;
    QObject::connect(&controller, &windowOpacityController::alphaValueChanged, [&] { ++changes; });
    controller.setAlphaValue(0.5f);
    controller.setAlphaValue(0.5f);
    EXPECT_EQ(changes, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN is unequal even to itself, so each of the two settings counts as a change although the
    // value looks the same: 1 + 2 = 3.
    controller.setAlphaValue(nan);
    controller.setAlphaValue(nan);
    EXPECT_EQ(changes, 3);
}

TEST(windowOpacity, bindsToTheActiveViewerOrBrowserWindowOnly)
{
    windowOpacityController controller;
    tavoDefaultTypeWindowController viewer, browser;
    auto* viewerWindow = new tavoViewerWindow;
    auto* browserWindow = new tavoBrowserWindow;
    viewer.setWindow(viewerWindow);
    browser.setWindow(browserWindow);
    QWidget other;
    // An opacity other than the default 1.0 shows that the value is read from the bound window and
    // not just left at its start.
    viewerWindow->setWindowOpacity(0.6);

    struct row {
        QWidget* active;
        tavoDefaultTypeWindowController* bound;
    };
    // The plain widget comes last, when the browser is still bound, so this row proves that an old
    // binding is dropped and the opacity goes back to 1.0.
    for (const row& c : { row { viewerWindow, &viewer }, row { browserWindow, &browser }, row { &other, nullptr } }) {
        c.active->show();
        c.active->activateWindow();
        if (!tavrintest::waitUntil([&] { return QApplication::activeWindow() == c.active; }))
            GTEST_SKIP() << "the platform does not activate windows";
        // The binding is chosen when the menu opens, so this call has to come after the activation
        // has arrived.
        controller.menuWillOpen();
        EXPECT_EQ(controller.currentCtr(), c.bound);
        EXPECT_EQ(controller.canEnabled(), c.bound != nullptr);
        if (c.bound)
            EXPECT_NEAR(controller.alphaValue(), c.bound->windowAlpha(), 1.0 / 255);
        else
            EXPECT_EQ(controller.alphaValue(), 1.0f);
    }
    delete viewerWindow;
    delete browserWindow;
}
