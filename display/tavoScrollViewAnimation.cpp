/*
 * Each overload of animatedScrollToPoint wraps its view in two functions, one that reads the
 * visible origin and one that scrolls, so start can treat both kinds of view alike. start makes
 * the object a child of the scroll view, and runningAnimation finds it again through that parent
 * link alone. While it runs, valueChanged feeds setCurrentProgress, which eases the progress and
 * scrolls through the stored function.
 */
#include "display/tavoScrollViewAnimation.h"

#include "display/tavoScrollView.h"
#include "platform/desktop/CollectionScrollView.h"

#include <QEasingCurve>

tavoScrollViewAnimation::tavoScrollViewAnimation(QAbstractScrollArea* scrollView, scrollAccess access)
    : QObject(scrollView)
    , m_scrollView(scrollView)
    , m_access(std::move(access))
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

tavoScrollView* tavoScrollViewAnimation::scrollView() const
{
    return qobject_cast<tavoScrollView*>(m_scrollView.data());
}

tavoScrollViewAnimation* tavoScrollViewAnimation::runningAnimation(QAbstractScrollArea* scrollView)
{
    // Direct children only, so an animation of a scroll view nested deeper is not taken for this
    // one's.
    return scrollView ? scrollView->findChild<tavoScrollViewAnimation*>(QString(), Qt::FindDirectChildrenOnly)
                      : nullptr;
}

tavoScrollViewAnimation* tavoScrollViewAnimation::animatedScrollToPoint(
    const QPointF& point, tavoScrollView* scrollView, std::function<void()> didEnd)
{
    if (!scrollView)
        return nullptr;
    // The functions hold a guarded pointer, so a call after the view is destroyed does nothing or
    // answers (0, 0).
    QPointer<tavoScrollView> view(scrollView);
    return start(point, scrollView,
        { [view] { return view ? view->documentVisibleRect().topLeft() : QPointF(); },
            [view](const QPointF& p) {
                if (view)
                    view->scrollToPoint(p);
            } },
        std::move(didEnd));
}

tavoScrollViewAnimation* tavoScrollViewAnimation::animatedScrollToPoint(
    const QPointF& point, platform::CollectionScrollView* scrollView, std::function<void()> didEnd)
{
    if (!scrollView)
        return nullptr;
    QPointer<platform::CollectionScrollView> view(scrollView);
    return start(point, scrollView,
        { [view] { return view ? view->documentVisibleRect().topLeft() : QPointF(); },
            [view](const QPointF& p) {
                if (view)
                    view->scrollToPoint(p);
            } },
        std::move(didEnd));
}

tavoScrollViewAnimation* tavoScrollViewAnimation::start(
    const QPointF& point, QAbstractScrollArea* scrollView, scrollAccess access, std::function<void()> didEnd)
{
    // Stopping before the end emits no finished, so the didEnd of a replaced scroll does not run.
    // The old object is deleted at once, which leaves runningAnimation a single one to find.
    if (tavoScrollViewAnimation* running = runningAnimation(scrollView)) {
        running->m_animation.stop();
        delete running;
    }
    auto* animation = new tavoScrollViewAnimation(scrollView, std::move(access));
    // Read after the old animation has stopped, so the new scroll starts from wherever that one
    // left the view.
    animation->setOriginPoint(animation->m_access.origin());
    animation->setTargetPoint(point);
    connect(&animation->m_animation, &QVariantAnimation::finished, animation, [animation, didEnd] {
        // The target is applied before didEnd, which therefore finds the view in place. Deletion
        // is deferred because this runs inside a signal of the object's own member.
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
    if (!m_scrollView)
        return;
    // The end uses the target itself, since the interpolation below could miss it by a rounding
    // error.
    if (progress >= 1.0) {
        m_access.scrollTo(m_targetPoint);
        return;
    }
    // From x = 100 to x = 300, progress 0.25 gives e = 4 × 0.25³ = 0.0625 and so x = 112.5.
    const double e = easing(progress);
    m_access.scrollTo(QPointF(m_originPoint.x() + e * (m_targetPoint.x() - m_originPoint.x()),
        m_originPoint.y() + e * (m_targetPoint.y() - m_originPoint.y())));
}
