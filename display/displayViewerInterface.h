#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <memory>

class QObject;
class ReadItem;
class readItemSourceGroupInterface;
struct pageDrawBox;
class QWheelEvent;
class QWidget;
class pageViewController;

// What the page area asks of the viewer that shows it. The viewer controller implements it next
// to viewerControllerInterface; queries that both declare share one signature, so one override in
// the joined class answers both. Every default answers as a window without a viewer would: NO, 0
// or nothing.
//
// The page area finds its viewer at the moment it needs it, through its window: the window's
// "tavoController" property (or the base window's window controller) names a QObject that is
// dynamic_cast to this interface (viewerOf). Nothing keeps a reference of its own.
class displayViewerInterface {
public:
    virtual ~displayViewerInterface() = default;

    // The viewer of widget's window, or null (a view made for printing, a view in no window).
    static displayViewerInterface* viewerOf(const QWidget* widget);

    // ---- values read by the page view ----
    // 0 fit to window, 1 fit to width, 2 actual size, 3 continuous strip, 4 free zoom.
    virtual int scalingOption() const { return 0; }
    virtual float zoomFactor() const { return 1.0f; }
    // "interpolationSetting": 0 default, 1 none, 2 low, 3 high, 4 medium.
    virtual int interpolation() const { return 0; }
    virtual bool showPixelsWhenZoomingIn() const { return false; }
    virtual bool isSpreadPageShadow() const { return false; }
    virtual float spreadPageShadowWidth() const { return 0; }
    virtual bool hasImageLoadingIndicator() const { return false; }
    virtual bool isRtl() const { return false; }
    virtual bool isRestoringHistory() const { return false; }
    virtual bool pageViewIsAnimated() const { return false; }

    // ---- requests of the page view and the page area ----
    virtual void updateStatusBar() { }
    virtual void addImageLoadingIndicator() { }
    virtual void removeImageLoadingIndicator() { }
    virtual void updateLoupe(QObject* sender) { (void)sender; }
    virtual void movePreviousFromSubView(QObject* subView) { (void)subView; }
    virtual void moveNextFromSubView(QObject* subView) { (void)subView; }
    // Page turning by wheel in the zoom modes.
    virtual void moveByScrollEvent(QWheelEvent* event) { (void)event; }
    virtual void validateToolbar() { }
    virtual void updateThumbnailsWithScrollToCurrentIndex() { }

    // ---- the window's other parts ----
    virtual bool hasThumbnails() const { return false; }
    // The thumbnail bar in window coordinates (y down, as QWidget::mapTo(window) gives).
    virtual QRectF thumbnailsRect() const { return {}; }
    // The page area the viewer shows, for its transition state.
    virtual pageViewController* pageViewCtr() const { return nullptr; }
    // The viewer's main view: a swipe gesture in progress, and its end.
    virtual bool isSwipeAnimated() const { return false; }
    virtual void processCompletionGestureSwipe() { }

    // ---- requests of the continuous strip ----
    // The colour behind the pages ("viewerBackgroundColor").
    virtual QColor viewerBackgroundColor() const { return QColor(Qt::black); }
    virtual std::shared_ptr<readItemSourceGroupInterface> readGroup() const { return nullptr; }
    // The page area as pages are drawn into it; decoded pages keep what it needs.
    virtual void setPageDrawBox(const pageDrawBox& draw) { (void)draw; }
    virtual bool hadInitialHistory() const { return false; }
    virtual void updateProgressBarWithMovePage() { }
    virtual void updateTitleBarAndAddressBoxAndDock() { }
    virtual void updateBlackAndWhitePoint() { }
    virtual void saveCurrentStatusAsHistoryWithDelay() { }
    // 1 shows the busy indicator, 0 hides it.
    virtual void toggleIndicator(int state) { (void)state; }
    virtual void updateAnimationGifInfo() { }
    virtual void pauseAnimationGif() { }
    // The page whose animation the animation panel follows.
    virtual std::shared_ptr<ReadItem> gifKeyItem() const { return nullptr; }
    // 1 before the first page, 2 past the last; the viewer wraps, opens the neighbour or asks.
    virtual void setLoopPosition(int position, int direction)
    {
        (void)position;
        (void)direction;
    }
    // A sheet (window-modal question) is open on the viewer's window.
    virtual bool hasAttachedSheet() const { return false; }
    virtual void moveFromSubViewWithEvent(QObject* subView, int event)
    {
        (void)subView;
        (void)event;
    }
    virtual void setZoomFactor(float zoom) { (void)zoom; }
    virtual bool isSharing() const { return false; }
    virtual bool isGenerateIcon() const { return false; }
    // ---- requests of the thumbnails ----
    // 0 thumbnail bar, 1 thumbnails over the page area.
    virtual int thumbnailsStyle() const { return 0; }
    // The thumbnail size as stored ("previewThumbnailSize"), not clamped: readers clamp it.
    virtual double thumbnailSize() const { return 256; }
    virtual void setThumbnailSize(double size) { (void)size; }
    // 0 position bar at the top of the main view, 1 at the bottom.
    virtual int progressBarPosition() const { return 1; }
    virtual float progressBarHeight() const { return 12; }
    // The thumbnails slide in or out.
    virtual bool isProgressAnimationOfThumbnails() const { return false; }
    // Goes to the page and hides the thumbnails.
    virtual void moveAtThumbnailsTo(qint64 index) { (void)index; }
    virtual void hideThumbnails(QObject* sender) { (void)sender; }
    // ---- bookmarks and the file of a page ----
    virtual bool canAccessReadGroup() const { return false; }
    virtual void toggleBookmarkAtItem(const std::shared_ptr<ReadItem>& item) { (void)item; }
    // "Delete Bookmark" for a bookmarked page, else "Add Bookmark".
    virtual QString getToggleBookmarkTitleAtIndex(qint64 index) const
    {
        (void)index;
        return QString();
    }
    // Shows the page's file in the file manager.
    virtual void revealInFinderAtIndex(qint64 index) { (void)index; }
    // ---- the page view's mouse ----
    // Picking a black or white point for the auto level: one press delivers the level (0…255),
    // the release ends the picking.
    virtual bool isProgressSelectBlackPoint() const { return false; }
    virtual bool isProgressSelectWhitePoint() const { return false; }
    virtual void setIsProgressSelectBlackPoint(bool picking) { (void)picking; }
    virtual void setIsProgressSelectWhitePoint(bool picking) { (void)picking; }
    virtual void updateAutoLevelPoint(int level) { (void)level; }
    // The continuous strip shows the pages (its cells pass the mouse on to the strip).
    virtual bool hasFlowView() const { return false; }
    // 0 the single page, 1 the left, 2 the right, 3 both, 4 an area dragged with the mouse.
    virtual void setItemSelection(int position) { (void)position; }
    virtual void shouldShowCursor() { }
    virtual void shouldHideCursor() { }
    // The main view is resizing its position bar or its thumbnail bar.
    virtual bool isResizingBars() const { return false; }
    // ---- the page menu: gates and the actions on the right-clicked page ----
    virtual bool canAccessReadGroupWithoutSheets() const { return false; }
    virtual bool canMovePage() const { return false; }
    virtual bool getValidOfMenuItemWhileWork() const { return false; }
    virtual void revealInBrowserAtIndex(qint64 index) { (void)index; }
    virtual void doDeleteFileAtIndex(qint64 index) { (void)index; }
    // The general delete: the document file itself.
    virtual void deleteFile(const QVariant& sender) { (void)sender; }
    virtual void saveItem(const std::shared_ptr<ReadItem>& item) { (void)item; }
    // Direction 0 clockwise, 1 counterclockwise; axis 0 horizontal, 1 vertical.
    virtual void rotateImageAtIndex(qint64 index, int direction)
    {
        (void)index;
        (void)direction;
    }
    virtual void flipImageAtIndex(qint64 index, int axis)
    {
        (void)index;
        (void)axis;
    }
    virtual void resetTransformAtIndex(qint64 index) { (void)index; }
    virtual void settleIconAtCurrentSelection(const QVariant& sender) { (void)sender; }
    virtual void removeCustomIcon(const QVariant& sender) { (void)sender; }
    virtual bool hasCustomIconAtIconTargetPath() const { return false; }
    // A drag of the page at index out of view starts (the page view's drag-out, copy only).
    virtual void startDraggingAtView(QWidget* view, const QPointF& point, qint64 index)
    {
        (void)view;
        (void)point;
        (void)index;
    }
    // 0 fit to window, 1 fit to width, 2 actual size, 4 free zoom (the end of a pinch).
    virtual void setScalingOption(int option) { (void)option; }

    // ---- the page actions of a strip cell's menu (each names the cell's page) ----
    // Directions 0 clockwise, 1 counter-clockwise; axis 0 horizontal, 1 vertical.
    virtual void rotateImageOfItem(const std::shared_ptr<ReadItem>& item, int direction)
    {
        (void)item;
        (void)direction;
    }
    virtual void flipImageOfItem(const std::shared_ptr<ReadItem>& item, int axis)
    {
        (void)item;
        (void)axis;
    }
    virtual void resetTransformOfItem(const std::shared_ptr<ReadItem>& item) { (void)item; }
    // Category 0 the sharing panel, 1 the icon maker, opened on the page at index.
    virtual void toggleAccessoryViewWithCategory(int category, qint64 index)
    {
        (void)category;
        (void)index;
    }
};
