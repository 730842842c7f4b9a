/*
 * Checks the application's menu: names, shortcuts and tags of its actions, their place in the menu
 * bar, and how a chosen action finds the object that performs it. Actions carry their name and tag
 * as properties, and a responder chain compares that name with its members from the front. The
 * fixture's delegate builds the menu in awakeFromNib(), and the tests then look actions up by
 * name, with the trailing colon as part of it. Small recording responders stand in for controllers
 * where the order of the chain matters.
 */
#include "app/mainMenu.h"

#include "app/AppDelegate.h"
#include "fakeControllers.h"
#include "items/tavoSortDescriptor.h"
#include "ui/responderChain.h"

#include "testHelpers.h"

#include <QAction>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace {

// A controller that takes one action and records it.
class recordingResponder : public QObject, public menuResponder {
public:
    // The name must match the action's exactly, colon included. The enabled flag is the fixed
    // answer to validation, so passing false makes a responder that takes an action but refuses to
    // perform it.
    explicit recordingResponder(QString name, bool enabled = true)
        : m_name(std::move(name))
        , m_enabled(enabled)
    { }
    QStringList performed;
    bool respondsToAction(const QString& name) const override { return name == m_name; }
    void performAction(const QString& name, QAction*) override { performed.append(name); }
    bool validateMenuItem(QAction*) override { return m_enabled; }

private:
    QString m_name;
    bool m_enabled;
};

class MainMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakes::installFakeFactories(delegate);
        delegate.setTerminateHandler([this] { ++terminated; });
        // Comes after the factories and the handler are in place, because the tests run menu
        // actions that create controllers and quit.
        delegate.awakeFromNib();
    }
    AppDelegate delegate;
    int terminated = 0;
};

} // namespace

TEST_F(MainMenuTest, ActionsCarryNamesShortcutsAndTags)
{
    mainMenu* menu = delegate.menu();
    ASSERT_NE(menu, nullptr);
    // A tag of 0 also fits an action with no tag property, since an invalid variant converts to 0.
    // In the same way an empty key sequence stands for a row without a shortcut.
    struct Case {
        const char* name;
        QKeySequence shortcut;
        int tag;
    };
    const Case cases[] = {
        { "newViewerWindow:", QKeySequence(QStringLiteral("Ctrl+N")), 0 },
        { "newBrowserWindow:", QKeySequence(), 0 },
        { "newWindowForTab:", QKeySequence(QStringLiteral("Ctrl+T")), 0 },
        { "openDocument:", QKeySequence(QStringLiteral("Ctrl+O")), 0 },
        { "performClose:", QKeySequence(QStringLiteral("Ctrl+W")), 0 },
        { "terminate:", QKeySequence(QStringLiteral("Ctrl+Q")), 0 },
        { "openPreferences:", QKeySequence(QStringLiteral("Ctrl+,")), 0 },
        { "toggleFloatOnTop:", QKeySequence(), 0 },
        { "selectNextTab:", QKeySequence(QStringLiteral("Ctrl+Tab")), 0 },
        { "selectPreviousTab:", QKeySequence(QStringLiteral("Ctrl+Shift+Backtab")), 0 },
        { "movePrevious:", QKeySequence(QStringLiteral("Alt+Left")), menuTags::movePreviousTag },
        { "moveNext:", QKeySequence(QStringLiteral("Alt+Right")), menuTags::moveNextTag },
        { "toggleBookmark:", QKeySequence(QStringLiteral("Ctrl+D")), 0 },
        { "movePreviousBookmark:", QKeySequence(QStringLiteral("Ctrl+Shift+Up")), 128 },
        { "moveNextBookmark:", QKeySequence(QStringLiteral("Ctrl+Shift+Down")), 129 },
        // The direction-following rows: a viewer window puts its own keyed rows in place of 122 … 125.
        { "skipPrevious:", QKeySequence(), 122 },
        { "skipNext:", QKeySequence(), 123 },
        { "shiftPrevious:", QKeySequence(), 124 },
        { "shiftNext:", QKeySequence(), 125 },
        { "moveToFirst:", QKeySequence(), 126 },
        { "moveToLast:", QKeySequence(), 127 },
        { "openPreviousFile:", QKeySequence(QStringLiteral("Ctrl+Shift+PgUp")), 0 },
        { "openNextFile:", QKeySequence(QStringLiteral("Ctrl+Shift+PgDown")), 0 },
        { "movePreviousSubfile:", QKeySequence(QStringLiteral("Alt+PgUp")), 0 },
        { "moveNextSubfile:", QKeySequence(QStringLiteral("Alt+PgDown")), 0 },
        { "toggleStatusBar:", QKeySequence(), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QAction* action = menu->actionNamed(QString::fromLatin1(c.name));
        ASSERT_NE(action, nullptr);
        // shortcut() gives the first key of an action. Further keys, such as Ctrl+PgDown on
        // "selectNextTab:", are looked for in shortcuts() below.
        EXPECT_EQ(action->shortcut(), c.shortcut);
        EXPECT_EQ(action->property(responderChain::tagProperty).toInt(), c.tag);
    }
    EXPECT_TRUE(menu->actionNamed(QStringLiteral("selectNextTab:"))
                    ->shortcuts()
                    .contains(QKeySequence(QStringLiteral("Ctrl+PgDown"))));
    // No key stands for two rows, so none of them is ambiguous.
    QMap<QKeySequence, QString> rowOfKey;
    for (QAction* action : menu->actions()) {
        // Goes through the second and later keys as well. When two enabled actions share a key, Qt
        // reports it as ambiguous and triggers neither, so a clash on an extra key would break
        // both rows.
        for (const QKeySequence& key : action->shortcuts()) {
            const QString name = action->property(responderChain::actionNameProperty).toString();
            EXPECT_FALSE(rowOfKey.contains(key)) << key.toString().toStdString() << " " << name.toStdString() << " "
                                                 << rowOfKey.value(key).toStdString();
            // Remembers the row so that a later clash can name both actions in its message.
            rowOfKey.insert(key, name);
        }
    }

    QMainWindow window;
    menu->installInto(&window);
    QStringList titles;
    for (QAction* top : window.menuBar()->actions())
        titles.append(top->text());
    // The order matters beyond the look of the bar, because the checks below take the entry at
    // index 2 to be the View menu.
    EXPECT_EQ(titles,
        (QStringList { "File", "Edit", "View", "Window", "Go", "Image", "&Effects", "Animation", "Slideshow", "Help" }));
    // The slideshow runs and stops with F5.
    EXPECT_TRUE(menu->actionNamed(QStringLiteral("toggleSlideshow:"))->shortcuts().contains(QKeySequence(Qt::Key_F5)));

    // The View menu's item-view entries: one action name, the category in the tag, check marks.
    const QList<QAction*> viewRows = window.menuBar()->actions().at(2)->menu()->actions();
    ASSERT_GE(viewRows.size(), 2);
    QStringList viewTitles;
    QList<int> viewTags;
    for (QAction* entry : window.menuBar()->actions().at(2)->menu()->actions()) {
        // The View menu holds many other rows; the item-view entries are picked out by their
        // shared action name.
        if (entry->property(responderChain::actionNameProperty).toString() != QLatin1String("changeItemView:"))
            continue;
        viewTitles.append(entry->text());
        viewTags.append(entry->property(responderChain::tagProperty).toInt());
        EXPECT_EQ(entry->property(responderChain::actionNameProperty).toString(), QStringLiteral("changeItemView:"));
        EXPECT_TRUE(entry->isCheckable());
    }
    EXPECT_EQ(viewTitles, (QStringList { "as Icons", "as List" }));
    // Both entries send the same action, so the tag is all a receiver has to tell icons from list.
    EXPECT_EQ(viewTags, (QList<int> { menuTags::asIconsTag, menuTags::asListTag }));

    // The viewer's rows: the tolerance and quality submenus carry their tags.
    QMap<QString, QList<int>> submenuTags;
    QStringList viewerActions;
    for (QAction* entry : viewRows) {
        // A row that opens a submenu is recorded by its title with the tags inside it, in menu
        // order. Other rows are recorded by action name.
        if (QMenu* sub = entry->menu()) {
            for (QAction* row : sub->actions())
                submenuTags[entry->text()].append(row->property(responderChain::tagProperty).toInt());
            continue;
        }
        viewerActions.append(entry->property(responderChain::actionNameProperty).toString());
    }
    // The comparison covers order as well as values, so moving a tolerance within the submenu
    // fails here even if its tag is right.
    EXPECT_EQ(submenuTags.value(QStringLiteral("Trimming Tolerance")), (QList<int> { 1, 2, 5, 10, 15, 20, 0 }));
    EXPECT_EQ(submenuTags.value(QStringLiteral("Image Quality")), (QList<int> { 152, 153, 154 }));
    for (const char* name : { "fitToWindow:", "fitToWidth:", "actualSize:", "continuousScroll:", "zoomIn:", "zoomOut:",
             "toggleSpread:", "toggleRtl:", "toggleFirstPageIsCover:", "toggleOpenSubFolders:", "toggleAutoTrim:",
             "toggleShowPixelsWhenZoomingIn:" })
        EXPECT_TRUE(viewerActions.contains(QString::fromLatin1(name))) << name;
    // The layout rows show check marks.
    for (const char* name : { "toggleSpread:", "toggleRtl:", "toggleFirstPageIsCover:", "toggleOpenSubFolders:",
             "toggleAutoTrim:", "toggleShowPixelsWhenZoomingIn:" })
        EXPECT_TRUE(menu->actionNamed(QString::fromLatin1(name))->isCheckable()) << name;
    // The zoom key differs between platforms, so the test asks Qt for the standard binding instead
    // of naming one. It may be any of the action's keys, not necessarily the first.
    EXPECT_TRUE(menu->actionNamed(QStringLiteral("zoomIn:"))
                    ->shortcuts()
                    .contains(QKeySequence::keyBindings(QKeySequence::ZoomIn).value(0)));
    EXPECT_EQ(menu->actionNamed(QStringLiteral("undo:"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(menu->actionNamed(QStringLiteral("redo:"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));

    // The sort submenu lists the 14 orders, each index its order.
    QStringList sortTitles;
    for (QAction* entry : menu->sortOrderMenu()->actions()) {
        sortTitles.append(entry->text());
        EXPECT_EQ(entry->property(responderChain::actionNameProperty).toString(), QStringLiteral("changeSortOrder:"));
    }
    // Stops the test on a wrong count, because the loop below indexes the list with at(), which
    // needs every order to have an entry.
    ASSERT_EQ(sortTitles.size(), numberOfSortOrders);
    for (int order = 0; order < numberOfSortOrders; ++order)
        EXPECT_EQ(sortTitles.at(order), tavoSortDescriptor::menuTitleOfSortOrder(order));
}

TEST_F(MainMenuTest, ChainPerformsAtTheFirstResponderThatTakesTheAction)
{
    recordingResponder inner(QStringLiteral("moveNext:"));
    recordingResponder outer(QStringLiteral("moveNext:"));
    QAction* moveNext = delegate.menu()->actionNamed(QStringLiteral("moveNext:"));
    // The innermost responder comes first and the application delegate last, as the fallback for
    // what nobody before it takes.
    const QList<menuResponder*> chain { &inner, &outer, delegate.menu()->delegateResponder() };
    EXPECT_TRUE(responderChain::perform(chain, moveNext));
    EXPECT_EQ(inner.performed, QStringList { "moveNext:" });
    EXPECT_TRUE(outer.performed.isEmpty());

    // A responder that refuses in validation disables the item, and nothing is performed.
    recordingResponder refusing(QStringLiteral("moveNext:"), false);
    // The refusing responder ends the search: outer would accept the action but is not tried. A
    // refusal therefore differs from not responding, which lets the search go on.
    EXPECT_FALSE(responderChain::perform({ &refusing, &outer }, moveNext));
    // Validation writes its answer to the shared QAction, so the item stays disabled after the
    // call until something enables it again.
    EXPECT_FALSE(moveNext->isEnabled());
    EXPECT_TRUE(outer.performed.isEmpty());

    // Nobody takes Float on Top here: disabled.
    EXPECT_FALSE(responderChain::validate(chain, delegate.menu()->actionNamed(QStringLiteral("toggleFloatOnTop:"))));
}

// Goes through the menu's own perform() instead of a chain built by the test, so the effects have
// to show on the delegate: one viewer, one browser, then one counted quit.
TEST_F(MainMenuTest, DelegateActionsRunThroughTheMenu)
{
    delegate.menu()->perform(delegate.menu()->actionNamed(QStringLiteral("newViewerWindow:")));
    EXPECT_EQ(delegate.viewerCtrs().size(), 1);
    delegate.menu()->perform(delegate.menu()->actionNamed(QStringLiteral("newBrowserWindow:")));
    EXPECT_EQ(delegate.browserCtrs().size(), 1);
    delegate.menu()->perform(delegate.menu()->actionNamed(QStringLiteral("terminate:")));
    EXPECT_EQ(terminated, 1);
    // Without a tab group the tab items are disabled but keep their shortcuts working later.
    QAction* next = delegate.menu()->actionNamed(QStringLiteral("selectNextTab:"));
    delegate.menu()->perform(next);
    // Unlike the refused "moveNext:" above, this action must end up enabled. Qt does not fire the
    // shortcut of a disabled action, so leaving it off would make the key dead even after a tab
    // group appears.
    EXPECT_TRUE(next->isEnabled());
}
