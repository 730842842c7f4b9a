/*
 * Provides what the archive readers share: password and delegate state, the question put to the
 * user, the stop flag, and reading through the unar back-end. For a password the listing worker
 * posts a task to the main thread and sleeps on a condition lock, which the answer, a dropped
 * handler or stop() releases. m_mutex guards the password, the delegate and the release function;
 * m_unarMutex guards the back-end's listing and the shared solid extraction. Neither is held
 * during a delegate call, a back-end listing or an entry read.
 */
#include "document/archives/tavoDefaultARCArchiver.h"

#include "document/ReadItem.h"
#include "document/viewerControllerInterface.h"
#include "items/Rates.h"
#include "platform/ConditionLock.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "support/kindra/kindra.h"
#include "support/textcontroller/textController.h"

namespace {

// States of the condition lock: it starts at 0 and the worker sleeps until it is 1.
constexpr int passwordWaiting = 0;
constexpr int passwordAnswered = 1;

// Releases the waiting worker exactly once: on the answer, or when nobody will answer any more.
class passwordRelease {
public:
    explicit passwordRelease(std::shared_ptr<platform::ConditionLock> lock)
        : m_lock(std::move(lock))
    { }
    ~passwordRelease() { answer(); }
    void answer()
    {
        // The answer, stop() and the destructor can each get here, from different threads; the
        // exchange lets the first one through and turns the rest into no-ops.
        if (m_done.exchange(true))
            return;
        m_lock->lock();
        m_lock->unlockWithCondition(passwordAnswered);
    }

private:
    std::shared_ptr<platform::ConditionLock> m_lock;
    std::atomic<bool> m_done { false };
};

} // namespace

tavoDefaultARCArchiver::tavoDefaultARCArchiver(const QString& path, viewerControllerInterface* viewer)
    : m_fullPath(path)
    , m_rates(Rates::getRatesTagFrom(path))
    , m_viewer(viewer)
    , m_viewerObject(dynamic_cast<QObject*>(viewer))
    , m_defaultEncoding(platform::UserDefaults::standard().integerForKey(QStringLiteral("defaultEncoding")))
{ }

tavoDefaultARCArchiver::~tavoDefaultARCArchiver()
{
    m_password.fill('\0');
}

QString tavoDefaultARCArchiver::normalizedFullPath() const
{
    return textController::normalizeString(m_fullPath);
}

viewerControllerInterface* tavoDefaultARCArchiver::liveViewer() const
{
    if (!m_viewer)
        return nullptr;
    // A viewer that is a QObject is checked for having gone; others are trusted while set.
    if (dynamic_cast<QObject*>(m_viewer) == nullptr)
        return m_viewer;
    return m_viewerObject ? m_viewer : nullptr;
}

void tavoDefaultARCArchiver::setViewerObject(QObject* viewer)
{
    if (m_viewer)
        return;
    m_viewerObject = viewer;
    m_hasViewerObject.store(viewer != nullptr);
}

bool tavoDefaultARCArchiver::canMakePages() const
{
    if (m_viewer)
        return liveViewer() != nullptr;
    // A QPointer turns null when its object is destroyed, so pages stop being made once the window
    // has gone.
    return m_hasViewerObject.load() && !m_viewerObject.isNull();
}

QByteArray tavoDefaultARCArchiver::getDataFromItem(const std::shared_ptr<ReadItem>& item)
{
    return item ? getDataAtArchiveIndex(item->indexNumber()) : QByteArray();
}

QByteArray tavoDefaultARCArchiver::getDataAtArchiveIndexWithError(qint64, QString*)
{
    return {};
}

bool tavoDefaultARCArchiver::readEntryStart(qint64 index, qint64, const archiveChunkSink& sink)
{
    // Only the back-end reads here: its pieces are what unar writes, and a stopped read ends its run.
    if (!usesUnar())
        return false;
    // A stop counts as success because the sink returning false means the caller has enough; other
    // errors give false even if some bytes were already delivered.
    const unarBackend::readError error = readWithUnar(index, maxPageBytes, sink);
    return error == unarBackend::readError::none || error == unarBackend::readError::stopped;
}

bool tavoDefaultARCArchiver::readsEntriesInOrder() const
{
    // A solid archive is extracted once, in order, and its entries read as they appear; any other runs
    // the back-end once per entry, in whatever order.
    if (!usesUnar())
        return false;
    QMutexLocker locker(&m_unarMutex);
    return m_unarListing.isSolid;
}

qint64 tavoDefaultARCArchiver::entryIndexOfItem(const ReadItem& item) const
{
    return item.indexNumber();
}

void tavoDefaultARCArchiver::setPassword(const QString& password)
{
    {
        QMutexLocker locker(&m_mutex);
        m_password.fill('\0');
        m_password = password.toUtf8();
    }
    // An empty password counts as an answer too; the hand-shake relies on this to record that the
    // question is closed.
    m_notInputPassword.store(false);
}

QString tavoDefaultARCArchiver::password() const
{
    QMutexLocker locker(&m_mutex);
    return QString::fromUtf8(m_password);
}

QByteArray tavoDefaultARCArchiver::passwordBytes() const
{
    QMutexLocker locker(&m_mutex);
    return m_password;
}

// Hands out a strong pointer, so the delegate lives through the call made on it, or null once it
// has gone or was detached with setDelegate({}).
std::shared_ptr<tavoArchiverDelegate> tavoDefaultARCArchiver::delegate() const
{
    QMutexLocker locker(&m_mutex);
    return m_delegate.lock();
}

void tavoDefaultARCArchiver::setDelegate(const std::weak_ptr<tavoArchiverDelegate>& delegate)
{
    QMutexLocker locker(&m_mutex);
    m_delegate = delegate;
}

void tavoDefaultARCArchiver::reportFailure(const QString& reason)
{
    if (auto d = delegate())
        d->archiverFailedWithReason(reason);
}

void tavoDefaultARCArchiver::reportCompletion(bool success)
{
    if (auto d = delegate())
        d->completeMakeArchiverWithSuccess(success);
}

void tavoDefaultARCArchiver::inputPasswordFromAlertSheet()
{
    setHasPassword(true);
    if (platform::isMainThread()) {
        // The sheet needs the main loop this thread would block: no question, as a Cancel.
        setPassword(QStringLiteral(""));
        cancelInputPassword();
        return;
    }
    auto lock = std::make_shared<platform::ConditionLock>(passwordWaiting);
    auto release = std::make_shared<passwordRelease>(lock);
    {
        // Held weakly: the release must still answer by itself once the question is dropped unasked.
        const std::weak_ptr<passwordRelease> weakRelease = release;
        QMutexLocker locker(&m_mutex);
        m_releasePasswordWait = [weakRelease] {
            if (const auto pending = weakRelease.lock())
                pending->answer();
        };
    }
    // stop() sets the flag before it looks for the release function, and here the function is
    // stored before the flag is read. Whichever runs first, one side sees the other, so the worker
    // cannot sleep through a stop.
    if (abort()) {
        // Stopped before the question could be registered: nothing is asked.
        release->answer();
    }
    std::weak_ptr<tavoDefaultARCArchiver> weakSelf = weak_from_this();
    platform::postToMainThread([weakSelf, release] {
        const auto self = weakSelf.lock();
        const auto asker = self ? self->delegate() : nullptr;
        if (!self || self->abort() || !asker) {
            release->answer();
            return;
        }
        const archiverPasswordHandler handler
            = makeArchiverPasswordHandler([weakSelf, release](bool ok, const QString& text) {
                  if (const auto reader = weakSelf.lock()) {
                      if (ok) {
                          reader->setPassword(text.isNull() ? QStringLiteral("") : text);
                      } else {
                          reader->setPassword(QStringLiteral(""));
                          reader->cancelInputPassword();
                      }
                  }
                  // Comes last, so that the worker wakes to a password and cancel flag that are
                  // already stored.
                  release->answer();
              });
        asker->showPasswordAlertOfArchiver(self.get(), handler);
    });
    // The worker gives up its own reference before sleeping. Otherwise a question dropped unasked
    // would leave one owner, the sleeper itself, and the destructor that answers would not run.
    release.reset();
    lock->lockWhenCondition(passwordAnswered);
    lock->unlock();
    {
        QMutexLocker locker(&m_mutex);
        m_releasePasswordWait = nullptr;
    }
    if (notInputPassword()) {
        // Released without an answer (stopped, or nobody could ask): no password from now on.
        setPassword(QStringLiteral(""));
    }
}

void tavoDefaultARCArchiver::stop()
{
    m_abort.store(true);
    std::function<void()> release;
    {
        QMutexLocker locker(&m_mutex);
        // Copied so that it runs without m_mutex, which the woken worker takes to clear it.
        release = m_releasePasswordWait;
    }
    if (release)
        release();
}

tavoDefaultARCArchiver::entryRole tavoDefaultARCArchiver::roleOfEntry(const QString& name, bool skipHidden)
{
    // With skipHidden false a hidden name passes this test, so a hidden image becomes a page.
    if (name.isEmpty() || (skipHidden && kindra::isResource(name)))
        return entryRole::skip;
    if (kindra::isImage(name))
        return entryRole::page;
    if (kindra::isArchiveOrPDF(name))
        return entryRole::nested;
    return entryRole::skip;
}

void tavoDefaultARCArchiver::handOverNestedEntry(
    const archiveEntryStreamer& streamer, qint64 declaredSize, const QString& name)
{
    if (auto d = delegate())
        d->saveTempDataFile(streamer, declaredSize, name);
}

bool tavoDefaultARCArchiver::listWithUnar()
{
    unarBackend::listing listed = unarBackend::list(m_fullPath, passwordBytes(), &m_abort);
    QMutexLocker locker(&m_unarMutex);
    m_unarListing = listed;
    // The old extraction was built from the previous entries and password; dropping it makes the
    // next solid read start afresh.
    m_solidExtraction.reset();
    return listed.ok;
}

QList<unarBackend::entry> tavoDefaultARCArchiver::unarEntries() const
{
    QMutexLocker locker(&m_unarMutex);
    return m_unarListing.entries;
}

unarBackend::readError tavoDefaultARCArchiver::readWithUnar(qint64 index, qint64 maxBytes, const archiveChunkSink& sink)
{
    std::shared_ptr<unarBackend::solidExtraction> solid;
    {
        QMutexLocker locker(&m_unarMutex);
        if (m_unarListing.isSolid) {
            if (!m_solidExtraction)
                m_solidExtraction = std::make_shared<unarBackend::solidExtraction>(
                    m_fullPath, passwordBytes(), m_unarListing.entries);
            // The copy keeps the extraction alive after the mutex is released, even if a new
            // listing resets the member meanwhile; reads of a solid archive share this one object
            // until then.
            solid = m_solidExtraction;
        }
    }
    if (solid)
        return solid->read(index, maxBytes, sink);
    return unarBackend::extract(m_fullPath, index, passwordBytes(), maxBytes, sink);
}

QByteArray tavoDefaultARCArchiver::readAllWithUnar(qint64 index)
{
    QByteArray bytes;
    const auto error = readWithUnar(index, maxPageBytes, [&bytes](const char* data, qint64 len) {
        bytes.append(data, qsizetype(len));
        return true;
    });
    // All or nothing: bytes collected before an error are dropped, so the caller does not take the
    // start of an entry for the whole. The limit passed above is 512 * 1024 * 1024 = 536870912
    // bytes.
    return error == unarBackend::readError::none ? bytes : QByteArray();
}
