/*
 * Runs a block in place or hands it to a queue, depending on the calling thread. Empty blocks are
 * dropped first, since calling an empty std::function throws.
 */
#include "ui/performBlock.h"

#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"

void performBlock::inMainThreadBlock(std::function<void()> block)
{
    if (!block)
        return;
    if (platform::isMainThread())
        block();
    else
        platform::mainQueue()->async(std::move(block));
}

void performBlock::inBackgroundThreadBlock(std::function<void()> block)
{
    if (!block)
        return;
    // Off the main thread nothing is queued, so the caller gets control back only when the block
    // has finished.
    if (platform::isMainThread())
        platform::DispatchQueue::global(platform::DispatchQueue::Priority::Default)->async(std::move(block));
    else
        block();
}

void performBlock::inSynchronizedThreadBlock(const std::function<void()>& block, const platform::Lockable* lockObject)
{
    if (!block)
        return;
    if (!lockObject) {
        platform::reportUnguardedSection("performBlock>inSynchronizedThreadBlock");
        block();
        return;
    }
    platform::synchronized(lockObject, block);
}
