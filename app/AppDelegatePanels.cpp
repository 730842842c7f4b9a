// The application's shared floating panels: made on first use, shown and hidden on request, and
// told when a viewer they may follow goes away.
#include "app/AppDelegate.h"

#include "app/aboutInfoPanelController.h"
#include "app/mainMenu.h"
#include "app/windowOpacityController.h"
#include "document/viewerControllerInterface.h"
#include "ui/responderChain.h"
#include "ui/tavoDefaultTypeWindow.h"
#include "ui/windowPlacement.h"
#include "viewer/animationGifController.h"
#include "viewer/effectsController.h"

#include <QAction>
#include <QDesktopServices>
#include <QEvent>
#include <QUrl>
#include <QWidget>

namespace {

// Shows a shared panel at its saved place when that place is on an attached screen, or hides it.
// The panel's place is saved under name whenever it moves, from its first showing on.
void togglePanelWindow(QWidget* window, const QString& name)
{
    if (!window)
        return;
    if (window->isVisible()) {
        window->hide();
        return;
    }
    if (!window->findChild<windowFrameAutosave*>(QString(), Qt::FindDirectChildrenOnly))
        new windowFrameAutosave(window, name, platform::UserDefaults::standard());
    const QVariantList check = tavoDefaultTypeWindow::checkReposition(name);
    window->show();
    if (check.value(0).toBool() && platformPlacesWindows())
        window->move(check.value(1).toPointF().toPoint());
    window->raise();
}

} // namespace

void AppDelegate::setEffectsControllerFactory(EffectsControllerFactory factory)
{
    m_effectsFactory = std::move(factory);
}

effectsControllerInterface* AppDelegate::effectsCtr()
{
    if (!m_effectsCtr) {
        m_effectsCtr = m_effectsFactory
            ? m_effectsFactory(*this)
            : static_cast<effectsControllerInterface*>(new effectsController(this));
        // The panel lives for the program; it goes with the delegate.
        QWidget* window = m_effectsCtr ? m_effectsCtr->window() : nullptr;
        if (window && !window->parent())
            connect(this, &QObject::destroyed, window, [window] { delete window; });
        // The viewers' effects buttons follow the panel at once, however it comes and goes.
        if (window)
            window->installEventFilter(this);
    }
    return m_effectsCtr;
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && m_effectsCtr
        && watched == m_effectsCtr->window())
        Q_EMIT effectsHudVisibilityChanged();
    return QObject::eventFilter(watched, event);
}

void AppDelegate::toggleEffectsController(const QVariant&)
{
    effectsControllerInterface* panel = effectsCtr();
    togglePanelWindow(panel ? panel->window() : nullptr, QStringLiteral("effectsControllerWindow"));
}

bool AppDelegate::isEffectsHudIsVisible() const
{
    return m_effectsCtr && m_effectsCtr->window() && m_effectsCtr->window()->isVisible();
}

void AppDelegate::setAnimationGifControllerFactory(AnimationGifControllerFactory factory)
{
    m_animationGifFactory = std::move(factory);
}

animationGifControllerInterface* AppDelegate::animationGifCtr()
{
    if (!m_animationGifCtr) {
        m_animationGifCtr = m_animationGifFactory
            ? m_animationGifFactory(*this)
            : static_cast<animationGifControllerInterface*>(new animationGifController(this));
    }
    return m_animationGifCtr;
}

void AppDelegate::toggleAnimationGifController(const QVariant&)
{
    animationGifControllerInterface* panel = animationGifCtr();
    togglePanelWindow(panel ? panel->window() : nullptr, QStringLiteral("AnimationGifController"));
}

bool AppDelegate::isAnimationGifHudIsVisible() const
{
    return m_animationGifCtr && m_animationGifCtr->window() && m_animationGifCtr->window()->isVisible();
}

void AppDelegate::updateHudWithResetViewer(viewerControllerInterface* viewer)
{
    if (m_effectsCtr)
        m_effectsCtr->updateStatusWithResetViewer(viewer);
    if (m_animationGifCtr)
        m_animationGifCtr->updateStatusWithResetViewer(viewer);
}

void AppDelegate::updateThumbnailShortcut()
{
    viewerControllerInterface* viewer = topViewer();
    if (!viewer || !m_menu)
        return;
    const Qt::KeyboardModifiers modifiers = viewer->currentDisplayViewCategory() == 1 || viewer->thumbnailsStyle() == 1
        ? Qt::ShiftModifier
        : Qt::NoModifier;
    // The viewer window's own Up and Down rows carry the keys; the shared rows follow for menus
    // that show them.
    QList<QAction*> rows;
    for (const char* name : { "showThumbnails:", "hideThumbnails:" })
        rows.append(m_menu->actionNamed(QString::fromLatin1(name)));
    if (QWidget* window = viewer->window()) {
        for (QAction* action : window->actions()) {
            const int tag = action->property(responderChain::tagProperty).toInt();
            if (tag == menuTags::showThumbnailsTag || tag == menuTags::hideThumbnailsTag)
                rows.append(action);
        }
    }
    for (QAction* action : std::as_const(rows)) {
        if (!action)
            continue;
        QList<QKeySequence> shortcuts;
        for (const QKeySequence& shortcut : action->shortcuts())
            shortcuts.append(
                shortcut.isEmpty() ? shortcut : QKeySequence(QKeyCombination(modifiers, shortcut[0].key())));
        action->setShortcuts(shortcuts);
    }
}

aboutInfoPanelController* AppDelegate::aboutInfoCtr()
{
    if (!m_aboutInfoCtr) {
        m_aboutInfoCtr = new aboutInfoPanelController();
        connect(this, &QObject::destroyed, m_aboutInfoCtr, [panel = m_aboutInfoCtr] { delete panel; });
    }
    return m_aboutInfoCtr;
}

void AppDelegate::openAboutInfoPanel(const QVariant&)
{
    aboutInfoPanelController* panel = aboutInfoCtr();
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void AppDelegate::visitTavrin(const QVariant&)
{
    const QUrl url(aboutInfoPanelController::homePageUrl());
    // Only a web page of the maker is opened, never another kind of address.
    if (url.isValid() && url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}

windowOpacityController* AppDelegate::windowOpacityCtr()
{
    if (!m_windowOpacityCtr)
        m_windowOpacityCtr = new windowOpacityController(this);
    return m_windowOpacityCtr;
}
