#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>

class QAbstractScrollArea;
class tavoScrollView;
namespace platform {
class CollectionScrollView;
}

// Scrolls a scroll view (the page area's or the strip's) to a point with a short eased animation on the main thread:
// 200 ms of the ease-in-out cubic curve, each frame applied where the scroll view lives, the last exactly on the
// target. A new scroll of the same view replaces a running one; the animation belongs to its scroll
// view and ends with it.
class tavoScrollViewAnimation : public QObject {
    Q_OBJECT
public:
    static constexpr int durationMilliseconds = 200;

    // Starts the animation from the scroll view's visible origin; didEnd runs when it completes.
    static tavoScrollViewAnimation* animatedScrollToPoint(
        const QPointF& point, tavoScrollView* scrollView, std::function<void()> didEnd = {});
    static tavoScrollViewAnimation* animatedScrollToPoint(
        const QPointF& point, platform::CollectionScrollView* scrollView, std::function<void()> didEnd = {});
    // The animation running on a scroll view, if any.
    static tavoScrollViewAnimation* runningAnimation(QAbstractScrollArea* scrollView);

    // The page area's scroll view being animated; null for the strip's.
    tavoScrollView* scrollView() const;
    QPointF originPoint() const { return m_originPoint; }
    QPointF targetPoint() const { return m_targetPoint; }
    void setOriginPoint(const QPointF& point) { m_originPoint = point; }
    void setTargetPoint(const QPointF& point) { m_targetPoint = point; }
    // Applies progress p (0 to 1) of the animation.
    void setCurrentProgress(double progress);
    // The driving animation (tests set its current time).
    QVariantAnimation* animation() { return &m_animation; }
    // e(p): 4p³ below one half, 1 − (2 − 2p)³ ÷ 2 from there on.
    static double easing(double progress);

private:
    // Both scroll views answer a visible origin and scroll to a point, each in its own way.
    struct scrollAccess {
        std::function<QPointF()> origin;
        std::function<void(const QPointF&)> scrollTo;
    };
    tavoScrollViewAnimation(QAbstractScrollArea* scrollView, scrollAccess access);
    static tavoScrollViewAnimation* start(
        const QPointF& point, QAbstractScrollArea* scrollView, scrollAccess access, std::function<void()> didEnd);

    QPointer<QAbstractScrollArea> m_scrollView;
    scrollAccess m_access;
    QPointF m_originPoint;
    QPointF m_targetPoint;
    QVariantAnimation m_animation;
};
