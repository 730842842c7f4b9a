// Hot-path costs of textController against floors measured in the same run on the same names:
//   stripLastSlashFromPath                          vs  QString::normalized(NFC)
//   getCategoryAndWriterFrom + makeShortTitleFrom   vs  one match of (^\([^\)]*\))
// and the resident-memory growth of a million calls of each.
#include "benchGoals.h"
#include "benchMemory.h"
#include "textController.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

// Length of both lists; the growth benchmark wraps its call index at this number, so names() and
// paths() must each hold exactly this many entries.
constexpr int nameCount = 100000;

// Names as a comic library holds them: grouped and plain, ASCII and not, files and folders.
const QStringList& names()
{
    // The lambda runs once, on the first call. The benchmarks fetch the list before their timed
    // loop, so building it is not part of the figures.
    static const QStringList list = [] {
        const QString titles[] = { QStringLiteral("Long Road"), QStringLiteral("Caf\u00e9 Stories"),
            QStringLiteral("\ud55c\uad6d \ub9cc\ud654"), QStringLiteral("\u65e5\u672c\u306e\u7a7a"),
            QStringLiteral("The Quiet Harbour") };
        QStringList l;
        l.reserve(nameCount);
        for (int i = 0; i < nameCount; ++i) {
            // The title repeats every 5 entries and the shape below every 4, so 20 entries in a
            // row pair each title with each shape. Entry 6 takes title 1 and shape 2: "Café
            // Stories vol 6 (extra 6)".
            const QString title = titles[i % 5] + QStringLiteral(" vol ") + QString::number(i % 97);
            switch (i % 4) {
            case 0:
                // The one shape that opens with a round bracket, so leadingRoundGroup() matches a
                // quarter of the list, 25,000 names.
                l.append(QStringLiteral("(Drama%1) [Anon%2] ").arg(i % 13).arg(i % 31) + title);
                break;
            case 1:
                l.append(QStringLiteral("[Anon%1] ").arg(i % 31) + title);
                break;
            case 2:
                // Here the round group stands at the end, where the anchored pattern finds
                // nothing.
                l.append(title + QStringLiteral(" (extra %1)").arg(i));
                break;
            default:
                l.append(title);
                break;
            }
        }
        return l;
    }();
    return list;
}

const QStringList& paths()
{
    static const QStringList list = [] {
        QStringList l;
        l.reserve(nameCount);
        // Counts entries, so that 0, 10, 20 and so on get the slash. Multiples of 10 are also
        // multiples of 5 and even, so the slashed paths all carry the first title, in shape 0 or
        // 2.
        int i = 0;
        for (const QString& name : names()) {
            QString p = QStringLiteral("/home/me/Comics/") + name;
            // One in ten is a folder written with its trailing slash; listings give names without one.
            p += (i++ % 10 == 0) ? QStringLiteral("/") : QStringLiteral(".cbz");
            l.append(p);
        }
        return l;
    }();
    return list;
}

const QRegularExpression& leadingRoundGroup()
{
    static const QRegularExpression regex = [] {
        QRegularExpression r(QStringLiteral("(^\\([^\\)]*\\))"));
        // Compiles the pattern now instead of during later matches, which keeps that cost out of
        // the timed loop.
        r.optimize();
        return r;
    }();
    return regex;
}

void BM_floorNormalizeNFC(benchmark::State& state)
{
    const QStringList& list = paths();
    for (auto _ : state) {
        for (const QString& p : list)
            benchmark::DoNotOptimize(p.normalized(QString::NormalizationForm_C));
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(BM_floorNormalizeNFC)->Unit(benchmark::kMillisecond);

// Walks the same paths as BM_floorNormalizeNFC, so the two times can be compared directly.
void BM_stripLastSlashFromPath(benchmark::State& state)
{
    const QStringList& list = paths();
    for (auto _ : state) {
        for (const QString& p : list)
            benchmark::DoNotOptimize(textController::stripLastSlashFromPath(p));
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(BM_stripLastSlashFromPath)->Unit(benchmark::kMillisecond);

void BM_floorLeadingGroupMatch(benchmark::State& state)
{
    const QStringList& list = names();
    const QRegularExpression& regex = leadingRoundGroup();
    for (auto _ : state) {
        for (const QString& n : list)
            benchmark::DoNotOptimize(regex.match(n).hasMatch());
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(BM_floorLeadingGroupMatch)->Unit(benchmark::kMillisecond);

void BM_categoryWriterAndShortTitle(benchmark::State& state)
{
    // The same names as in BM_floorLeadingGroupMatch, though here each name costs two calls.
    const QStringList& list = names();
    for (auto _ : state) {
        for (const QString& n : list) {
            benchmark::DoNotOptimize(textController::getCategoryAndWriterFrom(n));
            benchmark::DoNotOptimize(textController::makeShortTitleFrom(n));
        }
    }
    // Items are names, not calls: one iteration counts 100,000 items for 200,000 calls.
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(BM_categoryWriterAndShortTitle)->Unit(benchmark::kMillisecond);

// Floor and subject timed alternately in the same iterations, so a machine whose load changes
// during the run still gives a fair ratio; the reported time is the subject's.
template <typename Floor, typename Subject> void measureRatio(benchmark::State& state, Floor floor, Subject subject)
{
    using clock = std::chrono::steady_clock;
    double floorSeconds = 0;
    double subjectSeconds = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        floor();
        // This reading ends the floor and starts the subject, so no time between the two goes
        // uncounted.
        const auto t1 = clock::now();
        subject();
        const auto t2 = clock::now();
        floorSeconds += std::chrono::duration<double>(t1 - t0).count();
        const double s = std::chrono::duration<double>(t2 - t1).count();
        subjectSeconds += s;
        // The framework receives the subject's share alone; this takes effect because the callers
        // register with UseManualTime().
        state.SetIterationTime(s);
    }
    // A ratio of the summed times, not a mean of the ratios per iteration, so one short, noisy
    // iteration weighs little. A floor total of 2 s and a subject total of 3 s give 1.5.
    state.counters["ratioToFloor"] = subjectSeconds / floorSeconds;
}

void BM_ratio_stripLastSlashFromPath(benchmark::State& state)
{
    const QStringList& list = paths();
    // Both lambdas go through the whole list, repeating the loops of the two separate benchmarks;
    // a change to one of those loops has to be made here too, or the figures stop matching.
    measureRatio(
        state,
        [&] {
            for (const QString& p : list)
                benchmark::DoNotOptimize(p.normalized(QString::NormalizationForm_C));
        },
        [&] {
            for (const QString& p : list)
                benchmark::DoNotOptimize(textController::stripLastSlashFromPath(p));
        });
}
// Without UseManualTime() the reported time would include the floor. The minimum time is likewise
// weighed against the subject's time, so the run lasts longer than the reported time suggests.
BENCHMARK(BM_ratio_stripLastSlashFromPath)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ratio_categoryWriterAndShortTitle(benchmark::State& state)
{
    const QStringList& list = names();
    const QRegularExpression& regex = leadingRoundGroup();
    measureRatio(
        state,
        [&] {
            for (const QString& n : list)
                benchmark::DoNotOptimize(regex.match(n).hasMatch());
        },
        [&] {
            for (const QString& n : list) {
                benchmark::DoNotOptimize(textController::getCategoryAndWriterFrom(n));
                benchmark::DoNotOptimize(textController::makeShortTitleFrom(n));
            }
        });
}
BENCHMARK(BM_ratio_categoryWriterAndShortTitle)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A million calls after a warm-up pass; the counter is the resident growth in kilobytes.
void BM_residentGrowthPerMillionCalls(benchmark::State& state)
{
    const QStringList& n = names();
    const QStringList& p = paths();
    // Each step calls all three functions on entry i modulo nameCount. A count of 1,000,000
    // therefore goes through the lists ten times and makes three million calls in all.
    auto pass = [&](int calls) {
        for (int i = 0; i < calls; ++i) {
            const int k = i % nameCount;
            benchmark::DoNotOptimize(textController::stripLastSlashFromPath(p.at(k)));
            benchmark::DoNotOptimize(textController::getCategoryAndWriterFrom(n.at(k)));
            benchmark::DoNotOptimize(textController::makeShortTitleFrom(n.at(k)));
        }
    };
    for (auto _ : state) {
        // Visits every entry once, so that memory allocated on first use is already resident when
        // the starting value is read.
        pass(nameCount);
        const long before = benchResidentKiB();
        pass(1000000);
        state.counters["residentGrowthKB"] = double(benchResidentKiB() - before);
    }
}
// One iteration is enough: the counter is assigned, not added up, so a second one would replace
// the first figure.
BENCHMARK(BM_residentGrowthPerMillionCalls)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// No speed goal: the figures are reported for comparison between builds; a benchmark stopped with an error
// still fails the run.
int main(int argc, char** argv)
{
    // Takes the framework's own flags out of argv; what remains is then reported as unrecognized
    // and ends the program before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return runBenchmarksAgainstGoals({});
}
