/*
 * Drives the preferences window through its toolbar, tags and menu item, and checks which pane it
 * holds at each moment. Choosing a tag changes the current tab at once and takes the old view out,
 * but the new view goes in later, so the tests wait for the pane before they look at it. Most
 * tests use a controller on in-memory settings. The last one starts from the application delegate
 * and the standard settings, and follows the window from opening to the quit that closing it may
 * cause.
 */
#include "app/AppDelegate.h"
#include "app/mainMenu.h"
#include "app/preferences/preferencePane.h"
#include "app/preferences/preferencesController.h"
#include "app/preferences/sandboxMoviePreferencesController.h"
#include "app/preferences/tavoPreferencesWindow.h"
#include "fakeControllers.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"
#include "ui/responderChain.h"
#include "ui/settingsTable.h"
#include "ui/windowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using tavrintest::waitUntil;

namespace {

// Holds a controller whose window the tests show themselves, since some of them must set up a pane
// first.
class PreferencesWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable(*defaults);
        // The controller is made after the table is registered, so its panes find the registered
        // values.
        controller = std::make_unique<preferencesController>(*defaults);
    }

    QWidget* content() const { return controller->window()->centralWidget(); }
    // The views now in the window.
    QList<QWidget*> viewsInWindow() const
    {
        // The search stops at direct children, so it gives the pane views and not the many
        // controls inside them.
        return content()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    }
    sandboxMoviePreferencesController* moviePane() const
    {
        // The cast gives null if the pane at this index is of another class.
        return qobject_cast<sandboxMoviePreferencesController*>(
            controller->viewCtrs().at(preferencesController::moviePaneIndex));
    }
    // Waits until the pane of index is the one shown.
    bool waitForPane(int index) const
    {
        // While a swap is under way the current pane is null, which equals no pane in the list, so
        // the wait can't end early.
        return waitUntil([&] { return controller->currentViewCtr() == controller->viewCtrs().at(index); });
    }

    // Declared before the controller and so destroyed after it, which keeps the settings alive for
    // as long as the controller refers to them.
    std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    std::unique_ptr<preferencesController> controller;
};

} // namespace

TEST(PreferencesTags, TagsChooseTheirPaneAndEveryOtherTagTheMoviePane)
{
    // Tags 180 to 187 map to the tag less 180, so 183 gives 3. Anything else gives 7, including
    // values just outside the range and negative ones, so the result can be used as an index
    // without a further check.
    const std::pair<qint64, int> cases[] = {
        { 180, 0 },
        { 181, 1 },
        { 182, 2 },
        { 183, 3 },
        { 184, 4 },
        { 185, 5 },
        { 186, 6 },
        { 187, 7 },
        { 188, 7 },
        { 200, 7 },
        { 179, 7 },
        { 5, 7 },
        { 0, 7 },
        { -1, 7 },
    };
    for (const auto& [tag, index] : cases) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(preferencesController::paneIndexForTag(tag), index);
    }
}

TEST_F(PreferencesWindowTest, EveryPaneFitsOnALaptopScreen)
{
    for (preferencePane* pane : controller->viewCtrs()) {
        SCOPED_TRACE(pane->identifier().toStdString());
        QWidget* view = pane->view();
        // The limit leaves room for the toolbar and the title bar on a small screen.
        EXPECT_LE(view->height(), 700);
        // The window is resized to the view's size, so a view must already have its preferred size
        // before it is inserted.
        EXPECT_EQ(view->size(), view->sizeHint());
    }
}

TEST_F(PreferencesWindowTest, FirstShowIsCentredAtTheGeneralPanesSize)
{
    controller->showWindow();
    QWidget* window = controller->window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(controller->currentTab(), 180);
    preferencePane* general = controller->viewCtrs().first();
    EXPECT_EQ(controller->currentViewCtr(), general);
    EXPECT_EQ(general->identifier(), QStringLiteral("General"));
    EXPECT_EQ(viewsInWindow(), QList<QWidget*> { general->view() });
    // The content area takes the pane's height, and its width unless the toolbar needs more.
    EXPECT_EQ(content()->height(), general->view()->height());
    // A narrow pane mustn't squeeze the toolbar, so the wider of the two decides.
    EXPECT_EQ(content()->width(),
        std::max(general->view()->width(), controller->preferencesWindow()->toolbar()->sizeHint().width()));
    EXPECT_EQ(general->view()->pos(), QPoint(0, 0));

    // The frame may be empty, and then there is no centre to compare with.
    const QRectF visible = mainScreenVisibleFrame();
    if (!visible.isEmpty()) {
        const QRect frame = window->geometry();
        // Integer geometry can put the centre a pixel off, hence the tolerance of 2.
        EXPECT_NEAR(frame.center().x(), visible.center().x(), 2);
        EXPECT_NEAR(frame.center().y(), visible.center().y(), 2);
    }

    // Eight exclusive items, tagged 180–187, the general one checked.
    QStringList identifiers;
    for (int i = 0; i < preferencesController::paneCount; ++i) {
        QAction* item = controller->toolbarItem(i);
        ASSERT_NE(item, nullptr);
        identifiers.append(item->objectName());
        // The tag follows from the position, so item 0 carries 180 and item 7 carries 187. All
        // items share one action name, which leaves the tag to tell them apart.
        EXPECT_EQ(item->property(responderChain::tagProperty).toInt(), 180 + i);
        EXPECT_EQ(item->property(responderChain::actionNameProperty).toString(), "togglePreferencesTab:");
        EXPECT_EQ(item->isChecked(), i == 0);
    }
    EXPECT_EQ(identifiers,
        (QStringList { "General", "View", "Browser", "Network", "Appearance", "Input", "Category", "Movie" }));

    // Showing again keeps the window and the pane.
    controller->showWindow();
    EXPECT_EQ(controller->window(), window);
    EXPECT_EQ(controller->currentViewCtr(), general);
}

TEST_F(PreferencesWindowTest, AClickSwapsPanesAndResizesToTheNewPane)
{
    controller->showWindow();
    QAction* view = controller->toolbarItem(1);
    // trigger() runs the action as a click would, without needing a mouse position.
    view->trigger();
    EXPECT_EQ(controller->currentTab(), 181);
    // Between the resize and the insertion no pane is in the window.
    EXPECT_EQ(controller->currentViewCtr(), nullptr);
    // This is checked before events run again; after a wait the new view could already be there.
    EXPECT_TRUE(viewsInWindow().isEmpty());
    ASSERT_TRUE(waitForPane(1));
    QWidget* shown = controller->viewCtrs().at(1)->view();
    EXPECT_EQ(viewsInWindow(), QList<QWidget*> { shown });
    // The window may reach its final height later than the pane is inserted, so the height is
    // waited for as well.
    EXPECT_TRUE(waitUntil([&] { return content()->height() == shown->height(); }));
    // Every toolbar item stays on the toolbar.
    QToolBar* toolbar = controller->preferencesWindow()->toolbar();
    // The pane's width alone may be too small for the toolbar, and items that don't fit would move
    // to the overflow menu.
    EXPECT_GE(toolbar->width(), toolbar->sizeHint().width());

    // The same tag again changes nothing.
    controller->setCurrentTab(181);
    // No wait is needed: had the repeated tag started a new swap, the current pane would be null
    // here.
    EXPECT_EQ(controller->currentViewCtr(), controller->viewCtrs().at(1));
}

TEST_F(PreferencesWindowTest, QuickClicksLeaveOnlyTheLastPane)
{
    controller->showWindow();
    // The three calls follow each other without events in between, so two swaps are still pending
    // when the last one begins.
    controller->setCurrentTab(181);
    controller->setCurrentTab(182);
    controller->setCurrentTab(183);
    ASSERT_TRUE(waitForPane(3));
    // The earlier insertions were due first and did nothing.
    EXPECT_EQ(viewsInWindow(), QList<QWidget*> { controller->viewCtrs().at(3)->view() });

    // Back to a pane whose swap was cut short.
    controller->setCurrentTab(181);
    // The swap to pane 1 is overtaken before its view goes in. Its late insertion must not put
    // that view beside the general one.
    controller->setCurrentTab(180);
    ASSERT_TRUE(waitForPane(0));
    EXPECT_EQ(viewsInWindow(), QList<QWidget*> { controller->viewCtrs().at(0)->view() });
}

TEST_F(PreferencesWindowTest, TheMoviePaneListsItsPlayersEachTimeItIsShown)
{
    int lookups = 0;
    // The lookup is replaced before the window is shown, so no search of the real system is made,
    // and the counter sees each listing from the first.
    moviePane()->setApplicationLookup([&](const QString& type) {
        EXPECT_EQ(type, QStringLiteral("video/mp4"));
        ++lookups;
        return QList<platform::Applications::Entry> {};
    });
    controller->showWindow();
    controller->setCurrentTab(187);
    ASSERT_TRUE(waitForPane(7));
    EXPECT_EQ(lookups, 1);
    controller->setCurrentTab(187);
    // The tag is already current, so the pane isn't shown anew and the players aren't looked up
    // again.
    EXPECT_EQ(lookups, 1);
    controller->setCurrentTab(180);
    ASSERT_TRUE(waitForPane(0));
    // An unknown tag shows the movie pane too.
    controller->setCurrentTab(200);
    ASSERT_TRUE(waitForPane(7));
    // Leaving and returning lists the players afresh, which lets a player installed in the
    // meantime turn up.
    EXPECT_EQ(lookups, 2);
    controller->setCurrentTab(180);
    ASSERT_TRUE(waitForPane(0));
    // 5 is a valid pane index but not a valid tag, so it must lead to the movie pane and not to
    // the pane at index 5.
    controller->setCurrentTab(5);
    ASSERT_TRUE(waitForPane(7));
    EXPECT_EQ(lookups, 3);
    // An empty list says so, and what it looks for.
    EXPECT_FALSE(moviePane()->playerPopupMenu()->isEnabled());
    // The comment has to explain the disabled popup, as an empty list gives no hint by itself.
    EXPECT_TRUE(moviePane()->commentField()->text().contains(QStringLiteral("No movie player was found")));
    EXPECT_TRUE(moviePane()->commentField()->text().contains(QStringLiteral("video/mp4")));
}

TEST_F(PreferencesWindowTest, TheToolbarCanNeitherBeHiddenNorRearranged)
{
    controller->showWindow();
    auto* window = controller->preferencesWindow();
    QToolBar* toolbar = window->toolbar();
    EXPECT_FALSE(toolbar->isMovable());
    EXPECT_FALSE(toolbar->isFloatable());
    // Qt offers this action in the toolbar's context menu, so it has to be disabled as well as the
    // menu commands below.
    EXPECT_FALSE(toolbar->toggleViewAction()->isEnabled());

    // The chain holds the controller alone, so no other responder can answer for it.
    const QList<menuResponder*> chain { controller.get() };
    for (const char* name : { "toggleToolbarShown:", "runToolbarCustomizationPalette:" }) {
        SCOPED_TRACE(name);
        // A bare item with just an action name is enough, because validation goes by that name.
        QAction item;
        item.setProperty(responderChain::actionNameProperty, QString::fromLatin1(name));
        EXPECT_FALSE(responderChain::validate(chain, &item));
        EXPECT_FALSE(item.isEnabled());
    }
    QAction floatOnTop;
    floatOnTop.setProperty(responderChain::actionNameProperty, QStringLiteral("toggleFloatOnTop:"));
    // An unrelated action passes, which shows that the controller refuses the two toolbar commands
    // by name and not everything it is asked about.
    EXPECT_TRUE(responderChain::validate(chain, &floatOnTop));
}

TEST(PreferencesFromTheMenu, EditPreferencesOpensOneWindowAndClosingItAsTheLastQuits)
{
    // The delegate works on the standard settings, which are shared by the whole process, so the
    // value changed below is removed at the end.
    platform::UserDefaults& standard = platform::UserDefaults::standard();
    registerSettingsTable();
    AppDelegate delegate;
    // The fakes have to be in place before awakeFromNib() so that they are there for whatever it
    // creates.
    fakes::installFakeFactories(delegate);
    int terminated = 0;
    // The handler counts quit requests in place of ending the test program.
    delegate.setTerminateHandler([&] { ++terminated; });
    delegate.awakeFromNib();

    QAction* item = delegate.menu()->actionNamed(QStringLiteral("openPreferences:"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    // The item is performed through the menu's own responder, the same chain that is used again
    // below to reopen the window.
    EXPECT_TRUE(responderChain::perform({ delegate.menu()->delegateResponder() }, item));
    preferencesController* preferences = delegate.preferences();
    ASSERT_NE(preferences, nullptr);
    QWidget* window = preferences->window();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Preferences"));
    // A settings window carries no menu bar, but Close Window and Quit keep their keys.
    EXPECT_EQ(window->findChild<QMenuBar*>(), nullptr);
    // Looks only at actions added to the window itself, since these give it keys without a menu
    // bar. The result is null if none has the shortcut.
    const auto keyed = [window](const QKeySequence& keys) -> QAction* {
        for (QAction* action : window->actions())
            if (action->shortcut() == keys)
                return action;
        return nullptr;
    };
    QAction* quit = keyed(QKeySequence(QStringLiteral("Ctrl+Q")));
    ASSERT_NE(quit, nullptr);
    ASSERT_NE(keyed(QKeySequence(QStringLiteral("Ctrl+W"))), nullptr);
    quit->trigger();
    EXPECT_EQ(terminated, 1);
    // Reset so that the counts below belong to closing the window and not to the Quit key.
    terminated = 0;

    // Hiding is not closing, so the window can be asked for again without the last-window rule
    // coming into play.
    window->hide();
    responderChain::perform({ delegate.menu()->delegateResponder() }, item);
    // The same controller answers the second request, so the window pointer taken above stays
    // valid.
    EXPECT_EQ(delegate.preferences(), preferences);
    EXPECT_TRUE(window->isVisible());

    // The text "NO" must count as off here as well, so this close ends without a quit.
    standard.setString(QStringLiteral("NO"), QStringLiteral("quitWhenAllWindowsClosed"));
    window->close();
    EXPECT_EQ(terminated, 0);
    // The window has to be open again, or the second close would have nothing to close.
    preferences->showWindow();
    standard.setBool(true, QStringLiteral("quitWhenAllWindowsClosed"));
    window->close();
    // Only the setting differs from the close before, so the one quit request comes from it.
    EXPECT_EQ(terminated, 1);
    standard.removeObjectForKey(QStringLiteral("quitWhenAllWindowsClosed"));
}
