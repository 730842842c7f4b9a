#pragma once
// What the two change-event benchmarks (the content list's and the folder tree's) share: a run of
// outside changes made by a worker while the main thread's heartbeat is timed, judged by how many
// view updates it took to equal a fresh listing and by the largest gap in the heartbeat.

#include "benchGoals.h"

#include <cstdio>
#include <optional>
#include <string>

// The run's name as Google Benchmark reports it: one iteration, manual time.
inline const std::string benchCatchUpRun = "outsideChanges/iterations:1/manual_time";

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
