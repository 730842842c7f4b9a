#pragma once

#include "ui/viewPointReset.h"

#include <QAbstractScrollArea>
#include <QPointF>
#include <QRectF>

class QScrollBar;
class tavoContentView;
class tavoPageView;

// The scroll view of the page area: one page view as its document, a centring clip as its
// viewport, overlay scrollers, and the wheel, right-click and arrow-key rules of the page area.
// Geometry is y-up: the document's frame sits at (0, 0) of the clip's coordinates and the clip's
// bounds say what the window shows of it. The document is laid out at frame × magnification;
// document queries stay unmagnified.
class tavoScrollView : public QAbstractScrollArea, public yUpScrollable {
    Q_OBJECT
public:
    static constexpr double defaultMinMagnification = 0.25;
    static constexpr double defaultMaxMagnification = 4.0;

    explicit tavoScrollView(const QRect& frame, QWidget* parent = nullptr);
    ~tavoScrollView() override;

    tavoContentView* contentView() const { return m_contentView; }
    tavoPageView* documentView() const;
    QWidget* documentWidget() const;

    // y-up geometry.
    QRectF documentFrame() const;
    QSizeF documentFrameSize() const override { return documentFrame().size(); }
    QRectF documentVisibleRect() const override;
    void scrollToPoint(const QPointF& point) override;
    // Re-applies the clip rule (after a resize or a document-size change) and places the document.
    void reflectScrolledClipView();
    // Places the document widget from the clip bounds and the drop shadow around its pages.
    void placeDocument();
    QPointF lastRightClickLocation() const { return m_lastRightClickLocation; }
    // Smaller of the width and height ratios of this view's frame to the document frame.
    float minRatioFitToVisibleRect() const;

    // Magnification.
    double magnification() const { return m_magnification; }
    void setMagnification(double magnification);
    bool allowsMagnification() const { return m_allowsMagnification; }
    void setAllowsMagnification(bool allows) { m_allowsMagnification = allows; }
    double minMagnification() const { return m_minMagnification; }
    double maxMagnification() const { return m_maxMagnification; }
    void setMinMagnification(double value) { m_minMagnification = value; }
    void setMaxMagnification(double value) { m_maxMagnification = value; }

    // Overlay scrollers and the kept elasticity flags.
    bool hasVerticalScroller() const { return m_hasVerticalScroller; }
    bool hasHorizontalScroller() const { return m_hasHorizontalScroller; }
    void setHasVerticalScroller(bool has);
    void setHasHorizontalScroller(bool has);
    bool verticalElasticity() const { return m_verticalElasticity; }
    bool horizontalElasticity() const { return m_horizontalElasticity; }
    void setElasticity(bool vertical, bool horizontal);
    QScrollBar* overlayVerticalScroller() const { return m_overlayV; }
    QScrollBar* overlayHorizontalScroller() const { return m_overlayH; }

    static bool isCompatibleWithResponsiveScrolling() { return true; }

Q_SIGNALS:
    // The clip's bounds changed (a scroll, a resize, a document-size or magnification change).
    void scrolled();
    // This view's size changed.
    void resized(const QSize& size);
    void willStartLiveMagnify();
    void didEndLiveMagnify();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setBoundsOrigin(const QPointF& origin);
    void updateScrollers();
    void placeOverlayScrollers();
    bool isPageAreaInTransition() const;
    // Wheel: true when the event was used or swallowed, false to pass it to the parent.
    bool routeWheel(QWheelEvent* event);
    // The event moves along an axis whose scroller has room to move.
    bool canScrollAlong(const QWheelEvent& event) const;

    tavoContentView* m_contentView = nullptr;
    QScrollBar* m_overlayV = nullptr;
    QScrollBar* m_overlayH = nullptr;
    QPointF m_lastRightClickLocation;
    double m_magnification = 1.0;
    double m_minMagnification = defaultMinMagnification;
    double m_maxMagnification = defaultMaxMagnification;
    bool m_allowsMagnification = true;
    // A pinch is under way (between its first and last gesture event).
    bool m_liveMagnify = false;
    bool m_hasVerticalScroller = false;
    bool m_hasHorizontalScroller = false;
    bool m_verticalElasticity = false;
    bool m_horizontalElasticity = false;
    bool m_updatingScrollers = false;
    bool m_swallowContextMenu = false;
};
