#pragma once
// The goals of a benchmark program, judged the same way by every program: a speed goal compares a measured
// benchmark with a floor measured in the same run; other goals (memory, counters, figures the program measures
// itself) compare one figure with a limit. After the console table each goal prints one verdict line
//   goal | <what> | <figure> | <= <limit> | met | MISSED | NOT RUN
// (tools/bench.sh gathers these lines into one table), and the program exits non-zero when a goal was missed,
// when its case did not run (filtered out, stopped with an error) or when any benchmark stopped with an error.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Which of a benchmark's figures a speed goal reads.
enum class benchFigure {
    realTime, // the median when the runs were repeated, else the single run's wall time
    cpuTime, // the same for processor time
    fastestRealTime, // the fastest repetition: on a shared machine other programs only ever add time
};

struct benchGoal {
    std::string measured;
    std::string floor;
    double maxRatio;
    benchFigure figure = benchFigure::realTime;
};

class benchGoalReporter : public benchmark::ConsoleReporter {
public:
    // A goal computed from the table's figures at the end of the run; nullopt when its case did not run.
    using figureOfRun = std::function<std::optional<double>(const benchGoalReporter&)>;

    explicit benchGoalReporter(std::vector<benchGoal> goals = {})
        : m_goals(std::move(goals))
    { }

    // Adds a goal on the table's figures other than a plain time ratio (a counter, a sum of two times …).
    void addGoal(std::string what, figureOfRun figure, double limit)
    {
        m_checks.push_back({ std::move(what), std::move(figure), limit });
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                m_erred = true;
                continue;
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            record(run);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const benchGoal& goal : m_goals) {
            const auto floor = figure(goal.floor, goal.figure), measured = figure(goal.measured, goal.figure);
            std::optional<double> ratio;
            if (floor && measured && *floor > 0)
                ratio = *measured / *floor;
            judge(goal.measured + " / " + goal.floor, ratio, goal.maxRatio);
        }
        for (const check& c : m_checks)
            judge(c.what, c.figure(*this), c.limit);
        if (m_erred) {
            std::cout << "a benchmark stopped with an error\n";
            m_missed = true;
        }
        std::cout.flush();
    }

    // Judges one figure against its limit and prints its verdict; nullopt when its case did not run.
    // Programs call it after the run for what they measure outside the table.
    void judge(const std::string& what, std::optional<double> value, double limit)
    {
        const bool met = value && *value <= limit;
        m_missed = m_missed || !met;
        char figure[32] = "-";
        if (value)
            std::snprintf(figure, sizeof figure, "%.3f", *value);
        std::cout << "goal | " << what << " | " << figure << " | <= " << limit << " | "
                  << (!value       ? "NOT RUN"
                             : met ? "met"
                                   : "MISSED")
                  << std::endl;
    }

    bool missed() const { return m_missed; }
    int exitCode() const { return m_missed ? 1 : 0; }

    // A benchmark's figure in seconds, by its plain name ("openFolder/1000") or its full one
    // ("BM_x/iterations:5/repeats:5"); nullopt when it did not run.
    std::optional<double> figure(const std::string& name, benchFigure which = benchFigure::realTime) const
    {
        const auto it = m_figures.find(name);
        if (it == m_figures.end())
            return std::nullopt;
        switch (which) {
        case benchFigure::realTime:
            return it->second.realSeconds;
        case benchFigure::cpuTime:
            return it->second.cpuSeconds;
        case benchFigure::fastestRealTime: // only the median when the repetitions went unreported
            return it->second.fastestRealSeconds > 0 ? it->second.fastestRealSeconds : it->second.realSeconds;
        }
        return std::nullopt;
    }

    // A user counter of a benchmark (the median's when repeated); nullopt when it did not run.
    std::optional<double> counter(const std::string& name, const std::string& counterName) const
    {
        const auto it = m_figures.find(name);
        if (it == m_figures.end())
            return std::nullopt;
        const auto c = it->second.counters.find(counterName);
        if (c == it->second.counters.end())
            return std::nullopt;
        return c->second;
    }

private:
    struct figures {
        double realSeconds = 0;
        double cpuSeconds = 0;
        double fastestRealSeconds = 0;
        std::map<std::string, double> counters;
        bool fromMedian = false;
    };
    struct check {
        std::string what;
        figureOfRun figure;
        double limit;
    };

    void record(const Run& run)
    {
        const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
        const double real = run.GetAdjustedRealTime() / unit, cpu = run.GetAdjustedCPUTime() / unit;
        const bool median = run.run_type == Run::RT_Aggregate;
        std::string plain = run.run_name.function_name;
        if (!run.run_name.args.empty())
            plain += "/" + run.run_name.args;
        std::string full = run.benchmark_name();
        if (median && full.size() > run.aggregate_name.size())
            full.resize(full.size() - run.aggregate_name.size() - 1); // "_median"
        for (const std::string& key : { plain, full }) {
            figures& f = m_figures[key];
            if (!median) {
                f.fastestRealSeconds = f.fastestRealSeconds > 0 ? std::min(f.fastestRealSeconds, real) : real;
                if (f.fromMedian)
                    continue;
            }
            f.realSeconds = real;
            f.cpuSeconds = cpu;
            f.fromMedian = median;
            for (const auto& [name, value] : run.counters)
                f.counters[name] = value.value;
        }
    }

    std::vector<benchGoal> m_goals;
    std::vector<check> m_checks;
    std::map<std::string, figures> m_figures;
    bool m_missed = false;
    bool m_erred = false;
};

// Runs the benchmarks selected on the command line (after benchmark::Initialize) against the goals;
// 1 when one was missed or did not run.
inline int runBenchmarksAgainstGoals(std::vector<benchGoal> goals)
{
    benchGoalReporter reporter(std::move(goals));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.exitCode();
}
