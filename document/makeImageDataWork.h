#pragma once

#include "document/makeImageDataOperation.h"

#include <QList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class ReadItem;
class makeImageDataWork;
namespace platform {
class OperationQueue;
} // namespace platform

// What the page decisions and the pipeline read of the viewer and the settings, copied on the main
// thread when a request starts, so that workers never touch the viewer.
struct pageViewerSnapshot {
    bool hasViewer = false;
    bool hasPageView = false;
    bool hasFlowView = false;
    bool hasThumbnails = false;
    bool isSpread = false;
    bool firstPageIsCover = false;
    bool isDisplaySpreadAtView = false;
    QList<qint64> displayedIndexSetInFlowView;
    double landscapeRatio = 1.0; // "landscapeRatio"
    int preloadDataCount = 10; // "preloadDataCount"
    bool isUsingQuickLoad = false; // "isUsingQuickLoad"
    int transitionEffect = 0; // "transitionEffect"

    // The pages on screen when the snapshot was taken, current being the group's current index.
    QList<qint64> displayedIndexes(qint64 current) const;
};

// One page request as the pipeline carries it; generation tells the latest request from older ones.
struct imageDataRequest {
    qint64 index = 0;
    int event = 0;
    int transition = 0;
    int direction = 0;
    bool wasUsedQuickLoad = false;
    quint64 generation = 0;
    pageViewerSnapshot viewer;
};

// The read group as the pipeline sees it: its pages, its indexes and the reports it hears. Calls
// come from pipeline workers; none may wait for the main thread.
class makeImageDataReadGroup {
public:
    virtual ~makeImageDataReadGroup() = default;
    virtual qint64 numberOfItems() const = 0;
    virtual std::shared_ptr<ReadItem> itemAtIndex(qint64 index) const = 0;
    virtual qint64 currentIndex() const = 0;
    virtual qint64 workingIndex() const = 0;
    virtual void didFinishInitialData(const imageDataRequest& request, bool wasStop) = 0;
    virtual void didFinishFlowViewImageAtItem(const std::shared_ptr<ReadItem>& item) = 0;
    virtual void didFinishEffectedData() = 0;
    virtual void removePreloadData(qint64 index) = 0;
};

// What a work tells its scheduler.
class makeImageDataWorkDelegate {
public:
    virtual ~makeImageDataWorkDelegate() = default;
    virtual std::shared_ptr<makeImageDataReadGroup> readGroup() const = 0;
    virtual void didFinishWork(const std::shared_ptr<makeImageDataWork>& work, int status) = 0;
};

// One unit of the pipeline: the pages of one category run through the work's own serial queue. A
// work finishes exactly once: it counts the operations it queued and those that ended (done,
// stopped, or cancelled before starting) and reports when registering is over and none is open.
class makeImageDataWork : public makeImageDataOperationDelegate,
                          public std::enable_shared_from_this<makeImageDataWork> {
public:
    static std::shared_ptr<makeImageDataWork> initInitialData(
        const imageDataRequest& request, const std::weak_ptr<makeImageDataWorkDelegate>& delegate);
    static std::shared_ptr<makeImageDataWork> initPreloadDataFromIndex(
        qint64 index, const pageViewerSnapshot& viewer, const std::weak_ptr<makeImageDataWorkDelegate>& delegate);
    static std::shared_ptr<makeImageDataWork> initFlowViewImageWithItem(
        const std::shared_ptr<ReadItem>& item, const std::weak_ptr<makeImageDataWorkDelegate>& delegate);
    static std::shared_ptr<makeImageDataWork> initEffectedImageDataWithDelegate(
        const std::weak_ptr<makeImageDataWorkDelegate>& delegate);
    ~makeImageDataWork() override;
    makeImageDataWork(const makeImageDataWork&) = delete;
    makeImageDataWork& operator=(const makeImageDataWork&) = delete;

    // Runs the category's routine on a pipeline worker; the calling thread only schedules it. An
    // effects work lists and queues its pages on the calling thread; their re-makes run on workers.
    void start();
    void stop();
    void initializeMakingQueue();
    void releaseOperationQueue();
    void checkMakingQueue();
    void finishImageDataWork();
    void didFinishImageDataOperationWasStop(bool wasStop) override;

    // Category routines (on the worker).
    void makeInitialData();
    void doMakeInitialDataAtIndex(qint64 index, qint64 startIndex, qint64 endIndex);
    void makePreloadData();
    // A preload work's release of the pages outside its window, on a pipeline worker; it runs to its
    // end even when the work is stopped, and gives way only to a newer current page.
    void releasePagesOutsideWindow();
    // Releases every page but the kept ones, while the request's page is still the current one.
    void removeImageDataExcluding(const QList<qint64>& keptIndexes);
    void makeFlowImageData();
    void makeEffectedData();
    void registerImageDataWorksAtIndexes(const QList<qint64>& indexes);
    bool registerImageDataWorkAtIndex(qint64 index);

    // An identical later request takes this waiting or running work over; NO once it has reported.
    bool adoptRequest(const imageDataRequest& request);

    // Whether a request's page can be shown as soon as that page alone is made: a single page in the
    // page view, asked for itself (not a turn, whose target and spread depend on its neighbours). The
    // neighbour the request also makes goes on after the report.
    static bool reportsWithRequestedPage(const imageDataRequest& request);
    // Whether this initial work has reported its request before its last page was made.
    bool hasReportedEarly() const;

    int category() const { return m_category; }
    bool isExecuting() const { return m_isExecuting.load(); }
    void setIsExecuting(bool value) { m_isExecuting.store(value); }
    bool wasAborted() const { return m_wasAborted.load(); }
    bool isFinished() const { return m_finished.load(); }
    imageDataRequest request() const;
    qint64 index() const;
    int event() const;
    int transition() const;
    int direction() const;
    bool wasUsedQuickLoad() const;
    qint64 startIndex() const;
    qint64 endIndex() const;
    std::shared_ptr<ReadItem> targetItem() const;
    std::shared_ptr<makeImageDataWorkDelegate> delegate() const;
    std::shared_ptr<platform::OperationQueue> makingQueue() const;
    // Operations queued and ended so far.
    int queuedOperations() const;
    int endedOperations() const;

private:
    makeImageDataWork(int category, const std::weak_ptr<makeImageDataWorkDelegate>& delegate);
    void queueOperation(const std::shared_ptr<ReadItem>& item);
    void operationEnded();
    void endRegistering();
    void checkFinished();

    const int m_category;
    std::atomic<bool> m_isExecuting { false };
    std::atomic<bool> m_wasAborted { false };
    std::atomic<bool> m_started { false };
    std::atomic<bool> m_finished { false };

    // Guarded by m_mutex, which is never held while calling another object.
    mutable std::mutex m_mutex;
    imageDataRequest m_request;
    qint64 m_startIndex = 0;
    qint64 m_endIndex = -1;
    bool m_reported = false;
    bool m_reportedEarly = false;
    bool m_registering = true;
    int m_queued = 0;
    int m_ended = 0;
    std::weak_ptr<ReadItem> m_targetItem;
    std::weak_ptr<makeImageDataWorkDelegate> m_delegate;
    std::shared_ptr<platform::OperationQueue> m_makingQueue;
};
