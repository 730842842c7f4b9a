/*
 * Builds the window's frame: a toolbar that stays put above an empty central widget, both left for
 * other code to fill. The constructor closes the ways to move, float or hide the toolbar, and
 * validateMenuItem refuses the matching menu commands.
 */
#include "app/preferences/tavoPreferencesWindow.h"

#include "ui/responderChain.h"

#include <QAction>
#include <QCoreApplication>
#include <QToolBar>
#include <QWidget>

tavoPreferencesWindow::tavoPreferencesWindow(QWidget* parent)
    : tavoDefaultTypeWindow(parent)
{
    setObjectName(QStringLiteral("PreferencesWindow"));
    setWindowTitle(QCoreApplication::translate("Preferences", "Preferences"));
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("preferencesToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->toggleViewAction()->setEnabled(false);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    setContextMenuPolicy(Qt::NoContextMenu);
    setCentralWidget(new QWidget(this));
    centralWidget()->setObjectName(QStringLiteral("preferencesContent"));
}

bool tavoPreferencesWindow::validateMenuItem(const QAction* item)
{
    // Without an item or an action name the name is empty, which matches neither refused command,
    // so the item stays enabled.
    const QString name = item ? item->property(responderChain::actionNameProperty).toString() : QString();
    return name != QLatin1String("toggleToolbarShown:") && name != QLatin1String("runToolbarCustomizationPalette:");
}
