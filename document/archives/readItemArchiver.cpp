/*
 * Opens one archive with a reader chosen by type and forwards listing, stopping and page reads to
 * it. The constructor makes the reader and gives it the source as delegate; later calls look it up
 * through currentArchiver(), which follows the stored type and may give null. makeReadSource runs
 * the listing on the calling thread, while stopMakeReadSource, called from another worker, can
 * block until the reader's parsing flag drops. The wait flag has its own mutex, shared with the
 * notification that wakes the waiter.
 */
#include "document/archives/readItemArchiver.h"

#include "document/archives/tavoNormalArchiver.h"
#include "document/archives/tavoRarArchiver.h"
#include "document/archives/tavoZipArchiver.h"
#include "platform/MainThread.h"

readItemArchiver::readItemArchiver(const QString& path, int archiverType,
    const std::weak_ptr<tavoArchiverDelegate>& source, viewerControllerInterface* viewer)
    : m_source(source)
{
    initializeArchiverWithPath(path, archiverType, viewer);
    // The second attempt also changes m_archiverType, so later lookups find the fallback. With
    // type 2 and a null rar reader, the type becomes 0 and currentArchiver() returns
    // m_normalArchiver; if that is null too, the forwarding calls give empty or false results.
    if ((archiverType == zipArchiverType || archiverType == rarArchiverType) && !currentArchiver())
        initializeArchiverWithPath(path, normalArchiverType, viewer);
    if (auto reader = currentArchiver())
        reader->setDelegate(source);
}

readItemArchiver::~readItemArchiver()
{
    // The reader may outlive this dispatcher in a worker's hands: it must not call the source then.
    if (auto reader = currentArchiver())
        reader->setDelegate({});
}

void readItemArchiver::initializeArchiverWithPath(
    const QString& path, int archiverType, viewerControllerInterface* viewer)
{
    m_archiverType = archiverType;
    switch (archiverType) {
    case rarArchiverType:
        m_rarArchiver = tavoRarArchiver::initWithPath(path, viewer);
        break;
    case zipArchiverType:
        m_zipArchiver = tavoZipArchiver::initWithPath(path, viewer);
        break;
    case normalArchiverType:
        m_normalArchiver = tavoNormalArchiver::initWithPath(path, viewer);
        break;
    default:
        break;
    }
}

std::shared_ptr<tavoDefaultARCArchiver> readItemArchiver::currentArchiver() const
{
    switch (m_archiverType) {
    case rarArchiverType:
        return m_rarArchiver;
    case zipArchiverType:
        return m_zipArchiver;
    case normalArchiverType:
        return m_normalArchiver;
    default:
        return nullptr;
    }
}

void readItemArchiver::setViewerObject(QObject* viewer)
{
    if (auto reader = currentArchiver())
        reader->setViewerObject(viewer);
}

// Without a reader nobody else would report an end, so the failed completion is sent from here and
// the source is not left waiting.
void readItemArchiver::makeReadSource()
{
    const auto reader = currentArchiver();
    if (!reader) {
        if (auto source = m_source.lock())
            source->completeMakeArchiverWithSuccess(false);
        return;
    }
    try {
        reader->start();
    } catch (...) {
        // Memory exhaustion inside a library ends the listing as failed, never the program.
        if (auto source = m_source.lock())
            source->completeMakeArchiverWithSuccess(false);
    }
}

void readItemArchiver::stopMakeReadSource()
{
    const auto reader = currentArchiver();
    if (!reader)
        return;
    // The stop request goes out on whichever thread this runs, but the main thread returns without
    // waiting: blocking it would also hold up work the listing posts there, such as the password
    // question.
    reader->stop();
    if (platform::isMainThread() || !reader->isProgressParsing())
        return;
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(parsingEndedNotification(), reader.get(),
        [this](const platform::Notification& notification) { unlockWaitParsingLock(notification); });
    {
        std::unique_lock<std::mutex> locker(m_waitMutex);
        m_isWaitStopParsing = true;
        // The predicate reads the reader's own flag, so a listing that ended before the wait began
        // lets it return at once, and a stray wake-up goes back to waiting.
        m_waitStopParsing.wait(locker, [&reader] { return !reader->isProgressParsing(); });
        m_isWaitStopParsing = false;
    }
    center.removeObserver(token);
}

void readItemArchiver::unlockWaitParsingLock(const platform::Notification& notification)
{
    if (notification.object() != currentArchiver().get())
        return;
    std::lock_guard<std::mutex> locker(m_waitMutex);
    if (m_isWaitStopParsing)
        m_waitStopParsing.notify_all();
}

QByteArray readItemArchiver::getDataFromItem(const std::shared_ptr<ReadItem>& item) const
{
    const auto reader = currentArchiver();
    return reader ? reader->getDataFromItem(item) : QByteArray();
}

bool readItemArchiver::readItemStart(const ReadItem& item, qint64 chunkBytes, const archiveChunkSink& sink) const
{
    // The page is translated to an entry number by the same reader that then reads it, since
    // readers may number entries differently.
    const auto reader = currentArchiver();
    return reader && reader->readEntryStart(reader->entryIndexOfItem(item), chunkBytes, sink);
}

bool readItemArchiver::readsItemsInOrder() const
{
    const auto reader = currentArchiver();
    return reader && reader->readsEntriesInOrder();
}

bool readItemArchiver::hasPassword() const
{
    const auto reader = currentArchiver();
    return reader && reader->hasPassword();
}

bool readItemArchiver::passwordWasCancelled() const
{
    const auto reader = currentArchiver();
    return reader && reader->passwordWasCancelled();
}

bool readItemArchiver::isWaitStopParsing() const
{
    std::lock_guard<std::mutex> locker(m_waitMutex);
    return m_isWaitStopParsing;
}

void readItemArchiver::setIsWaitStopParsing(bool value)
{
    std::lock_guard<std::mutex> locker(m_waitMutex);
    m_isWaitStopParsing = value;
}
