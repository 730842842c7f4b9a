#pragma once

#include "support/defaultoperation/defaultAsyncBlockOperation.h"

#include <atomic>
#include <memory>
#include <mutex>

class ReadItem;

// Work categories of the image-data pipeline, stored as these integers.
enum makeImageDataCategory : int {
    makeImageDataInitial = 0, // the pages a page request will show
    makeImageDataPreload = 1, // the preload window around the current page
    makeImageDataFlow = 2, // one page of the continuous strip
    makeImageDataEffected = 3, // pages re-made with the current effects
};

// Status a work reports to its scheduler.
enum makeImageDataWorkStatus : int {
    makeImageDataWorkFinished = 1,
    makeImageDataWorkStopped = 2,
};

// What a decode operation tells the work that queued it.
class makeImageDataOperationDelegate {
public:
    virtual ~makeImageDataOperationDelegate() = default;
    virtual void didFinishImageDataOperationWasStop(bool wasStop) = 0;
};

// Asks one page to make its image data (or its effect-processed data) on its work's serial queue.
// Page and work are held weakly: a vanished one makes the operation stop.
class makeImageDataOperation : public defaultAsyncBlockOperation {
public:
    static std::shared_ptr<makeImageDataOperation> initWithCategory(int category, const std::shared_ptr<ReadItem>& item,
        bool willReplace, const std::weak_ptr<makeImageDataOperationDelegate>& delegate);
    makeImageDataOperation(int category, const std::shared_ptr<ReadItem>& item, bool willReplace,
        const std::weak_ptr<makeImageDataOperationDelegate>& delegate);
    ~makeImageDataOperation() override;

    void start() override;
    void prepareMakeImageData();
    void prepareMakeEffectedData();
    void finishMakeImageData(int status);
    void finishWithAborted();
    void completeJob() override;
    void releaseVariables();
    void postNotificationCompleteMakingImageData(const std::shared_ptr<ReadItem>& item);

    int category() const { return m_category; }
    bool willReplace() const { return m_willReplace; }
    bool wasComplete() const { return m_wasComplete.load(); }
    bool wasAborted() const { return m_wasAborted.load(); }
    std::shared_ptr<ReadItem> item() const;
    std::shared_ptr<makeImageDataOperationDelegate> delegate() const;

private:
    const int m_category;
    const bool m_willReplace;
    std::atomic<bool> m_wasComplete { false };
    std::atomic<bool> m_wasAborted { false };
    std::atomic<bool> m_finishReported { false };
    mutable std::mutex m_mutex;
    std::weak_ptr<ReadItem> m_item;
    std::weak_ptr<makeImageDataOperationDelegate> m_delegate;
};
