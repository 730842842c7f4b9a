#include "defaultAsyncBlockOperation.h"

#include <QDebug>
#include <QString>

namespace {

const QString finishedKey = QStringLiteral("isFinished");
const QString executingKey = QStringLiteral("isExecuting");

} // namespace

defaultAsyncBlockOperation::defaultAsyncBlockOperation(asyncBlock block)
{
    prepareBlock(std::move(block));
}

defaultAsyncBlockOperation::~defaultAsyncBlockOperation() = default;

std::shared_ptr<defaultAsyncBlockOperation> defaultAsyncBlockOperation::create(asyncBlock block)
{
    return std::make_shared<defaultAsyncBlockOperation>(std::move(block));
}

void defaultAsyncBlockOperation::prepareBlock(asyncBlock block)
{
    if (!block)
        return;
    setRunBlock(std::move(block));
}

void defaultAsyncBlockOperation::start()
{
    // A second start would run the work twice.
    if (m_startCalled.exchange(true))
        return;
    if (isCancelled()) {
        completeJob();
        return;
    }
    if (!runBlock()) {
        completeJob();
        return;
    }
    startJob();
    // The block is read again: a startJob override may replace it, a concurrent completion release it.
    asyncBlock block = runBlock();
    if (isCancelled() || !block) {
        completeJob();
        return;
    }
    std::weak_ptr<platform::Operation> weakSelf = weak_from_this();
    if (weakSelf.expired())
        qWarning("defaultAsyncBlockOperation::start: the operation is not held by a shared pointer, so done "
                 "cannot reach it");
    // Only the first call of done counts, even where a subclass replaces main().
    auto called = std::make_shared<std::atomic<bool>>(false);
    block([weakSelf, called] {
        if (called->exchange(true))
            return;
        if (std::shared_ptr<platform::Operation> self = weakSelf.lock())
            self->main();
    });
}

void defaultAsyncBlockOperation::main()
{
    if (m_completionRequested.exchange(true) || m_jobCompleted.load())
        return;
    completeJob();
}

void defaultAsyncBlockOperation::startJob()
{
    // A job completed meanwhile (a subclass stopping its work) must not become executing again.
    if (m_jobCompleted.load())
        return;
    willChangeValueForKey(finishedKey);
    _finished.store(false);
    didChangeValueForKey(finishedKey);
    willChangeValueForKey(executingKey);
    _executing.store(true);
    didChangeValueForKey(executingKey);
}

void defaultAsyncBlockOperation::completeJob()
{
    // A repeated completion would re-announce a finish to observers that already dropped us.
    m_completionRequested.store(true);
    if (m_jobCompleted.exchange(true))
        return;
    setRunBlock(asyncBlock());
    willChangeValueForKey(finishedKey);
    _finished.store(true);
    didChangeValueForKey(finishedKey);
    willChangeValueForKey(executingKey);
    _executing.store(false);
    didChangeValueForKey(executingKey);
}

bool defaultAsyncBlockOperation::isFinished() const
{
    return _finished.load();
}

bool defaultAsyncBlockOperation::isExecuting() const
{
    return _executing.load();
}

bool defaultAsyncBlockOperation::isAsynchronous() const
{
    return true;
}

defaultAsyncBlockOperation::asyncBlock defaultAsyncBlockOperation::runBlock() const
{
    std::lock_guard lock(m_blockMutex);
    return m_runBlock;
}

void defaultAsyncBlockOperation::setRunBlock(asyncBlock block)
{
    // The old block is destroyed outside the lock: its captures may run arbitrary destructors.
    asyncBlock old;
    {
        std::lock_guard lock(m_blockMutex);
        old = std::move(m_runBlock);
        m_runBlock = std::move(block);
    }
}
