#pragma once

#include <QAbstractScrollArea>
#include <QPointF>
#include <QPointer>
#include <QRectF>

class QLabel;

namespace platform {

class CollectionView;

// The scroll view around a CollectionView, in y-down document coordinates with a double offset.
// Moving the offset scrolls the viewport's pixels and cells by the whole-pixel difference, so only
// the exposed band paints. Magnification (a pinch) scales a snapshot of the viewport while it lasts;
// the owner lays out once at its end and sets the magnification back.
class CollectionScrollView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CollectionScrollView(QWidget* parent = nullptr);
    ~CollectionScrollView() override;

    // The view becomes the viewport; the scroll view owns it.
    void setCollectionView(CollectionView* view);
    CollectionView* collectionView() const;

    QRectF documentVisibleRect() const;
    QSizeF contentSize() const;
    // Scrolls so that point is the visible rectangle's origin, kept inside the content.
    void scrollToPoint(const QPointF& point);
    // The layout's content size changed: the scroll bars follow and the offset stays inside.
    void updateContentSize();

    double magnification() const { return m_magnification; }
    void setMagnification(double magnification);
    double minMagnification() const { return m_minMagnification; }
    void setMinMagnification(double value) { m_minMagnification = value; }
    double maxMagnification() const { return m_maxMagnification; }
    void setMaxMagnification(double value) { m_maxMagnification = value; }
    bool allowsMagnification() const { return m_allowsMagnification; }
    void setAllowsMagnification(bool allows) { m_allowsMagnification = allows; }
    bool isLiveMagnifying() const { return m_liveMagnify; }
    bool isLiveScrolling() const { return m_liveScroll; }
    // The distance one line of scrolling moves.
    double lineScroll() const { return m_lineScroll; }

Q_SIGNALS:
    void boundsChanged();
    void frameChanged();
    void liveScrollStarted();
    void liveScrollEnded();
    void liveMagnifyStarted();
    void liveMagnifyEnded();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    // The viewport took a new size (bounds from → to, document coordinates): the cells are placed for
    // it. The default lays out again when the layout asks for it and places the cells at the current
    // offset; an owner that keeps its place by moving the offset with the size lays out, scrolls and
    // places the cells once, here, so that none is made for the old place.
    virtual void layoutForNewBounds(const QRectF& from, const QRectF& to);
    // Applies a pinch step; returns whether the event was one.
    bool handleMagnifyGesture(QEvent* event);

private:
    void setLiveScroll(bool live);
    void syncScrollBars();
    QPointF clamped(const QPointF& point) const;

    QPointer<CollectionView> m_collectionView;
    QPointer<QLabel> m_snapshot;
    QPointF m_offset;
    QRectF m_lastBounds;
    double m_magnification = 1.0;
    double m_minMagnification = 0.1;
    double m_maxMagnification = 1.0;
    double m_lineScroll = 40.0;
    bool m_allowsMagnification = false;
    bool m_liveMagnify = false;
    bool m_liveScroll = false;
    bool m_syncingBars = false;
};

} // namespace platform
