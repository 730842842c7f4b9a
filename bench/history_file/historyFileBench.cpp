#include "benchGoals.h"
#include "benchMemory.h"
#include "locations/defaultHistory.h"
#include "locations/defaultHistoryItem.h"
#include "locations/viewerHistoryState.h"
#include "platform/KeyedArchiver.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdio>
#include <string>

// Goals, each against a floor measured in the same run; the program exits non-zero on a miss:
// - writing 1,000 records (effects and bookmarks in each, a browser item in one of ten) takes at most 4x
//   libplist's plist_to_bin of plain dictionaries holding the same values, plus the same file write;
// - reading them takes at most 4x plist_from_bin of those bytes plus a walk of the tree;
// - one viewer save through the event batch, write included, at 1,000 records takes at most 1.2x the
//   write alone;
// - resident memory after 10,000 saves of distinct books with the limit at 100 is within 1 MB of its
//   value after 1,000.

namespace {

constexpr int recordCount = 1000;

// Stands for the browser item of an FTP record: a small keyed object with the connection fields.
class benchFtpItem : public platform::KeyedCoding {
public:
    QString path;
    QString className() const override { return QStringLiteral("benchFtpItem"); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        coder.encodeObject(path, QStringLiteral("fullPath"));
        coder.encodeObject(QStringLiteral("reader"), QStringLiteral("idString"));
        coder.encodeInt32(2121, QStringLiteral("portNumber"));
        coder.encodeBool(true, QStringLiteral("passiveMode"));
        coder.encodeInt64(4, QStringLiteral("encoding"));
    }
};

QVariantMap viewerEffects(int i)
{
    return { { QStringLiteral("brightness"), 0.1 * (i % 7) }, { QStringLiteral("contrast"), 1.0 },
        { QStringLiteral("isGrayscale"), i % 2 == 0 }, { QStringLiteral("spineShadow"), qint64(i % 3) } };
}

QVariantMap itemEffects(int i)
{
    return { { QStringLiteral("sharpen"), qint64(i % 5) }, { QStringLiteral("levels"), QByteArray(16, char(i)) } };
}

QVariantList bookmarks(int i)
{
    return { QVariantMap { { QStringLiteral("normalizedKeyTitle"), QStringLiteral("p%1").arg(i % 40) } },
        QVariantMap { { QStringLiteral("normalizedKeyTitle"), QStringLiteral("p%1").arg(i % 40 + 1) },
            { QStringLiteral("description"), QStringLiteral("note") } } };
}

QString bookPath(int i)
{
    return QStringLiteral("/home/reader/Comics/Series %1/Volume %2.cbz").arg(i / 10).arg(i);
}

QList<std::shared_ptr<defaultHistoryItem>> makeRecords()
{
    QList<std::shared_ptr<defaultHistoryItem>> items;
    for (int i = 0; i < recordCount; ++i) {
        auto item = defaultHistoryItem::create();
        item->setFullPath(bookPath(i));
        item->setBookmark(QByteArray(120, char('a' + i % 26)));
        item->setCurrentIndex(i % 200);
        item->setTotalPageNumber(200);
        item->setZoomFactor(1.25f);
        item->setViewerOnlyEffectsDict(viewerEffects(i));
        item->setViewerItemEffectsDict(itemEffects(i));
        item->setLastSavedDate(QDateTime::fromMSecsSinceEpoch(1700000000000LL + i * 1000LL, Qt::UTC));
        item->setNetworkType(i % 10 == 0 ? 2 : -1);
        item->setBookmarkedItems(bookmarks(i));
        if (i % 10 == 0) {
            auto ftp = std::make_shared<benchFtpItem>();
            ftp->path = bookPath(i);
            item->setFileItem(ftp);
        }
        items.append(item);
    }
    return items;
}

// The same values as plain dictionaries, nested values included as dictionaries and arrays.
plist_t plainPlist()
{
    plist_t root = plist_new_array();
    for (int i = 0; i < recordCount; ++i) {
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "filePath", plist_new_string(bookPath(i).toUtf8().constData()));
        const QByteArray bookmark(120, char('a' + i % 26));
        plist_dict_set_item(dict, "bookmark", plist_new_data(bookmark.constData(), uint64_t(bookmark.size())));
        for (const char* key : { "currentIndex", "totalPageNumber", "scalingOption", "trimmingMargin", "networkType",
                 "category", "viewerFileSortOrder" })
            plist_dict_set_item(dict, key, plist_new_uint(uint64_t(i % 200)));
        for (const char* key : { "isSpread", "isRTL", "firstPageIsCorver", "isOpenSubFolders", "wasRead" })
            plist_dict_set_item(dict, key, plist_new_bool(0));
        plist_dict_set_item(dict, "zoomFactor", plist_new_real(1.25));
        plist_dict_set_item(dict, "tolerance", plist_new_real(0.1));
        plist_t effects = plist_new_dict();
        plist_dict_set_item(effects, "brightness", plist_new_real(0.1 * (i % 7)));
        plist_dict_set_item(effects, "contrast", plist_new_real(1.0));
        plist_dict_set_item(effects, "isGrayscale", plist_new_bool(i % 2 == 0));
        plist_dict_set_item(effects, "spineShadow", plist_new_uint(uint64_t(i % 3)));
        plist_dict_set_item(dict, "viewerOnlyEffects", effects);
        plist_t item = plist_new_dict();
        plist_dict_set_item(item, "sharpen", plist_new_uint(uint64_t(i % 5)));
        const QByteArray levels(16, char(i));
        plist_dict_set_item(item, "levels", plist_new_data(levels.constData(), uint64_t(levels.size())));
        plist_dict_set_item(dict, "viewerItemEffects", item);
        plist_dict_set_item(dict, "lastSavedDate", plist_new_real(1700000000.0 + i));
        plist_t marks = plist_new_array();
        for (int m = 0; m < 2; ++m) {
            plist_t mark = plist_new_dict();
            plist_dict_set_item(mark, "normalizedKeyTitle", plist_new_string("p1"));
            plist_array_append_item(marks, mark);
        }
        plist_dict_set_item(dict, "bookmarkedItems", marks);
        if (i % 10 == 0) {
            plist_t ftp = plist_new_dict();
            plist_dict_set_item(ftp, "fullPath", plist_new_string(bookPath(i).toUtf8().constData()));
            plist_dict_set_item(ftp, "idString", plist_new_string("reader"));
            plist_dict_set_item(ftp, "portNumber", plist_new_uint(2121));
            plist_dict_set_item(ftp, "passiveMode", plist_new_bool(1));
            plist_dict_set_item(ftp, "encoding", plist_new_uint(4));
            plist_dict_set_item(dict, "fileItem", ftp);
        }
        plist_array_append_item(root, dict);
    }
    return root;
}

QString& benchFolder()
{
    static QString folder;
    return folder;
}

bool saveFile(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

// Counts every node so the parse cannot be skipped.
qint64 walk(plist_t node)
{
    qint64 count = 1;
    switch (plist_get_node_type(node)) {
    case PLIST_ARRAY:
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
            count += walk(plist_array_get_item(node, i));
        break;
    case PLIST_DICT: {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        char* key = nullptr;
        plist_t value = nullptr;
        for (plist_dict_next_item(node, it, &key, &value); value; plist_dict_next_item(node, it, &key, &value)) {
            count += walk(value);
            free(key);
            key = nullptr;
        }
        free(it);
        break;
    }
    default:
        break;
    }
    return count;
}

void BM_FloorWrite(benchmark::State& state)
{
    plist_t root = plainPlist();
    const QString path = benchFolder() + QStringLiteral("/floor.plist");
    for (auto _ : state) {
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(root, &bytes, &length);
        saveFile(path, QByteArray::fromRawData(bytes, qsizetype(length)));
        plist_to_bin_free(bytes);
    }
    plist_free(root);
}

void BM_HistoryWrite(benchmark::State& state)
{
    const auto items = makeRecords();
    const QString path = benchFolder() + QStringLiteral("/history.plist");
    for (auto _ : state) {
        QString error;
        const QByteArray data = defaultHistoryItem::archivedDataWithItems(items, &error);
        if (data.isEmpty() || !saveFile(path, data)) {
            state.SkipWithError("writing failed");
            break;
        }
    }
}

void BM_FloorRead(benchmark::State& state)
{
    plist_t root = plainPlist();
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    plist_free(root);
    for (auto _ : state) {
        plist_t parsed = nullptr;
        plist_from_bin(bytes, length, &parsed);
        benchmark::DoNotOptimize(walk(parsed));
        plist_free(parsed);
    }
    plist_to_bin_free(bytes);
}

void BM_HistoryRead(benchmark::State& state)
{
    QString error;
    const QByteArray data = defaultHistoryItem::archivedDataWithItems(makeRecords(), &error);
    for (auto _ : state) {
        const auto items = defaultHistoryItem::itemsWithArchivedData(data, &error);
        if (!items || items->size() != recordCount) {
            state.SkipWithError("reading failed");
            break;
        }
    }
}

viewerHistoryState stateOf(const QString& path, qint64 index)
{
    viewerHistoryState state;
    state.hasReadGroup = true;
    state.numberOfItems = 200;
    state.currentItemSourcePath = path;
    viewerHistorySourceState source;
    source.fullPath = path;
    source.type = 1;
    source.networkType = -1;
    state.currentSource = source;
    state.currentIndexForHistory = index;
    state.totalPageNumberForHistory = 200;
    state.viewerEffects = viewerEffects(int(index));
    state.itemEffects = itemEffects(int(index));
    state.bookmarkedItems = bookmarks(int(index));
    return state;
}

// A history of 1,000 records on disk, the one shown book among them.
QString historyWithRecords(const QString& name, const QString& book)
{
    const QString path = benchFolder() + QLatin1Char('/') + name;
    auto items = makeRecords();
    items.first()->setFullPath(book);
    QString error;
    saveFile(path, defaultHistoryItem::archivedDataWithItems(items, &error));
    return path;
}

QString makeBook(const QString& name)
{
    const QString path = benchFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("book");
    return path;
}

void BM_ViewerSaveWriteAlone(benchmark::State& state)
{
    const QString book = makeBook(QStringLiteral("shown.cbz"));
    defaultHistory history(historyWithRecords(QStringLiteral("alone.plist"), book));
    const auto items = history.getHistoryData();
    for (auto _ : state) {
        QString error;
        if (!saveFile(history.historyPath(), defaultHistoryItem::archivedDataWithItems(items, &error))) {
            state.SkipWithError("writing failed");
            break;
        }
    }
}

void BM_ViewerSaveThroughBatch(benchmark::State& state)
{
    const QString book = makeBook(QStringLiteral("shown.cbz"));
    defaultHistory history(historyWithRecords(QStringLiteral("batch.plist"), book));
    qint64 page = 0;
    for (auto _ : state) {
        history.saveHistoryAtViewer(stateOf(book, ++page % 200));
        history.waitUntilAllEventsApplied();
    }
    if (history.numberOfHistory() != recordCount)
        state.SkipWithError("the save did not replace its record");
}

// Resident memory growth between 1,000 and 10,000 saves of distinct books, limit 100.
qint64 memoryGrowthKilobytes()
{
    const QString folder = benchFolder() + QStringLiteral("/many");
    QDir().mkpath(folder);
    platform::UserDefaults::standard().setInteger(100, QStringLiteral("historySaveLimitNumber"));
    defaultHistory history(folder + QStringLiteral("/history.plist"));
    qint64 afterThousand = 0;
    for (int i = 1; i <= 10000; ++i) {
        const QString book = folder + QStringLiteral("/b%1.cbz").arg(i);
        {
            QFile file(book);
            if (file.open(QIODevice::WriteOnly))
                file.write("book");
        }
        history.saveHistoryAtViewer(stateOf(book, i % 200));
        history.waitUntilAllEventsApplied();
        QFile::remove(book);
        // Notifications go to the main loop; let them run as an application would.
        QCoreApplication::processEvents();
        if (i == 1000)
            afterThousand = benchResidentKiB();
    }
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("historySaveLimitNumber"));
    return benchResidentKiB() - afterThousand;
}

} // namespace

BENCHMARK(BM_FloorWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerSaveWriteAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerSaveThroughBatch)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir temp;
    // Settings and the support folder stay inside the run's own folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(temp.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(temp.path() + QStringLiteral("/data")));
    QApplication app(argc, argv);
    benchFolder() = temp.path();
    // The timed histories hold 1,000 records; the default limit would cut them to 100 at the first save.
    platform::UserDefaults::standard().setInteger(recordCount, QStringLiteral("historySaveLimitNumber"));
    benchmark::Initialize(&argc, argv);
    benchGoalReporter reporter({
        { "BM_HistoryWrite", "BM_FloorWrite", 4.0 },
        { "BM_HistoryRead", "BM_FloorRead", 4.0 },
        { "BM_ViewerSaveThroughBatch", "BM_ViewerSaveWriteAlone", 1.2 },
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.judge("resident growth from 1,000 to 10,000 saves, kB", double(memoryGrowthKilobytes()), 1024);
    return reporter.exitCode();
}
