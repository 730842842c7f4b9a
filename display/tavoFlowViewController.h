#pragma once

#include "app/tavoDefaultTypeViewController.h"
#include "display/displayViewCtrProtocol.h"
#include "display/tavoCollectionScrollView.h"
#include "platform/CollectionViewDataSource.h"
#include "platform/NotificationCenter.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSizeF>

#include <atomic>
#include <limits>
#include <memory>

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
    void invalidateLayout();
    void reloadVisibleItems();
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
    void setCurrentZoomFactor(float zoom);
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
    void startMagnification();
    void endMagnification();
    void removeObservers();
    // Reads missing page sizes from the files' headers while the set-up waits for them.
    void startHeaderSweep();
    void stopHeaderSweep();
    void updateCellSpacing();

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
    QList<platform::NotificationCenter::Token> m_observers;
    // Bumped by every check request, so a worker's answer for an older request is dropped.
    std::shared_ptr<std::atomic<quint64>> m_finishGeneration;
    std::shared_ptr<std::atomic<bool>> m_sweepStop;
    QPointF m_lastScrollPoint;
    qint64 m_initialScrollIndex = notFound;
    qint64 m_pendingScrollIndex = notFound;
    float m_currentZoomFactor = 0;
    bool m_autoStartAnimationGif = true;
    bool m_isProgressInitialSetting = false;
    bool m_isProgressInitialScroll = false;
    bool m_canUpdateViewer = true;
    bool m_willClose = false;
};
