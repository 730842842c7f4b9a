/*
 * Turns a list of paths, URLs or FTP items into a group of opened sources and reports the outcome
 * to a viewer. A factory reduces the input to the entries worth opening, and
 * makeSourceGroupWithEvent puts an operation for each on a serial queue. Completions arrive at
 * didCompleteMake, which counts down the pending operations and settles the result at zero.
 * finishMakeSourceGroup then lets one report through per loading and hands it to the main thread
 * for the viewer. State shared between threads is either atomic or read and written under
 * platform::synchronized(this). An abort raises a flag that these steps check, cancels the queue
 * and releases the sources.
 */
#include "document/readItemSourceGroup.h"

#include "access/AppSandboxFileAccess.h"
#include "document/documentViewerInterface.h"
#include "document/enclosingFileListsService.h"
#include "document/firstPageStamp.h"
#include "document/makeThumbnailer.h"
#include "items/FileListItem.h"
#include "kindra.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/TempFolder.h"
#include "textController.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// The comparison form of a path: composed, cleaned when local, without a trailing slash.
QString comparableSourcePath(const QString& path)
{
    QString p = textController::normalizeString(path);
    if (p.startsWith(QLatin1Char('/')))
        p = QDir::cleanPath(p);
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

// The path is made comparable before its last component is taken off, so "/a/b/" and "/a/b" share
// one parent, and again afterwards, so that callers can compare the result with ==.
QString parentOf(const QString& path)
{
    return comparableSourcePath(textController::deleteLastPathComponent(comparableSourcePath(path)));
}

} // namespace

// ---- making ----

void readItemSourceGroup::adoptViewer(documentViewerInterface* viewer)
{
    m_viewer = viewer;
    // Null when the viewer is null or is not a QObject. The posted calls test this pointer before
    // they touch the viewer, so with a null here they are dropped.
    m_viewerObject = dynamic_cast<QObject*>(viewer);
    // The factories pass this value on while they reduce their input, so the viewer has to be
    // adopted before the entries are computed. Without a viewer, sub folders count as opened.
    m_openSubFolders = viewer ? viewer->isOpenSubFolders() : true;
}

std::shared_ptr<readItemSourceGroup> readItemSourceGroup::initWithUrls(
    const QList<QUrl>& urls, documentViewerInterface* viewer)
{
    std::shared_ptr<readItemSourceGroup> group(new readItemSourceGroup());
    group->adoptViewer(viewer);
    group->m_sourcePaths = getSourcePathsFromUrls(urls, group->m_openSubFolders);
    return group;
}

std::shared_ptr<readItemSourceGroup> readItemSourceGroup::initWithPaths(
    const QStringList& paths, documentViewerInterface* viewer)
{
    std::shared_ptr<readItemSourceGroup> group(new readItemSourceGroup());
    group->adoptViewer(viewer);
    group->m_sourcePaths = getSourcePathsFromPaths(paths, group->m_openSubFolders);
    return group;
}

// Fills m_sourceItems, which makeSourceGroupWithEvent reads for event 1. The URL and path
// factories fill m_sourcePaths, read for event 0, so the event passed later must match the factory
// used here.
std::shared_ptr<readItemSourceGroup> readItemSourceGroup::initWithFtpItems(
    const QList<std::shared_ptr<FileListItem>>& items, documentViewerInterface* viewer)
{
    std::shared_ptr<readItemSourceGroup> group(new readItemSourceGroup());
    group->adoptViewer(viewer);
    group->m_sourceItems = getSourceItemsFromFtpItems(items, group->m_openSubFolders);
    return group;
}

readItemSourceGroup::~readItemSourceGroup()
{
    // The flag is stored directly because a report posted by setAbort could not arrive: weak
    // pointers to the group no longer lock once its destructor runs.
    m_abort.store(true);
    stopPageModel();
    cancelMakingQueue();
    releaseThumbnailer();
    // A viewer that drops the group without tearing it down must not leave a list in use for ever.
    giveUpRegisteredEnclosingFileList();
}

// ---- source paths ----

bool readItemSourceGroup::pathLiesUnder(const QString& path, const QString& base)
{
    // A path counts as lying under itself, and an empty path or base matches nothing.
    const QString p = comparableSourcePath(path);
    const QString b = comparableSourcePath(base);
    if (p.isEmpty() || b.isEmpty())
        return false;
    if (p == b)
        return true;
    // The closing slash stops "/a/bc" from matching the base "/a/b". The root already ends in one
    // and is kept as "/", since "//" would match none of the cleaned paths.
    const QString prefix = b.endsWith(QLatin1Char('/')) ? b : b + QLatin1Char('/');
    return p.startsWith(prefix);
}

// Gives the index of the first entry that equals or encloses the path, or -1. The entries act as
// folders here, so "/a" in the list covers "/a/b/c".
qint64 readItemSourceGroup::containsPath(const QString& path, const QStringList& paths)
{
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (!paths.at(i).isEmpty() && pathLiesUnder(path, paths.at(i)))
            return i;
    }
    return -1;
}

// Unlike containsPath, this wants the same address and not an enclosing one. Null entries are
// passed over.
qint64 readItemSourceGroup::containsServerAddress(
    const QString& address, const QList<std::shared_ptr<FileListItem>>& servers)
{
    const QString wanted = comparableSourcePath(address);
    for (qsizetype i = 0; i < servers.size(); ++i) {
        if (servers.at(i) && comparableSourcePath(servers.at(i)->fullPath()) == wanted)
            return i;
    }
    return -1;
}

// Removes direct children of the folder only: for "/a", the entry "/a/1.jpg" goes and "/a/b/2.jpg"
// stays. The kind of entry does not matter, so an archive beside the image goes too.
void readItemSourceGroup::deletePathWithEnclosingPath(const QString& enclosingPath, QStringList& paths)
{
    const QString folder = comparableSourcePath(enclosingPath);
    paths.removeIf([&](const QString& p) { return parentOf(p) == folder; });
}

void readItemSourceGroup::deleteServerWithEnclosingFtpPath(
    const QString& enclosingPath, QList<std::shared_ptr<FileListItem>>& servers)
{
    const QString folder = comparableSourcePath(enclosingPath);
    servers.removeIf([&](const std::shared_ptr<FileListItem>& item) {
        // A null item never matches and so stays in the list.
        return item && comparableSourcePath(textController::enclosingPathOfFtpPath(item->fullPath())) == folder;
    });
}

// With the entry "/a/1.jpg" the answer is true for "/a" and false for "/a/1.jpg" itself. An entry
// that is not an image has to match the path exactly.
bool readItemSourceGroup::isOpeningEntryAtPath(const QString& path) const
{
    const QString wanted = comparableSourcePath(path);
    // An image entry opens its folder, as a made source would.
    const auto standsFor = [&](const QString& entry, bool isFtp) {
        if (entry.isEmpty())
            return false;
        if (!kindra::isImage(entry))
            return comparableSourcePath(entry) == wanted;
        const QString folder
            = isFtp ? textController::enclosingPathOfFtpPath(entry) : textController::deleteLastPathComponent(entry);
        return comparableSourcePath(folder) == wanted;
    };
    for (const QString& entry : m_sourcePaths) {
        if (standsFor(entry, false))
            return true;
    }
    for (const std::shared_ptr<FileListItem>& entry : m_sourceItems) {
        if (entry && standsFor(entry->fullPath(), true))
            return true;
    }
    return false;
}

QStringList readItemSourceGroup::getSourcePathsFromUrls(const QList<QUrl>& urls, bool openSubFolders)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        // A URL that is not local gives its path part alone, without scheme or host.
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
        if (!path.isEmpty())
            paths.append(path);
    }
    return getSourcePathsFromPaths(paths, openSubFolders);
}

// Walks the input once and judges each entry against the earlier ones. The folders list holds what
// is already covered, either named itself or opened through an image in it. With sub folders on,
// "/a" then "/a/b" gives just "/a", and "/a/1.jpg" then "/a/2.jpg" gives just "/a/2.jpg".
QStringList readItemSourceGroup::getSourcePathsFromPaths(const QStringList& paths, bool openSubFolders)
{
    QStringList result;
    QStringList folders;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        if (info.exists() && info.isDir()) {
            // With sub folders off, a nested folder is not reached through its parent and so stays
            // as an entry of its own.
            if (openSubFolders && !result.isEmpty() && containsPath(path, folders) >= 0)
                continue;
            result.append(path);
            folders.append(path);
            continue;
        }
        const QString parent = parentOf(path);
        const bool image = kindra::isImage(path);
        // A later image of a folder already opened through an image replaces that image.
        const bool replacesImage = image && std::any_of(result.cbegin(), result.cend(), [&](const QString& p) {
            return kindra::isImage(p) && parentOf(p) == parent;
        });
        // A replacing image must get past this test: its folder was added to the covered list by
        // the earlier image, so it would otherwise be skipped and the first image kept. Other
        // files are dropped when an entry before them covers their folder, as "/a/x.zip" after
        // "/a".
        if (!replacesImage && openSubFolders
            && (containsPath(parent, result) >= 0 || containsPath(parent, folders) >= 0))
            continue;
        if (image) {
            // The image stands for its whole folder, so earlier entries directly in that folder
            // give way to it: "/a/x.zip" then "/a/1.jpg" leaves "/a/1.jpg".
            deletePathWithEnclosingPath(parent, result);
            folders.append(parent);
        }
        result.append(path);
    }
    return result;
}

// Applies the rules of getSourcePathsFromPaths to server entries. Whether an entry is a folder
// comes from the item itself, as there is no local file to look at, and null items are left out.
QList<std::shared_ptr<FileListItem>> readItemSourceGroup::getSourceItemsFromFtpItems(
    const QList<std::shared_ptr<FileListItem>>& items, bool openSubFolders)
{
    QList<std::shared_ptr<FileListItem>> result;
    QStringList folders;
    for (const std::shared_ptr<FileListItem>& item : items) {
        if (!item)
            continue;
        const QString path = item->fullPath();
        if (item->isFolder()) {
            if (openSubFolders && !result.isEmpty() && containsPath(path, folders) >= 0)
                continue;
            result.append(item);
            folders.append(path);
            continue;
        }
        const QString parent = textController::enclosingPathOfFtpPath(path);
        const bool image = kindra::isImage(path);
        const bool replacesImage
            = image && std::any_of(result.cbegin(), result.cend(), [&](const std::shared_ptr<FileListItem>& other) {
                  // The folder test keeps a folder with a name like "scans.jpg" from being taken
                  // for an image.
                  return !other->isFolder() && kindra::isImage(other->fullPath())
                      && comparableSourcePath(textController::enclosingPathOfFtpPath(other->fullPath()))
                      == comparableSourcePath(parent);
              });
        if (!replacesImage && openSubFolders
            && (containsServerAddress(parent, result) >= 0 || containsPath(parent, folders) >= 0))
            continue;
        if (image) {
            deleteServerWithEnclosingFtpPath(parent, result);
            folders.append(parent);
        }
        result.append(item);
    }
    return result;
}

// ---- starting ----

void readItemSourceGroup::ensureQueues()
{
    platform::synchronized(this, [&] {
        // Each queue is created once and then kept, so later loadings and nested files join the
        // same one. Callers can therefore ask for the queues as often as they like.
        if (!m_makingQueue) {
            m_makingQueue = std::make_shared<platform::OperationQueue>(QStringLiteral("rupek.tavrin2.makingQueue"));
            // One operation at a time, so sources are made one after another and not side by side.
            m_makingQueue->setMaxConcurrentOperationCount(1);
        }
        if (!m_workingQueue)
            m_workingQueue
                = platform::DispatchQueue::create(QStringLiteral("rupek.tavrin2.readItemSourceGroup.com"), true);
    });
}

void readItemSourceGroup::setIsProgressLoading(bool loading)
{
    // The exchange compares and sets in one step, so the toolbar is validated once per real
    // change, even when two threads store the same value.
    if (m_isProgressLoading.exchange(loading) != loading)
        postToViewer([](documentViewerInterface* viewer) { viewer->validateToolbar(); });
}

void readItemSourceGroup::queueOperation(const std::shared_ptr<makeReadSourceOperation>& operation)
{
    std::shared_ptr<platform::OperationQueue> queue;
    platform::synchronized(this, [&] {
        // The count goes up before the operation is added, because a completion could otherwise
        // run first and find zero pending while work is still on its way.
        ++m_sourcesCount;
        queue = m_makingQueue;
    });
    if (queue)
        queue->addOperation(operation);
}

// Event 0 opens the stored paths and event 1 the stored FTP items. The flags of the last loading
// are cleared before anything is queued: with m_loadingReported still set, finishMakeSourceGroup
// would swallow the new report.
void readItemSourceGroup::makeSourceGroupWithEvent(int openEvent)
{
    m_abort.store(false);
    m_isProgressAbort.store(false);
    m_loadingReported.store(false);
    m_listedWithPages.store(false);
    m_firstPageAsked.store(false);
    platform::synchronized(this, [&] {
        m_sourceGroup.clear();
        m_hasSourceGroup = true;
        m_sourcesCount = 0;
    });
    ensureQueues();
    setIsProgressLoading(true);
    m_loadingStatus.store(loadingStatusLoading);

    const qsizetype entries = openEvent == 1 ? m_sourceItems.size() : m_sourcePaths.size();
    // With nothing to queue no completion will ever come, so the failure is reported from here.
    if (entries == 0) {
        finishMakeSourceGroup(loadingStatusFailed);
        return;
    }
    if (openEvent != 0 && openEvent != 1)
        return;

    // Held back until every entry is queued, so that the pending count is complete before the first
    // completion can bring it to zero; only queued operations are counted.
    std::shared_ptr<platform::OperationQueue> queue = platform::synchronized(this, [&] { return m_makingQueue; });
    queue->setSuspended(true);
    // Handed over as a weak pointer, since a shared one stored in operations that the group's own
    // queue holds would form an ownership cycle.
    const std::weak_ptr<readItemSourceOperationDelegate> self = shared_from_this();
    qsizetype queued = 0;
    for (qsizetype i = 0; i < entries && !m_abort.load(); ++i) {
        std::shared_ptr<makeReadSourceOperation> operation;
        if (openEvent == 1) {
            operation = makeReadSourceOperation::initWithFtpItem(m_sourceItems.at(i), m_viewer, self, sortOrder());
        } else {
            const QString path = m_sourcePaths.at(i);
            bool granted = false;
            if (!path.isEmpty()) {
                std::shared_ptr<AppSandboxFileAccess> access = AppSandboxFileAccess::fileAccess();
                // The operation is built inside the access block, so it stays null when the block
                // is not run.
                granted = access
                    && access->accessFilePath(path, true, AppSandboxFileAccess::readPermission, false,
                        [&] { operation = makeReadSourceOperation::initWithPath(path, m_viewer, self, sortOrder()); });
            }
            // One refused path ends the whole loading, and an empty path counts as refused. An
            // operation already built is cancelled here because it is not in the queue yet, where
            // setAbort would reach it.
            if (!granted) {
                if (operation)
                    operation->cancel();
                setAbort(true);
                break;
            }
        }
        // An entry that gave no operation is not counted, so it cannot hold up the countdown.
        if (!operation)
            continue;
        if (m_abort.load())
            break;
        queueOperation(operation);
        ++queued;
    }
    // Resumed on each way out of the loop, aborted or not, as the queue is kept and a later
    // loading would otherwise find it suspended.
    queue->setSuspended(false);
    // When setAbort has already reported, this second call is absorbed by m_loadingReported. With
    // no operation queued, no completion would bring the loading to an end, so it is ended as
    // failed.
    if (m_abort.load())
        finishMakeSourceGroup(loadingStatusAborted);
    else if (queued == 0)
        finishMakeSourceGroup(loadingStatusFailed);
}

// ---- nested files ----

void readItemSourceGroup::addInnerFile(
    const QString& path, const std::shared_ptr<readItemSource>& enclosingSource, bool isFileEvent)
{
    if (m_abort.load())
        return;
    // Marks the group as present before the nested file is queued, which addInnerFileAtFileEvent
    // leaves as it is.
    platform::synchronized(this, [&] { m_hasSourceGroup = true; });
    doAddInnerFile(path, enclosingSource, isFileEvent);
}

void readItemSourceGroup::addInnerFileAtFileEvent(
    const QString& path, const std::shared_ptr<readItemSource>& enclosingSource)
{
    if (m_abort.load())
        return;
    doAddInnerFile(path, enclosingSource, true);
}

bool readItemSourceGroup::doAddInnerFile(
    const QString& path, const std::shared_ptr<readItemSource>& enclosingSource, bool isFileEvent)
{
    if (!enclosingSource || path.isEmpty())
        return false;
    // Bounds how far archives inside archives are followed. The refusal comes before anything is
    // queued, so the pending count is untouched.
    if (enclosingSource->enclosingDepth() >= maxEnclosingDepth) {
        displayMessage(QObject::tr("%1 is nested too deeply to open").arg(QFileInfo(path).fileName()));
        return false;
    }
    // queueOperation counts an operation even when there is no queue to take it, so the queues
    // must exist first or the count would never fall back to zero.
    ensureQueues();
    std::shared_ptr<makeReadSourceOperation> operation = makeReadSourceOperation::initWithInnerFile(
        path, enclosingSource, m_viewer, shared_from_this(), sortOrder(), isFileEvent);
    if (!operation)
        return false;
    // Nested operations share the pending count of the outer ones. If an archive queues two nested
    // files before it completes, three completions are needed to reach zero.
    queueOperation(operation);
    return true;
}

void readItemSourceGroup::addInnerFtpPath(
    const QString& path, quint64 size, const QDateTime& date, const std::shared_ptr<readItemSource>& enclosingSource)
{
    if (m_abort.load())
        return;
    ensureQueues();
    std::shared_ptr<makeReadSourceOperation> operation = makeReadSourceOperation::initWithInnerFtpPath(
        path, size, date, enclosingSource, m_viewer, shared_from_this(), sortOrder());
    if (operation)
        queueOperation(operation);
}

// ---- completions ----

int readItemSourceGroup::decideResult(const std::shared_ptr<readItemSource>& source, int status) const
{
    // The pages of the whole group are counted, not those of this source: a last entry that fails
    // still gives a ready result when earlier ones brought pages. A failed download is judged
    // before that and wins over existing pages.
    const bool hasPages = numberOfItems() > 0;
    if (status == makeStatusFtpDownloadFailed)
        return loadingStatusNetworkFailure;
    // An archive whose password was refused or cancelled fails even when other pages exist.
    if (source && (!source->canExtractArchiverWithPassword() || source->passwordWasCancelled()))
        return loadingStatusFailed;
    return hasPages ? loadingStatusReady : loadingStatusFailed;
}

QString readItemSourceGroup::loadingFailureReason() const
{
    return platform::synchronized(this, [&] { return m_loadingFailureReason; });
}

QString readItemSourceGroup::loadingFailureTitle() const
{
    return platform::synchronized(this, [&] { return m_loadingFailureTitle; });
}

// Called once an operation is done, whether it succeeded or not. After an abort the count no
// longer matters and the loading is closed as aborted.
void readItemSourceGroup::didCompleteMake(const std::shared_ptr<readItemSource>& source, int status)
{
    if (m_abort.load()) {
        finishMakeSourceGroup(loadingStatusAborted);
        return;
    }
    // Adding the source and lowering the count share one lock, so whoever reads zero also sees the
    // sources of the completions before it. With three entries the calls get 2, 1 and 0, and the
    // last one goes on.
    const qint64 remaining = platform::synchronized(this, [&] {
        // A source already in the group is not added twice. A failed one is not added at all but
        // still counts down.
        if ((status == makeStatusMade || status == makeStatusMadeAtFileEvent) && source
            && !m_sourceGroup.contains(source))
            m_sourceGroup.append(source);
        // Keeps the count from going negative when a completion arrives after a new loading has
        // reset it.
        if (m_sourcesCount > 0)
            --m_sourcesCount;
        return m_sourcesCount;
    });
    if (remaining != 0)
        return;
    const int result = decideResult(source, status);
    if (source && status != makeStatusMade && status != makeStatusMadeAtFileEvent) {
        const QString reason = source->failureReason();
        const QString title = source->title();
        platform::synchronized(this, [&] {
            // An empty reason leaves the earlier text in place, while the title is replaced each
            // time.
            if (!reason.isEmpty())
                m_loadingFailureReason = reason;
            m_loadingFailureTitle = title;
        });
    }
    if (status == makeStatusMade && result == loadingStatusReady)
        postToViewer([](documentViewerInterface* viewer) { viewer->waitUntilCompleteMessage(); });
    // A file event changes a group that is already open, so it reorders and refreshes the viewer
    // but sends no loading report.
    if (status == makeStatusMadeAtFileEvent) {
        if (result == loadingStatusReady) {
            reorderFiles();
            postToViewer([](documentViewerInterface* viewer) { viewer->updateInformation(); });
        }
        return;
    }
    finishMakeSourceGroup(result);
    makeEnclosingFileList();
}

void readItemSourceGroup::finishMakeSourceGroup(int status)
{
    // An abort overrides the status passed in, so even a listing that ended ready is reported as
    // aborted.
    if (m_abort.load()) {
        m_isProgressAbort.store(true);
        status = loadingStatusAborted;
    }
    // One report per loading, whichever of the loop, a completion or an abort comes first.
    if (m_loadingReported.exchange(true))
        return;
    firstPageStamp::openingStep("listing finished");
    m_loadingStatus.store(status);
    // Several sources are put in order before the first page is asked for and before the viewer
    // hears of the result.
    if (status == loadingStatusReady && numberOfItemSources() >= 2)
        reorderFiles();
    if (status == loadingStatusReady) {
        m_listedWithPages.store(true);
        makeFirstPageOnceWanted();
    }
    if (status == loadingStatusReady) {
        std::shared_ptr<makeThumbnailer> maker
            = makeThumbnailer::initWithViewerCtr(m_viewer, m_viewerObject, shared_from_this());
        // The new thumbnailer is swapped in under the lock and the previous one released outside
        // it, so its release does not run with the group locked.
        std::shared_ptr<makeThumbnailer> previous
            = platform::synchronized(this, [&] { return std::exchange(m_thumbnailer, maker); });
        if (previous)
            previous->release();
    }
    // The report is shared by the posted block and reportFinishedListingNow. Whichever first turns
    // its given flag to true delivers it, and the other returns without calling the viewer.
    auto report = std::make_shared<listingReport>();
    report->status = status;
    platform::synchronized(this, [&] { m_listingReport = report; });
    std::weak_ptr<readItemSourceGroup> weakSelf = weak_from_this();
    QPointer<QObject> viewerObject = m_viewerObject;
    documentViewerInterface* viewer = m_viewer;
    platform::mainQueue()->async([weakSelf, viewerObject, viewer, report] {
        std::shared_ptr<readItemSourceGroup> self = weakSelf.lock();
        if (!self || report->given.exchange(true))
            return;
        self->giveListingReport(*report, viewerObject, viewer);
    });
}

bool readItemSourceGroup::reportFinishedListingNow()
{
    // Takes a waiting report out of the group and delivers it at once, ahead of the block in the
    // main queue. The viewer is called on the current thread, so this belongs on the main thread.
    // The answer is false when no report waits or it was already given.
    const std::shared_ptr<listingReport> report
        = platform::synchronized(this, [&] { return std::exchange(m_listingReport, nullptr); });
    if (!report || report->given.exchange(true))
        return false;
    giveListingReport(*report, m_viewerObject, m_viewer);
    return true;
}

void readItemSourceGroup::giveListingReport(
    const listingReport& report, const QPointer<QObject>& viewerObject, documentViewerInterface* viewer)
{
    platform::synchronized(this, [&] {
        // Compared by address, so delivering an old report does not clear the one a newer loading
        // has stored since.
        if (m_listingReport.get() == &report)
            m_listingReport.reset();
    });
    // Lowered before the viewer is told, so that code run by completeMakeSourceGroup already finds
    // the loading over.
    setIsProgressLoading(false);
    if (viewerObject)
        viewer->completeMakeSourceGroup(report.status);
}

// ---- relays to the viewer ----

void readItemSourceGroup::postToViewer(std::function<void(documentViewerInterface*)> fn)
{
    // Both pointers are taken now and tested on the main thread when the block runs. The plain
    // viewer pointer is used only after the QPointer shows that its object still exists.
    std::weak_ptr<readItemSourceGroup> weakSelf = weak_from_this();
    QPointer<QObject> viewerObject = m_viewerObject;
    documentViewerInterface* viewer = m_viewer;
    platform::mainQueue()->async([weakSelf, viewerObject, viewer, fn = std::move(fn)] {
        if (!weakSelf.lock() || !viewerObject)
            return;
        fn(viewer);
    });
}

void readItemSourceGroup::changeProgressIndicatorType(int type)
{
    m_progressIndicatorType.store(type);
    postToViewer([type](documentViewerInterface* viewer) { viewer->setupProgressIndicatorType(type); });
}

void readItemSourceGroup::updateProgressIndicator(double percentage)
{
    postToViewer([percentage](documentViewerInterface* viewer) { viewer->updateProgressIndicator(percentage); });
}

int readItemSourceGroup::progressIndicatorType() const
{
    // Gives -1 once the viewer is gone, whatever type was stored last.
    return m_viewerObject ? m_progressIndicatorType.load() : -1;
}

void readItemSourceGroup::displayMessage(const QString& message)
{
    // A long listing reports every page: only the latest text waits for the main thread, and the
    // main thread is woken for it at most once per messageIntervalMs.
    qint64 waitMs = 0;
    const bool post = platform::synchronized(this, [&] {
        m_pendingMessage = message;
        if (std::exchange(m_messagePosted, true))
            return false;
        // Waits out what is left of the interval: 30 ms after the last display the wait is
        // messageIntervalMs minus 30, and after the full interval it is 0. The first message finds
        // no running clock and goes at once.
        if (m_messageClock.isValid())
            waitMs = std::max<qint64>(0, messageIntervalMs - m_messageClock.elapsed());
        return true;
    });
    if (!post)
        return;
    std::weak_ptr<readItemSourceGroup> weakSelf = weak_from_this();
    QPointer<QObject> viewerObject = m_viewerObject;
    documentViewerInterface* viewer = m_viewer;
    // The delay is given in seconds, so a wait of 50 ms becomes 0.05.
    platform::after(double(waitMs) / 1000.0, platform::mainQueue(), [weakSelf, viewerObject, viewer] {
        std::shared_ptr<readItemSourceGroup> self = weakSelf.lock();
        if (!self)
            return;
        // The flag is lowered and the text read under one lock. A message stored before this is
        // shown now, and one stored after it posts its own block, so the latest text is not lost.
        // The clock restarts at display, not at the request.
        const QString text = platform::synchronized(self.get(), [&] {
            self->m_messagePosted = false;
            self->m_messageClock.start();
            return self->m_pendingMessage;
        });
        if (viewerObject)
            viewer->displayAddressBox(text);
    });
}

void readItemSourceGroup::reloadViewer()
{
    // Sources call this from their own threads; the request starts on the main thread.
    reloadViewerOnMainThread();
}

void readItemSourceGroup::setIsProgressSetViewer(bool value)
{
    // A repeated value does nothing, so the notification goes out on real changes alone.
    if (m_isProgressSetViewer.exchange(value) == value)
        return;
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("checkupViewerStatus"));
    if (!value) {
        toggleImageLoadingAtViewer(false);
        return;
    }
    std::weak_ptr<readItemSourceGroup> weakSelf = weak_from_this();
    // Showing the indicator waits a tenth of a second while hiding it is immediate, so a page that
    // is set quickly does not make it flash.
    platform::after(0.1, platform::mainQueue(), [weakSelf] {
        if (std::shared_ptr<readItemSourceGroup> self = weakSelf.lock())
            self->checkIsProgressSetViewerForEnableIndicator();
    });
}

void readItemSourceGroup::checkIsProgressSetViewerForEnableIndicator()
{
    // Read again because the flag may have been lowered during the delay.
    if (m_isProgressSetViewer.load())
        toggleImageLoadingAtViewer(true);
}

void readItemSourceGroup::toggleImageLoadingAtViewer(bool show)
{
    postToViewer([show](documentViewerInterface* viewer) { viewer->toggleIndicator(show ? 1 : 0); });
}

void readItemSourceGroup::updateStatusOfInitialLoadingCompletionAtViewer()
{
    postToViewer([](documentViewerInterface* viewer) {
        if (!viewer->isCompleteLoading())
            viewer->completeLoadingProcessWithDelay();
        viewer->toggleIndicator(0);
    });
}

// ---- abort and teardown ----

void readItemSourceGroup::setAbort(bool abort)
{
    // Raised before the teardown, because completions and finishMakeSourceGroup read it to turn
    // their result into an abort. Storing false merely lowers the flag and brings back none of the
    // released sources.
    m_abort.store(abort);
    if (!abort)
        return;
    abortPageRequests();
    abortEntireLoadingProcess();
    // An abort outside a running loading, or after its report went out, sends nothing to the
    // viewer.
    if (!m_loadingReported.load() && m_isProgressLoading.load())
        finishMakeSourceGroup(loadingStatusAborted);
}

void readItemSourceGroup::abortEntireLoadingProcess()
{
    // The queue is cancelled before the sources are released, so waiting operations do not go on
    // making new ones for a group that is being emptied.
    cancelMakingQueue();
    abortRegisteredEnclosingFileList();
    releaseItemSourceGroup();
}

void readItemSourceGroup::cancelMakingQueue()
{
    // The queue pointer is copied under the lock and walked outside it, so setAbort on the sources
    // runs without the group locked.
    std::shared_ptr<platform::OperationQueue> queue = platform::synchronized(this, [&] { return m_makingQueue; });
    if (!queue)
        return;
    // The running listing sees its stop flag at its next check; nothing waits for it.
    for (const std::shared_ptr<platform::Operation>& operation : queue->operations()) {
        // Cancelling the queue does not by itself interrupt a listing in progress, so the source
        // of each operation gets its own stop flag as well.
        if (auto making = std::dynamic_pointer_cast<makeReadSourceOperation>(operation)) {
            if (std::shared_ptr<readItemSource> source = making->itemSource())
                source->setAbort(true);
        }
    }
    queue->cancelAllOperations();
}

void readItemSourceGroup::releaseThumbnailer()
{
    // The exchange leaves null behind, so a second call finds nothing and the thumbnailer is
    // released once.
    std::shared_ptr<makeThumbnailer> maker
        = platform::synchronized(this, [&] { return std::exchange(m_thumbnailer, nullptr); });
    if (maker)
        maker->release();
}

void readItemSourceGroup::releaseItemSourceGroup()
{
    // The removal steps each read the source list, so it is cleared after them. Emptied first,
    // archivers, presenters and temporary files would be left behind.
    releaseThumbnailer();
    removeArchivers();
    removeFilePresenters();
    removeTemporaryFiles();
    platform::synchronized(this, [&] {
        m_sourceGroup.clear();
        m_hasSourceGroup = false;
    });
    giveUpRegisteredEnclosingFileList();
}

void readItemSourceGroup::removeArchivers()
{
    // Runs over a copy of the list, so the lock is not held while archivers close and the list may
    // change meanwhile.
    for (const std::shared_ptr<readItemSource>& source : readSources())
        source->removeArchiver();
}

void readItemSourceGroup::removeFilePresenters()
{
    for (const std::shared_ptr<readItemSource>& source : readSources())
        source->removeFilePresenter();
}

void readItemSourceGroup::removeTemporaryFiles()
{
    removeTemporaryFileInItemSourceGroup(readSources());
}

void readItemSourceGroup::removeTemporaryFileInItemSourceGroup(const QList<std::shared_ptr<readItemSource>>& sources)
{
    for (const std::shared_ptr<readItemSource>& source : sources) {
        if (!source)
            continue;
        // Nested entries written but never opened (refused, stopped) go with their archive.
        QStringList paths = source->nestedTemporaryFolders();
        // The temporary path may be empty when a source has none, and the test in the loop then
        // passes it over.
        paths.prepend(source->temporaryPath());
        for (const QString& path : paths) {
            // Only what lies strictly inside the temporary folder goes, and links are not followed.
            if (!path.isEmpty() && platform::TempFolder::isInsideRoot(path))
                platform::TempFolder::remove(path);
        }
    }
}

void readItemSourceGroup::prepareRemove()
{
    stopPageModel();
    // During a loading setAbort does the cancelling, the release and the report to the viewer, so
    // nothing more is done here.
    if (m_isProgressLoading.load() && !m_abort.load()) {
        setAbort(true);
        return;
    }
    // The sources are told while they are still in the group, since the release that follows
    // empties the list.
    for (const std::shared_ptr<readItemSource>& source : readSources())
        source->prepareRemove();
    releaseItemSourceGroup();
    cancelMakingQueue();
}

// ---- state ----

QList<std::shared_ptr<readItemSource>> readItemSourceGroup::readSources() const
{
    // Returns a copy made under the lock, so callers can go through it while other threads add or
    // clear sources.
    return platform::synchronized(this, [&] { return m_sourceGroup; });
}

QList<std::shared_ptr<readItemSourceInterface>> readItemSourceGroup::sourceGroup() const
{
    QList<std::shared_ptr<readItemSourceInterface>> sources;
    for (const std::shared_ptr<readItemSource>& source : readSources())
        sources.append(source);
    return sources;
}

QVariantList readItemSourceGroup::sources() const
{
    QVariantList list;
    // Covers the path entries alone; a group made from FTP items gives an empty list.
    for (const QString& path : m_sourcePaths)
        list.append(QUrl::fromLocalFile(path));
    return list;
}

bool readItemSourceGroup::hasSourceGroup() const
{
    return platform::synchronized(this, [&] { return m_hasSourceGroup; });
}

qint64 readItemSourceGroup::sourcesCount() const
{
    // Operations queued and not yet completed, not the number of opened sources, which
    // numberOfItemSources gives.
    return platform::synchronized(this, [&] { return m_sourcesCount; });
}

std::shared_ptr<platform::OperationQueue> readItemSourceGroup::makingQueue() const
{
    return platform::synchronized(this, [&] { return m_makingQueue; });
}

qint64 readItemSourceGroup::numberOfItemSources() const
{
    return platform::synchronized(this, [&] { return qint64(m_sourceGroup.size()); });
}
