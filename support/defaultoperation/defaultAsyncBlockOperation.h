#pragma once

#include "platform/Operation.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// An operation that runs a work callback, hands it a done callback, and counts as finished only
// when done has been called — however much later and on whatever thread. Background operations
// derive from it and prepare their work callback in their constructors.
class __attribute__((visibility("default"))) defaultAsyncBlockOperation : public platform::Operation {
public:
    using doneBlock = std::function<void()>;
    using asyncBlock = std::function<void(doneBlock done)>;

    // initWithAsyncBlock: the block becomes runBlock through prepareBlock().
    explicit defaultAsyncBlockOperation(asyncBlock block = asyncBlock());
    ~defaultAsyncBlockOperation() override;

    // The class's factory: a new operation made with the block.
    static std::shared_ptr<defaultAsyncBlockOperation> create(asyncBlock block);

    // Stores block as runBlock, replacing an earlier one; a null block is ignored.
    void prepareBlock(asyncBlock block);

    void start() override;
    // Completes the job; the done callback calls it. Only the first call counts.
    void main() override;
    virtual void startJob();
    // Releases runBlock and marks the operation finished. Overrides release their own state
    // first and then call this one; later calls change nothing and announce nothing.
    virtual void completeJob();

    bool isFinished() const override;
    bool isExecuting() const override;
    bool isAsynchronous() const override;

    asyncBlock runBlock() const;
    void setRunBlock(asyncBlock block);

private:
    mutable std::mutex m_blockMutex;
    asyncBlock m_runBlock;
    std::atomic<bool> _finished { false };
    std::atomic<bool> _executing { false };
    std::atomic<bool> m_startCalled { false };
    std::atomic<bool> m_completionRequested { false };
    std::atomic<bool> m_jobCompleted { false };
};
