/*
 * Times platform::KeyedArchiver and platform::KeyedUnarchiver on one fixed list of records. The
 * list is built once and archived once, on first use. Both decoding benchmarks read those same
 * bytes, libplist's write starts from the tree parsed out of them, and the keyed encode starts
 * from the list itself. main runs the benchmarks through runBenchmarksAgainstGoals, which pairs
 * each keyed benchmark with its libplist floor and supplies the exit status.
 */
#include "benchGoals.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QDateTime>
#include <QVariantList>

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdlib>
#include <memory>

// Decoding an archive of 10,000 small records against libplist's own parse of the same bytes, and encoding
// against libplist's own write of the same property list: each at most 3 times its floor.

namespace {

constexpr int recordCount = 10000;

class BenchRecord : public platform::KeyedCoding {
public:
    QString title;
    QString path;
    qint64 pageCount = 0;
    double ratio = 0;
    bool isRead = false;
    QDateTime lastRead;

    QString className() const override { return QStringLiteral("benchRecord"); }
    // The keys and value kinds written here must match those read in the registered decoder below;
    // a key changed on one side only would no longer be found on the other.
    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        coder.encodeObject(title, QStringLiteral("title"));
        coder.encodeObject(path, QStringLiteral("path"));
        coder.encodeInteger(pageCount, QStringLiteral("pageCount"));
        coder.encodeDouble(ratio, QStringLiteral("ratio"));
        coder.encodeBool(isRead, QStringLiteral("isRead"));
        coder.encodeObject(lastRead, QStringLiteral("lastRead"));
    }
};

const QStringList stringClass { QStringLiteral("NSString") };
const QStringList dateClass { QStringLiteral("NSDate") };
// The root is an array whose elements are records, so both class names are passed when decoding
// it.
const QStringList rootClasses { QStringLiteral("NSArray"), QStringLiteral("benchRecord") };

// Runs during static initialization, so the decoder for benchRecord is registered before main
// starts a benchmark. The class lists it uses are defined above it and so are initialized first.
const bool registered = platform::KeyedUnarchiver::registerClass(
    { QStringLiteral("benchRecord"), QStringLiteral("NSObject") }, [](platform::KeyedUnarchiver& coder) {
        auto record = std::make_shared<BenchRecord>();
        record->title = coder.decodeObjectOfClasses(stringClass, QStringLiteral("title")).toString();
        record->path = coder.decodeObjectOfClasses(stringClass, QStringLiteral("path")).toString();
        record->pageCount = coder.decodeIntegerForKey(QStringLiteral("pageCount"));
        record->ratio = coder.decodeDoubleForKey(QStringLiteral("ratio"));
        record->isRead = coder.decodeBoolForKey(QStringLiteral("isRead"));
        record->lastRead = coder.decodeObjectOfClasses(dateClass, QStringLiteral("lastRead")).toDateTime();
        return platform::KeyedObject(record);
    });

// Values depend only on the index, so each run archives the same data. Record 1234 gets path
// "Series 123/Volume 1234.cbz", 100 + 34 = 134 pages, ratio 0.6234, and is unread because 1234 % 3
// is 1.
QVariantList makeRecords()
{
    QVariantList records;
    records.reserve(recordCount);
    for (int i = 0; i < recordCount; ++i) {
        auto record = std::make_shared<BenchRecord>();
        record->title = QStringLiteral("Volume %1").arg(i);
        record->path = QStringLiteral("/home/reader/Comics/Series %1/Volume %2.cbz").arg(i / 10).arg(i);
        record->pageCount = 100 + i % 200;
        record->ratio = 0.5 + i * 1e-4;
        record->isRead = i % 3 == 0;
        record->lastRead = QDateTime::fromMSecsSinceEpoch(1600000000000LL + i * 60000LL, Qt::UTC);
        records.append(platform::keyedObjectVariant(record));
    }
    return records;
}

const QVariantList& records()
{
    static const QVariantList list = makeRecords();
    return list;
}

const QByteArray& archive()
{
    static const QByteArray data = platform::KeyedArchiver::archivedDataWithRootObject(records());
    return data;
}

void BM_LibplistParse(benchmark::State& state)
{
    // Fetched before the loop, so the first call's building and archiving of the records stays out
    // of the timing.
    const QByteArray& data = archive();
    for (auto _ : state) {
        plist_t root = nullptr;
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
        benchmark::DoNotOptimize(root);
        // Freeing the tree is kept out of the measure, so the floor is the parse alone.
        state.PauseTiming();
        plist_free(root);
        state.ResumeTiming();
    }
}

void BM_KeyedDecode(benchmark::State& state)
{
    (void)registered;
    const QByteArray& data = archive();
    for (auto _ : state) {
        QString error;
        QVariant root = platform::KeyedUnarchiver::unarchivedObjectOfClasses(rootClasses, data, &error);
        // A decode that fails early would look fast, so the error and the record count are checked
        // on each pass. SkipWithError does not leave the loop by itself, hence the break.
        if (!error.isEmpty() || root.toList().size() != recordCount) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
}

void BM_LibplistWrite(benchmark::State& state)
{
    const QByteArray& data = archive();
    plist_t root = nullptr;
    // Parsed once, outside the loop, so that only the writing is timed.
    plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    for (auto _ : state) {
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(root, &bytes, &length);
        benchmark::DoNotOptimize(bytes);
        plist_to_bin_free(bytes);
    }
    plist_free(root);
}

void BM_KeyedEncode(benchmark::State& state)
{
    const QVariantList& list = records();
    for (auto _ : state) {
        QByteArray data = platform::KeyedArchiver::archivedDataWithRootObject(list);
        benchmark::DoNotOptimize(data);
    }
}

} // namespace

BENCHMARK(BM_LibplistParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyedDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibplistWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyedEncode)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Each goal names the measured benchmark, then its floor, then the largest allowed ratio. The
    // names must equal the registered function names.
    return runBenchmarksAgainstGoals({
        { "BM_KeyedDecode", "BM_LibplistParse", 3.0 },
        { "BM_KeyedEncode", "BM_LibplistWrite", 3.0 },
    });
}
