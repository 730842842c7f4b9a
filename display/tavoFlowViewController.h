#pragma once

#include "display/displayViewCtrProtocol.h"
#include "display/tavoCollectionScrollView.h"
#include "platform/CollectionViewDataSource.h"
#include "platform/NotificationCenter.h"
#include "ui/tavoDefaultTypeViewController.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <atomic>
#include <limits>
#include <memory>
#include <vector>

class QAction;
class QKeyEvent;
class ReadItem;
class displayViewerInterface;
class readItemSourceGroupInterface;
class tavoCollectionFlow;
class tavoCollectionView;
class tavoFlowViewItem;
class tavoPageView;
namespace platform {
class Clock;
class Coalescer;
} // namespace platform

// Runs the viewer's continuous strip: every page of the document is one cell of a single column,
// and the reader scrolls through the whole document. The controller keeps the strip and the document
// in step: it tells the viewer which page fills the view best while the user scrolls, follows the
// pages the viewer moves to, refreshes the cell of a page whose data became ready, and runs the
// set-up that restores the saved page once the sizes above it are known.
//
// The set-up ends when every size it needs is known, counting a broken page as brokenPageSize, or
// initialSettingTimeoutSeconds after the viewer asked for its end, whichever comes first: one page
// that never decodes must not lock the viewer, which ignores input meanwhile. The size check runs on
// a worker that posts the end to the main thread and never waits for it.
class tavoFlowViewController : public tavoDefaultTypeViewController,
                               public displayViewCtrProtocol,
                               public platform::CollectionViewDataSource {
    Q_OBJECT
public:
    static constexpr qint64 notFound = std::numeric_limits<qint64>::max();
    static constexpr double initialSettingTimeoutSeconds = 10.0;
    // What an arrow key scrolls, in points.
    static constexpr double verticalLineScroll = 10.0;
    // A pinch stops at the viewer's smallest zoom.
    static constexpr float minimumZoomFactor = 0.3f;
    // A cell asks the document for its page once the strip has rested, and only if it is still shown:
    // a fling decodes the pages where it stops, not every page it passes. The strip has rested once no
    // new cell has been made for twice the time between its last two new cells, within these bounds:
    // a lone new cell waits the longest, a fling animated frame by frame two frames, and a fling whose
    // steps come faster than frames the shortest once its last step is made.
    static constexpr double pageRequestSettleSeconds = 0.05;
    static constexpr double pageRequestShortestSettleSeconds = 0.005;
    // The size a page counts as once its decoding or thumbnail failed.
    static QSizeF brokenPageSize() { return QSizeF(1000, 1400); }

    // viewer: the viewer that owns this controller and outlives it (null for a strip in no viewer).
    tavoFlowViewController(const QRect& frame, displayViewerInterface* viewer,
        std::shared_ptr<platform::Clock> clock = nullptr, QObject* parent = nullptr);
    ~tavoFlowViewController() override;

    displayViewerInterface* viewer() const { return m_viewer; }
    std::shared_ptr<readItemSourceGroupInterface> readGroup() const;
    tavoCollectionScrollView* scrollView() const override { return m_scrollView; }
    tavoCollectionView* collectionView() const;
    tavoCollectionFlow* flowLayout() const;

    // ---- the viewer's operations ----
    void updateFrame(const QRect& frame);
    void reload();
    // Lays the strip out again, reading every page's size.
    void invalidateLayout();
    // Lays the strip out again for a new width, zoom or spacing: no page changed, so only the sizes
    // not known yet are read.
    void invalidateFrames();
    void reloadVisibleItems();
    // Reloads the visible cell showing the page, or the document's page at the index.
    void reloadViewItemWithItem(const std::shared_ptr<ReadItem>& item);
    void reloadViewItemWithIndex(qint64 index);
    void updateItem(const std::shared_ptr<ReadItem>& item, bool forceReload);
    void updateIndex(qint64 index, bool forceReload);
    void updateVisibleItemsWithForceReload(bool forceReload);
    void scrollToIndex(qint64 index);
    bool isProgressInitialSetting() const { return m_isProgressInitialSetting; }
    void setIsProgressInitialSetting(bool value);
    bool isProgressInitialScroll() const { return m_isProgressInitialScroll; }
    qint64 initialScrollIndex() const { return m_initialScrollIndex; }
    void setupInitialScrollIndex(qint64 index);
    void turnOffIsProgressInitialSettingWithDelay();
    bool canUpdateViewer() const { return m_canUpdateViewer; }
    void setCanUpdateViewer(bool value) { m_canUpdateViewer = value; }
    bool isProgressScroll() const;
    void setIsProgressScroll(bool value);
    float currentZoomFactor() const override { return m_currentZoomFactor; }
    // Zooms within (0, 1], keeping the same part of the document at the top left. The cells draw fast
    // until liveResizeEndSeconds after the last zoom, when the visible ones draw again at full quality.
    void setCurrentZoomFactor(float zoom);
    // The zoom the status bar shows: the best-filling page's width over the view's.
    float currentFlowViewItemZoomFactor() const;
    // Pinch (the scroll view's live magnification) start and end.
    void startMagnification();
    void endMagnification();
    // Live window resize: its start, and each step, which keeps the same page at the top.
    void startWindowResize();
    void progressWindowResize();
    QSizeF lastViewFrameSize() const { return m_lastViewFrameSize; }
    // The view took a new size. A new width starts a live resize (cells draw faster) or goes on with
    // it, which ends liveResizeEndSeconds after the last change, when the visible cells redraw at full
    // quality; the strip is then laid out, scrolled and its cells placed here, and the answer is true.
    // Any other change places nothing: false.
    bool followViewResize();
    bool isLiveResize() const { return m_isLiveResize; }
    // A live resize, or a run of zooms, ends this long after its last step.
    static constexpr double liveResizeEndSeconds = 0.2;
    // Cells draw at lower quality while set; clearing it redraws the visible cells at full quality.
    bool isQualityDown() const override;
    void setIsQualityDown(bool down) override;
    QList<qint64> displayedIndexSet() const;
    bool isDisplayedItem(const std::shared_ptr<ReadItem>& item) const override;
    bool isDisplayedIndex(qint64 index) const;
    tavoFlowViewItem* currentFlowViewItem() const;
    tavoPageView* currentPageView() const;
    bool willClose() const { return m_willClose; }
    void prepareClose();

    // ---- current page and following ----
    // The page that fills the view best; -1 when no cell is visible.
    qint64 getCurrentDisplayedIndex() const;
    void checkVisibleItemsWithDelay();
    void checkVisibleItemsWithEvent(int event, bool forceStartAnimationGif);
    void updateViewerAtIndex(qint64 index, int event, bool updateHistory);
    void updateInformationAtIndex(qint64 index, int event, bool updateHistory);
    void updateAnimationGifInfoWithDelay();
    void updateItemWithNotification(const platform::Notification& note);
    QPointF lastScrollPoint() const { return m_lastScrollPoint; }

    // ---- the set-up ----
    void determineFinishInitialSetting();
    void finishInitialSetting();
    // Whether every page from 0 to index (the last page when beyond) has a size, broken pages counted.
    bool sizesKnownUntilIndex(qint64 index) const;
    // The size the strip lays a page out with: its image size, the broken size, or unknown.
    static QSizeF layoutSizeOfItem(const ReadItem* item);

    // ---- commands ----
    void movePrevious(const QVariant& sender = {}) override;
    void moveNext(const QVariant& sender = {}) override;
    void scrollPageUp(const QVariant& sender = {});
    void scrollPageDown(const QVariant& sender = {});
    void scrollLineUp(const QVariant& sender = {});
    void scrollLineDown(const QVariant& sender = {});
    void scrollUpCategory(int category, const QVariant& sender);
    void scrollDownCategory(int category, const QVariant& sender);
    void doScrollToScrollPoint(const QPointF& point, const QVariant& sender);
    bool autoStartAnimationGif() const override { return m_autoStartAnimationGif; }
    void setAutoStartAnimationGif(bool value) override { m_autoStartAnimationGif = value; }
    // The animation controls act on the page filling the view best; pausing and resuming reach
    // every page of the document.
    bool containsAnimationGif() const override;
    bool isPauseAnimationGif() const override;
    void setIsPauseAnimationGif(bool paused) override;
    void moveAnimationGifFrame(int direction) override;
    void startAnimationGif() override;
    void startAnimationGifAtIndex(qint64 index);
    // The loupe picture of the cell under a point of the strip (document coordinates).
    QImage newLoupeImageWithSize(const QSizeF& size, const QPointF& point) override;
    // The selection box over pages (categories: 0 pages to delete, 1 page to save, 2 page selection).
    void displaySelectionAreaAtItemIndex(qint64 index, int category);
    void displaySelectionAreaFromStartItemIndex(qint64 start, qint64 end, int category);
    void hideSelectionArea() override;
    QImage getImageFromSelectionArea() const override;
    qint64 lastSelectedItem() const;
    bool isMouseSelecting() const;
    // The selection box in window coordinates.
    QRectF selectionBox() const;
    // The page-spacing menu: show or hide the spacing, or set it by the sender's tag (10, 20, 30, 50).
    void toggleSpaceBetweenPages(const QVariant& sender) override;
    void changeSpaceBetweenPages(const QVariant& sender) override;
    bool validateMenuItem(QAction* item) override;
    bool respondsToAction(const QString& name) const override;
    void performAction(const QString& name, QAction* sender) override;
    // Mirrors pages inserted, deleted or moved in the document; indexes out of range are ignored.
    void insertItemsAtIndexes(const QList<qint64>& indexes);
    void deleteItemsAtIndexes(const QList<qint64>& indexes);
    void moveItemAtIndex(qint64 from, qint64 to);
    // Up and Down scroll a line; other keys are not taken. YES when the key was taken.
    bool keyDown(QKeyEvent* event);

    // ---- data source ----
    qint64 numberOfItems(platform::CollectionView& view) override;
    platform::CollectionViewItem* itemForIndex(platform::CollectionView& view, qint64 index) override;

    platform::Clock& clock() const { return *m_clock; }
    std::shared_ptr<platform::Clock> sharedClock() const { return m_clock; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void doMoveWithEvent(int event);
    void scrollToIndexWithDelay(qint64 index);
    void updateCollectionViewFrameWithLastZoomFactor(float old, const QPointF& origin);
    // Lays the strip out for a new width or zoom, then scrolls to target and places the cells once.
    void layOutFramesAndScrollTo(const QPointF& target);
    void updateCollectionViewFrameWithResizeWindow();
    std::shared_ptr<ReadItem> displayedAnimationItem() const;
    tavoFlowViewItem* cellOfItem(const std::shared_ptr<ReadItem>& item) const;
    double cellSpacing() const;
    void removeObservers();
    // Reads missing page sizes from the files' headers while the set-up waits for them.
    void startHeaderSweep();
    void stopHeaderSweep();
    void updateCellSpacing();
    void requestPageData(const std::shared_ptr<ReadItem>& item);
    void sendPageRequests();

    displayViewerInterface* m_viewer = nullptr;
    std::shared_ptr<platform::Clock> m_clock;
    QPointer<tavoCollectionScrollView> m_scrollView;
    std::unique_ptr<platform::Coalescer> m_visibleCheck;
    std::unique_ptr<platform::Coalescer> m_gifInfoDelay;
    std::unique_ptr<platform::Coalescer> m_finishDelay;
    std::unique_ptr<platform::Coalescer> m_initialTimeout;
    std::unique_ptr<platform::Coalescer> m_initialScrollDelay;
    std::unique_ptr<platform::Coalescer> m_initialScrollEndDelay;
    std::unique_ptr<platform::Coalescer> m_restartGifCheck;
    std::unique_ptr<platform::Coalescer> m_qualityBack;
    std::unique_ptr<platform::Coalescer> m_pageRequests;
    // Pages whose new cells wait for the strip to settle before asking for them.
    std::vector<std::weak_ptr<ReadItem>> m_pendingPages;
    // When the last new cell waiting for its page was made (the clock's milliseconds), or -1.
    qint64 m_lastPageRequestAt = -1;
    // Counts the cell refreshes; each page's last refresh is stamped with the count then, so a delayed
    // refresh a newer one overtook is skipped.
    quint64 m_refreshCount = 0;
    QHash<const ReadItem*, quint64> m_lastRefresh;
    QList<platform::NotificationCenter::Token> m_observers;
    // Bumped by every check request, so a worker's answer for an older request is dropped.
    std::shared_ptr<std::atomic<quint64>> m_finishGeneration;
    std::shared_ptr<std::atomic<bool>> m_sweepStop;
    QPointF m_lastScrollPoint;
    QSizeF m_lastViewFrameSize;
    QSizeF m_knownViewSize;
    bool m_isLiveResize = false;
    qint64 m_initialScrollIndex = notFound;
    qint64 m_pendingScrollIndex = notFound;
    float m_currentZoomFactor = 0;
    bool m_autoStartAnimationGif = true;
    bool m_isProgressInitialSetting = false;
    // The viewer has asked for the end of the current set-up.
    bool m_finishRequested = false;
    bool m_isProgressInitialScroll = false;
    bool m_canUpdateViewer = true;
    bool m_willClose = false;
};
