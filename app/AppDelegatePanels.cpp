// The application's shared floating panels: made on first use, shown and hidden on request, and
// told when a viewer they may follow goes away.
#include "app/AppDelegate.h"

#include "display/animationGifController.h"

#include <QWidget>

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
    QWidget* window = panel ? panel->window() : nullptr;
    if (!window)
        return;
    if (window->isVisible()) {
        window->hide();
        return;
    }
    window->show();
    window->raise();
}

bool AppDelegate::isAnimationGifHudIsVisible() const
{
    return m_animationGifCtr && m_animationGifCtr->window() && m_animationGifCtr->window()->isVisible();
}

void AppDelegate::updateHudWithResetViewer(viewerControllerInterface* viewer)
{
    if (m_animationGifCtr)
        m_animationGifCtr->updateStatusWithResetViewer(viewer);
}
