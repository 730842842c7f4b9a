#pragma once

#include "document/makeImageDataWork.h"

#include <QList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>

class ReadItem;

// The read group's decoding scheduler: a first-in-first-out list of works, one running at a time.
// Its lock guards only the list and is never held while calling a work or the group; works start
// on the thread that finds them runnable, and their routines run on pipeline workers.
class requestMakeImageData : public makeImageDataWorkDelegate,
                             public std::enable_shared_from_this<requestMakeImageData> {
public:
    static std::shared_ptr<requestMakeImageData> initWithReadGroup(const std::weak_ptr<makeImageDataReadGroup>& group);
    ~requestMakeImageData() override;
    requestMakeImageData(const requestMakeImageData&) = delete;
    requestMakeImageData& operator=(const requestMakeImageData&) = delete;

    // ---- requests ----
    void makeInitialDataAtIndex(const imageDataRequest& request);
    void makePreloadDataFromIndex(qint64 index, const pageViewerSnapshot& viewer);
    void makeFlowViewImageWithItem(const std::shared_ptr<ReadItem>& item);
    // One page made on its own, ahead of any request (the book's first page while the viewer is built).
    void makeSinglePage(const std::shared_ptr<ReadItem>& item);
    // Drops the strip's waiting works for the page; one already running finishes.
    void dropFlowViewImageWithItem(const ReadItem* item);
    void makeEffectedImageData();
    // Stops the initial, preload and effected works; flow works run on.
    void abort();
    void stopInitialDataWorks();
    void stopPreloadDataWorks();
    void stopEffectedDataWorks();
    void stopImageDataWorksHasCategory(int category);

    // ---- works ----
    void registerWork(const std::shared_ptr<makeImageDataWork>& work);
    void didFinishWork(const std::shared_ptr<makeImageDataWork>& work, int status) override;
    void finishInitialDataWork(const std::shared_ptr<makeImageDataWork>& work, int status);
    std::shared_ptr<makeImageDataReadGroup> readGroup() const override;

    // ---- queries ----
    QList<std::shared_ptr<makeImageDataWork>> worksGroup() const;
    // Works of a category, oldest first; empty when none.
    QList<std::shared_ptr<makeImageDataWork>> worksHasCategory(int category) const;
    qint64 numberOfWorksHasCategory(int category) const;
    qint64 numberOfEffectedDataWorks() const;
    qint64 numberOfWorks() const;
    // The first work that runs and is not stopped, or null.
    std::shared_ptr<makeImageDataWork> executedWork() const;
    bool hasExecutedWork() const;
    bool wasExistedsInitialDataWorkAtIndex(qint64 index, int event, int transition, int direction) const;

    // Hears every work's report (category, status) after the scheduler has handled it and before the
    // work leaves the list, on the finishing thread; for observers such as tests and benchmarks.
    void setWorkFinishedObserver(std::function<void(int category, int status)> observer);

    // ---- pure rules ----
    // The neighbour a request's range reaches: d is 1 for a page view showing a spread, 0 for a
    // page view otherwise, the strip's displayed count, and 0 without either view.
    static qint64 getNeighborIndex(qint64 index, int event, qint64 pageCount, const pageViewerSnapshot& viewer);
    // The pages a request decodes before it is shown; NO when there is no range.
    static bool getInitialIndexesAtIndex(qint64 index, int event, qint64* startIndex, qint64* endIndex,
        qint64 pageCount, const pageViewerSnapshot& viewer);
    // The preload window around index over pageCount pages, sorted; it wraps over both ends when the
    // book is longer than the window.
    static QList<qint64> getPreloadIndexes(qint64 index, qint64 pageCount, const pageViewerSnapshot& viewer);
    // The pages a preload request at index keeps: its window and the pages on screen, current being
    // the group's current page.
    static QList<qint64> getKeptIndexes(
        qint64 index, qint64 current, qint64 pageCount, const pageViewerSnapshot& viewer);
    // The smallest "preloadDataCount" that is honoured.
    static constexpr int minimumPreloadDataCount = 3;

private:
    requestMakeImageData() = default;
    // Picks the works to start under the lock and marks them executing; the caller starts them.
    std::shared_ptr<makeImageDataWork> takeRunnableWork();

    mutable std::mutex m_mutex;
    QList<std::shared_ptr<makeImageDataWork>> m_worksGroup;
    std::weak_ptr<makeImageDataReadGroup> m_readGroup;
    std::function<void(int, int)> m_workFinishedObserver;
};
