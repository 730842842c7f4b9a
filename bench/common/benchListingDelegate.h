/*
 * Each callback records its outcome under one mutex and then notifies, so a thread waiting on the
 * condition variable can test the fields under that same lock.
 */
#pragma once
// An item-source manager delegate that notes when a listing's first batch and its finished list arrive,
// for the benchmarks that time listings.

#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/itemSourceManagerDelegate.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class benchListingDelegate : public itemSourceManagerDelegate {
public:
    using clock = std::chrono::steady_clock;

    void processWithResult(qint32 result, bool, const QPointF&,
        const std::optional<QList<std::shared_ptr<FileListItem>>>&, const QString&) override
    {
        std::lock_guard lock(mutex);
        // Only the first result 2 is timed: calls at 5 ms and 9 ms leave 5 ms.
        if (result == 2 && !firstBatch)
            firstBatch = clock::now();
        if (result == 0)
            finished = clock::now();
        changed.notify_all();
    }
    void processFailed(qint32, const std::shared_ptr<FileSystemItem>&) override
    {
        std::lock_guard lock(mutex);
        // Failure sets no finish time, so a wait must test this flag as well as finished.
        failed = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    // Stays empty when result 0 arrives without a 2 before it.
    std::optional<clock::time_point> firstBatch;
    std::optional<clock::time_point> finished;
    bool failed = false;
};
