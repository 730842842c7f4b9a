#pragma once
// The speed goals of a benchmark program: each compares a measured benchmark with a floor measured in the
// same run, prints the ratio after the console table, and turns any miss (or a benchmark stopped with an
// error) into a non-zero exit code.

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

struct benchGoal {
    std::string measured;
    std::string floor;
    double maxRatio;
};

class benchGoalReporter : public benchmark::ConsoleReporter {
public:
    explicit benchGoalReporter(std::vector<benchGoal> goals)
        : m_goals(std::move(goals))
    { }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            m_seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            m_missed = m_missed || run.error_occurred;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const benchGoal& goal : m_goals) {
            const double floor = seconds(goal.floor), measured = seconds(goal.measured);
            if (floor <= 0 || measured <= 0)
                continue; // filtered out of this run
            const double ratio = measured / floor;
            const bool met = ratio <= goal.maxRatio;
            m_missed = m_missed || !met;
            GetOutputStream() << goal.measured << " / " << goal.floor << " = " << ratio << " (goal <= " << goal.maxRatio
                              << ")" << (met ? "" : "  MISSED") << "\n";
        }
    }

    bool missed() const { return m_missed; }

private:
    // The median when the runs were repeated, else the single run's time.
    double seconds(const std::string& name) const
    {
        for (const std::string& key : { name + "_median", name }) {
            const auto it = m_seconds.find(key);
            if (it != m_seconds.end())
                return it->second;
        }
        return 0;
    }

    std::vector<benchGoal> m_goals;
    std::map<std::string, double> m_seconds;
    bool m_missed = false;
};

// Runs the benchmarks selected on the command line (after benchmark::Initialize) against the goals;
// 1 when one was missed.
inline int runBenchmarksAgainstGoals(std::vector<benchGoal> goals)
{
    benchGoalReporter reporter(std::move(goals));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.missed() ? 1 : 0;
}
