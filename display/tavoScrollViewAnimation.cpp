#include "display/tavoScrollViewAnimation.h"

#include "display/tavoScrollView.h"

#include <QEasingCurve>

tavoScrollViewAnimation::tavoScrollViewAnimation(tavoScrollView* scrollView)
    : QObject(scrollView)
    , m_scrollView(scrollView)
{
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(durationMilliseconds);
    // The curve is applied in setCurrentProgress, so the animation hands over plain progress.
    m_animation.setEasingCurve(QEasingCurve::Linear);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setCurrentProgress(value.toDouble()); });
}

double tavoScrollViewAnimation::easing(double p)
{
    return QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(p);
}

tavoScrollViewAnimation* tavoScrollViewAnimation::runningAnimation(tavoScrollView* scrollView)
{
    return scrollView ? scrollView->findChild<tavoScrollViewAnimation*>(QString(), Qt::FindDirectChildrenOnly)
                      : nullptr;
}

tavoScrollViewAnimation* tavoScrollViewAnimation::animatedScrollToPoint(
    const QPointF& point, tavoScrollView* scrollView, std::function<void()> didEnd)
{
    if (!scrollView)
        return nullptr;
    if (tavoScrollViewAnimation* running = runningAnimation(scrollView)) {
        running->m_animation.stop();
        delete running;
    }
    auto* animation = new tavoScrollViewAnimation(scrollView);
    animation->setOriginPoint(scrollView->documentVisibleRect().topLeft());
    animation->setTargetPoint(point);
    connect(&animation->m_animation, &QVariantAnimation::finished, animation, [animation, didEnd] {
        animation->setCurrentProgress(1.0);
        animation->deleteLater();
        if (didEnd)
            didEnd();
    });
    animation->m_animation.start();
    return animation;
}

void tavoScrollViewAnimation::setCurrentProgress(double progress)
{
    tavoScrollView* scroll = m_scrollView;
    if (!scroll)
        return;
    if (progress >= 1.0) {
        scroll->scrollToPoint(m_targetPoint);
        return;
    }
    const double e = easing(progress);
    scroll->scrollToPoint(QPointF(m_originPoint.x() + e * (m_targetPoint.x() - m_originPoint.x()),
        m_originPoint.y() + e * (m_targetPoint.y() - m_originPoint.y())));
}
