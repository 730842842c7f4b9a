#pragma once

#include "display/layoutConstraint.h"
#include "display/lineAlertController.h"
#include "display/lineAlertDelegate.h"
#include "display/thumbnailCollectionView.h"
#include "display/thumbnailScrollView.h"
#include "platform/Coalescer.h"
#include "platform/CollectionViewDataSource.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QVariant>

#include <memory>
#include <optional>

class QWidget;
class ReadItem;
class displayViewerInterface;
class readItemSourceGroupInterface;
class thumbnailBarFlowLayout;
class thumbnailCollectionLayout;
class thumbnailStandardFlowLayout;
namespace platform {
class OperationQueue;
}

// Shows the open document's pages as thumbnails in the viewer window: style 0 a bar of one row
// beside the position bar, style 1 a grid over the page area. It makes thumbnails only for the cells
// on screen, one at a time, dropping queued ones whose cells have left; reloads a cell when its
// thumbnail is ready (batched over 0.05 s); follows the viewer's current page or the page under the
// pointer; gives the viewer its height and placement; and shows a one-time notice in the grid.
//
// The viewer is looked up through a guarded pointer at each use and may go first. Delayed steps
// check a generation number that prepareClose() bumps, so nothing runs after it.
class thumbnailsController : public QObject, public platform::CollectionViewDataSource, public lineAlertDelegate {
    Q_OBJECT
public:
    static inline const QString itemIdentifier = QStringLiteral("thumbnailItem");
    static constexpr double processUpdateDelaySeconds = 0.05;
    static constexpr double makeThumbnailsDelaySeconds = 0.2;
    static constexpr double stepDelaySeconds = 0.01;

    // viewer is a QObject that implements displayViewerInterface.
    thumbnailsController(int style, QObject* viewer, std::shared_ptr<platform::Clock> clock = platform::Clock::system(),
        QObject* parent = nullptr);
    ~thumbnailsController() override;

    // The controller's view, made (and set up) on first use.
    QWidget* view();
    bool isViewLoaded() const { return m_view != nullptr; }
    thumbnailScrollView* scrollView() const { return m_scrollView; }
    thumbnailCollectionView* thumbView() const { return m_thumbView; }
    displayViewerInterface* viewer() const;

    int style() const { return m_style; }
    void setStyle(int style) { m_style = style; }
    qint64 lastThumbnailIndex() const { return m_lastThumbnailIndex; }
    void setLastThumbnailIndex(qint64 index) { m_lastThumbnailIndex = index; }
    bool isShownThumbnails() const { return m_isShownThumbnails; }
    void setIsShownThumbnails(bool shown) { m_isShownThumbnails = shown; }

    // ---- style ----
    void changeStyle(int style, bool animated);
    void finishChangeStyleWithReset(bool reset);
    // The layout of the current style (made on first use); none for another style.
    std::shared_ptr<thumbnailStandardFlowLayout> currentLayout();
    bool isChangingLayout();

    // ---- geometry for the viewer ----
    double getThumbnailsHeight() const;
    // Leading, trailing, then the height and the vertical tie (style 0) or the two vertical ties
    // (style 1); none for another style, or in style 1 for an unknown position.
    std::optional<QList<layoutConstraint>> getConstraintsForMainView(QWidget* mainView, QWidget* progressBar) const;
    layoutConstraint getVerticalConstraintForMainView(QWidget* mainView) const;
    // Origins in the main view's y-up numbers.
    QPointF getStartOriginOnMainView(QWidget* mainView) const;
    QPointF getChangedOrigin() const;

    // ---- content ----
    void reload();
    void selectLastThumbnailIndex();
    // Any thread: the page's cell is reloaded a moment later on the main thread.
    void updateItem(const std::shared_ptr<ReadItem>& item);
    void processUpdateItemsWithDelay();
    void processUpdateItems();
    void reloadItemsWithReselectLastThumbnailIndex(const QList<qint64>& indexes);
    void insertItemsAtIndexPaths(const QList<qint64>& indexes);
    void deleteItemsAtIndexPaths(const QList<qint64>& indexes);
    void moveItemAtIndexPath(qint64 from, qint64 to);
    void collectionViewDidSelectItems(const QList<qint64>& indexes);

    // ---- thumbnails ----
    void renewThumbnails();
    void renewThumbnailsWithLayouts();
    void makeThumbnailsWithDelay();
    void makeThumbnails();
    void remakeThumbnails();
    void checkViewItemAtIndexPathWithDelay(qint64 index);
    void checkViewItemAtIndexPath(qint64 index);
    void reloadWithNotification(const platform::Notification& notification);
    void cancelMakeThumbnailOperation();
    // The queue thumbnails are made on (made on first use).
    platform::OperationQueue& makeThumbQueue();
    bool hasMakeThumbQueue() const { return m_makeThumbQueue != nullptr; }

    // ---- scrolling, background, scrollers, alert ----
    void scrollToIndex(qint64 index, const std::optional<QPointF>& location);
    void scrollToIndexAtThumbnailBar(qint64 index, const std::optional<QPointF>& location);
    void renewThumbnailsWhenResize();
    void updateBackground();
    void toggleScroller();
    void displayAlert();
    void removeAlert(const QString& reason) override;
    lineAlertController* alertCtr() const { return m_alertCtr; }

    void prepareClose();

    // ---- platform::CollectionViewDataSource ----
    qint64 numberOfItems(platform::CollectionView& view) override;
    platform::CollectionViewItem* itemForIndex(platform::CollectionView& view, qint64 index) override;

private:
    void viewDidLoad();
    std::shared_ptr<readItemSourceGroupInterface> readGroup() const;
    // Runs fn after seconds on the clock unless the controller went or prepareClose() ran meanwhile.
    void afterDelay(double seconds, std::function<void()> fn);
    QList<qint64> displayedIndexes() const;

    QPointer<QObject> m_viewerObject;
    std::shared_ptr<platform::Clock> m_clock;
    QPointer<QWidget> m_view;
    QPointer<thumbnailScrollView> m_scrollView;
    QPointer<thumbnailCollectionView> m_thumbView;
    QMutex m_updateLock;
    QList<std::weak_ptr<ReadItem>> m_processUpdateItems;
    std::shared_ptr<thumbnailBarFlowLayout> m_barLayout;
    std::shared_ptr<thumbnailCollectionLayout> m_collectionLayout;
    std::unique_ptr<platform::OperationQueue> m_makeThumbQueue;
    QSizeF m_lastScrollViewSize;
    QPointer<lineAlertController> m_alertCtr;
    platform::Coalescer m_processUpdatesTimer;
    platform::Coalescer m_makeThumbnailsTimer;
    platform::NotificationCenter::Token m_thumbnailObserver = 0;
    platform::UserDefaults::Token m_scrollerObserver = 0;
    quint64 m_generation = 0;
    qint64 m_lastThumbnailIndex = 0;
    int m_style = 0;
    bool m_isShownThumbnails = false;
};
