#pragma once

#include "displayTestSupport.h"

#include "display/tavoCollectionFlow.h"
#include "display/tavoCollectionScrollView.h"
#include "display/tavoCollectionView.h"
#include "display/tavoFlowViewController.h"
#include "display/tavoFlowViewItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"
#include "platform/Coalescer.h"

#include <QList>
#include <QPair>

#include <atomic>
#include <vector>

namespace displaytest {

// A document of plain pages that records what the strip asks of it.
class fakeFlowGroup : public readItemSourceGroupInterface {
public:
    std::vector<std::shared_ptr<ReadItem>> pages;
    qint64 current = 0;
    std::atomic<int> event { 0 };
    bool applyingEffects = false;
    QList<QPair<qint64, int>> prepared;
    QList<qint64> preloads;
    QList<ReadItem*> dataRequests;
    QList<ReadItem*> releases;
    // The source of each page (index → source); none: every page has the current source.
    std::vector<std::shared_ptr<readItemSourceInterface>> sources;
    std::shared_ptr<readItemSourceInterface> currentSource;

    bool sourceGroupHasPath(const QString&) const override { return false; }
    bool isProgressLoading() const override { return false; }
    qint64 numberOfItems() const override { return qint64(pages.size()); }
    qint64 currentIndex() const override { return current; }
    std::shared_ptr<readItemSourceInterface> itemSourceAtIndex(qint64 index) const override
    {
        if (index >= 0 && size_t(index) < sources.size())
            return sources[size_t(index)];
        return currentSource;
    }
    std::shared_ptr<readItemSourceInterface> currentItemSource() const override { return currentSource; }
    void setCurrentIndex(qint64 index) override { current = index; }
    // How many times a page was asked for.
    mutable std::atomic<qint64> itemReads { 0 };
    std::shared_ptr<ReadItem> itemAtIndex(qint64 index) const override
    {
        ++itemReads;
        return index >= 0 && index < numberOfItems() ? pages[size_t(index)] : nullptr;
    }
    void prepareViewer(qint64 index, int e, int, int) override
    {
        prepared.append({ index, e });
        event = e;
    }
    void makePreloadData(qint64 index, int) override { preloads.append(index); }
    void setCurrentEvent(int e) override { event = e; }
    int currentEvent() const override { return event; }
    void makeImageDataAtItem(const std::shared_ptr<ReadItem>& item) override { dataRequests.append(item.get()); }
    void releaseFlowImageDataAtItem(const std::shared_ptr<ReadItem>& item) override { releases.append(item.get()); }
    bool isProgressUpdateEffectedData() const override { return applyingEffects; }
};

// The viewer of the strip: the page area's fake with the strip's requests recorded.
class fakeFlowViewer : public fakeDisplayViewer {
public:
    std::shared_ptr<fakeFlowGroup> group = std::make_shared<fakeFlowGroup>();
    bool sheet = false;
    bool sharing = false;
    bool makingIcon = false;
    bool canAccess = true;
    bool initialHistory = false;
    QList<float> zoomRequests;
    // Page actions of the cells' menus: "name index".
    QStringList pageActions;
    QList<qint64> bookmarked;
    QList<QPair<int, int>> loops;
    QList<int> moves;
    QList<qint64> drags;
    int titleUpdates = 0;

    std::shared_ptr<readItemSourceGroupInterface> readGroup() const override { return group; }
    bool hadInitialHistory() const override { return initialHistory; }
    void updateTitleBarAndAddressBoxAndDock() override { ++titleUpdates; }
    void setLoopPosition(int position, int direction) override { loops.append({ position, direction }); }
    bool hasAttachedSheet() const override { return sheet; }
    bool isSharing() const override { return sharing; }
    bool isGenerateIcon() const override { return makingIcon; }
    void setZoomFactor(float z) override { zoomRequests.append(z); }
    bool canAccessReadGroupWithoutSheets() const override { return canAccess; }
    void rotateImageOfItem(const std::shared_ptr<ReadItem>& item, int direction) override
    {
        pageActions.append(QStringLiteral("rotate%1 %2").arg(direction).arg(group->indexOfItem(item.get())));
    }
    void toggleBookmarkAtItem(const std::shared_ptr<ReadItem>& item) override
    {
        pageActions.append(QStringLiteral("bookmark %1").arg(group->indexOfItem(item.get())));
    }
    QString getToggleBookmarkTitleAtIndex(qint64 index) const override
    {
        return bookmarked.contains(index) ? QStringLiteral("Delete Bookmark") : QStringLiteral("Add Bookmark");
    }
    void doDeleteFileAtIndex(qint64 index) override { pageActions.append(QStringLiteral("deleteAt %1").arg(index)); }
    void deleteFile(const QVariant&) override { pageActions.append(QStringLiteral("deleteDocument")); }
    void moveFromSubViewWithEvent(QObject*, int event) override { moves.append(event); }
    void startDraggingAtView(QWidget*, const QPointF&, qint64 index) override { drags.append(index); }
};

// The strip's viewer over any document, a real read group among them.
class realGroupViewer : public fakeDisplayViewer {
public:
    std::shared_ptr<readItemSourceGroupInterface> document;
    std::shared_ptr<readItemSourceGroupInterface> readGroup() const override { return document; }
};

// A page of a given size whose image is a small flat one (the strip lays out by the size).
inline std::shared_ptr<ReadItem> makeStripPage(QSizeF size, QColor colour = Qt::white)
{
    auto item = makePage(QSize(8, 8), colour, QStringLiteral("strip.png"));
    item->setOriginalImageSize(size);
    return item;
}

// A page that has neither data nor a size yet.
inline std::shared_ptr<ReadItem> makeBlankPage()
{
    return ReadItem::initWithPath(QStringLiteral("/book/blank.png"), QStringLiteral("/book"), nullptr, {});
}

// Shows a strip over viewer's document in a window of its own at size, on clock. The window and the
// controller are set before the strip loads, so a fixture's members hold them while it does.
inline void showStrip(fakeDisplayViewer& viewer, QSize size, const std::shared_ptr<platform::ManualClock>& clock,
    std::unique_ptr<QWidget>& window, std::unique_ptr<tavoFlowViewController>& controller)
{
    window = makeViewerWindow(viewer, size);
    controller = std::make_unique<tavoFlowViewController>(QRect(QPoint(0, 0), size), &viewer, clock);
    controller->view()->setParent(window.get());
    controller->view()->setGeometry(QRect(QPoint(0, 0), size));
    window->show();
    controller->reload();
}

// A window holding a strip over the fake viewer's document, on a stepped clock.
struct flowStrip {
    fakeFlowViewer viewer;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::unique_ptr<QWidget> window;
    std::unique_ptr<tavoFlowViewController> controller;

    explicit flowStrip(QSize size = QSize(500, 400), qint64 pages = 10, QSizeF page = QSizeF(1000, 1000))
    {
        ensureSettings();
        viewer.option = 3;
        for (qint64 i = 0; i < pages; ++i)
            viewer.group->pages.push_back(makeStripPage(page));
        showStrip(viewer, size, clock, window, controller);
    }
    ~flowStrip()
    {
        controller->prepareClose();
        controller.reset();
    }
    tavoCollectionScrollView* scroll() const { return controller->scrollView(); }
    tavoCollectionView* strip() const { return controller->collectionView(); }
    tavoCollectionFlow* flow() const { return controller->flowLayout(); }
    void scrollTo(double y) { scroll()->scrollToPoint(QPointF(0, y)); }
    void advance(qint64 ms) { clock->advance(ms); }
};

} // namespace displaytest
