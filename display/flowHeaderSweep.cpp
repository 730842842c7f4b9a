#include "display/flowHeaderSweep.h"

#include "document/ReadItem.h"
#include "document/imaging/imageSource.h"
#include "document/readItemCodes.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/DispatchQueue.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace {

// The pixel size an image's first bytes give, if they hold a readable header.
std::optional<QSizeF> headerSize(const QByteArray& prefix)
{
    const std::shared_ptr<imageSource> source = imageSource::create(prefix);
    if (!source)
        return std::nullopt;
    const imageProperties properties = source->propertiesAt(0);
    if (!properties.pixelWidth || !properties.pixelHeight || *properties.pixelWidth <= 0
        || *properties.pixelHeight <= 0)
        return std::nullopt;
    return QSizeF(*properties.pixelWidth, *properties.pixelHeight);
}

// An image's first bytes as they arrive, and the size they give: tried once firstReadBytes have come,
// again each time four times as many have, up to prefixBytes, and at the end of the bytes.
class headerBytes {
public:
    // How many more bytes the next try wants; 0 once no more are wanted.
    qint64 wanted() const { return m_done ? 0 : m_nextTry - qint64(m_bytes.size()); }
    // Takes the next bytes; false once no more are wanted (the size is known or the bound reached).
    bool add(const char* data, qint64 length)
    {
        if (m_done)
            return false;
        m_bytes.append(data, qsizetype(std::min(length, flowHeaderSweep::prefixBytes - qint64(m_bytes.size()))));
        if (qint64(m_bytes.size()) >= m_nextTry)
            tryBytes();
        return !m_done;
    }
    // The bytes ended before the next try wanted them all.
    void end()
    {
        if (!m_done && !m_bytes.isEmpty() && qint64(m_bytes.size()) != m_triedAt)
            m_size = headerSize(m_bytes);
        m_done = true;
    }
    std::optional<QSizeF> size() const { return m_size; }

private:
    void tryBytes()
    {
        m_triedAt = m_bytes.size();
        m_size = headerSize(m_bytes);
        m_done = m_size.has_value() || m_triedAt >= flowHeaderSweep::prefixBytes;
        while (!m_done && m_nextTry <= m_triedAt)
            m_nextTry = std::min(m_nextTry * 4, flowHeaderSweep::prefixBytes);
    }

    QByteArray m_bytes;
    qint64 m_nextTry = flowHeaderSweep::firstReadBytes;
    qint64 m_triedAt = -1;
    bool m_done = false;
    std::optional<QSizeF> m_size;
};

bool isArchiveEntry(const ReadItem& item)
{
    const int kind = item.type();
    return kind == readItemKindMultiFormatArchiveEntry || kind == readItemKindArchiveEntry
        || kind == readItemKindOtherArchiveEntry;
}

bool isKnownSize(const QSizeF& size)
{
    return size.width() > 0 && size.height() > 0;
}

std::optional<QSizeF> fileHeaderSize(const ReadItem& item)
{
    // Only a page that is a file of its own: a remote page has no such path.
    const QString path = item.fullPath();
    if (path.isEmpty() || path.contains(QLatin1String("://")) || !QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    headerBytes header;
    while (header.wanted() > 0) {
        const QByteArray piece = file.read(header.wanted());
        if (piece.isEmpty()) {
            header.end();
            break;
        }
        header.add(piece.constData(), piece.size());
    }
    return header.size();
}

std::optional<QSizeF> entryHeaderSize(ReadItem& item, const std::atomic<bool>* stop)
{
    const std::shared_ptr<ReadItemDelegate> source = item.delegate();
    if (!source)
        return std::nullopt;
    headerBytes header;
    // The pieces are as small as the first try, so that no more of the entry is decompressed than read.
    const bool read = source->readArchiveItemStart(
        &item, flowHeaderSweep::firstReadBytes, [&header, stop](const char* data, qint64 length) {
            return !(stop && stop->load()) && header.add(data, length);
        });
    if (read)
        header.end();
    return header.size();
}

std::optional<QSizeF> pdfPageSize(ReadItem& item)
{
    const std::shared_ptr<ReadItemDelegate> source = item.delegate();
    const QSizeF size = source ? source->pdfItemCropBoxSize(&item) : QSizeF();
    if (!isKnownSize(size))
        return std::nullopt;
    return size;
}

// The archive whose pages are best read in archive order, one pass for all, when page is one of them.
std::shared_ptr<ReadItemDelegate> inOrderArchiveOf(const ReadItem& page)
{
    if (!isArchiveEntry(page))
        return nullptr;
    std::shared_ptr<ReadItemDelegate> source = page.delegate();
    return source && source->readsArchiveItemsInOrder() ? source : nullptr;
}

// What the workers of one pass share.
struct sweepState {
    std::shared_ptr<std::atomic<bool>> stop;
    std::function<void()> report;
    // The archives a worker has taken to read in order; the pages of the others skip them.
    std::mutex mutex;
    std::set<const ReadItemDelegate*> inOrderArchives;

    bool claim(const ReadItemDelegate* archive)
    {
        const std::lock_guard lock(mutex);
        return inOrderArchives.insert(archive).second;
    }
};

// Counts the sizes one worker set and reports every progressEvery of them.
class workerProgress {
public:
    explicit workerProgress(sweepState& state)
        : m_state(state)
    { }
    void counted()
    {
        if (++m_sinceReport >= flowHeaderSweep::progressEvery) {
            m_sinceReport = 0;
            m_state.report();
        }
    }
    // The last batch's news; a worker that set nothing new has nothing to say.
    void finish()
    {
        if (m_sinceReport > 0 && !m_state.stop->load())
            m_state.report();
    }

private:
    sweepState& m_state;
    int m_sinceReport = 0;
};

// Reads the pages of one archive in archive order: from its first entry, since the set-up needs every
// size before the current page, to its last.
void readArchiveInOrder(const readItemSourceGroupInterface& group, const std::shared_ptr<ReadItemDelegate>& archive,
    sweepState& state, workerProgress& progress)
{
    std::vector<std::shared_ptr<ReadItem>> pages;
    const qint64 count = group.numberOfItems();
    for (qint64 i = 0; i < count; ++i) {
        std::shared_ptr<ReadItem> page = group.itemAtIndex(i);
        if (page && page->delegate() == archive)
            pages.push_back(std::move(page));
    }
    std::stable_sort(
        pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a->indexNumber() < b->indexNumber(); });
    for (const std::shared_ptr<ReadItem>& page : pages) {
        if (state.stop->load())
            return;
        if (flowHeaderSweep::readHeaderSize(*page, state.stop.get()))
            progress.counted();
    }
}

// One worker's share: the pages of the outward order from its own position, every workerCount-th.
void runWorker(const readItemSourceGroupInterface& group, qint64 from, int worker, sweepState& state)
{
    workerProgress progress(state);
    const QList<qint64> order = flowHeaderSweep::outwardOrder(from, group.numberOfItems());
    for (qsizetype k = worker; k < order.size(); k += flowHeaderSweep::workerCount) {
        if (state.stop->load())
            return;
        const std::shared_ptr<ReadItem> page = group.itemAtIndex(order[k]);
        if (!page || isKnownSize(page->imageSize()))
            continue;
        if (const std::shared_ptr<ReadItemDelegate> archive = inOrderArchiveOf(*page)) {
            if (state.claim(archive.get()))
                readArchiveInOrder(group, archive, state, progress);
            continue;
        }
        if (flowHeaderSweep::readHeaderSize(*page, state.stop.get()))
            progress.counted();
    }
    progress.finish();
}

} // namespace

QList<qint64> flowHeaderSweep::outwardOrder(qint64 from, qint64 count)
{
    QList<qint64> order;
    if (count <= 0)
        return order;
    from = std::clamp<qint64>(from, 0, count - 1);
    order.reserve(count);
    order.append(from);
    for (qint64 step = 1; order.size() < count; ++step) {
        if (from + step < count)
            order.append(from + step);
        if (from - step >= 0)
            order.append(from - step);
    }
    return order;
}

bool flowHeaderSweep::readHeaderSize(ReadItem& item, const std::atomic<bool>* stop)
{
    if (isKnownSize(item.imageSize()))
        return false;
    if (item.imageType() == readItemPdfPage || item.imageType() == readItemEpsOrAiImage)
        return false;
    std::optional<QSizeF> size;
    switch (item.type()) {
    case readItemKindFolderFile:
        size = fileHeaderSize(item);
        break;
    case readItemKindMultiFormatArchiveEntry:
    case readItemKindArchiveEntry:
    case readItemKindOtherArchiveEntry:
        size = entryHeaderSize(item, stop);
        break;
    case readItemKindPdfPage:
        size = pdfPageSize(item);
        break;
    default:
        // An FTP page's bytes are a download away: decoding fetches them once.
        return false;
    }
    if (!size)
        return false;
    // The decoded page may have set its size meanwhile; that one stays.
    if (isKnownSize(item.imageSize()))
        return false;
    item.setOriginalImageSize(*size);
    return true;
}

std::shared_ptr<std::atomic<bool>> flowHeaderSweep::start(const std::shared_ptr<readItemSourceGroupInterface>& group,
    qint64 from, std::function<void(bool ready)> progress, std::function<bool()> ready)
{
    auto stop = std::make_shared<std::atomic<bool>>(false);
    if (!group)
        return stop;
    std::weak_ptr<readItemSourceGroupInterface> weakGroup = group;
    auto state = std::make_shared<sweepState>();
    state->stop = stop;
    // Workers answer the readiness question one at a time: it walks state the answer keeps.
    auto readyLock = std::make_shared<std::mutex>();
    state->report = [progress, ready, readyLock] {
        if (!progress)
            return;
        bool isReady = false;
        if (ready) {
            const std::lock_guard lock(*readyLock);
            isReady = ready();
        }
        platform::mainQueue()->async([progress, isReady] { progress(isReady); });
    };
    // The workers take the pages of the outward order in turn. Each reports what it set, so the
    // report after the last size set, whichever worker made it, sees every size.
    for (int worker = 0; worker < workerCount; ++worker) {
        platform::DispatchQueue::global()->async([weakGroup, from, state, worker] {
            if (const std::shared_ptr<readItemSourceGroupInterface> owner = weakGroup.lock())
                runWorker(*owner, from, worker, *state);
        });
    }
    return stop;
}
