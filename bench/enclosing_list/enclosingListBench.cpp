#include "benchBookFolder.h"
#include "benchGoals.h"
#include "benchMemory.h"

#include "document/readItemSourceInterface.h"
#include "items/Rates.h"
#include "locations/enclosingFileListItem.h"
#include "locations/enclosingFileLists.h"
#include "platform/Coalescer.h"
#include "platform/PermissionTester.h"
#include "platform/TagStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int bookCount = 10000;
const char* const ratingAttribute = "user.xdg.tags";

QString& benchFolder()
{
    static QString folder;
    return folder;
}

class benchBook : public readItemSourceInterface {
public:
    explicit benchBook(QString path)
        : m_path(std::move(path))
    { }
    QString title() const override { return m_path; }
    QString fullPath() const override { return m_path; }

private:
    QString m_path;
};

// Lists are made without a watch: a walk's entries must stay as the benchmark left them.
class noWatchTester : public platform::PermissionTester {
public:
    bool isReadableFileAtPath(const QString&) override { return false; }
    bool isWritableFileAtPath(const QString&) override { return false; }
    bool isDeletableFileAtPath(const QString&) override { return false; }
};

QString booksFolder()
{
    static const QString folder = [] {
        const QString path = makeBenchBookFolder(benchFolder(), QStringLiteral("books"), bookCount);
        // One in ten books is rated.
        QDir dir(path);
        const QStringList names = dir.entryList(QDir::Files, QDir::Name);
        // Written straight to the tag store: the rating menu's path asks for write access first.
        const QString threeStars = Rates::ratesArray().value(2);
        for (int i = 0; i < names.size(); i += 10)
            platform::TagStore::shared()->write(dir.filePath(names.at(i)), { threeStars });
        return path;
    }();
    return folder;
}

std::shared_ptr<enclosingFileListItem> madeList(const QString& folder)
{
    enclosingFileListItem::sourceFacts facts;
    facts.folder = folder;
    facts.key = folder;
    auto list = enclosingFileListItem::initWithItemSource(facts, nullptr);
    list->makeFileListItems();
    // Sleeps between looks: a spinning wait would take a core from the making it waits for.
    while (list->isProgressMake())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return list;
}

// The floor: the folder read with one stat and one attribute read per entry.
void BM_FloorReadFolder(benchmark::State& state)
{
    const QByteArray folder = QFile::encodeName(booksFolder());
    for (auto _ : state) {
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = ::fdopendir(fd);
        qint64 seen = 0;
        while (const dirent* ent = ::readdir(dir)) {
            if (ent->d_name[0] == '.')
                continue;
            struct stat st { };
            ::fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW);
            char value[512];
            const QByteArray path = folder + '/' + ent->d_name;
            ::getxattr(path.constData(), ratingAttribute, value, sizeof value);
            ++seen;
        }
        ::closedir(dir);
        benchmark::DoNotOptimize(seen);
    }
}

void BM_MakeLocalList(benchmark::State& state)
{
    const QString folder = booksFolder();
    for (auto _ : state) {
        const auto list = madeList(folder);
        if (list->numberOfItems() != quint64(bookCount))
            state.SkipWithError("the list does not hold every book");
    }
}

// A walk from the first book where the next 9,999 books have gone (every other one also marked
// removed): each is looked at once.
struct walkSetUp {
    QString folder;
    QString away;
    QStringList names;
    QList<QByteArray> gonePaths;

    walkSetUp()
    {
        folder = makeBenchBookFolder(benchFolder(), QStringLiteral("walk"), bookCount);
        away = benchFolder() + QStringLiteral("/walkAway");
        QDir().mkpath(away);
        names = QDir(folder).entryList(QDir::Files, QDir::Name);
        for (int i = 1; i < names.size(); ++i)
            gonePaths.append(QFile::encodeName(folder + QLatin1Char('/') + names.at(i)));
    }
    void moveAway(bool out)
    {
        for (int i = 1; i < names.size(); ++i) {
            const QString inside = folder + QLatin1Char('/') + names.at(i);
            const QString outside = away + QLatin1Char('/') + names.at(i);
            ::rename(QFile::encodeName(out ? inside : outside).constData(),
                QFile::encodeName(out ? outside : inside).constData());
        }
    }
    std::shared_ptr<enclosingFileListItem> prepared()
    {
        moveAway(false);
        const auto list = madeList(folder);
        moveAway(true);
        const auto items = list->items();
        for (qsizetype i = 1; items && i < items->size(); i += 2)
            list->wasRemovedItem(items->at(i));
        return list;
    }
};

walkSetUp& walkFolder()
{
    static walkSetUp setUp;
    return setUp;
}

void BM_FloorStatPerEntry(benchmark::State& state)
{
    walkSetUp& setUp = walkFolder();
    for (auto _ : state) {
        // The books are moved in and out again as before each walk: a name just moved away is
        // looked up on the disk once, after which the kernel remembers it is missing. Without
        // the moves the floor would time only remembered misses and the walk only fresh ones.
        state.PauseTiming();
        setUp.moveAway(false);
        setUp.moveAway(true);
        state.ResumeTiming();
        int found = 0;
        for (const QByteArray& path : setUp.gonePaths) {
            struct stat st { };
            found += ::stat(path.constData(), &st) == 0;
        }
        benchmark::DoNotOptimize(found);
    }
}

void BM_WalkOverGoneEntries(benchmark::State& state)
{
    walkSetUp& setUp = walkFolder();
    const benchBook first(setUp.folder + QLatin1Char('/') + setUp.names.first());
    // Each walk's list goes while the clock is stopped: letting 10,000 entries go is no part of a walk.
    std::shared_ptr<enclosingFileListItem> list;
    for (auto _ : state) {
        state.PauseTiming();
        list.reset();
        list = setUp.prepared();
        if (list->numberOfItems() != quint64(bookCount))
            state.SkipWithError("the list does not hold every book");
        state.ResumeTiming();
        const auto answer = list->nextItemOfItemSource(first);
        benchmark::DoNotOptimize(answer);
        state.PauseTiming();
        if (answer || list->numberOfItems() != quint64(bookCount / 2))
            state.SkipWithError("the walk found a book or kept a removed entry");
        state.ResumeTiming();
    }
}

// Resident memory after the last of 20 lists made and released, against after the first, in KiB.
long memoryGrowthKiB()
{
    const QString folder = booksFolder();
    auto clock = std::make_shared<platform::ManualClock>();
    auto lists = enclosingFileLists::create(clock);
    const auto book
        = std::shared_ptr<readItemSourceInterface>(std::make_shared<benchBook>(folder + QStringLiteral("/x.cbz")));
    long afterFirst = 0;
    for (int cycle = 0; cycle < 20; ++cycle) {
        lists->addEnclosingFileListItemAtItemSource(book);
        const auto list = lists->enclosingFileListItemAtItemSource(book);
        while (list && list->isProgressMake())
            std::this_thread::yield();
        lists->removeEnclosingFileListItemAtItemSource(book);
        clock->advance(enclosingFileLists::giveUpDelayMs);
        QCoreApplication::processEvents();
        if (cycle == 0)
            afterFirst = benchResidentKiB();
    }
    return benchResidentKiB() - afterFirst;
}

} // namespace

BENCHMARK(BM_FloorReadFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeLocalList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorStatPerEntry)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WalkOverGoneEntries)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir temp(QDir::currentPath() + QStringLiteral("/enclosingListBench-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(temp.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(temp.path() + QStringLiteral("/data")));
    QApplication app(argc, argv);
    benchFolder() = temp.path();
    platform::PermissionTester::setShared(std::make_shared<noWatchTester>());
    benchmark::Initialize(&argc, argv);
    const int speed = runBenchmarksAgainstGoals({ { "BM_MakeLocalList", "BM_FloorReadFolder", 2.5 },
        { "BM_WalkOverGoneEntries/iterations:10", "BM_FloorStatPerEntry/iterations:10", 1.3 } });
    const long growth = memoryGrowthKiB();
    std::printf("RSS growth over 20 lists made and released: %ld KiB (goal <= 2048)\n", growth);
    return speed != 0 || growth > 2048 ? 1 : 0;
}
