// kindra::isSupportedFormats on 100,000 generated names against the floor "extract the lower-cased
// extension of the same path": the price of the table lookup. The goal is at most twice the floor.
// Resident memory is sampled around a million calls to show that nothing accumulates.
#include "benchGoals.h"
#include "benchMemory.h"
#include "kindra.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

constexpr int nameCount = 100000;

const QStringList& names()
{
    static const QStringList list = [] {
        static const char* const extensions[] = { "jpg", "JPG", "png", "cbz", "CBR", "zip", "pdf", "txt", "mkv", "srt",
            "tar.gz", "webp", "docx", "", "heic", "msi" };
        QStringList out;
        out.reserve(nameCount);
        for (int i = 0; i < nameCount; ++i) {
            const int e = i % int(std::size(extensions));
            QString name = QStringLiteral("/home/reader/Comics/Series %1/Volume %2 page %3")
                               .arg(i % 97)
                               .arg(i % 13)
                               .arg(i, 5, 10, QLatin1Char('0'));
            if (*extensions[e])
                name += QLatin1Char('.') + QLatin1String(extensions[e]);
            out.append(name);
        }
        return out;
    }();
    return list;
}

// The straightforward extraction a caller would write: last component, text after its last dot, lower case.
QString lowerCasedExtension(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash)
        return QString();
    return path.mid(dot + 1).toLower();
}

void floorLowerCasedExtension(benchmark::State& state)
{
    const QStringList& list = names();
    for (auto _ : state) {
        for (const QString& name : list)
            benchmark::DoNotOptimize(lowerCasedExtension(name));
    }
    state.SetItemsProcessed(state.iterations() * nameCount);
}

void isSupportedFormats(benchmark::State& state)
{
    const QStringList& list = names();
    for (auto _ : state) {
        for (const QString& name : list)
            benchmark::DoNotOptimize(kindra::isSupportedFormats(name));
    }
    state.SetItemsProcessed(state.iterations() * nameCount);
}

void residentGrowthOverAMillionCalls(benchmark::State& state)
{
    const QStringList& list = names();
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) // warm-up: tables built, allocator settled
            benchmark::DoNotOptimize(kindra::isSupportedFormats(list.at(i)));
        const long before = benchResidentKiB();
        for (int round = 0; round < 1000000 / nameCount; ++round) {
            for (const QString& name : list)
                benchmark::DoNotOptimize(kindra::isSupportedFormats(name));
        }
        state.counters["rssGrowthKB"] = double(benchResidentKiB() - before);
    }
}

} // namespace

BENCHMARK(floorLowerCasedExtension)->Unit(benchmark::kMillisecond);
BENCHMARK(isSupportedFormats)->Unit(benchmark::kMillisecond);
BENCHMARK(residentGrowthOverAMillionCalls)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return runBenchmarksAgainstGoals({ { "isSupportedFormats", "floorLowerCasedExtension", 2.0 } });
}
