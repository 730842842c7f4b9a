#include "app/mainMenu.h"
#include "app/AppDelegate.h"
#include "app/responderChain.h"
#include "fakeControllers.h"

#include "testHelpers.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace {

// A controller that takes one action and records it.
class recordingResponder : public QObject, public menuResponder {
public:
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
        { "movePrevious:", QKeySequence(), mainMenu::movePreviousTag },
        { "moveNext:", QKeySequence(), mainMenu::moveNextTag },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QAction* action = menu->actionNamed(QString::fromLatin1(c.name));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut(), c.shortcut);
        EXPECT_EQ(action->property(responderChain::tagProperty).toInt(), c.tag);
    }
    EXPECT_TRUE(menu->actionNamed(QStringLiteral("selectNextTab:"))
                    ->shortcuts()
                    .contains(QKeySequence(QStringLiteral("Ctrl+PgDown"))));

    QMainWindow window;
    menu->installInto(&window);
    QStringList titles;
    for (QAction* top : window.menuBar()->actions())
        titles.append(top->text());
    EXPECT_EQ(titles, (QStringList { "File", "Edit", "View", "Window", "Go" }));

    // The View menu's item-view entries: one action name, the category in the tag, check marks.
    QStringList viewTitles;
    QList<int> viewTags;
    for (QAction* entry : window.menuBar()->actions().at(2)->menu()->actions()) {
        viewTitles.append(entry->text());
        viewTags.append(entry->property(responderChain::tagProperty).toInt());
        EXPECT_EQ(entry->property(responderChain::actionNameProperty).toString(), QStringLiteral("changeItemView:"));
        EXPECT_TRUE(entry->isCheckable());
    }
    EXPECT_EQ(viewTitles, (QStringList { "as Icons", "as List" }));
    EXPECT_EQ(viewTags, (QList<int> { mainMenu::asIconsTag, mainMenu::asListTag }));
}

TEST_F(MainMenuTest, ChainPerformsAtTheFirstResponderThatTakesTheAction)
{
    recordingResponder inner(QStringLiteral("moveNext:"));
    recordingResponder outer(QStringLiteral("moveNext:"));
    QAction* moveNext = delegate.menu()->actionNamed(QStringLiteral("moveNext:"));
    const QList<menuResponder*> chain { &inner, &outer, delegate.menu()->delegateResponder() };
    EXPECT_TRUE(responderChain::perform(chain, moveNext));
    EXPECT_EQ(inner.performed, QStringList { "moveNext:" });
    EXPECT_TRUE(outer.performed.isEmpty());

    // A responder that refuses in validation disables the item, and nothing is performed.
    recordingResponder refusing(QStringLiteral("moveNext:"), false);
    EXPECT_FALSE(responderChain::perform({ &refusing, &outer }, moveNext));
    EXPECT_FALSE(moveNext->isEnabled());
    EXPECT_TRUE(outer.performed.isEmpty());

    // Nobody takes Float on Top here: disabled.
    EXPECT_FALSE(responderChain::validate(chain, delegate.menu()->actionNamed(QStringLiteral("toggleFloatOnTop:"))));
}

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
    EXPECT_TRUE(next->isEnabled());
}
