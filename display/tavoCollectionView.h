#pragma once

#include "platform/desktop/CollectionView.h"
#include "ui/collectionViewAccess.h"

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <memory>

class QRubberBand;
class tavoFlowViewController;
namespace platform {
class Clock;
class Coalescer;
} // namespace platform

// The continuous strip itself: the cells laid out in one column, a soft shadow behind every cell, the
// selection box over one page or a run of pages (and drawn with the mouse while the viewer shares or
// makes an icon), hand scrolling after a short press and a page dragged out after a longer one.
// Points and the selection box are in document coordinates (y down, the whole strip).
class tavoCollectionView : public platform::CollectionView, public collectionViewAccess {
    Q_OBJECT
public:
    static constexpr double autoscrollDelaySeconds = 0.2;
    static constexpr double draggingDelaySeconds = 0.35;
    static constexpr double bringToFrontDelaySeconds = 0.05;
    static constexpr double jpegQuality = 0.9;

    explicit tavoCollectionView(QWidget* parent = nullptr);
    ~tavoCollectionView() override;

    tavoFlowViewController* flowViewCtr() const;
    void setFlowViewCtr(tavoFlowViewController* controller);
    // The colour the strip paints behind its pages; the view is opaque, so a scroll moves its pixels.
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& colour);

    qint64 lastDisplayedIndex() const { return m_lastDisplayedIndex; }
    void setLastDisplayedIndex(qint64 index) { m_lastDisplayedIndex = index; }
    qint64 lastSelectedItem() const { return m_lastSelectedItem; }
    void setLastSelectedItem(qint64 index) { m_lastSelectedItem = index; }
    bool isQualityDown() const { return m_isQualityDown; }
    void setIsQualityDown(bool down) { m_isQualityDown = down; }
    bool isSelecting() const { return m_isSelecting; }
    void setIsSelecting(bool selecting) { m_isSelecting = selecting; }
    bool isMouseSelecting() const { return m_isMouseSelecting; }
    bool isAutoscroll() const { return m_isAutoscroll; }
    bool mouseIsHeldDown() const { return m_mouseIsHeldDown; }

    // ---- selection box ----
    QRectF selectionBox() const { return m_selectionBox; }
    QRectF selectedArea() const { return m_selectedArea; }
    bool hasSelectionLayer() const;
    QWidget* selectionLayer() const;
    void displaySelectionLayerAtItemIndex(qint64 index, int category);
    void displaySelectionLayerFromStartItemIndex(qint64 start, qint64 end, int category);
    void processDisplaySelectionLayerForCategory(int category);
    void doDisplaySelectionLayer();
    void updateLastSelectionLayer();
    void hideSelectionLayer();
    void bringSelectionLayerToFront();
    void resizeSelectionBox();
    void updateSelectionLayerWithResize();
    // The strip's picture inside the box, through JPEG as the page view's pictures are; null when none.
    QImage getImageFromSelectionBox();
    QImage getImageInRect(const QRectF& rect);
    // The box a mouse drag from start to end spans, clipped to a strip of the given frame (32-bit floats).
    static QRectF selectionRectFromPoints(const QPointF& start, const QPointF& end, const QRectF& frame);

    // ---- scrolling ----
    void setCurrentEventToScrollPoint(const QPointF& point);
    void startDraggingWithEvent(const QPointF& documentPoint);
    void stopDraggingItem();
    void checkMouseIsHeldDown();
    void stopAutoscroll();

    // ---- collectionViewAccess ----
    platform::IndexSet displayedIndexes() const override;
    platform::IndexSet visibleIndexes() const override;
    using platform::CollectionView::scrollToItem;
    void scrollToItem(qint64 index, collectionViewAccess::scrollPosition position) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF stripFrame() const;
    std::shared_ptr<platform::Clock> clock() const;

    QPointer<tavoFlowViewController> m_flowViewCtr;
    QPointer<QRubberBand> m_selectionLayer;
    std::unique_ptr<platform::Coalescer> m_bringToFront;
    std::unique_ptr<platform::Coalescer> m_heldDownTimer;
    std::unique_ptr<platform::Coalescer> m_draggingTimer;
    QColor m_backgroundColor = Qt::black;
    QRectF m_selectionBox;
    QRectF m_selectedArea;
    QPointF m_selectStartPoint;
    QPointF m_pressPoint;
    QPointF m_lastDragPoint;
    QSizeF m_lastSize;
    qint64 m_lastDisplayedIndex = -1;
    qint64 m_lastSelectedItem = -1;
    bool m_mouseIsHeldDown = false;
    bool m_isMouseSelecting = false;
    bool m_isSelecting = false;
    bool m_isAutoscroll = false;
    bool m_isQualityDown = false;
};
