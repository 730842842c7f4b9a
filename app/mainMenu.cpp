#include "app/mainMenu.h"

#include "app/AppDelegate.h"
#include "platform/desktop/WindowTabGroup.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>
#include <QWidget>

#include <map>

namespace {

enum menuGroup : int { fileGroup, windowGroup, goGroup, viewGroup, editGroup };

// The action name a row is made with, kept beside the name validation may set.
constexpr const char* ownActionNameProperty = "ownActionName";

struct menuEntry {
    int group;
    const char* title;
    const char* actionName;
    QList<QKeySequence> shortcuts;
    int tag = 0;
    // The item shows a check mark that its validation sets.
    bool checkable = false;
};

const QList<menuEntry>& menuTable()
{
    static const QList<menuEntry> table {
        { fileGroup, "New Viewer Window", "newViewerWindow:", { QKeySequence(Qt::CTRL | Qt::Key_N) } },
        { fileGroup, "New Browser Window", "newBrowserWindow:", {} },
        { fileGroup, "New Tab", "newWindowForTab:", { QKeySequence(Qt::CTRL | Qt::Key_T) } },
        { fileGroup, "Open…", "openDocument:", { QKeySequence(Qt::CTRL | Qt::Key_O) } },
        { fileGroup, "Close Window", "performClose:", { QKeySequence(Qt::CTRL | Qt::Key_W) } },
        { fileGroup, "Quit", "terminate:", { QKeySequence(Qt::CTRL | Qt::Key_Q) } },
        { editGroup, "Preferences…", "openPreferences:", { QKeySequence(Qt::CTRL | Qt::Key_Comma) } },
        { windowGroup, "Float on Top", "toggleFloatOnTop:", {} },
        { windowGroup, "Show Animation HUD",
            "toggleAnimationGifController:", { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A) } },
        { windowGroup, "Show Next Tab",
            "selectNextTab:", { QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown) } },
        { windowGroup, "Show Previous Tab", "selectPreviousTab:",
            { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::Key_PageUp) } },
        { goGroup, "Move Previous", "movePrevious:", {}, mainMenu::movePreviousTag },
        { goGroup, "Move Next", "moveNext:", {}, mainMenu::moveNextTag },
        { goGroup, "History", "toggleHistoryView:", { QKeySequence(Qt::CTRL | Qt::Key_Y) } },
        { viewGroup, "as Icons", "changeItemView:", { QKeySequence(Qt::CTRL | Qt::Key_1) }, mainMenu::asIconsTag,
            true },
        { viewGroup, "as List", "changeItemView:", { QKeySequence(Qt::CTRL | Qt::Key_2) }, mainMenu::asListTag, true },
    };
    return table;
}

// The application delegate's own actions.
class delegateActions : public menuResponder {
public:
    explicit delegateActions(AppDelegate* owner)
        : m_owner(owner)
    {
        m_actions = {
            { QStringLiteral("newViewerWindow:"), [](AppDelegate& d) { d.newViewerWindow(); } },
            { QStringLiteral("newBrowserWindow:"), [](AppDelegate& d) { d.newBrowserWindow(); } },
            { QStringLiteral("newWindowForTab:"), [](AppDelegate& d) { d.newWindowForTab(); } },
            { QStringLiteral("openDocument:"), [](AppDelegate& d) { d.openDocument(); } },
            { QStringLiteral("terminate:"), [](AppDelegate& d) { d.terminate(); } },
            { QStringLiteral("toggleAnimationGifController:"),
                [](AppDelegate& d) { d.toggleAnimationGifController(); } },
            { QStringLiteral("openPreferences:"), [](AppDelegate& d) { d.openPreferences(); } },
            { QStringLiteral("selectNextTab:"),
                [](AppDelegate&) { platform::WindowTabGroup::selectNextTab(QApplication::activeWindow()); } },
            { QStringLiteral("selectPreviousTab:"),
                [](AppDelegate&) { platform::WindowTabGroup::selectPreviousTab(QApplication::activeWindow()); } },
            { QStringLiteral("performClose:"),
                [](AppDelegate&) {
                    if (QWidget* window = QApplication::activeWindow())
                        window->close();
                } },
        };
    }

    bool respondsToAction(const QString& name) const override { return m_owner && m_actions.count(name) > 0; }
    void performAction(const QString& name, QAction*) override
    {
        const auto it = m_actions.find(name);
        if (m_owner && it != m_actions.end())
            it->second(*m_owner);
    }
    bool validateMenuItem(QAction* item) override
    {
        const QString name = item->property(responderChain::actionNameProperty).toString();
        if (name == QLatin1String("performClose:"))
            return QApplication::activeWindow() != nullptr;
        if (name == QLatin1String("toggleAnimationGifController:")) {
            item->setText(QCoreApplication::translate("MainMenu",
                m_owner && m_owner->isAnimationGifHudIsVisible() ? "Hide Animation HUD" : "Show Animation HUD"));
            return true;
        }
        if (name == QLatin1String("selectNextTab:") || name == QLatin1String("selectPreviousTab:")) {
            const platform::WindowTabGroup* group = platform::WindowTabGroup::groupOf(QApplication::activeWindow());
            return group && group->windows().size() > 1;
        }
        return true;
    }

private:
    QPointer<AppDelegate> m_owner;
    std::map<QString, std::function<void(AppDelegate&)>> m_actions;
};

} // namespace

mainMenu::mainMenu(AppDelegate* owner)
    : QObject(owner)
    , m_owner(owner)
    , m_delegateResponder(std::make_unique<delegateActions>(owner))
{
    for (const menuEntry& entry : menuTable()) {
        auto* action = new QAction(QCoreApplication::translate("MainMenu", entry.title), this);
        action->setProperty(responderChain::actionNameProperty, QString::fromLatin1(entry.actionName));
        action->setProperty(ownActionNameProperty, QString::fromLatin1(entry.actionName));
        action->setProperty(responderChain::tagProperty, entry.tag);
        action->setShortcuts(entry.shortcuts);
        action->setCheckable(entry.checkable);
        connect(action, &QAction::triggered, this, [this, action] { perform(action); });
        m_actions.append(action);
        m_groups.append(entry.group);
    }
    m_sortOrderMenu = new QMenu(QCoreApplication::translate("MainMenu", "Sort Order"));
    connect(this, &QObject::destroyed, m_sortOrderMenu, [menu = m_sortOrderMenu] { delete menu; });
}

void mainMenu::installInto(QMainWindow* window)
{
    if (!window)
        return;
    addMenu(window, QCoreApplication::translate("MainMenu", "File"), fileGroup);
    addMenu(window, QCoreApplication::translate("MainMenu", "Edit"), editGroup);
    addMenu(window, QCoreApplication::translate("MainMenu", "View"), viewGroup);
    addMenu(window, QCoreApplication::translate("MainMenu", "Window"), windowGroup);
    addMenu(window, QCoreApplication::translate("MainMenu", "Go"), goGroup);
}

void mainMenu::addMenu(QMainWindow* window, const QString& title, int group)
{
    QMenu* menu = window->menuBar()->addMenu(title);
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        if (m_groups.at(i) == group)
            menu->addAction(m_actions.at(i));
    }
    if (group == goGroup)
        menu->addMenu(m_sortOrderMenu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    // Shortcuts of disabled actions never fire; they are validated when they fire instead.
    connect(menu, &QMenu::aboutToHide, this, [menu] {
        for (QAction* action : menu->actions())
            action->setEnabled(true);
    });
}

QAction* mainMenu::actionNamed(const QString& name) const
{
    for (QAction* action : m_actions) {
        if (action->property(responderChain::actionNameProperty).toString() == name)
            return action;
    }
    return nullptr;
}

const QList<QAction*>& mainMenu::actions() const
{
    return m_actions;
}

QMenu* mainMenu::sortOrderMenu() const
{
    return m_sortOrderMenu;
}

menuResponder* mainMenu::delegateResponder() const
{
    return m_delegateResponder.get();
}

void mainMenu::validateMenu(QMenu* menu)
{
    const QList<menuResponder*> chain = responderChain::current(m_delegateResponder.get());
    for (QAction* action : menu->actions()) {
        if (m_actions.contains(action)) {
            restoreOwnActionName(action);
            responderChain::validate(chain, action);
        }
    }
}

void mainMenu::restoreOwnActionName(QAction* action)
{
    // A window may give a row another action (a browser makes the page moves its back and forward
    // moves); each validation starts from the row's own, so the next window finds it again.
    const QVariant own = action->property(ownActionNameProperty);
    if (own.isValid())
        action->setProperty(responderChain::actionNameProperty, own);
}

void mainMenu::perform(QAction* action)
{
    restoreOwnActionName(action);
    responderChain::perform(responderChain::current(m_delegateResponder.get()), action);
    action->setEnabled(true);
}
