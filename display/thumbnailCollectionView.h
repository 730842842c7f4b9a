#pragma once

#include "ui/tavoDefaultCollectionView.h"

#include <QColor>

#include <functional>

class displayViewerInterface;

// The thumbnail bar's and grid's view of cells. It knows its style from its layout, moves the
// selection with the arrows (the grid) and scrolls to its ends with Home and End, opens the chosen
// page with Return, hides the thumbnails with Escape, and leaves presses in two strips along its
// edges to the viewer's main view behind it, which resizes the position bar or the thumbnails there.
class thumbnailCollectionView : public tavoDefaultCollectionView {
    Q_OBJECT
public:
    static constexpr double resizeStripHeight = 5;
    static constexpr double backgroundGrey = 0.25;

    explicit thumbnailCollectionView(QWidget* parent = nullptr);

    void setViewerSource(std::function<displayViewerInterface*()> source) { m_viewerSource = std::move(source); }
    displayViewerInterface* viewer() const { return m_viewerSource ? m_viewerSource() : nullptr; }

    // 1 for the grid layout, 0 for the bar layout, -1 otherwise.
    int currentStyle() const;
    // Takes the background's alpha again from "progressBarValue" and redraws.
    void updateBackgrounds();
    QColor backgroundColour() const { return m_background; }

    void hideThumbnailsByEscapeKey();
    void openSelectedItem();
    // The first selected item, or -1.
    qint64 selectedPath() const;
    // The selection becomes exactly indexes; listeners hear of it.
    void setSelectionIndexPaths(const QList<qint64>& indexes);
    void selectIndexPath(qint64 index);
    void selectPreviousItem();
    void selectNextItem();
    // The scroll origin that shows the content's far end.
    QPointF lastScrollPoint() const;
    // Scrolls the bar sideways so the item is centred, or only just visible (nearest).
    void scrollItemHorizontally(qint64 index, bool centred);
    // A key that reached the scroll view around this view (the focus stays with the scroll view).
    void handleKey(QKeyEvent* event) { keyPressEvent(event); }
    // The cell of that view becomes the selection (a click on it).
    void selectCellView(QWidget* cellView);

    // The strips along the edges, in this view's coordinates (y down).
    QRectF resizeArea() const;
    QRectF resizeProgressBarArea() const;
    bool isExistInResizeAreaAtPoint(const QPointF& point) const;
    bool isResizeProgressBarAtPoint(const QPointF& point) const;
    // Whether the strip lies along the bottom edge (y-up origin side) or the top edge; the thumbnail
    // strip for a style and a position bar position, and the position bar's strip (none for an
    // unknown position).
    static bool resizeAreaIsAtBottom(int style, int position);
    static QRectF stripRect(bool atBottom, const QSizeF& viewSize);

    // ---- collectionViewAccess ----
    using platform::CollectionView::scrollToItem;
    // The bar scrolls sideways; the grid as the shared grids do.
    void scrollToItem(qint64 index, collectionViewAccess::scrollPosition position) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void updateCellSelection();
    void scrollToPointInDocument(const QPointF& point);

    std::function<displayViewerInterface*()> m_viewerSource;
    QColor m_background;
};
