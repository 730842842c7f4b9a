#pragma once

#include "display/selectionLayer.h"
#include "display/swipeLayer.h"
#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMouseEvent;
class QPainter;
class QPrinter;
class bitmapContext;
struct pageDrawBox;
class QTimer;
class ReadItem;
class displayViewerInterface;
class tavoScrollView;

// The view that draws the pages the reader looks at: one page or a two-page spread. Its own
// geometry is y-up (not flipped) with the frame at scale 1 of the page area's magnification; the
// widget is laid out at frame × magnification and converts in one place each way (toWidgetRect,
// toViewPoint).
//
// Picture cache: each shown page is drawn through the drawing toolkit once per (page, decoded
// image identity, transformation, trim, device size, interpolation, quality, quick flag) into a
// device-pixel image, and paint events copy only the dirty part of it. The cache holds at most the
// pages on the view (centre, left, right); it is dropped when they change. A page whose device
// area passes pictureCacheViewportFactor times the viewport's is not cached: the toolkit draws the
// dirty part directly, so deep zoom never allocates a giant image. A strip cell drawing fast skips
// the picture and scales the part shown straight from the page's bitmap (drawStraightFromBitmap).
class tavoPageView : public QWidget {
    Q_OBJECT
public:
    static constexpr double pictureCacheViewportFactor = 4.0;

    explicit tavoPageView(const QRect& frame, QWidget* parent = nullptr);
    ~tavoPageView() override;

    // ---- geometry ----
    QSizeF frameSize() const { return m_frameSize; }
    void setFrameSize(const QSizeF& size);
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_frameSize); }
    tavoScrollView* enclosingScrollView() const;
    double magnification() const;
    // y-up view rectangle → widget rectangle (y down, magnified), and widget point → view point.
    QRectF toWidgetRect(const QRectF& rect) const;
    QPointF toViewPoint(const QPointF& widgetPoint) const;
    QRectF toViewRect(const QRectF& widgetRect) const;
    // The page rectangles that get the drop shadow (empty in a strip cell).
    QList<QRectF> shadowedRects() const;

    // ---- pages ----
    std::shared_ptr<ReadItem> centerItem() const { return m_centerItem; }
    std::shared_ptr<ReadItem> leftItem() const { return m_leftItem; }
    std::shared_ptr<ReadItem> rightItem() const { return m_rightItem; }
    void setCenterItem(const std::shared_ptr<ReadItem>& item);
    void setLeftItem(const std::shared_ptr<ReadItem>& item);
    void setRightItem(const std::shared_ptr<ReadItem>& item);
    void resetRenderItems();
    bool isRenderSpread() const { return m_isRenderSpread; }
    void setIsRenderSpread(bool spread) { m_isRenderSpread = spread; }

    // ---- layout (tavoPageViewLayout.cpp) ----
    QSizeF imagesSize() const;
    QSizeF unionWithLeft(const QSizeF& left, const QSizeF& right) const;
    void resizePageViewFrame();
    bool makeImageRects();
    // Lay the page (or spread) out in frame: the rectangles, the view's zoom factor and the status
    // line follow; true when a rectangle changed.
    bool makeImageRectAtFrame(const QRectF& frame, ReadItem* item, QRectF* centerRect);
    bool makeImageRectsAtFrame(
        const QRectF& frame, ReadItem* left, QRectF* leftRect, ReadItem* right, QRectF* rightRect);
    // The same rectangles and zoom factor (zoom may be null) without touching the view; false when a
    // page or the frame has no size. The loupe reads them on every pointer move.
    bool imageRectAtFrame(const QRectF& frame, ReadItem* item, QRectF* centerRect, float* zoom) const;
    bool imageRectsAtFrame(const QRectF& frame, ReadItem* left, QRectF* leftRect, ReadItem* right, QRectF* rightRect,
        float* zoom) const;
    static void makeShadowRectsWithLeftRect(
        const QRectF& left, QRectF* leftShadow, const QRectF& right, QRectF* rightShadow, float ratio);
    QRectF centerImageRect() const { return m_centerImageRect; }
    QRectF leftImageRect() const { return m_leftImageRect; }
    QRectF rightImageRect() const { return m_rightImageRect; }
    QRectF currentImageRect() const;
    float currentZoomFactor() const { return m_currentZoomFactor; }
    void setCurrentZoomFactor(float factor);
    bool toFitToWindow() const { return false; }

    // ---- flags ----
    bool showPageSpacing() const { return m_showPageSpacing; }
    void setShowPageSpacing(bool show) { m_showPageSpacing = show; }
    float pageSpacing() const { return m_pageSpacing; }
    void setPageSpacing(float spacing) { m_pageSpacing = spacing; }
    bool isUsingQuickLoadImage() const { return m_isUsingQuickLoadImage; }
    void setIsUsingQuickLoadImage(bool quick) { m_isUsingQuickLoadImage = quick; }
    bool wasMadeImageRects() const { return m_wasMadeImageRects; }
    void setWasMadeImageRects(bool made) { m_wasMadeImageRects = made; }
    bool needsWaiting() const { return m_needsWaiting; }
    void setNeedsWaiting(bool waiting) { m_needsWaiting = waiting; }
    bool isQualityDown() const { return m_isQualityDown; }
    void setIsQualityDown(bool down);
    bool isSwipe() const { return m_isSwipe; }
    void setIsSwipe(bool swipe);
    bool isSelecting() const { return m_isSelecting; }
    void setIsSelecting(bool selecting) { m_isSelecting = selecting; }
    bool isAutoscroll() const { return m_isAutoscroll; }
    bool isMouseSelecting() const { return m_isMouseSelecting; }
    QRectF selectionBox() const { return m_selectionBox; }
    // The strip cell hosting this view; none in the page area.
    QWidget* flowViewItem() const { return m_flowViewItem; }
    // A strip cell draws no drop shadow of its own: the strip paints one behind every cell.
    void setFlowViewItem(QWidget* item)
    {
        m_flowViewItem = item;
        m_hasDropShadow = !item;
    }

    // ---- drawing (tavoPageViewDrawing.cpp) ----
    // Forgets the last layout and marks the whole view for redrawing; from any thread (another
    // thread queues it to the main thread and never waits for it).
    void updateDisplay();
    struct contextQuality {
        int interpolation = 0; // "interpolationSetting" numbering
        bool antialias = true;
    };
    contextQuality setContextQuality() const;
    bool renderItem(ReadItem* item, const QRectF& target, const QRectF& imageRect, QPainter* painter);
    bool renderItem(ReadItem* item, const QRectF& rect, QPainter* painter);
    void renderShadowInSpreadImageWithLeftRect(const QRectF& left, const QRectF& right, QPainter* painter);
    // The same shadow through any painter, given how y-up view rectangles map into its space.
    void renderShadowInSpreadImageWithLeftRect(const QRectF& left, const QRectF& right, QPainter* painter,
        const std::function<QRectF(const QRectF&)>& toPainter) const;
    // The toolkit's page drawing into a y-up context; target and image rectangle in its user space.
    static bool drawThroughToolkit(
        ReadItem* item, bool quick, const QRectF& target, const QRectF& imageRect, bitmapContext* ctx);
    // Banner size and place for the "Wait..." text in this view's bounds.
    QRectF waitingBannerRect() const;
    void addSwipeLayerIsSpread(bool spread);
    bool resetSubLayers();
    bool willUsingQuickLoadImage(ReadItem* item) const;
    const std::optional<swipeLayer>& centerLayer() const { return m_centerLayer; }
    const std::optional<swipeLayer>& leftLayer() const { return m_leftLayer; }
    const std::optional<swipeLayer>& rightLayer() const { return m_rightLayer; }
    const std::optional<swipeLayer>& shadowLayer() const { return m_shadowLayer; }
    // The picture cache's entries (tests and the benchmark look at them).
    int cachedPictureCount() const;
    QSize cachedPictureSize(ReadItem* item) const;

    // ---- animated pages ----
    static bool isAnimationFile(const ReadItem* item);
    bool containsAnimationGif() const;
    void startAnimationGif(ReadItem* item);
    bool isPausedAnimationItem(ReadItem* item) const;
    bool isPauseAnimationGif() const;
    void setIsPauseAnimationGif(bool paused);
    void updateItemIsPaused(bool paused);
    void resumeAnimationGif();
    void moveAnimationGifFrame(int direction);
    void doMoveFrame(ReadItem* item, int direction);
    // The shown pages that are animation files, left before right.
    QList<ReadItem*> shownAnimationItems() const;
    bool isIncludedItemPath(const QString& path) const;
    void reflectUpdatedAnimationFrame(const QString& path);
    // Where the shown page of path is drawn (view coordinates), or empty when a new frame of it
    // may move or cut the page.
    QRectF animationFrameRect(const QString& path) const;

    // ---- loupe (tavoPageViewLoupe.cpp) ----
    // The shown page or spread magnified by "loupeZoomScale" around point (y-up view
    // coordinates), drawn straight from the pages into a picture of the loupe's size; null when
    // there is nothing to show or the size is empty.
    QImage newLoupeImageWithSize(const QSizeF& size, const QPointF& point);
    std::unique_ptr<bitmapContext> newContextWithSize(const QSizeF& size) const;

    // ---- mouse (tavoPageViewMouse.cpp) ----
    // A press held this long scrolls by hand (fit to width, actual size, free zoom).
    static constexpr double handScrollDelaySeconds = 0.2;
    // A press held this long drags the page out of the window.
    static constexpr double dragOutDelaySeconds = 0.35;
    // Where the press delays come from (tests step a manual clock).
    void setClock(std::shared_ptr<platform::Clock> clock);
    bool mouseIsHeldDown() const { return m_mouseIsHeldDown; }
    void checkMouseIsHeldDown();
    void stopAutoscroll();
    void startDraggingWithEvent(const QMouseEvent* event);
    void stopDraggingItem();
    bool hasDraggingTimer() const { return m_draggingTimer != nullptr; }
    // The page index under a point (y-up view coordinates).
    qint64 getIndexInLocation(const QPointF& point) const;
    // The band a selection drag from start to point frames, kept inside the page rectangle.
    static QRectF selectionBandWithin(const QPointF& start, const QPointF& point, const QRectF& page);
    QRectF selectedArea() const { return m_selectedArea; }

    // ---- selection box (tavoPageViewSelection.cpp) ----
    // Frames 0 the single page, 1 the left, 2 the right, 3 both, 4 the dragged area; the band then
    // follows the page through zoom, resize and relayout until hideSelectionLayer.
    void displaySelectionLayer(int position);
    void doDisplaySelectionLayer();
    void updateLastSelectionLayer();
    void updateSelectionLayerWithResize();
    void resizeSelectedArea();
    void hideSelectionLayer();
    selectionLayer* selectionLayerView() const { return m_selectionLayer; }
    // The view's pixels inside rect (y-up), without the band; null without pixels.
    QImage getImageInRect(const QRectF& rect);
    QImage getImageFromSelectionBox();
    QImage newImageInDisplayRect();
    // The colour of a page under a point given from the origin of the page's rectangle (view
    // points); transparent when nothing can be read. Its white is that colour's calibrated white.
    QColor getColorFromItem(ReadItem* item, const QPointF& point) const;
    double getWhiteValueFromItem(ReadItem* item, const QPointF& point) const;
    // As the dragging source: copy only; the drag's end empties "tavoPasteboard".
    Qt::DropActions draggingSourceOperationMask() const { return Qt::CopyAction; }
    void draggingSessionEnded(const QPointF& point, Qt::DropAction action);

    // ---- printing (tavoPageViewPrinting.cpp) ----
    // Shows what the platform shows before printing (the print panel) and calls paint with the
    // printer once the user accepts; tests print into a PDF file instead.
    using printRunner
        = std::function<void(QWidget* parent, std::shared_ptr<QPrinter> printer, std::function<void(QPrinter*)> paint)>;
    static void setPrintRunner(printRunner runner);
    // Prints the shown page or spread fitted to the paper and centred on it.
    void print();
    // The page set-up panel, editing the layout every later print uses.
    void runPageLayout();
    // The size a printed view takes: the page at scale 1, or a spread at the taller page's height.
    static QSizeF printFrameSize(const QSizeF& left, const QSizeF& right = QSizeF());
    // A viewer-less view of the shown pages for printing; none without pages.
    std::unique_ptr<tavoPageView> newPrintView() const;
    bool paintForPrinting(QPainter* painter, const QRectF& paper);

Q_SIGNALS:
    // A drawing pass ended; waiting tells whether a page still waits for its image.
    void drawingPassEnded(bool waiting);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // A page (the centre one or either of a spread) is set to be shown.
    bool showsAPage() const { return m_centerItem || m_leftItem || m_rightItem; }
    struct pictureKey {
        const ReadItem* item = nullptr;
        qint64 imageIdentity = 0;
        qint64 effectedIdentity = 0;
        qint64 thumbIdentity = 0;
        const void* pdfPage = nullptr;
        int imageType = 0;
        int transformation = 0;
        int trimmingMargin = 0;
        double trimTop = 0, trimLeft = 0, trimBottom = 0, trimRight = 0;
        QSize deviceSize;
        int interpolation = 0;
        bool antialias = true;
        bool quick = false;
        bool operator==(const pictureKey&) const = default;
    };
    struct picture {
        pictureKey key;
        QImage image;
    };

    void initialize();
    displayViewerInterface* viewer() const;
    void displaySingleImage(QPainter* painter, const QRectF& dirty);
    // Prints the start-up stamp when this pass drew the book's first page.
    void stampFirstPage() const;
    void displaySpreadImage(QPainter* painter, const QRectF& dirty);
    void paintSwipeLayers(QPainter* painter);
    void displayWaitingMessage(QPainter* painter);
    // Viewer requests made inside a paint pass run after it, once per change.
    void requestStatusBarUpdate();
    void queueWaitingFeedback(bool waiting);
    pictureKey keyFor(ReadItem* item, const QSize& deviceSize, const contextQuality& quality) const;
    // While a strip cell draws fast (a zoom or a resize in progress), a plain page (still bitmap, as
    // stored, untrimmed) is scaled straight from its bitmap into the painter, only the part shown:
    // no picture of the page is made for a size that lasts one frame. False when the page is not
    // plain or the cell draws at full quality; widget rectangles.
    bool drawStraightFromBitmap(ReadItem* item, const contextQuality& quality, const QRectF& widgetTarget,
        const QRectF& widgetImage, QPainter* painter) const;
    // A page drawn as its bitmap stands (no PDF, turn, flip or trim; its bitmap made).
    static bool isPlainPage(const ReadItem* item);
    // The picture of a plain page at deviceSize when it is only its bitmap resampled as the toolkit
    // would (or the bitmap itself when it has that size); null when the toolkit must draw it.
    static QImage pictureFromBitmap(ReadItem* item, const QSize& deviceSize, const contextQuality& quality);
    // Plain opaque pages that fill the whole view (one page, or a spread without a gap in the page
    // area): what lies under the view need not be painted.
    bool coversViewOpaquely() const;
    // Marks the view opaque (WA_OpaquePaintEvent) exactly while it covers itself; true when it was
    // marked and is no longer.
    bool updateOpaquePainting();
    QColor stripBackgroundColor() const;
    // A picture of deviceSize may be cached: it is at most pictureCacheViewportFactor viewports.
    bool isWithinPictureCacheBound(const QSize& deviceSize) const;
    void dropPictures();
    bool passesMouseOn() const;
    // Sends a copy of event to the parent at once, so that the main view reads this view's state
    // (isAutoscroll) before the view changes it.
    void sendToParent(QMouseEvent* event);
    void pickLevelAtPoint(const QPointF& point);
    void updateHandCursor();
    swipeLayer makeSwipeLayer(ReadItem* item, const QRectF& frame) const;

    std::shared_ptr<ReadItem> m_centerItem;
    std::shared_ptr<ReadItem> m_leftItem;
    std::shared_ptr<ReadItem> m_rightItem;
    QRectF m_centerImageRect;
    QRectF m_leftImageRect;
    QRectF m_rightImageRect;
    std::optional<swipeLayer> m_centerLayer;
    std::optional<swipeLayer> m_leftLayer;
    std::optional<swipeLayer> m_rightLayer;
    std::optional<swipeLayer> m_shadowLayer;
    QSizeF m_frameSize;
    QRectF m_selectionBox;
    QRectF m_selectedArea;
    QPointer<selectionLayer> m_selectionLayer;
    QPointF m_selectStartPoint;
    QPointF m_selectedCurrentImageRectOrigin;
    QPointF m_lastDragGlobal;
    float m_selectedZoomFactor = 0;
    int m_lastSelectedPosition = 0;
    bool m_isAutoscroll = false;
    bool m_mouseIsHeldDown = false;
    bool m_isMouseSelecting = false;
    std::shared_ptr<platform::Clock> m_clock;
    std::unique_ptr<platform::Coalescer> m_handScrollCheck;
    std::unique_ptr<platform::Coalescer> m_draggingTimer;
    QPointer<QWidget> m_flowViewItem;
    float m_currentZoomFactor = 0;
    float m_pageSpacing = 0;
    bool m_isRenderSpread = false;
    bool m_isQualityDown = false;
    bool m_isSwipe = false;
    bool m_isSelecting = false;
    bool m_showPageSpacing = false;
    bool m_isUsingQuickLoadImage = false;
    bool m_wasMadeImageRects = false;
    bool m_needsWaiting = false;
    bool m_hasDropShadow = false;
    bool m_inPaint = false;
    bool m_hasPaintedAPage = false;
    bool m_statusBarQueued = false;
    bool m_shadowPlacementQueued = false;
    std::optional<bool> m_reportedWaiting;
    QHash<const ReadItem*, picture> m_pictures;
    platform::NotificationCenter::Token m_frameObserver = 0;
};
