// File events of an open document. Sources report changes on disk (readItemSourcePresenter.cpp) to
// the group on the main thread; the group queues them and, 0.1 s after the last one, takes them as
// one batch. The batch's file facts are read on the working queue, so the main thread never waits
// on a disk (a dead network mount must not freeze the window); then the batch is applied on the
// main thread kind by kind: renames, adds, modifies, removes. The viewer hears of each inserted,
// deleted and moved page, and of the page to show afterwards; when nothing is left it is asked
// whether to close.
#include "document/readItemSourceGroup.h"

#include "document/defaultHistoryInterface.h"
#include "document/documentViewerInterface.h"
#include "document/enclosingFileListsService.h"
#include "kindra.h"
#include "platform/Coalescer.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "textController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>
#include <string_view>
#include <sys/stat.h>

namespace {

// Brings a path to one spelling so that two spellings of the same place compare equal:
// "/a//b/../c/" becomes "/a/c". The size test keeps the root "/" from being cut down to an empty
// string.
QString fileEventComparable(const QString& path)
{
    QString p = QDir::cleanPath(textController::normalizeString(path));
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

// Cleaned on both sides of the cut: before it, so that a trailing slash does not count as an empty
// last component, and after it, so that the result compares equal to other cleaned paths.
QString fileEventParent(const QString& path)
{
    return fileEventComparable(textController::deleteLastPathComponent(fileEventComparable(path)));
}

// For "/books/a.zip" the last slash is at 6, so the text from 7 on, "a.zip", is returned. Without
// a slash lastIndexOf gives -1 and the whole string comes back; for "/" the result is empty.
QString fileEventLastComponent(const QString& path)
{
    const QString p = fileEventComparable(path);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

// Whether the book at path is gone while the folder that held it is still on the device it was on
// when the book was opened. An unmounted disk or a dropped share loses the folder (or shows the
// mount point's own device), and its books keep their history records.
bool fileEventBookVanished(const QString& path, qint64 parentDevice)
{
    // A negative device number means there is nothing to compare the folder with, so the book does
    // not count as vanished and its history record stays.
    if (QFileInfo::exists(path) || parentDevice < 0)
        return false;
    // A failing stat also answers no: when the parent folder cannot be reached, the missing book
    // tells nothing about whether it was deleted. The path goes through encodeName because stat
    // takes the bytes of the file system's encoding.
    struct stat st { };
    const QByteArray parent = QFile::encodeName(textController::deleteLastPathComponent(path));
    return ::stat(parent.constData(), &st) == 0 && qint64(st.st_dev) == parentDevice;
}

// Condition 1 renews the bookmarked positions, 2 the records and positions; folder sources only.
void fileEventRenewBookmarks(const std::shared_ptr<readItemSource>& source, int condition)
{
    // A null source and the types other than a folder are passed over here, so callers may mark
    // whatever source reported without checking it first.
    if (!source || source->type() != readItemSourceFolder)
        return;
    if (condition == 1)
        source->renewBookmarkedIndexes();
    else if (condition == 2)
        source->updateBookmark();
}

// Reads what applying the batch needs from the disk (the working queue). Checks become adds,
// modifies or removes here, or are dropped.
readItemFileEventFacts gatherFileEventFacts(QList<readItemFileEvent>& batch, bool openSubFolders,
    const std::function<qint64(const QString&)>& groupIndexOfPath,
    const std::function<bool(const QString&)>& isOpenSourcePath)
{
    readItemFileEventFacts facts;
    // Reads each path from the disk once, however many events name it, so the whole batch is
    // judged by one answer per path. A missing path is recorded too, as neither existing nor a
    // directory.
    const auto note = [&](const QString& path) {
        if (path.isEmpty() || facts.exists.contains(path))
            return;
        const QFileInfo info(path);
        facts.exists.insert(path, info.exists());
        facts.isDirectory.insert(path, info.exists() && info.isDir());
    };
    // The pages keep their paths until the batch is applied, while a report that follows a rename
    // in the batch already names the new path: lookups carry it back through the renames before it.
    // Only renames the batch applies count: a neighbour's report of a move changes nothing (and may
    // come late, after the book's own report of that move was applied, its pages already renamed).
    QList<QPair<QString, QString>> renamesSoFar;
    // Undoes the noted renames from the newest to the oldest. With a to b and then b to c noted,
    // "c/1.jpg" becomes "b/1.jpg" and then "a/1.jpg", the path the page still carries. Going from
    // the oldest to the newest would stop at "b/1.jpg".
    const auto pathBefore = [&renamesSoFar](QString path) {
        for (qsizetype i = renamesSoFar.size() - 1; i >= 0; --i)
            path = readItemSource::replacingPathPrefix(path, renamesSoFar.at(i).second, renamesSoFar.at(i).first);
        return path;
    };
    // Has to be called in batch order, once per event, because pathBefore may only undo the
    // renames that came before the event being looked at.
    const auto noteRename = [&renamesSoFar](const readItemFileEvent& event) {
        if (event.category == fileEventRename && event.location != eventLocationNeighbour && !event.destPath.isEmpty())
            renamesSoFar.append({ event.path, event.destPath });
    };
    // The first pass settles what each check means by rewriting its category in place; events that
    // already have a definite category are only noted.
    for (readItemFileEvent& event : batch) {
        note(event.path);
        note(event.destPath);
        noteRename(event);
        if (event.category != fileEventCheck)
            continue;
        // A check: gone is a removal; a page is a change or an arrival; a source-level entry is a
        // change of an open source, or an arrival of a folder or a readable file.
        const QString& path = event.path;
        // Tested before the location and the file type, since a path that is gone can no longer be
        // told to have been a folder. A removed subfolder thus still becomes a removal, and its
        // pages are found in the second pass.
        if (!facts.pathExists(path)) {
            event.category = fileEventRemove;
        } else if (event.location == eventLocationPage) {
            // Only a folder source can have a directory among its page-level entries; for the
            // other types a directory is dropped like any file that is not an image.
            const bool folderEntry = event.source->type() == readItemSourceFolder && facts.pathIsDirectory(path);
            // Category 0 marks an event to be dropped. The entries are taken out after the loop,
            // so the list does not change while it is being walked.
            if (!kindra::isImage(path) && !folderEntry)
                event.category = 0;
            else
                event.category
                    = groupIndexOfPath(pathBefore(path)) != readItemNotFound ? fileEventModify : fileEventAdd;
        } else if (event.location == eventLocationNeighbour) {
            event.category = 0;
        } else if (isOpenSourcePath(path)) {
            // A path that is already open must be taken as a change before the arrival test below,
            // or an open archive that was rewritten would be added a second time.
            event.category = fileEventModify;
        } else if (facts.pathIsDirectory(path) || kindra::isComicsFormats(path)) {
            event.category = fileEventAdd;
        } else {
            event.category = 0;
        }
    }
    batch.removeIf([](const readItemFileEvent& e) { return e.category == 0; });
    QSet<readItemSource*> reporting;
    // The second pass replays the renames from an empty list. Kept from the first pass, the list
    // would also carry an event back through renames that came after it.
    renamesSoFar.clear();
    for (const readItemFileEvent& event : std::as_const(batch)) {
        const QString& path = event.path;
        noteRename(event);
        if (event.location == eventLocationNeighbour)
            continue;
        // The raw pointers in this set stay valid because the batch's events own their sources
        // until this function returns.
        reporting.insert(event.source.get());
        switch (event.category) {
        case fileEventAdd:
            if (facts.pathIsDirectory(path)) {
                // A folder reported at source level is listed whatever the subfolder setting says;
                // one found among the pages of a source is listed only when subfolders are opened
                // too.
                if (openSubFolders || event.location == eventLocationSource) {
                    QStringList entries = event.source->getEnumeratorUnderPath(path);
                    for (const QString& entry : std::as_const(entries)) {
                        // The facts of every image in the listing are read now, so that
                        // addItemOfPath can later build the pages on the main thread from what is
                        // stored here.
                        if (kindra::isImage(entry))
                            facts.fileFacts.insert(entry, readItemFileFacts::read(entry));
                    }
                    facts.listings.insert(path, entries);
                }
            } else if (kindra::isImage(path)) {
                facts.fileFacts.insert(path, readItemFileFacts::read(path));
            }
            break;
        case fileEventModify:
            if (event.location == eventLocationSource) {
                facts.fileFacts.insert(path, readItemFileFacts::read(path));
            } else if (const std::shared_ptr<ReadItem> page = event.source->itemOfPath(pathBefore(path))) {
                // Once a page is known to have changed, further events for it skip the reading.
                // The page is remembered by pointer and not by path, so it is still recognised
                // after the batch's renames have given it a new path.
                if (!facts.changedPages.contains(page.get()) && page->updateInformation()) {
                    // Measured again only when the file information really differed, so a report
                    // without a change costs no decoding of the image size and leads to no redraw.
                    page->updateOriginalImageSize();
                    facts.changedPages.insert(page.get());
                }
            }
            break;
        case fileEventRemove:
            if (event.location == eventLocationSource) {
                if (fileEventBookVanished(path, event.source->parentDeviceAtOpening()))
                    facts.vanished.insert(path);
            } else if (!facts.pagesUnder.contains(path)) {
                QList<std::shared_ptr<ReadItem>> pages;
                // The page is looked up under its path from before the batch, but the result is
                // stored under the path the event names, because that is the key the removal on
                // the main thread asks with.
                const QString known = pathBefore(path);
                if (const std::shared_ptr<ReadItem> page = event.source->itemOfPath(known)) {
                    pages.append(page);
                } else {
                    // Not a page: a folder, whose pages below it go.
                    for (const std::shared_ptr<ReadItem>& candidate : event.source->readSource()) {
                        if (readItemSourceGroup::pathLiesUnder(candidate->fullPath(), known))
                            pages.append(candidate);
                    }
                }
                // Pages are kept as owning pointers, so the removal finds the right ones even
                // after renames were applied. An empty list is stored as well, which spares a
                // second search for the same path.
                facts.pagesUnder.insert(path, pages);
            }
            break;
        default:
            break;
        }
    }
    // A source emptied by the batch is a vanished book only when it is gone itself.
    for (readItemSource* source : std::as_const(reporting)) {
        // Asked in advance for every source that reported anything but a neighbour's event:
        // whether the batch empties a source only shows on the main thread, where the disk is not
        // to be read.
        const QString path = source->fullPath();
        if (fileEventBookVanished(path, source->parentDeviceAtOpening()))
            facts.vanished.insert(path);
    }
    return facts;
}

} // namespace

// ---- queueing ----

std::shared_ptr<platform::Clock> readItemSourceGroup::timerClock() const
{
    // The system clock stands in until a clock is set, so the wait works without any set-up.
    return m_timerClock ? m_timerClock : platform::Clock::system();
}

// The coalescer is built with a clock and keeps it, so it is dropped here; the next queued event
// builds one with the new clock. Events already queued stay in the queue.
void readItemSourceGroup::setTimerClock(std::shared_ptr<platform::Clock> clock)
{
    m_timerClock = std::move(clock);
    m_eventCoalescer.reset();
}

namespace {

// The part of path after "base/", when it lies there.
bool underBase(const QString& path, const QString& base, QString* rest)
{
    // The character after the base must be a slash: with base "/b", "/b/1.jpg" leaves "1.jpg"
    // while "/bc/1.jpg" is refused. The length test also refuses the base itself and "/b/", which
    // would leave an empty rest and could not be told from no name at all.
    if (base.isEmpty() || path.size() <= base.size() + 1 || !path.startsWith(base) || path.at(base.size()) != u'/')
        return false;
    *rest = path.mid(base.size() + 1);
    return true;
}

// The reverse of underBase: puts the slash back that was cut off there, or returns the text as it
// stands when it was stored as a whole path.
QString pathFromBase(const QString& base, bool under, std::string_view names)
{
    const QString rest = QString::fromUtf8(names.data(), qsizetype(names.size()));
    return under ? base + u'/' + rest : rest;
}

} // namespace

// Packs an event into little memory for the time it waits: one UTF-8 string holding only what
// follows the source's path. With base "/b", a rename of "/b/1.jpg" to "/c/1.jpg" is kept as
// "1.jpg", a zero byte and "/c/1.jpg", with only the first marked as under the base. The base is
// stored with the event, so a later rename of the source does not alter the paths it gives back.
readItemQueuedFileEvent::readItemQueuedFileEvent(const readItemFileEvent& event)
    : source(event.source)
    , base(event.source ? event.source->fullPath() : QString())
    , category(qint8(event.category))
    , location(qint8(event.location))
{
    QString rest;
    pathUnderBase = underBase(event.path, base, &rest);
    names = (pathUnderBase ? rest : event.path).toStdString();
    destUnderBase = false;
    if (event.category == fileEventRename) {
        destUnderBase = underBase(event.destPath, base, &rest);
        // A zero byte can separate the two names because no file path contains one. It is written
        // for renames only, and event() looks for it only then.
        names.push_back('\0');
        names += (destUnderBase ? rest : event.destPath).toStdString();
    }
    // When neither path is rebuilt from the base there is no reason to hold on to it.
    if (!pathUnderBase && !destUnderBase)
        base = QString();
}

// Gives back the paths exactly as they were queued. For anything but a rename the split is npos,
// so substr takes the whole string and the destination stays empty.
readItemFileEvent readItemQueuedFileEvent::event() const
{
    const std::string_view all(names);
    const size_t split = category == fileEventRename ? all.find('\0') : std::string_view::npos;
    readItemFileEvent whole { source, pathFromBase(base, pathUnderBase, all.substr(0, split)), QString(), category,
        location };
    if (split != std::string_view::npos)
        whole.destPath = pathFromBase(base, destUnderBase, all.substr(split + 1));
    return whole;
}

// The single entrance to the queue, for the main thread only: neither the queue nor the restart
// flag is locked. Events without a source are refused because the later steps use the source
// without testing it, and after an abort nothing more is taken in.
void readItemSourceGroup::queueFileEvent(readItemFileEvent event)
{
    if (!event.source || m_abort.load())
        return;
    m_processItems.append(readItemQueuedFileEvent(event));
    if (!m_eventCoalescer) {
        const std::weak_ptr<readItemSourceGroup> weak = weak_from_this();
        // The callback holds the group weakly. The group owns the coalescer, so a strong pointer
        // here would make the two keep each other alive.
        m_eventCoalescer = std::make_unique<platform::Coalescer>(
            [weak] {
                if (const std::shared_ptr<readItemSourceGroup> self = weak.lock())
                    self->startProcessEventItems();
            },
            0.1, timerClock());
    }
    // Every event pushes the batch back by the whole wait; events queued in one turn of the main
    // loop (a burst handed over together) restart the wait once, at the end of that turn, instead
    // of making and dropping a timer each.
    if (m_eventRestartPosted)
        return;
    // With 500 events queued in one turn, the first sets the flag and posts the restart, and the
    // other 499 return above. The flag is cleared in the posted block, so the next turn's events
    // can push the wait back again.
    m_eventRestartPosted = true;
    const std::weak_ptr<readItemSourceGroup> weak = weak_from_this();
    platform::postToMainThread([weak] {
        const std::shared_ptr<readItemSourceGroup> self = weak.lock();
        if (!self)
            return;
        self->m_eventRestartPosted = false;
        // Both may have changed since the block was posted: setTimerClock can have dropped the
        // coalescer, and a batch can have taken the queued events.
        if (self->m_eventCoalescer && !self->m_processItems.isEmpty())
            self->m_eventCoalescer->restart();
    });
}

void readItemSourceGroup::checkFileAtPath(
    const QString& path, const std::shared_ptr<readItemSource>& source, int location)
{
    // Whether it exists is read with the batch, off the main thread.
    queueFileEvent({ source, path, QString(), fileEventCheck, location });
}

// Unlike a check, an add, modify, remove or rename keeps the category it was queued with; the disk
// is read only for the details needed to apply it.
void readItemSourceGroup::addAtPath(const QString& path, const std::shared_ptr<readItemSource>& source, int location)
{
    queueFileEvent({ source, path, QString(), fileEventAdd, location });
}

void readItemSourceGroup::modifyAtPath(const QString& path, const std::shared_ptr<readItemSource>& source, int location)
{
    queueFileEvent({ source, path, QString(), fileEventModify, location });
}

void readItemSourceGroup::removeAtPath(const QString& path, const std::shared_ptr<readItemSource>& source, int location)
{
    queueFileEvent({ source, path, QString(), fileEventRemove, location });
}

// The old path is the event's path and the new one its destination. Until the batch is applied the
// pages still carry the old path, which is why later events in the same batch are traced back
// through this one.
void readItemSourceGroup::renameAtOldPath(
    const QString& oldPath, const QString& newPath, const std::shared_ptr<readItemSource>& source, int location)
{
    queueFileEvent({ source, oldPath, newPath, fileEventRename, location });
}

// Works at once and not through the queue, so it must run on the main thread. The source is not
// needed, since the sources to rename are found by their paths.
void readItemSourceGroup::renameItemSourceFromOldPath(
    const QString& oldPath, const QString& newPath, const std::shared_ptr<readItemSource>& source)
{
    Q_UNUSED(source);
    renameSourcesUnder(oldPath, newPath);
    tellViewer([](documentViewerInterface* viewer) { viewer->updateInformation(); });
}

// Does nothing when there is no viewer. The function is called before this returns, so callers may
// capture their locals by reference.
void readItemSourceGroup::tellViewer(const std::function<void(documentViewerInterface*)>& fn)
{
    if (m_viewerObject && m_viewer)
        fn(m_viewer);
}

// ---- batches ----

void readItemSourceGroup::startProcessEventItems()
{
    // One batch at a time: while one is being read or applied, new events stay in the queue, and
    // applyEventBatch starts the wait for them at its end.
    if (m_processItems.isEmpty() || m_isProcessEventItems || m_abort.load())
        return;
    QList<readItemQueuedFileEvent> queued;
    // The swap leaves an empty queue behind for events that arrive from now on, and hands the old
    // list to the working queue without copying it.
    std::swap(queued, m_processItems);
    m_isProcessEventItems = true;
    ensureQueues();
    const std::shared_ptr<platform::DispatchQueue> queue = platform::synchronized(this, [&] { return m_workingQueue; });
    const std::weak_ptr<readItemSourceGroup> weak = weak_from_this();
    // The subfolder setting is copied here, on the main thread, so the whole batch is read with
    // one value even if the setting changes meanwhile. The group is captured weakly, and a batch
    // whose group is gone by then is dropped.
    queue->async([weak, queue, queued = std::move(queued), openSubFolders = m_openSubFolders]() mutable {
        const std::shared_ptr<readItemSourceGroup> self = weak.lock();
        if (!self)
            return;
        QList<readItemFileEvent> batch;
        batch.reserve(queued.size());
        // The full paths are rebuilt here, so the cost of expanding a large batch does not fall on
        // the main thread; the packed form is freed right after.
        for (const readItemQueuedFileEvent& event : std::as_const(queued))
            batch.append(event.event());
        queued = {};
        auto facts = std::make_shared<readItemFileEventFacts>(gatherFileEventFacts(
            batch, openSubFolders, [&](const QString& p) { return self->indexOfPath(p); },
            [&](const QString& p) {
                const QString normalized = textController::normalizeString(p);
                for (const std::shared_ptr<readItemSource>& source : self->readSources()) {
                    if (source->normalizedFullPath() == normalized)
                        return true;
                    // Enclosing sources count as open as well. Without this, a change of a folder
                    // that holds only archives would be taken for an arrival.
                    for (std::shared_ptr<readItemSource> outer = source->enclosingReadSource(); outer;
                         outer = outer->enclosingReadSource()) {
                        if (outer->normalizedFullPath() == normalized)
                            return true;
                    }
                }
                return false;
            }));
        auto events = std::make_shared<QList<readItemFileEvent>>(std::move(batch));
        // Held weakly so that a block waiting on the main thread does not keep the working queue
        // alive; if the queue is gone, the batch is freed together with the block.
        const std::weak_ptr<platform::DispatchQueue> working = queue;
        platform::postToMainThread([weak, events, facts, working]() mutable {
            if (const std::shared_ptr<readItemSourceGroup> self = weak.lock())
                self->applyEventBatch(*events, *facts);
            // A large batch takes a while to free: that is done on the working queue too.
            if (const std::shared_ptr<platform::DispatchQueue> release = working.lock())
                release->async([events = std::move(events), facts = std::move(facts)] {});
        });
    });
}

void readItemSourceGroup::applyEventBatch(const QList<readItemFileEvent>& batch, const readItemFileEventFacts& facts)
{
    // What the viewer shows before the batch.
    const bool pageView = m_viewerObject && m_viewer->hasPageView();
    const bool flowView = m_viewerObject && m_viewer->hasFlowView();
    // Position and page are both kept, since the steps below need both: the page tells whether
    // what was shown is still there, the position where to look for a substitute if it is not. The
    // pointer keeps the page alive after its source has let go of it.
    qint64 lastIndex = currentIndex();
    std::shared_ptr<ReadItem> lastItem = itemAtIndex(lastIndex);
    QList<std::shared_ptr<ReadItem>> otherItems;
    // In a spread the page after the current one is on screen too, and losing it must redraw the
    // view even when the current page stays. The flow view reports all the indexes it shows.
    if (pageView && m_viewer->isDisplaySpreadAtView()) {
        if (std::shared_ptr<ReadItem> next = itemAtIndex(lastIndex + 1))
            otherItems.append(next);
    } else if (!pageView && flowView) {
        for (const qint64 index : m_viewer->displayedIndexSetInFlowView()) {
            if (index == lastIndex)
                continue;
            if (std::shared_ptr<ReadItem> other = itemAtIndex(index))
                otherItems.append(other);
        }
    }
    const qint64 itemCount = (pageView || flowView) ? numberOfItems() : readItemNotFound;
    bool forceReload = false;
    // The status grows with what happened: above 0 something changed, 2 means the current page's
    // source went and result.page is to be shown instead, 3 means no pages are left.
    readItemFileEventResult result;
    const auto hasKind = [&](int category) {
        return std::any_of(
            batch.cbegin(), batch.cend(), [&](const readItemFileEvent& e) { return e.category == category; });
    };
    // The highest status wins, and among equals the latest, so a plain change in a later kind
    // cannot hide an earlier and weightier result.
    const auto keep = [&](const readItemFileEventResult& r) {
        if (r.status >= result.status)
            result = r;
    };
    if (hasKind(fileEventRename))
        keep(processEventItems(batch, fileEventRename, facts));
    if (hasKind(fileEventAdd)) {
        keep(processEventItems(batch, fileEventAdd, facts));
        // With 10 pages and the last one shown, index 9, a page sorted in before it moves it to
        // 10, and the view has to be reloaded. A page sorted in after it leaves it at 9, and the
        // view can stay.
        if (result.status > 0 && itemCount != readItemNotFound && lastIndex == itemCount - 1 && lastItem)
            forceReload = indexOfItem(lastItem.get()) != lastIndex;
    }
    if (hasKind(fileEventModify)) {
        const readItemFileEventResult modified = processEventItems(batch, fileEventModify, facts);
        keep(modified);
        if (modified.status > 0) {
            for (const readItemFileEvent& event : batch) {
                if (event.category != fileEventModify || event.location != eventLocationPage)
                    continue;
                // The lookup uses the event's path as it is, without pathBefore, because by now
                // the batch's renames have been applied to the pages.
                const std::shared_ptr<ReadItem> page = event.source->itemOfPath(event.path);
                if (!page || !facts.changedPages.contains(page.get()))
                    continue;
                const qint64 index = indexOfItem(page.get());
                const bool displayed = pageView ? isDisplayedIndex(index)
                                                : (flowView && m_viewer->displayedIndexSetInFlowView().contains(index));
                // The page on screen is drawn again; every changed page needs its thumbnail again
                // (the viewer's updateItem renews the strip's cell).
                forceReload = forceReload || displayed;
                remakeThumbnailAtIndex(index);
            }
        }
    }
    if (hasKind(fileEventRemove))
        keep(processEventItems(batch, fileEventRemove, facts));
    // Cleared only after the last kind has been applied; until then startProcessEventItems refuses
    // to take another batch.
    m_isProcessEventItems = false;

    if (result.status == 2 && result.page) {
        lastItem = result.page;
        forceReload = true;
    }
    // Only a removal that leaves no pages can fill in the neighbours. If none were found, the
    // other branch runs and redisplays with no page at all.
    if (result.status == 3 && result.hasNeighbours && m_viewerObject) {
        m_viewer->shouldCloseViewerForReason(0, result.previous, result.next);
    } else {
        bool redisplay = true;
        if (!lastItem || indexOfItem(lastItem.get()) == readItemNotFound) {
            lastItem.reset();
            // Looks for a substitute from the old position downwards. If page 5 of 10 alone went,
            // index 5 now holds the page that followed it; if pages 5 to 9 went, the search starts
            // at min(5, 4) = 4. With no pages left it starts at -1 and finds nothing.
            for (qint64 index = std::min(lastIndex, numberOfItems() - 1); index >= 0; --index) {
                if ((lastItem = itemAtIndex(index)))
                    break;
            }
            forceReload = true;
        } else {
            for (const std::shared_ptr<ReadItem>& other : std::as_const(otherItems)) {
                // Another page that was on screen has gone though the current one stayed: the
                // status is raised to at least 1 so that the redisplay below takes place.
                if (indexOfItem(other.get()) == readItemNotFound) {
                    result.status = std::max(result.status, 1);
                    forceReload = true;
                }
            }
            redisplay = result.status > 0;
        }
        if (redisplay && m_viewerObject) {
            if (pageView)
                resetPageViewWithLastItem(lastItem, otherItems, lastIndex, forceReload);
            else if (flowView)
                resetFlowView();
        }
    }
    // Events that came while this batch was read form the next one.
    if (!m_processItems.isEmpty() && m_eventCoalescer && !m_eventCoalescer->isPending())
        m_eventCoalescer->restart();
}

// Applies the events of one kind and reports how far the document changed. The bookmarks are
// renewed and the test for an empty document is made after all of them, whatever the kind.
readItemFileEventResult readItemSourceGroup::processEventItems(
    const QList<readItemFileEvent>& events, int category, const readItemFileEventFacts& facts)
{
    readItemFileEventResult result;
    std::shared_ptr<ReadItem> lastItem = itemAtIndex(currentIndex());
    const QList<std::shared_ptr<readItemSource>> open = readSources();
    // Bookmarks to renew once the kind is applied: condition 1 or 2 per source.
    QHash<readItemSource*, int> renewals;
    QHash<readItemSource*, std::shared_ptr<readItemSource>> renewed;
    const auto mark = [&](const std::shared_ptr<readItemSource>& source, int condition) {
        // The larger condition is kept, so a source marked 2 is not set back to 1 by a later
        // event. The second hash owns the source until the renewal at the end, even if it has left
        // the group by then.
        renewals.insert(source.get(), std::max(renewals.value(source.get(), 0), condition));
        renewed.insert(source.get(), source);
    };
    // The open sources and the sources they lie in: a folder holding only archives is not a source
    // of the document itself, yet it is the one that watches and reports.
    QSet<const readItemSource*> known;
    for (const std::shared_ptr<readItemSource>& source : open) {
        for (std::shared_ptr<readItemSource> s = source; s; s = s->enclosingReadSource())
            known.insert(s.get());
    }
    QList<readItemFileEvent> mine;
    for (const readItemFileEvent& event : events) {
        // Neighbours change nothing; a source that left the group meanwhile is not heard.
        if (event.category == category && event.location != eventLocationNeighbour
            && known.contains(event.source.get()))
            mine.append(event);
    }
    std::shared_ptr<readItemSource> removedCurrentSource;

    switch (category) {
    case fileEventRename:
        for (const readItemFileEvent& event : std::as_const(mine)) {
            if (event.location == eventLocationSource) {
                // The path is first tried against the open sources, at or below it. Only when none
                // lies there can the rename concern a folder inside a source, whose pages then
                // carry the path.
                const bool anyUnder = std::any_of(open.cbegin(), open.cend(),
                    [&](const std::shared_ptr<readItemSource>& s) { return pathLiesUnder(s->fullPath(), event.path); });
                if (anyUnder) {
                    renameSourcesUnder(event.path, event.destPath);
                    result.status = 1;
                } else if (facts.pathIsDirectory(event.destPath)) {
                    // A folder renamed inside a source: its pages follow.
                    bool changed = false;
                    for (const std::shared_ptr<readItemSource>& source : open) {
                        for (const std::shared_ptr<ReadItem>& page : source->readSource()) {
                            const QString renamed
                                = readItemSource::replacingPathPrefix(page->fullPath(), event.path, event.destPath);
                            if (renamed != page->fullPath()) {
                                page->setFullPath(renamed);
                                changed = true;
                            }
                            const QString enclosing = readItemSource::replacingPathPrefix(
                                page->enclosingPath(), event.path, event.destPath);
                            if (enclosing != page->enclosingPath())
                                page->setEnclosingPath(enclosing);
                        }
                        // Called once the page paths of this source are all set, and before its
                        // bookmarks are renamed; updateItemFromOldPath keeps to the same order.
                        source->pagePathsChanged();
                        source->renameBookmarkedItemsFromOldPath(event.path, event.destPath);
                        mark(source, 2);
                    }
                    if (changed) {
                        result.status = 1;
                        reorderFiles();
                    }
                }
            } else if (updateItemFromOldPath(event.path, event.destPath, event.source) != readItemNotFound) {
                result.status = 1;
                mark(event.source, 2);
            }
        }
        break;

    case fileEventAdd: {
        QList<std::shared_ptr<ReadItem>> added;
        QSet<readItemSource*> touched;
        bool addedAny = false;
        for (const readItemFileEvent& event : std::as_const(mine)) {
            const QString& path = event.path;
            const qsizetype addedBefore = added.size();
            if (event.location == eventLocationSource) {
                // Something that arrived and was gone again when the batch was read is passed
                // over.
                if (!facts.pathExists(path))
                    continue;
                if (facts.pathIsDirectory(path)) {
                    if (event.source->type() != readItemSourceFolder)
                        continue;
                    // The call stands on the left of the || on purpose: the other way round,
                    // evaluation would stop as soon as one page had been added and the remaining
                    // entries would be left out.
                    for (const QString& entry : facts.listings.value(path))
                        addedAny = addItemOfPath(entry, event.source, facts, added) || addedAny;
                } else if (kindra::isArchiveOrPDF(path) && !isExistItemSourceAtPath(path)) {
                    // Reached only for an archive or PDF that is not open yet, so two reports of
                    // the same file do not open it twice. It is not counted in addedAny, hence the
                    // status is set here.
                    addInnerFileAtFileEvent(path, event.source);
                    result.status = 1;
                }
            } else if (facts.pathExists(path) && facts.pathIsDirectory(path)) {
                if (m_openSubFolders) {
                    for (const QString& entry : facts.listings.value(path))
                        addedAny = addItemOfPath(entry, event.source, facts, added) || addedAny;
                }
            } else {
                addedAny = addItemOfPath(path, event.source, facts, added) || addedAny;
            }
            // Comparing the sizes shows whether this very event brought pages. Only the sources
            // touched this way are sorted below.
            if (added.size() > addedBefore)
                touched.insert(event.source.get());
            if (addedAny)
                mark(event.source, 1);
        }
        if (addedAny) {
            result.status = 1;
            // Sorted once for the whole batch; the viewer then hears of the new pages in ascending
            // order of their final places, each insert counting the ones before it.
            for (const std::shared_ptr<readItemSource>& source : open) {
                if (touched.contains(source.get())) {
                    source->setSortOrder(sortOrder());
                    source->reorderFiles();
                }
            }
            QList<qint64> indexes;
            indexes.reserve(added.size());
            for (const std::shared_ptr<ReadItem>& page : std::as_const(added)) {
                // The indexes can be read only after the sorting, because addItemOfPath does not
                // put a page in its final place.
                const qint64 index = indexOfItem(page.get());
                if (index != readItemNotFound)
                    indexes.append(index);
            }
            // With four old pages and new ones landing at 3 and 5, the insert at 3 makes five
            // pages and 5 is then the end. Told in the other order, the viewer would get an insert
            // at 5 while it knows only four pages.
            std::sort(indexes.begin(), indexes.end());
            tellViewer([&](documentViewerInterface* viewer) {
                for (const qint64 index : std::as_const(indexes))
                    viewer->insertItemAtIndex(index);
            });
        }
        break;
    }

    case fileEventModify: {
        QList<std::shared_ptr<ReadItem>> changed;
        for (const readItemFileEvent& event : std::as_const(mine)) {
            if (event.location == eventLocationSource) {
                const readItemFileFacts fileFacts = facts.fileFacts.value(event.path);
                event.source->setRates(fileFacts.rates);
                // Without a valid date the file could not be read properly, and the source keeps
                // the date and size it had.
                if (fileFacts.modificationDate.isValid()) {
                    event.source->setModificationDate(fileFacts.modificationDate);
                    event.source->setFileSize(fileFacts.fileSize);
                }
                result.status = 1;
                continue;
            }
            const std::shared_ptr<ReadItem> page = event.source->itemOfPath(event.path);
            // A page reported several times is handled once, and one whose file information turned
            // out the same is left out.
            if (page && facts.changedPages.contains(page.get()) && !changed.contains(page)) {
                changed.append(page);
                result.status = 1;
            }
        }
        if (changed.isEmpty())
            break;
        QHash<const ReadItem*, qint64> before;
        // All the old positions are taken before the sorting; afterwards they could no longer be
        // found out, and the viewer needs both ends of each move.
        for (const std::shared_ptr<ReadItem>& page : std::as_const(changed))
            before.insert(page.get(), indexOfItem(page.get()));
        reorderFiles();
        bool reload = false;
        for (const std::shared_ptr<ReadItem>& page : std::as_const(changed)) {
            const qint64 index = indexOfItem(page.get());
            tellViewer([&](documentViewerInterface* viewer) {
                viewer->updateItem(page);
                if (index != before.value(page.get()))
                    viewer->moveItemAtIndex(before.value(page.get()), index);
            });
            // A strip shown without a page view is reloaded for any changed page; a page view only
            // when the changed page is on screen.
            const bool strip = m_viewerObject && !m_viewer->hasPageView() && m_viewer->hasFlowView();
            reload = reload || strip || isDisplayedIndex(index);
        }
        if (reload)
            reloadViewerOnMainThread();
        tellViewer([](documentViewerInterface* viewer) { viewer->renewThumbnailsWithLayouts(); });
        break;
    }

    case fileEventRemove: {
        // An own reference, since the source may leave the group below and is still needed
        // afterwards, to choose another page and to find its neighbours.
        std::shared_ptr<readItemSource> currentSource = currentReadSource();
        QStringList vanished;
        std::shared_ptr<ReadItem> chosen;
        // A removal at removedIndex that took the current page's source away chooses the page to
        // show instead, once.
        const auto sourceWent = [&](qint64 removedIndex) {
            // Nothing is chosen as long as the current page's source is still open, whatever else
            // was removed. The index is copied because updateLastItem overwrites it.
            if (removedIndex == readItemNotFound || chosen || !currentSource || readSources().contains(currentSource))
                return;
            qint64 index = removedIndex;
            if (updateLastItem(lastItem, index))
                chosen = lastItem;
        };
        bool anySource = false;
        for (const readItemFileEvent& event : std::as_const(mine)) {
            if (event.location != eventLocationSource)
                continue;
            anySource = true;
            if (facts.vanished.contains(event.path))
                vanished.append(event.path);
            // Everything open at or below the path went with it (a folder of archives, say).
            for (qint64 removed; (removed = removeItemSourceUnderPath(event.path)) != readItemNotFound;)
                sourceWent(removed);
        }
        if (anySource)
            result.status = 1;
        // Pages: collected per source, then removed in one pass each, from the last source to the
        // first, so every delete told to the viewer counts the ones told before it.
        QHash<readItemSource*, QList<std::shared_ptr<ReadItem>>> doomed;
        QList<std::shared_ptr<readItemSource>> losing;
        for (const readItemFileEvent& event : std::as_const(mine)) {
            if (event.location != eventLocationPage)
                continue;
            // Holds each source once, in the order of the reports, however many of its pages are
            // going; the loop further down decides which of them were emptied.
            if (!losing.contains(event.source))
                losing.append(event.source);
            doomed[event.source.get()].append(facts.pagesUnder.value(event.path));
        }
        const QList<std::shared_ptr<readItemSource>> now = readSources();
        for (qsizetype s = now.size() - 1; s >= 0; --s) {
            const std::shared_ptr<readItemSource>& source = now.at(s);
            const auto found = doomed.constFind(source.get());
            if (found == doomed.constEnd() || found->isEmpty())
                continue;
            QList<qint64> indexes;
            // The positions must be read before removeItems, after which the pages cannot be found
            // any more. Duplicates arise when both a folder and a page in it are reported.
            for (const std::shared_ptr<ReadItem>& page : *found) {
                const qint64 index = indexOfItem(page.get());
                if (index != readItemNotFound && !indexes.contains(index))
                    indexes.append(index);
            }
            // Within a source the deletes go from the highest index down: for pages 2 and 7 the
            // viewer hears 7 and then 2. Told 2 first, its page 7 would already have moved to 6.
            std::sort(indexes.begin(), indexes.end(), std::greater<qint64>());
            source->removeItems(*found);
            tellViewer([&](documentViewerInterface* viewer) {
                for (const qint64 index : std::as_const(indexes))
                    viewer->deleteItemAtIndex(index);
            });
        }
        for (const std::shared_ptr<readItemSource>& source : std::as_const(losing)) {
            // A source that a source-level event has already taken out above needs no further
            // work, nor does one for which no page was found.
            if (doomed.value(source.get()).isEmpty() || !readSources().contains(source))
                continue;
            if (source->numberOfItems() > 0) {
                mark(source, 2);
                result.status = std::max(result.status, 1);
                continue;
            }
            // An emptied source is kept when another open source lies in it, as it is the one that
            // goes on watching, but only while the document has pages and the source is a folder
            // or still present.
            const bool stays = (source->type() == readItemSourceFolder || source->isPresent()) && numberOfItems() > 0
                && isEnclosingSource(source);
            if (stays)
                continue;
            // An emptied source that still exists on disk keeps its history record; only one found
            // missing from a reachable folder loses it.
            if (facts.vanished.contains(source->fullPath()))
                vanished.append(source->fullPath());
            // Only this source goes: passing false leaves sources that lie inside it open, unlike
            // the removal by path above.
            sourceWent(removeItemSource(source, false));
            result.status = std::max(result.status, 1);
        }
        if (defaultHistoryInterface* history = defaultHistoryInterface::sharedInstance()) {
            for (const QString& path : std::as_const(vanished))
                history->removeHistoryItemAtPath(path, historyRemoveRecord);
        }
        removedCurrentSource = currentSource;
        if (chosen && result.status < 2) {
            result.status = 2;
            result.page = chosen;
        }
        break;
    }
    default:
        break;
    }

    // Done after the whole kind is applied and once per source, so a folder with a thousand
    // changed pages is renewed a single time.
    for (auto it = renewals.cbegin(); it != renewals.cend(); ++it)
        fileEventRenewBookmarks(renewed.value(it.key()), it.value());
    if (category == fileEventAdd || category == fileEventRemove || category == fileEventRename)
        renewBookmarkedIndexes();

    if (numberOfItems() == 0) {
        // Overrides whatever the kind reported, including a page chosen for display, since there
        // is nothing left to show.
        result.status = 3;
        result.page.reset();
        if (category == fileEventRemove) {
            const std::shared_ptr<enclosingFileListsService> lists = enclosingFileListsService::service();
            // The neighbours have to be fetched before the list item is removed below, because
            // they are looked up by means of the current page's source.
            const QVariantList neighbours = lists->nextAndPreviousItemsOftemSource(removedCurrentSource);
            if (!neighbours.isEmpty()) {
                result.hasNeighbours = true;
                // The service answers with the next item first and the previous one second.
                // QList::value gives an empty QVariant when the second is absent, so a list of one
                // is fine.
                result.next = neighbours.value(0);
                result.previous = neighbours.value(1);
                lists->removeEnclosingFileListItemAtItemSource(removedCurrentSource);
            }
        }
    }
    return result;
}

// ---- helpers ----

void readItemSourceGroup::renameSourcesUnder(const QString& oldPath, const QString& newPath)
{
    const QList<std::shared_ptr<readItemSource>> open = readSources();
    bool renamedAny = false;
    defaultHistoryInterface* history = defaultHistoryInterface::sharedInstance();
    for (const std::shared_ptr<readItemSource>& source : open) {
        const QString from = source->fullPath();
        // The old path may be the source itself or a folder above it, so one rename can reach
        // several open sources. All of them are handled in this loop.
        if (!pathLiesUnder(from, oldPath))
            continue;
        // Only a leading run of whole components is replaced; the rest of the source's own path stays.
        const QString to = readItemSource::replacingPathPrefix(
            fileEventComparable(from), fileEventComparable(oldPath), fileEventComparable(newPath));
        // Stops before anything is touched, so a report that changes nothing does not disturb the
        // history, the bookmarks or the enclosing lists.
        if (to == from)
            continue;
        renamedAny = true;
        if (history)
            history->renameHistoryItemAtOldPath(from, to);
        source->renameBookmarkedItemsFromOldPath(from, to);
        source->setFullPath(to);
        // The title follows the file only if it was the file's name before; a title that came from
        // elsewhere is left as it is.
        if (source->title() == fileEventLastComponent(from))
            source->setTitle(fileEventLastComponent(to));
        for (const std::shared_ptr<ReadItem>& page : source->readSource()) {
            // Pages are carried over by the source's own change from old to new, and a path that
            // does not begin with the source's old one stays as it was.
            const QString pagePath = readItemSource::replacingPathPrefix(page->fullPath(), from, to);
            if (pagePath != page->fullPath())
                page->setFullPath(pagePath);
            const QString enclosing = readItemSource::replacingPathPrefix(page->enclosingPath(), from, to);
            if (enclosing != page->enclosingPath())
                page->setEnclosingPath(enclosing);
        }
        source->pagePathsChanged();
        // Comes after setFullPath, so that the presenter is set up with the source already at its
        // new path.
        if (source->isPresent())
            source->setFilePresetner();
        // Only an outermost source whose folder changed needs this: its old folder's list is
        // dropped and it is entered under the new one. A rename from "/b/x.zip" to "/b/y.zip"
        // leaves the folder "/b" the same and skips it.
        if (!source->enclosingReadSource() && fileEventParent(from) != fileEventParent(to)) {
            const std::shared_ptr<enclosingFileListsService> lists = enclosingFileListsService::service();
            lists->removeEnclosingFileListItemAtLocalPath(fileEventParent(from));
            lists->addEnclosingFileListItemAtItemSource(source);
        }
    }
    // New names can change the order among the sources; with a single source there is nothing to
    // rearrange.
    if (renamedAny && open.size() >= 2)
        reorderFiles();
}

// Appends a page for an image to a folder source and tells the caller whether it did. The page is
// neither sorted nor reported to the viewer here: the caller does both once for everything
// collected in added.
bool readItemSourceGroup::addItemOfPath(const QString& path, const std::shared_ptr<readItemSource>& source,
    const readItemFileEventFacts& facts, QList<std::shared_ptr<ReadItem>>& added)
{
    if (!source || source->type() != readItemSourceFolder || !kindra::isImage(path))
        return false;
    // Guards against duplicates, for instance when a new folder's listing and a separate report
    // both name the same file.
    if (indexOfPath(path) != readItemNotFound)
        return false;
    const std::shared_ptr<ReadItem> page
        = ReadItem::initWithPath(path, source->fullPath(), nullptr, facts.fileFacts.value(path));
    if (!page)
        return false;
    source->addReadItem(page);
    added.append(page);
    return true;
}

// Renames one page and returns its new index, or readItemNotFound when the source does not know
// the old path, in which case nothing is changed.
qint64 readItemSourceGroup::updateItemFromOldPath(
    const QString& oldPath, const QString& newPath, const std::shared_ptr<readItemSource>& source)
{
    const std::shared_ptr<ReadItem> page = source ? source->itemOfPath(oldPath) : nullptr;
    if (!page)
        return readItemNotFound;
    // Must be read before the path changes and the source is sorted again. Sorted by name, 1.jpg
    // of three pages renamed to 9.jpg goes from 0 to 2, and the viewer is told of a move from 0 to
    // 2.
    const qint64 before = indexOfItem(page.get());
    if (before == readItemNotFound)
        return readItemNotFound;
    page->setFullPath(newPath);
    source->pagePathsChanged();
    // The page keeps its bookmark under its new name.
    source->renameBookmarkedItemsFromOldPath(oldPath, newPath);
    source->setSortOrder(sortOrder());
    source->reorderFiles();
    const qint64 after = indexOfItem(page.get());
    tellViewer([&](documentViewerInterface* viewer) { viewer->moveItemAtIndex(before, after); });
    return after;
}

// Takes out the first match only and returns at once, as the list has changed by then; callers
// repeat it until readItemNotFound comes back.
qint64 readItemSourceGroup::removeItemSourceUnderPath(const QString& path)
{
    for (const std::shared_ptr<readItemSource>& source : readSources()) {
        if (pathLiesUnder(source->fullPath(), path))
            return removeItemSource(source, true);
    }
    return readItemNotFound;
}

// With includingEnclosing set, the sources lying directly in this one go first. The returned index
// is therefore the place the source had after they were gone, which is the place updateLastItem
// counts from.
qint64 readItemSourceGroup::removeItemSource(const std::shared_ptr<readItemSource>& source, bool includingEnclosing)
{
    if (!source)
        return readItemNotFound;
    if (includingEnclosing) {
        const QString normalized = source->normalizedFullPath();
        const QList<std::shared_ptr<readItemSource>> open = readSources();
        for (qsizetype i = open.size() - 1; i >= 0; --i) {
            const std::shared_ptr<readItemSource>& other = open.at(i);
            const std::shared_ptr<readItemSource> outer = other->originalEnclosingReadSource();
            const std::shared_ptr<readItemSource> enclosing = other->enclosingReadSource();
            // Compared by normalized path and not by pointer, so another source object that stands
            // for the same file counts as the enclosing one too.
            if ((outer && outer->normalizedFullPath() == normalized)
                || (enclosing && enclosing->normalizedFullPath() == normalized))
                doRemoveItemSource(other);
        }
    }
    return doRemoveItemSource(source);
}

qint64 readItemSourceGroup::doRemoveItemSource(const std::shared_ptr<readItemSource>& source)
{
    // The lock is held for the lookup and again for the removal, but not while the presenter and
    // the archiver are released. Removing by value and not by index keeps this right even if the
    // list has shifted in between.
    const qint64 index = platform::synchronized(this, [&] { return qint64(m_sourceGroup.indexOf(source)); });
    if (index < 0)
        return readItemNotFound;
    source->removeFilePresenter();
    source->removeArchiver();
    platform::synchronized(this, [&] { m_sourceGroup.removeOne(source); });
    return index;
}

// True when another open source lies directly in this one, by its current enclosing source or by
// its original one; the source itself does not count.
bool readItemSourceGroup::isEnclosingSource(const std::shared_ptr<readItemSource>& source) const
{
    for (const std::shared_ptr<readItemSource>& other : readSources()) {
        if (other != source
            && (other->enclosingReadSource() == source || other->originalEnclosingReadSource() == source))
            return true;
    }
    return false;
}

bool readItemSourceGroup::updateLastItem(std::shared_ptr<ReadItem>& lastItem, qint64& lastSourceIndex) const
{
    // Only when the page shown went and sources remain: the last page of the source before the one
    // removed, or the first page of the new first source.
    if ((lastItem && indexOfItem(lastItem.get()) != readItemNotFound) || lastSourceIndex == readItemNotFound)
        return false;
    const QList<std::shared_ptr<readItemSource>> open = readSources();
    if (open.isEmpty())
        return false;
    std::shared_ptr<ReadItem> page;
    qint64 index = 0;
    // If the second of three sources went, its index 1 leads to source 0 and that source's last
    // page. For an index of 0 there is nothing before it, so the new first source's first page is
    // taken.
    if (lastSourceIndex > 0 && lastSourceIndex - 1 < open.size()) {
        index = lastSourceIndex - 1;
        const std::shared_ptr<readItemSource>& before = open.at(index);
        page = before->itemAtIndex(before->numberOfItems() - 1);
    } else if (lastSourceIndex == 0) {
        page = open.first()->itemAtIndex(0);
    }
    // Both arguments are left untouched when no page was found, so the caller can try again with
    // the next removal.
    if (!page)
        return false;
    lastItem = page;
    lastSourceIndex = index;
    return true;
}
