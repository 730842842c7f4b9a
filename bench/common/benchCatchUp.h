#pragma once
// What the two change-event benchmarks (the content list's and the folder tree's) share: a run of
// outside changes made by a worker while the main thread's heartbeat is timed, judged by how many
// view updates it took to equal a fresh listing and by the largest gap in the heartbeat.

#include "benchGoals.h"

#include <QAbstractItemModel>
#include <QList>
#include <QMetaObject>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

// The run's name as Google Benchmark reports it: one iteration, manual time.
inline const std::string benchCatchUpRun = "outsideChanges/iterations:1/manual_time";

// Counts a view model's updates until stop(): every structural change it makes in one turn of the
// event loop is one update.
class benchModelUpdates {
public:
    explicit benchModelUpdates(QAbstractItemModel* model)
    {
        const auto note = [count = m_count, open = m_open, model] {
            if (*open)
                return;
            ++*count;
            *open = true;
            QTimer::singleShot(0, model, [open] { *open = false; });
        };
        m_connections = {
            QObject::connect(model, &QAbstractItemModel::modelReset, model, note),
            QObject::connect(model, &QAbstractItemModel::layoutChanged, model, note),
            QObject::connect(model, &QAbstractItemModel::rowsInserted, model, note),
            QObject::connect(model, &QAbstractItemModel::rowsRemoved, model, note),
            QObject::connect(model, &QAbstractItemModel::rowsMoved, model, note),
        };
    }
    ~benchModelUpdates() { stop(); }
    benchModelUpdates(const benchModelUpdates&) = delete;
    benchModelUpdates& operator=(const benchModelUpdates&) = delete;

    void stop()
    {
        for (const QMetaObject::Connection& connection : std::as_const(m_connections))
            QObject::disconnect(connection);
        m_connections.clear();
    }
    int count() const { return *m_count; }

private:
    std::shared_ptr<int> m_count = std::make_shared<int>(0);
    std::shared_ptr<bool> m_open = std::make_shared<bool>(false);
    QList<QMetaObject::Connection> m_connections;
};

// Two updates at most; three when the kernel's queue overflowed and the view was read again.
inline void benchAddCatchUpGoals(
    benchGoalReporter& reporter, const std::string& updatesWhat, const char* relistedNote, const std::string& gapWhat)
{
    constexpr double maxUpdates = 2;
    constexpr double maxUpdatesAfterOverflow = 3;
    constexpr double maxGapRatio = 2;
    const std::string run = benchCatchUpRun;
    reporter.addGoal(
        updatesWhat + " (less one after a reported overflow)",
        [run, relistedNote](const benchGoalReporter& r) -> std::optional<double> {
            const auto updates = r.counter(run, "updates"), relisted = r.counter(run, "relisted");
            if (!updates || !relisted)
                return std::nullopt;
            if (*relisted > 0)
                std::printf("the kernel's queue overflowed: %s\n", relistedNote);
            return *updates - (*relisted > 0 ? maxUpdatesAfterOverflow - maxUpdates : 0);
        },
        maxUpdates);
    reporter.addGoal(
        gapWhat, [run](const benchGoalReporter& r) { return r.counter(run, "gapRatio"); }, maxGapRatio);
}
