/*
 * Runs a browser controller around an empty window. The constructor builds the window and joins it
 * to the owner's menu; an accepted close calls back and asks the owner to release this controller,
 * whose destructor deletes the window. The two settings go straight to the standard user defaults,
 * with no copy kept here.
 */
#include "app/standInBrowser.h"

#include "app/AppDelegate.h"
#include "app/mainMenu.h"
#include "app/standInWindow.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/WindowTabGroup.h"

standInBrowser::standInBrowser(AppDelegate* owner)
    : QObject(owner)
    , m_owner(owner)
{
    // The window gets no parent, so this object must delete it itself.
    m_window = new standInWindow([this] {
        if (m_owner)
            m_owner->releaseBrowserController(this);
    });
    m_window->setObjectName(QStringLiteral("tavoBrowserWindow"));
    platform::WindowTabGroup::setTabbingIdentifier(m_window, QStringLiteral("tavoBrowserWindow"));
    m_window->setWindowTitle(QStringLiteral("Tavrin"));
    static_cast<standInWindow*>(m_window.data())->initialPositioning(QStringLiteral("tavoBrowserWindow"));
    if (owner) {
        owner->setWillOpenBrowserInTab(false);
        if (mainMenu* menu = owner->menu())
            menu->installInto(m_window);
    }
}

standInBrowser::~standInBrowser()
{
    if (m_window) {
        // Detach first, so that nothing during the deletion can call the owner about a controller
        // already being destroyed.
        static_cast<standInWindow*>(m_window.data())->detach();
        delete m_window;
    }
}

QWidget* standInBrowser::window() const
{
    return m_window;
}

void standInBrowser::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

qint64 standInBrowser::fileSortOrder() const
{
    return platform::UserDefaults::standard().integerForKey(QStringLiteral("browserFileSortOrder"));
}

void standInBrowser::setFileSortOrder(qint64 order)
{
    platform::UserDefaults::standard().setInteger(order, QStringLiteral("browserFileSortOrder"));
}

bool standInBrowser::folderIsTop() const
{
    return platform::UserDefaults::standard().boolForKey(QStringLiteral("folderIsAlwaysTop"));
}

void standInBrowser::setFolderIsTop(bool value)
{
    platform::UserDefaults::standard().setBool(value, QStringLiteral("folderIsAlwaysTop"));
}
