/*
 * Builds the sorted list of items a browser window shows, from a folder, a name search, a metadata
 * search or an FTP location. A make call sets up a new run and queues its first step; a step
 * queued for an older run is dropped when its turn comes. Local entries become items one at a
 * time, gather in batches and are merged into a sorted list that is published as a new snapshot.
 * determinePostProcessItem then reports and either goes on or ends the run. The published values
 * are swapped under platform::synchronized on the source, while m_abort is polled between entries.
 */
#include "items/fileItemSource.h"

#include "access/CanAccessAtSourcePaths.h"
#include "access/UndoStringOfEffect.h"
#include "access/VolumeURL.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/Rates.h"
#include "items/browserControllerInterface.h"
#include "items/fileItemSourceRun.h"
#include "items/listedFolderEntries.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "platform/MetadataQuery.h"
#include "platform/NotificationCenter.h"
#include "platform/TagStore.h"
#include "platform/UserDefaults.h"
#include "support/kindra/kindra.h"
#include "support/textcontroller/textController.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString makingQueueLabel = QStringLiteral("rupek.tavrin2.itemSource.com");
const QString searchMethodKey = QStringLiteral("searchMethod");
const QString searchKeywordKey = QStringLiteral("searchKeyword");
const QString defaultCategoryNameKey = QStringLiteral("defaultCategoryName");

// The search menu's three (searchMethod, searchKeyword) pairs; any other pair, which only a
// hand-edited settings file can hold, lists this folder filtered by name.
struct searchMode {
    bool spotLight;
    bool searchInDirectory;
};
searchMode searchModeOfSettings()
{
    const auto& defaults = platform::UserDefaults::standard();
    const qint64 method = defaults.integerForKey(searchMethodKey);
    const qint64 keyword = defaults.integerForKey(searchKeywordKey);
    if (method == 0 && keyword == 1)
        return { false, true };
    // Both flags are set, but startLocalSource looks at spotLight first and then ignores the
    // other. The FTP branch is handed searchInDirectory alone, so this pair searches the directory
    // there.
    if (method == 2 && keyword == 0)
        return { true, true };
    return { false, false };
}

qint64 networkTypeOfListedPath(const QString& path)
{
    if (path.startsWith(QStringLiteral("ftp://"), Qt::CaseInsensitive))
        return ftpNetworkType;
    return UndoStringOfEffect::getNetworkType(path);
}

// Reads a folder on a thread of its own and hands its entries over in chunks, so that the items of
// the first entries are made while later names are still being read. It only reads: filtering by
// name and the rating tag of each taken entry (both plain functions of the entry), never calling
// into the source. An entry the name filter drops is handed over untaken, for its progress report.
class itemSourceFolderReader {
public:
    // The abort flag is kept by reference and must outlive the reader. The thread starts in the
    // body, when the mutex, the conditions and the queue already exist, and it captures its own
    // copies of the strings.
    itemSourceFolderReader(
        const QString& folder, bool filtered, const QString& words, bool readRates, const std::atomic<bool>& abort)
        : m_abort(abort)
    {
        m_thread
            = std::thread([this, folder, filtered, words, readRates] { read(folder, filtered, words, readRates); });
    }
    ~itemSourceFolderReader() { stop(); }
    itemSourceFolderReader(const itemSourceFolderReader&) = delete;
    itemSourceFolderReader& operator=(const itemSourceFolderReader&) = delete;

    // The next chunk of entries, waiting for it; false once the folder has been read to its end.
    bool next(std::vector<itemSourceWalkEntry>& chunk)
    {
        std::unique_lock lock(m_mutex);
        // Chunks still queued are handed out even after m_done is set; false is the answer only
        // when the queue is empty as well.
        m_changed.wait(lock, [this] { return !m_chunks.empty() || m_done; });
        if (m_chunks.empty())
            return false;
        chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        m_room.notify_one();
        return true;
    }

    // Ends the reading early, or waits for its end.
    void stop()
    {
        {
            // The flag is set under the mutex so that handOver cannot test its condition, miss the
            // notification and then wait for ever. Chunks not yet fetched are simply dropped with
            // the reader.
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_room.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    // With 256 entries a chunk and 32 chunks ahead, about 8192 entries wait at most, besides the
    // chunk being filled.
    static constexpr size_t chunkSize = 256;
    // The reading stays at most this many chunks ahead, so a slow making never holds the whole
    // folder's entries at once.
    static constexpr size_t maxChunksAhead = 32;

    void read(const QString& folder, bool filtered, const QString& words, bool readRates)
    {
        std::vector<itemSourceWalkEntry> chunk;
        chunk.reserve(chunkSize);
        const auto handOver = [&] {
            std::unique_lock lock(m_mutex);
            // Setting m_abort notifies nobody. A reading that waits here for room wakes when the
            // consumer takes a chunk or calls stop(). The chunk is then pushed even if the run is
            // over, and the next entry ends the reading.
            m_room.wait(lock, [this] { return m_chunks.size() < maxChunksAhead || m_stop || m_abort; });
            m_chunks.push_back(std::exchange(chunk, {}));
            m_changed.notify_one();
        };
        listedFolderEntries::read(
            folder, [&](itemSourceWalkEntry&& entry, const QString& name, int fd, const char* rawName) {
                if (m_stop || m_abort)
                    return false;
                if (!filtered || textController::andSearchString(textController::normalizeString(name), words)) {
                    // The rating is read after the name filter has passed, so a dropped name costs
                    // no further read.
                    if (readRates)
                        entry.rates = listedFolderEntries::readRatesTag(fd, rawName);
                    chunk.push_back(std::move(entry));
                } else {
                    itemSourceWalkEntry dropped;
                    dropped.taken = false;
                    chunk.push_back(std::move(dropped));
                }
                if (chunk.size() >= chunkSize) {
                    handOver();
                    chunk.reserve(chunkSize);
                }
                return true;
            });
        // The rest chunk and m_done are set under one lock, so next() cannot see the end without
        // the last entries. A folder of 600 entries gives chunks of 256, 256 and 88.
        std::lock_guard lock(m_mutex);
        if (!chunk.empty())
            m_chunks.push_back(std::move(chunk));
        m_done = true;
        m_changed.notify_all();
    }

    const std::atomic<bool>& m_abort;
    std::atomic<bool> m_stop { false };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::condition_variable m_room;
    std::deque<std::vector<itemSourceWalkEntry>> m_chunks;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace

// ---- Making

fileItemSource::fileItemSource(browserControllerInterface* browserCtr)
    : m_arrangedSourceArray(std::make_shared<const itemList>())
    , m_run(std::make_unique<RunState>())
    , m_makingQueue(platform::DispatchQueue::create(makingQueueLabel, true))
{
    setBrowserCtr(browserCtr);
}

// queueStep uses weak_from_this and report uses shared_from_this, so a source has to be owned by a
// shared_ptr before a run is started on it.
std::shared_ptr<fileItemSource> fileItemSource::initWithBrowserCtr(browserControllerInterface* browserCtr)
{
    return std::shared_ptr<fileItemSource>(new fileItemSource(browserCtr));
}

std::shared_ptr<fileItemSource> fileItemSource::initWithItem(
    const std::shared_ptr<FileSystemItem>& item, browserControllerInterface* browserCtr)
{
    auto source = initWithBrowserCtr(browserCtr);
    source->setFoundation(item);
    return source;
}

// A running step holds a strong reference, so no step is at work here, and queued ones will find
// their weak reference expired. That is why the members are read without the lock. The observer
// goes before the query it watches is stopped.
fileItemSource::~fileItemSource()
{
    m_abort = true;
    if (m_queryObserver)
        platform::NotificationCenter::defaultCenter().removeObserver(m_queryObserver);
    if (m_spotLightQuery)
        m_spotLightQuery->stopQuery();
    // A folder node still listing on a server works apart from this source, so it is told to give
    // up.
    for (const auto& item : m_currentItems) {
        if (auto node = std::dynamic_pointer_cast<FileSystemItem>(item); node && node->isProgressMakingListInServer())
            node->setAborted(true);
    }
}

// ---- Values

void fileItemSource::setBrowserCtr(browserControllerInterface* browserCtr)
{
    platform::synchronized(this, [&] {
        m_browserCtr = browserCtr;
        // Whether the controller was a QObject is remembered beside the pointer to it. Later a
        // null m_browserObject with m_browserIsObject set means the window is gone, while a
        // controller that is no QObject counts as alive.
        QObject* object = dynamic_cast<QObject*>(browserCtr);
        m_browserObject = object;
        m_browserIsObject = object != nullptr;
    });
    refreshBrowserValues();
}

void fileItemSource::refreshBrowserValues()
{
    browserControllerInterface* browser = nullptr;
    bool isObject = false;
    bool alive = false;
    platform::synchronized(this, [&] {
        browser = m_browserCtr;
        isObject = m_browserIsObject;
        alive = !isObject || m_browserObject;
    });
    // A window's controller is read only on the main thread; workers use the copy.
    if (!browser || !alive || (isObject && !platform::isMainThread()))
        return;
    // The controller is asked without the source's lock held, and the answers are stored together
    // afterwards, so a worker gets one consistent set.
    browserValues values;
    values.displayOnlyMediaFile = browser->displayOnlyMediaFile();
    values.displayThumbnailIcon = browser->displayThumbnailIcon();
    values.fileSortOrder = browser->fileSortOrder();
    values.folderIsTop = browser->folderIsTop();
    platform::synchronized(this, [&] { m_browserValues = values; });
}

fileItemSource::browserValues fileItemSource::browserValuesOfRun() const
{
    return platform::synchronized(this, [&] { return m_browserValues; });
}

fileItemSource::completionHandler fileItemSource::asyncCompletionHandler() const
{
    // Only the shared pointer is fetched under the lock; the function object itself is copied
    // after the lock is released.
    const auto handler = platform::synchronized(this, [&] { return m_asyncCompletionHandler; });
    return handler ? *handler : completionHandler();
}

// The list behind the snapshot is const: a change publishes another list. A caller can therefore
// walk its snapshot without the lock, but has to ask again to see later batches.
fileItemSource::itemListSnapshot fileItemSource::sourceArray() const
{
    return platform::synchronized(this, [&] { return m_arrangedSourceArray; });
}

qint64 fileItemSource::numberOfItems() const
{
    const itemListSnapshot list = sourceArray();
    return list ? qint64(list->size()) : 0;
}

QString fileItemSource::searchText() const
{
    return platform::synchronized(this, [&] { return m_searchText; });
}

void fileItemSource::setSearchText(const QString& text)
{
    platform::synchronized(this, [&] { m_searchText = text.isEmpty() ? QStringLiteral("") : text; });
}

std::optional<sortDescriptor> fileItemSource::sortDescriptor() const
{
    return platform::synchronized(this, [&] { return m_sortDescriptor; });
}

void fileItemSource::setSortDescriptor(const std::optional<::sortDescriptor>& descriptor)
{
    platform::synchronized(this, [&] { m_sortDescriptor = descriptor; });
}

QList<QVariantMap> fileItemSource::categoryItems() const
{
    return platform::synchronized(this, [&] { return m_categoryItems; });
}

void fileItemSource::setCategoryItems(const QList<QVariantMap>& items)
{
    platform::synchronized(this, [&] { m_categoryItems = items; });
}

QStringList fileItemSource::writerItems() const
{
    return platform::synchronized(this, [&] { return m_writerItems; });
}

void fileItemSource::setWriterItems(const QStringList& items)
{
    platform::synchronized(this, [&] { m_writerItems = items; });
}

std::shared_ptr<FileSystemItem> fileItemSource::foundation() const
{
    return platform::synchronized(this, [&] { return m_foundation; });
}

// The source works on its own copy of the node, made before the lock is taken. Null clears the
// foundation, and a make call then ends at once with itemSourceFailureNoFoundation.
void fileItemSource::setFoundation(const std::shared_ptr<FileSystemItem>& item)
{
    std::shared_ptr<FileSystemItem> copied = item ? item->copyWithZone() : nullptr;
    platform::synchronized(this, [&] { m_foundation = std::move(copied); });
}

QString fileItemSource::fullPath() const
{
    const auto item = foundation();
    return item ? item->fullPath() : QString();
}

QString fileItemSource::normalizedFullPath() const
{
    return textController::normalizeString(fullPath());
}

qint64 fileItemSource::networkType() const
{
    const auto item = foundation();
    return item ? item->networkType() : localNetworkType;
}

fileItemSource::extraInfo fileItemSource::extraInfoDict() const
{
    return platform::synchronized(this, [&] { return m_extraInfoDict; });
}

fileItemSource::itemArray fileItemSource::currentItems() const
{
    return platform::synchronized(this, [&] { return m_currentItems; });
}

std::shared_ptr<FileSystemItem> fileItemSource::currentParentFtpItem() const
{
    return platform::synchronized(this, [&] { return m_currentParentFtpItem; });
}

// The query belongs to the source, so the caller must keep the source alive while it uses this
// pointer.
platform::MetadataQuery* fileItemSource::spotLightQuery() const
{
    return platform::synchronized(this, [&] { return m_spotLightQuery.get(); });
}

// Null publishes an empty list, so readers of the snapshot need not expect a null one after a
// reset.
void fileItemSource::publishList(itemListSnapshot list)
{
    if (!list)
        list = std::make_shared<const itemList>();
    // The old list may hold the last references to many items: let them go outside the lock.
    itemListSnapshot old = platform::synchronized(this, [&] { return std::exchange(m_arrangedSourceArray, list); });
    old.reset();
}

void fileItemSource::addItemToArrangesSourceArray(const std::shared_ptr<FileListItem>& item)
{
    // Folder nodes are never listed: only an item of exactly the plain class.
    if (!item || typeid(*item) != typeid(FileListItem))
        return;
    platform::synchronized(this, [&] {
        // The list is copied and replaced inside one lock, so two callers adding at once cannot
        // lose an item, and snapshots already handed out stay unchanged. The price is a full copy
        // for each added item.
        auto next = std::make_shared<itemList>(*m_arrangedSourceArray);
        next->push_back(item);
        m_arrangedSourceArray = std::move(next);
    });
}

void fileItemSource::removeArrangedSourceArray()
{
    publishList(nullptr);
}

void fileItemSource::resetArrangedSourceArray()
{
    publishList(nullptr);
}

// ---- Runs

void fileItemSource::makeWithResetViewPoint(bool resetViewPoint, const QPointF& scrollPoint,
    const std::optional<itemArray>& selectedItemArray, const QString& selectedItemTitle, const QString& search,
    const std::optional<::sortDescriptor>& descriptor, completionHandler handler)
{
    // The handler is stored before the run starts, because a missing foundation is reported during
    // the call itself. An empty handler also replaces an earlier one.
    auto shared = handler ? std::make_shared<const completionHandler>(std::move(handler)) : nullptr;
    platform::synchronized(this, [&] { m_asyncCompletionHandler = std::move(shared); });
    makeWithResetViewPoint(resetViewPoint, scrollPoint, selectedItemArray, selectedItemTitle, search, descriptor);
}

// Runs on the caller's thread up to queueStep, which moves the listing to the making queue. The
// handler already set is kept. m_abort is not touched: after setAbort(true) the caller needs
// setAbort(false) first, or a local run ends in its first step as cancelled.
void fileItemSource::makeWithResetViewPoint(bool resetViewPoint, const QPointF& scrollPoint,
    const std::optional<itemArray>& selectedItemArray, const QString& selectedItemTitle, const QString& search,
    const std::optional<::sortDescriptor>& descriptor)
{
    const std::shared_ptr<FileSystemItem> item = foundation();
    if (!item) {
        report(itemSourceResultFinished, true, itemSourceFailureNoFoundation);
        return;
    }
    m_isProgressMaking = true;
    // Clearing this flag arms stopMakeItemSource again, which acts once per run.
    m_isProgressAbort = false;
    m_isProgressIncrementalUpdate = false;
    stopSpotLightSearch();
    setSearchText(search);
    setSortDescriptor(descriptor);
    // Off the main thread the run uses the values last copied from the window.
    if (platform::isMainThread())
        refreshBrowserValues();
    publishList(nullptr);

    // The search mode is read once here, so a change in the settings during the run does not
    // affect it.
    const searchMode mode = searchModeOfSettings();
    auto run = std::make_unique<RunState>();
    run->spotLight = mode.spotLight;
    run->searchInDirectory = mode.searchInDirectory;
    run->browser = browserValuesOfRun();
    run->sortKeys.emplace(descriptorsForSort(descriptor));
    quint64 runId = 0;
    // The new state and its id go in together with the emptied lists. Steps still queued for run
    // 4, say, compare their id with 5 and do nothing.
    platform::synchronized(this, [&] {
        runId = m_run->runId + 1;
        run->runId = runId;
        m_run = std::move(run);
        m_categoryItems.clear();
        m_writerItems.clear();
        m_currentItems.clear();
        m_currentParentFtpItem.reset();
        m_extraInfoDict = extraInfo { resetViewPoint, scrollPoint, selectedItemArray, selectedItemTitle };
    });

    const bool onFtp = item->networkType() == ftpNetworkType;
    queueStep([onFtp, mode, item](fileItemSource& source) {
        if (onFtp)
            source.startMakeFTPSourceByItem(item, mode.searchInDirectory);
        else
            source.startLocalSource(mode.spotLight, mode.searchInDirectory);
    });
}

// Queues a step for the current run. The id is taken now and compared when the step's turn comes,
// but not while the step runs. The weak reference lets a closed window's source go although steps
// are still queued; a step that starts holds the source until it returns.
void fileItemSource::queueStep(std::function<void(fileItemSource&)> step)
{
    std::weak_ptr<fileItemSource> weak = weak_from_this();
    const quint64 runId = platform::synchronized(this, [&] { return m_run->runId; });
    m_makingQueue->async([weak, runId, step = std::move(step)] {
        const std::shared_ptr<fileItemSource> source = weak.lock();
        if (!source)
            return;
        if (platform::synchronized(source.get(), [&] { return source->m_run->runId; }) != runId)
            return;
        step(*source);
    });
}

// Raising the flag is enough for loops that poll it. A metadata query and a server listing run
// outside those loops, so both are stopped here explicitly. Passing false merely clears the flag
// for a next run.
void fileItemSource::setAbort(bool value)
{
    m_abort = value;
    if (!value)
        return;
    platform::MetadataQuery* query = spotLightQuery();
    // This has to be read before the query is stopped, since a stopped query no longer counts as
    // gathering.
    const bool wasGathering = query && query->isGathering() && m_isProgressMaking;
    stopSpotLightSearch();
    // A stopped query never reports its end, so the run it served ends here.
    if (wasGathering && !m_isEndSpotLightSearch.exchange(true))
        queueStep([](fileItemSource& source) { source.stopMakeItemSource(); });
    const itemArray current = currentItems();
    if (current.isEmpty())
        return;
    // The node's abort is safe from any thread and ends its listing with one aborted answer.
    if (auto node = std::dynamic_pointer_cast<FileSystemItem>(current.first());
        node && node->networkType() == ftpNetworkType && node->isProgressMakingListInServer())
        node->setAborted(true);
}

qint32 fileItemSource::failureCodeOfNetworkType() const
{
    switch (networkType()) {
    case localNetworkType:
        return itemSourceFailureLocal;
    case afpNetworkType:
        return itemSourceFailureAfp;
    case smbNetworkType:
        return itemSourceFailureSmb;
    case ftpNetworkType:
        return itemSourceFailureFtp;
    default:
        return itemSourceFailureOther;
    }
}

// Passes one report to the handler, outside the lock, so the handler may call back into the
// source.
void fileItemSource::report(qint32 result, bool wasStopped, qint32 code, const QString& message)
{
    // The receiver may release the last other reference to this source while it handles a report.
    const std::shared_ptr<fileItemSource> keep = shared_from_this();
    const bool final = wasStopped || result == itemSourceResultFinished;
    // The last report takes the handler out of the source. A second final report therefore finds
    // none, and a handler that starts a new run from within its last report does not have the new
    // run's handler removed afterwards.
    const std::shared_ptr<const completionHandler> handler = platform::synchronized(
        this, [&] { return final ? std::exchange(m_asyncCompletionHandler, {}) : m_asyncCompletionHandler; });
    if (!handler || !*handler)
        return;
    bool stop = false;
    (*handler)(result, wasStopped, code, nullptr, message, &stop);
    // The handler's stop flag works like a call to setAbort(true); the loops see it at their next
    // check.
    if (stop)
        setAbort(true);
}

// Reports one step of work and tells whether to go on. The flag is tested again after the report
// because the handler may have asked to stop in it, so callers must leave their loop on false.
bool fileItemSource::progress(const QString& message)
{
    if (m_abort)
        return false;
    report(itemSourceResultProgress, false, itemSourceFailureProgress, message);
    return !m_abort;
}

// Ends a run without a result. Several places may notice the same abort, and the exchange lets the
// first of them through alone. The partial list is replaced by an empty one before the final
// report, which carries the cancelled code after an abort and otherwise a code chosen by the
// foundation's network type.
void fileItemSource::stopMakeItemSource()
{
    if (m_isProgressAbort.exchange(true))
        return;
    platform::synchronized(this, [&] {
        m_currentItems.clear();
        m_currentParentFtpItem.reset();
    });
    m_isProgressMaking = false;
    publishList(nullptr);
    report(itemSourceResultFinished, true, m_abort ? itemSourceFailureCancelled : failureCodeOfNetworkType());
}

// Decides what follows a merged batch. A batch or a finished location is reported first and the
// run then resumes; the finished kind ends it. A failed merge or an abort leads to
// stopMakeItemSource whatever the kind.
void fileItemSource::determinePostProcessItem(qint32 kind, bool success)
{
    if (kind == itemSourcePostFinished) {
        // keyedList holds pointers into keyedRecords, so it is emptied before the records are.
        m_isProgressMaking = false;
        // The merge keys serve only a running listing.
        m_run->keyedList = {};
        m_run->keyedRecords.clear();
    } else {
        m_isProgressMaking = true;
        report(kind == itemSourcePostMoreToList ? itemSourceResultMoreToList : itemSourceResultBatch, false,
            itemSourceFailureProgress);
    }
    // m_abort is tested after the report above, whose handler may just have raised it.
    if (success && !m_abort) {
        if (m_isProgressMaking)
            resumeMakeItemSource(kind);
        else
            report(itemSourceResultFinished, false, itemSourceFailureNone);
    } else {
        stopMakeItemSource();
    }
}

// After a batch the loop in the local branch is still running, so nothing is queued; clearing the
// flag lets makeLocalEntry hand over its next batch. When more locations wait, the next of them is
// listed in a step of its own.
void fileItemSource::resumeMakeItemSource(qint32 kind)
{
    if (kind == itemSourcePostBatch) {
        if (!m_abort && networkType() != ftpNetworkType)
            m_isProgressIncrementalUpdate = false;
        return;
    }
    if (kind != itemSourcePostMoreToList)
        return;
    if (m_abort) {
        stopMakeItemSource();
        return;
    }
    queueStep([](fileItemSource& source) {
        const QString root = source.fullPath();
        // A location outside the foundation is dropped, so the run can never stall on it.
        while (true) {
            const itemArray current = source.currentItems();
            // Nothing is left to list, perhaps because the loop has just dropped the last
            // location, so the run finishes normally with what it has.
            if (current.isEmpty()) {
                source.determinePostProcessItem(itemSourcePostFinished, true);
                return;
            }
            if (!root.isEmpty() && current.first()->fullPath().contains(root))
                break;
            source.removeFromCurrentItems(current.first());
        }
        if (source.networkType() == ftpNetworkType)
            source.doMakeFtpItemList();
        else
            source.doMakeLocalItemList();
    });
}

bool fileItemSource::removeFromCurrentItems(const std::shared_ptr<FileListItem>& item)
{
    return platform::synchronized(this, [&] { return m_currentItems.removeOne(item); });
}

// ---- Local branch

void fileItemSource::startLocalSource(bool spotLight, bool searchInDirectory)
{
    // Without search words any mode lists this folder. With words, spotLight gives the metadata
    // search, searchInDirectory alone gives the name search, and neither gives this folder
    // filtered by name.
    const bool hasSearch = !searchText().isEmpty();
    qint32 kind = itemSourceKindThisFolder;
    if (spotLight)
        kind = hasSearch ? itemSourceKindMetadataSearch : itemSourceKindThisFolder;
    else if (hasSearch && searchInDirectory)
        kind = itemSourceKindNameSearch;
    // The kind is stored because doMakeLocalItemList runs again for further locations of the same
    // run.
    m_extraMethodCategory = kind;
    const auto item = foundation();
    // m_currentItems holds the locations still to be listed, and the first one is the next. The
    // foundation starts the list, and arrangeLocalItemsWithItem takes a location off once it is
    // complete.
    platform::synchronized(this, [&] { m_currentItems = { item }; });
    doMakeLocalItemList();
}

void fileItemSource::doMakeLocalItemList()
{
    const itemArray current = currentItems();
    if (current.isEmpty()) {
        stopMakeItemSource();
        return;
    }
    const std::shared_ptr<FileListItem> item = current.first();
    const QString alias = item->aliasOriginalPath();
    // An alias is listed at the place it points to, while the item itself keeps its own path.
    const QString path = alias.isEmpty() ? item->fullPath() : alias;
    // A run over a missing folder would otherwise never end.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        stopMakeItemSource();
        return;
    }
    switch (m_extraMethodCategory.load()) {
    case itemSourceKindMetadataSearch:
        listByMetadataSearch(item);
        break;
    case itemSourceKindNameSearch:
        listByNameSearch(item, path);
        break;
    default:
        listThisFolder(item, path);
        break;
    }
}

bool fileItemSource::passesLocalNameFilter(const QString& name) const
{
    return textController::andSearchString(
        textController::normalizeString(name), textController::normalizeString(searchText()));
}

// Walks below path and collects the entries whose names match, then makes them all into items.
// Unlike listThisFolder it sends out no batch before the walk is over. Returning false from the
// visitor ends the walk, which then counts as not completed and stops the run.
void fileItemSource::listByNameSearch(const std::shared_ptr<FileListItem>& item, const QString& path)
{
    if (m_abort) {
        stopMakeItemSource();
        return;
    }
    const QString words = textController::normalizeString(searchText());
    const bool readRates = listedFolderEntries::ratesTagsAreAttributes();
    std::vector<itemSourceWalkEntry> taken;
    const bool completed
        = CanAccessAtSourcePaths::walkFolderAtPath(path, [&](const CanAccessAtSourcePaths::FolderWalkEntry& entry) {
              if (m_abort)
                  return false;
              const QString name = QFile::decodeName(entry.name);
              // A name that does not match is passed over without a progress report, but the walk
              // goes on; the abort test above still runs for it.
              if (!textController::andSearchString(textController::normalizeString(name), words))
                  return true;
              itemSourceWalkEntry walked;
              walked.path = QFile::decodeName(QByteArray::fromStdString(entry.path));
              // Without the walk's own attributes the entry is not known, and makeLocalEntry asks
              // the file system about it instead.
              walked.known = entry.hasLinkStat;
              walked.isLink = entry.hasLinkStat && S_ISLNK(entry.linkStat.st_mode);
              walked.isDir = entry.hasLinkStat && S_ISDIR(entry.linkStat.st_mode);
              if (readRates)
                  walked.rates = listedFolderEntries::readRatesTag(entry.parentFd, entry.name);
              if (entry.hasLinkStat) {
                  walked.hasAttributes = true;
                  walked.size = qint64(entry.linkStat.st_size);
                  // Seconds and nanoseconds become milliseconds: 5 s and 250000000 ns give 5250.
                  walked.modificationMSecs
                      = qint64(entry.linkStat.st_mtim.tv_sec) * 1000 + entry.linkStat.st_mtim.tv_nsec / 1000000;
              }
              taken.push_back(std::move(walked));
              return progress();
          });
    if (!completed || m_abort) {
        stopMakeItemSource();
        return;
    }
    continueMakeLocalItemsWithItem(item, std::move(taken));
}

void fileItemSource::listThisFolder(const std::shared_ptr<FileListItem>& item, const QString& path)
{
    if (m_abort) {
        stopMakeItemSource();
        return;
    }
    const bool filtered = !searchText().isEmpty();
    const QString words = textController::normalizeString(searchText());
    // Items are made while the folder is read, so the first batch goes out before its last name.
    localItemMaking making;
    if (!beginLocalItemMaking(making, item))
        return;
    itemSourceFolderReader reader(path, filtered, words, listedFolderEntries::ratesTagsAreAttributes(), m_abort);
    std::vector<itemSourceWalkEntry> chunk;
    bool goingOn = true;
    while (goingOn && reader.next(chunk)) {
        for (itemSourceWalkEntry& entry : chunk) {
            // The order matters: an abort is seen before an entry is made, and a dropped entry
            // skips the making but still counts as progress. When takeLocalEntry answers false the
            // run has already been ended, which making.ended records.
            if (m_abort || (entry.taken && !takeLocalEntry(making, std::move(entry))) || !progress()) {
                goingOn = false;
                break;
            }
        }
    }
    // The reader may be waiting for room if the loop was left early. It is stopped and joined
    // before anything else ends the run.
    reader.stop();
    chunk = {};
    // The run's end has been reported already, so it must not be reported again.
    if (making.ended)
        return;
    if (m_abort) {
        stopMakeItemSource();
        return;
    }
    endLocalItemMaking(making);
}

// Sets up the source's one query, which later runs use again, and starts it. The results are not
// read here: the query's end notification leads to didFinishSpotLightSearch, which makes the
// items.
void fileItemSource::listByMetadataSearch(const std::shared_ptr<FileListItem>& item)
{
    Q_UNUSED(item);
    if (m_abort) {
        stopMakeItemSource();
        return;
    }
    const auto predicate = platform::MetadataPredicate::displayNameContainsAllWordsOf(searchText());
    bool made = false;
    platform::MetadataQuery* query = platform::synchronized(this, [&] {
        if (!m_spotLightQuery) {
            m_spotLightQuery = std::make_unique<platform::MetadataQuery>();
            // The query can walk a folder through this function, which uses the same walk as the
            // name search and turns its raw names into strings.
            m_spotLightQuery->setFolderWalker([](const QString& scope, const platform::MetadataQuery::Visitor& visit) {
                return CanAccessAtSourcePaths::walkFolderAtPath(
                    scope, [&](const CanAccessAtSourcePaths::FolderWalkEntry& entry) {
                        return visit(
                            QFile::decodeName(QByteArray::fromStdString(entry.path)), QFile::decodeName(entry.name));
                    });
            });
            made = true;
        }
        return m_spotLightQuery.get();
    });
    if (made) {
        // Only this source's own query ends its run: another window's search must not. The
        // observer is added outside the source's lock, which the notification's delivery takes.
        std::weak_ptr<fileItemSource> weak = weak_from_this();
        const auto token = platform::NotificationCenter::defaultCenter().addObserver(
            platform::metadataQueryDidFinishGatheringNotification, query, [weak](const platform::Notification&) {
                if (const auto source = weak.lock())
                    source->didFinishSpotLightSearch();
            });
        platform::synchronized(this, [&] { m_queryObserver = token; });
    }
    // A query still running from before is stopped before its scope and predicate are changed.
    if (query->isStarted() && !query->isStopped())
        query->stopQuery();
    query->setSearchScopes({ fullPath() });
    query->setPredicate(predicate);
    // startSpotLightSearch does nothing while this flag is set, and a refused start leaves it set,
    // so it is cleared before another try.
    m_isStartSpotLightSearch = false;
    startSpotLightSearch();
    // A query the platform refuses would otherwise leave the run without an end. The refusal is
    // told by the start flag, which stays set: the end flag may already be back, from the step of
    // a small query's end that runs beside this one on the concurrent queue and finishes the run.
    if (m_isStartSpotLightSearch)
        stopMakeItemSource();
}

void fileItemSource::startSpotLightSearch()
{
    platform::MetadataQuery* query = spotLightQuery();
    if (!query || m_isStartSpotLightSearch.exchange(true))
        return;
    // A small scope is gathered and its end posted to the main thread before startQuery has
    // returned here: the run waits for that end from before the start, or the main thread would
    // take the report for the end of a query already ended and drop it, leaving the run endless.
    m_isEndSpotLightSearch = false;
    if (query->startQuery()) {
        m_isStartSpotLightSearch = false;
    } else {
        // Refused: no end will come (listByMetadataSearch ends the run).
        m_isEndSpotLightSearch = true;
    }
}

// Does nothing without a query or with one already stopped, so it may be called at any point of a
// run.
void fileItemSource::stopSpotLightSearch()
{
    platform::MetadataQuery* query = spotLightQuery();
    if (query && query->isStarted() && !query->isStopped())
        query->stopQuery();
}

// Called with the query's end notification. An end nobody waits for is ignored, and the work moves
// to the making queue, so the thread that delivers the notification is not held up by making
// items.
void fileItemSource::didFinishSpotLightSearch()
{
    if (m_isEndSpotLightSearch)
        return;
    queueStep([](fileItemSource& source) {
        platform::MetadataQuery* query = source.spotLightQuery();
        const itemArray current = source.currentItems();
        // An empty list of locations means the run was stopped in the meantime.
        if (!query || current.isEmpty())
            return;
        std::vector<itemSourceWalkEntry> taken;
        // The results are copied out before the query is stopped below.
        const QStringList paths = query->resultPaths();
        // The query has done its part: it is ended before the run's last report, so whoever hears
        // that report finds the query stopped and no end awaited.
        source.stopSpotLightSearch();
        source.m_isEndSpotLightSearch = true;
        bool cancelled = false;
        for (const QString& path : paths) {
            itemSourceWalkEntry entry;
            entry.path = path;
            taken.push_back(std::move(entry));
            if (!source.progress()) {
                cancelled = true;
                break;
            }
        }
        if (cancelled || source.m_abort)
            source.stopMakeItemSource();
        else
            source.continueMakeLocalItemsWithItem(current.first(), std::move(taken));
    });
}

// May answer null when no item can be made of the path; makeLocalEntry then leaves the entry out.
std::shared_ptr<FileListItem> fileItemSource::makeLocalItem(
    const QString& path, qint64 type, bool isDir, const listedEntryFacts& facts) const
{
    auto item = FileListItem::initWithListedPath(path, type, isDir, facts);
    if (item)
        item->setDisplayThumbnailIcon(m_run->browser.displayThumbnailIcon);
    return item;
}

// Makes items from entries gathered beforehand, as both searches do. It follows the same order as
// listThisFolder: one begin, a take for each entry, one end. A false answer from begin or take
// means the run has been ended already, hence the plain returns.
void fileItemSource::continueMakeLocalItemsWithItem(
    const std::shared_ptr<FileListItem>& item, std::vector<itemSourceWalkEntry> entries)
{
    localItemMaking making;
    if (!beginLocalItemMaking(making, item))
        return;
    for (itemSourceWalkEntry& entry : entries) {
        if (!takeLocalEntry(making, std::move(entry)))
            return;
    }
    entries = {};
    if (m_abort) {
        stopMakeItemSource();
        return;
    }
    endLocalItemMaking(making);
}

// Prepares what stays the same for all entries of one location: the network type, the media filter
// and the alias resolver. On an abort it ends the run itself and sets making.ended, which keeps
// the later calls from reporting again.
bool fileItemSource::beginLocalItemMaking(localItemMaking& making, const std::shared_ptr<FileListItem>& item)
{
    m_isProgressIncrementalUpdate = false;
    making.item = item;
    // Once per run: every listed entry lies on the listed item's volume.
    making.networkType = networkTypeOfListedPath(item->fullPath());
    if (m_abort) {
        stopMakeItemSource();
        making.ended = true;
        return false;
    }
    making.mediaOnly = m_run->browser.displayOnlyMediaFile;
    making.resolver = VolumeURL::aliasResolver();
    return true;
}

// Holds one entry back, because whether an entry is the last is known only when the next one comes
// or the reading ends. With A, B and C, A is made when B arrives, B when C arrives, and C in
// endLocalItemMaking with isLast set.
bool fileItemSource::takeLocalEntry(localItemMaking& making, itemSourceWalkEntry&& entry)
{
    if (making.ended)
        return false;
    if (making.pending && !makeLocalEntry(making, *making.pending, false))
        return false;
    making.pending = std::move(entry);
    return true;
}

void fileItemSource::endLocalItemMaking(localItemMaking& making)
{
    if (making.ended)
        return;
    if (making.pending) {
        if (!makeLocalEntry(making, *making.pending, true))
            return;
        making.pending.reset();
    }
    if (m_abort) {
        stopMakeItemSource();
        return;
    }
    making.ended = true;
    // The remaining batch is handed over even when it is empty, so an empty folder reaches its
    // final report too.
    arrangeLocalItemsWithItem(making.item, std::move(making.batch), false, true);
}

// Makes one entry into an item and sends out a batch when enough entries have gone by. False means
// the run has ended. An entry that does not exist or is filtered out is no failure: it gives no
// item and the answer is true.
bool fileItemSource::makeLocalEntry(localItemMaking& making, itemSourceWalkEntry& entry, bool isLast)
{
    if (!progress()) {
        stopMakeItemSource();
        making.ended = true;
        return false;
    }
    bool exists = false;
    bool isDir = false;
    QString alias;
    listedEntryFacts facts;
    // The walk's own attributes answer for plain entries; links and aliases are followed.
    bool plain = entry.known && !entry.isLink;
    // Alias files look like ordinary files in the walk's attributes, so a plain file is checked
    // with the resolver. A folder is not, and without a resolver the walk's answer stands.
    if (plain && !entry.isDir && making.resolver) {
        plain = !making.resolver->isAlias(QUrl::fromLocalFile(entry.path));
        facts.knownNoAlias = plain;
    }
    if (plain) {
        exists = true;
        isDir = entry.isDir;
    } else {
        exists = CanAccessAtSourcePaths::fileExistsAtPath(entry.path, &alias, &isDir);
    }
    if (exists) {
        const bool package = kindra::isPackages(alias.isEmpty() ? entry.path : alias);
        // With mediaOnly, supported formats and real folders stay, while a package stays only if
        // its own name counts as a supported format. Whether it is a package is asked of the
        // alias's target, if there is one.
        if (!making.mediaOnly || kindra::isSupportedFormats(entry.path) || (isDir && !package)) {
            if (entry.hasAttributes) {
                facts.attributesRead = true;
                facts.size = entry.size;
                facts.modificationDate = QDateTime::fromMSecsSinceEpoch(entry.modificationMSecs, Qt::UTC);
            }
            facts.rates = std::move(entry.rates);
            facts.texts = &m_run->texts;
            if (auto made = makeLocalItem(entry.path, making.networkType, isDir, facts))
                making.batch.push_back(std::move(made));
        }
    }
    entry.path = QString(); // the entries are let go as they are made into items
    // The index counts the entries taken, including those that gave no item, so a batch may hold
    // fewer items than itemSourceBatchSize.
    const qint64 i = making.index++;
    // The last entry does not send a batch, since endLocalItemMaking hands over the rest right
    // after it.
    if (i >= itemSourceBatchSize * making.batchNumber && !isLast) {
        ++making.batchNumber;
        // While an earlier batch is still marked as under way, this one is not sent and simply
        // keeps growing until a later limit or the end.
        if (!m_isProgressIncrementalUpdate) {
            m_isProgressIncrementalUpdate = true;
            if (!arrangeLocalItemsWithItem(making.item, std::exchange(making.batch, {}), true, false)) {
                making.ended = true;
                return false;
            }
            if (m_abort) {
                stopMakeItemSource();
                making.ended = true;
                return false;
            }
        }
    }
    return true;
}

// Merges a batch and chooses what comes next. An incremental batch keeps its location listed. A
// complete one is taken off first, so a run with the foundation alone finds nothing left and
// finishes, while another waiting location gives itemSourcePostMoreToList. The answer tells the
// making loop whether to go on.
bool fileItemSource::arrangeLocalItemsWithItem(
    const std::shared_ptr<FileListItem>& item, itemList batch, bool isIncrementalUpdate, bool isComplete)
{
    if (m_abort) {
        stopMakeItemSource();
        return false;
    }
    const bool success = mergeBatchIntoList(std::move(batch));
    if (isComplete)
        removeFromCurrentItems(item);
    qint32 kind = itemSourcePostFinished;
    if (isIncrementalUpdate)
        kind = itemSourcePostBatch;
    else if (!currentItems().isEmpty())
        kind = itemSourcePostMoreToList;
    determinePostProcessItem(kind, success);
    return success && !m_abort;
}

// ---- Sorting and sub-lists

bool fileItemSource::mergeBatchIntoList(itemList batch)
{
    if (m_abort)
        return false;
    // Categories and writers gather in sets over the whole run, so a value met in several batches
    // is listed once, and the lists published below cover all batches so far.
    RunState& run = *m_run;
    for (const auto& added : batch) {
        const QString category = added->category();
        if (!category.isEmpty())
            run.categories.insert(category);
        const QString writer = added->writer();
        if (!writer.isEmpty())
            run.writers.insert(writer);
    }
    const itemListSnapshot old = sourceArray();
    auto next = std::make_shared<itemList>();
    if (run.sortKeys && run.sortKeys->canMerge()) {
        // Only the batch is sorted; the sorted list takes it in one linear merge.
        const itemSourceSortKeys& keys = *run.sortKeys;
        const auto lessByKeys = [&keys](const itemSourceSortKeys::entry* a, const itemSourceSortKeys::entry* b) {
            return keys.less(*a, *b);
        };
        // The part before middle is in order from earlier batches; the new batch is added behind
        // it and sorted by itself.
        const size_t middle = run.keyedList.size();
        // Grown geometrically: a list grown batch by batch would leave a freed copy behind per batch.
        if (run.keyedList.capacity() < middle + batch.size())
            run.keyedList.reserve(std::max(middle + batch.size(), 2 * run.keyedList.capacity()));
        // keyedList holds pointers to the records, so sorting and merging move pointers and not
        // the keys.
        for (const auto& one : batch)
            run.keyedList.push_back(run.keyedRecords.add(keys.makeEntry(one)));
        const auto batchBegin = run.keyedList.begin() + qsizetype(middle);
        std::stable_sort(batchBegin, run.keyedList.end(), lessByKeys);
        if (m_abort)
            return false;
        // Both the sort and the merge are stable: of entries with equal keys, the one listed
        // earlier stays in front, across batches too.
        std::inplace_merge(run.keyedList.begin(), batchBegin, run.keyedList.end(), lessByKeys);
        next->reserve(run.keyedList.size());
        for (const itemSourceSortKeys::entry* entry : run.keyedList)
            next->push_back(entry->item);
    } else {
        // Sizes arrive from the file-information service while the listing goes on: sort it all.
        next->reserve(old->size() + batch.size());
        next->insert(next->end(), old->begin(), old->end());
        next->insert(next->end(), batch.begin(), batch.end());
        if (!reorderArray(*next, sortDescriptor()))
            return false;
    }
    // The list goes out before its categories and writers, so a reader may briefly see it beside
    // those of the batch before.
    publishList(std::move(next));

    QList<QVariantMap> categories;
    QStringList sortedCategories(run.categories.begin(), run.categories.end());
    std::sort(sortedCategories.begin(), sortedCategories.end());
    for (const QString& category : std::as_const(sortedCategories))
        categories.append(QVariantMap { { defaultCategoryNameKey, category } });
    QStringList writers(run.writers.begin(), run.writers.end());
    // Writers are ordered by the user's locale, categories by plain string comparison;
    // makeSubItemsWithKey orders them the same way.
    std::sort(writers.begin(), writers.end(),
        [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    if (m_abort)
        return false;
    platform::synchronized(this, [&] {
        m_categoryItems = std::move(categories);
        m_writerItems = std::move(writers);
    });
    return true;
}

// Without a descriptor the window's sort order and folder setting decide. With one, folders may be
// put in front and the name order is added to settle ties. Sorting by category with folders on top
// gives folder, category, name; sorting by the name order itself does not get it twice.
QList<sortDescriptor> fileItemSource::descriptorsForSort(const std::optional<::sortDescriptor>& descriptor) const
{
    if (!descriptor) {
        const browserValues values = browserValuesOfRun();
        return tavoSortDescriptor::makeDescriptors(int(values.fileSortOrder), values.folderIsTop);
    }
    QList<::sortDescriptor> descriptors { *descriptor };
    if (tavoSortDescriptor::folderIsAlwaysTop())
        descriptors.prepend({ sortKeys::isFolder, false, ::sortDescriptor::natural });
    if (!(*descriptor == tavoSortDescriptor::makeSortDescriptorWithOrder(sortOrderName)))
        descriptors.append(tavoSortDescriptor::makeSortDescriptorWithOrder(sortOrderName));
    return descriptors;
}

// Sorts the array in place. False means an abort, noticed before anything was moved, so the array
// is then unchanged.
bool fileItemSource::reorderArray(itemList& array, const std::optional<::sortDescriptor>& descriptor) const
{
    if (m_abort)
        return false;
    QList<const sortableRecord*> records;
    records.reserve(qsizetype(array.size()));
    for (const auto& item : array)
        records.append(item.get());
    const QList<qsizetype> order = tavoSortDescriptor::sortedIndexes(records, descriptorsForSort(descriptor));
    itemList sorted;
    sorted.reserve(array.size());
    // order holds old positions: 2, 0, 1 puts the third item first. Each position occurs once, so
    // no item is moved from twice.
    for (qsizetype index : order)
        sorted.push_back(std::move(array[size_t(index)]));
    array = std::move(sorted);
    return true;
}

bool fileItemSource::rearrangeSourceArray()
{
    return rearrangeSourceArrayWithSortDescriptor(sortDescriptor());
}

// Sorts a copy of the published list without the lock, so readers are not held up. The descriptor
// serves this sort alone and is not stored as the source's own. False means an abort or a stale
// sort; the published list then stays as it is.
bool fileItemSource::rearrangeSourceArrayWithSortDescriptor(const std::optional<::sortDescriptor>& descriptor)
{
    const itemListSnapshot old = sourceArray();
    auto next = std::make_shared<itemList>(*old);
    if (!reorderArray(*next, descriptor))
        return false;
    // A change published meanwhile wins; this sort is then stale.
    return platform::synchronized(this, [&] {
        // Comparing the pointers is enough, because a changed list is a new object and old is
        // still held here.
        if (m_arrangedSourceArray != old)
            return false;
        m_arrangedSourceArray = std::move(next);
        return true;
    });
}

// Collects the distinct values of one key from the current snapshot, leaving out empty ones. Kind
// 0 gives maps under defaultCategoryName, kind 1 plain strings. Another kind or an abort gives
// nothing at all, whereas an unknown key gives an empty list.
std::optional<QVariantList> fileItemSource::makeSubItemsWithKey(const QString& key, int kind) const
{
    if (kind != 0 && kind != 1)
        return std::nullopt;
    const itemListSnapshot list = sourceArray();
    QSet<QString> seen;
    QStringList values;
    for (const auto& item : *list) {
        if (m_abort)
            break;
        const QString value = key == sortKeys::category ? item->category()
            : key == sortKeys::writer                   ? item->writer()
                                                        : QString();
        if (!value.isEmpty() && !seen.contains(value)) {
            seen.insert(value);
            values.append(value);
        }
    }
    if (m_abort)
        return std::nullopt;
    QVariantList result;
    if (kind == 0) {
        std::sort(values.begin(), values.end());
        for (const QString& value : std::as_const(values))
            result.append(QVariantMap { { defaultCategoryNameKey, value } });
    } else {
        std::sort(values.begin(), values.end(),
            [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
        for (const QString& value : std::as_const(values))
            result.append(value);
    }
    return result;
}

// Rebuilds the category and writer lists from the published items. Both are cleared first and
// stored again together, so after an abort, answered with false, they stay empty rather than half
// renewed.
bool fileItemSource::updateSubItems()
{
    platform::synchronized(this, [&] {
        m_categoryItems.clear();
        m_writerItems.clear();
    });
    const auto categories = makeSubItemsWithKey(sortKeys::category, 0);
    const auto writers = makeSubItemsWithKey(sortKeys::writer, 1);
    if (!categories || !writers)
        return false;
    QList<QVariantMap> categoryMaps;
    for (const QVariant& value : *categories)
        categoryMaps.append(value.toMap());
    QStringList writerNames;
    for (const QVariant& value : *writers)
        writerNames.append(value.toString());
    platform::synchronized(this, [&] {
        m_categoryItems = std::move(categoryMaps);
        m_writerItems = std::move(writerNames);
    });
    return true;
}
