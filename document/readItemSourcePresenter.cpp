// A source watches the folder that holds it (the outermost enclosing source's folder) while its
// document is open: moves of that folder, the entries beside the book and, for a folder source, the
// book's own folder. Each report is decided on the presenter's queue from the event's paths and file
// facts, and the decision goes to the read group on the main thread; a source released meanwhile
// hears nothing.
#include "document/readItemSource.h"

#include "document/readItemSourceGroup.h"
#include "kindra.h"
#include "platform/DispatchQueue.h"
#include "platform/FilePresenter.h"
#include "platform/MainThread.h"
#include "platform/TempFolder.h"
#include "platform/Trash.h"
#include "textController.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QSet>

namespace {

// A path as compared here: NFC, cleaned, without a trailing slash. Names differing only in case
// are different files.
QString eventComparable(const QString& path)
{
    // Empty stays empty, so callers can test for "no path" after the conversion as well as before
    // it.
    if (path.isEmpty())
        return QString();
    // Both sides of a comparison must pass through here: the same accented name can arrive
    // composed from one place and decomposed from another, and would otherwise count as two files.
    QString p = QDir::cleanPath(textController::normalizeString(path));
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

// Two empty paths are not the same path. Without the first test, an unknown path would match a
// source whose own path is still empty.
bool eventSamePath(const QString& a, const QString& b)
{
    return !a.isEmpty() && eventComparable(a) == eventComparable(b);
}

// Cleaned before the cut, so that a trailing slash cannot be taken for the last component, and
// again after it, so that the result can be compared directly.
QString eventParentOf(const QString& path)
{
    return eventComparable(textController::deleteLastPathComponent(eventComparable(path)));
}

// Strictly below base, by whole components.
bool eventLiesInside(const QString& path, const QString& base)
{
    // The second test takes out base itself, so a folder never counts as one of its own entries.
    return readItemSourceGroup::pathLiesUnder(path, base) && !eventSamePath(path, base);
}

// "/b/a.zip/" gives "a.zip". Without a slash, lastIndexOf returns -1, the cut starts at 0 and the
// whole string comes back.
QString eventLastComponent(const QString& path)
{
    const QString p = eventComparable(path);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

// Every source's presenter reports on this one queue, which lives as long as the program: a source
// whose last owner lets go on it never waits for its own queue.
std::shared_ptr<platform::DispatchQueue> sourcePresenterQueue()
{
    static const std::shared_ptr<platform::DispatchQueue> queue
        = platform::DispatchQueue::create(QStringLiteral("rupek.tavrin2.readItemSource.presenter"));
    return queue;
}

// destPath is filled only for a rename; the other kinds leave it empty and postDecision does not
// read it for them.
readItemSourceEventCall makeEventCall(
    readItemSourceEventCall::Kind kind, const QString& path, int location, const QString& destPath = QString())
{
    readItemSourceEventCall call;
    call.kind = kind;
    call.path = path;
    call.destPath = destPath;
    call.location = location;
    return call;
}

} // namespace

// ---- registration ----

void readItemSource::setFilePresetner()
{
    // Must come first: it stops an earlier presenter and clears m_isPresent, without which
    // addFilePresenter would return at once. It also gives up the access, which is why access is
    // started again before the new watch.
    removeFilePresenter();
    if (!m_hasAccess.load())
        startAccess();
    addFilePresenter();
}

void readItemSource::addFilePresenter()
{
    if (m_isPresent.load())
        return;
    // Temporary copies (nested entries written out of archives) are never watched.
    if (platform::TempFolder::isInsideRoot(fullPath()))
        return;
    // A nested source is judged by the enclosing source returned here, not by its own type: a zip
    // that lies in an FTP archive is as remote as that archive and gets no presenter.
    const std::shared_ptr<readItemSource> outer = originalEnclosingReadSource();
    const int kind = outer ? outer->type() : m_type;
    if (kind == readItemSourceFtpFolder || kind == readItemSourceFtpArchive)
        return;
    doAddFilePresenter();
}

void readItemSource::doAddFilePresenter()
{
    // Set before the presenter exists, so a true flag does not promise that m_presenter is filled.
    // Code that needs the watched path goes through presentedPath() and must cope with an empty
    // answer.
    m_isPresent.store(true);
    const QString presented = getCanAccessEnclosingPath();
    std::shared_ptr<platform::FilePresenter> presenter
        = platform::FilePresenter::create(presented, sourcePresenterQueue());
    presenter->setWatchesContents(true);
    // The book's own folder, deeply when sub-folders are opened; never a neighbour's tree.
    if (m_type == readItemSourceFolder)
        presenter->addContentScope(fullPath(), m_openSubFolders);
    // Reports name folders with their links resolved; the book is known by the path it was opened
    // with, so reported paths are carried back to it.
    QList<QPair<QString, QString>> spellings;
    // The book's own path comes before its folder because the first matching pair wins. Say the
    // book was opened as /link/a.zip and /link resolves to /vol: a report on /vol/b.zip misses the
    // pair for a.zip, matches /vol and becomes /link/b.zip. canonicalFilePath is empty for a path
    // that does not exist, and such a path adds no pair.
    for (const QString& given : { fullPath(), presented }) {
        const QString resolved = QFileInfo(given).canonicalFilePath();
        if (!resolved.isEmpty() && resolved != given)
            spellings.append({ resolved, given });
    }
    // Holds its own copy of the pairs, since the handlers run long after this method has returned.
    // A path that matches no pair is passed on as reported.
    const auto given = [spellings](const QString& path) {
        for (const QPair<QString, QString>& spelling : spellings) {
            const QString back = replacingPathPrefix(path, spelling.first, spelling.second);
            if (back != path)
                return back;
        }
        return path;
    };
    // The source owns the presenter and the presenter owns the handlers, so a strong pointer in a
    // handler would form a cycle and the source would never be released.
    const std::weak_ptr<readItemSource> weak = weak_from_this();
    presenter->setRenamedHandler([weak](const QString&, const QString& newPath) {
        if (const std::shared_ptr<readItemSource> self = weak.lock())
            self->presentedItemDidMove(newPath);
    });
    // With the whole watched folder gone there is nothing left to compare, so the removal of the
    // book is posted without asking a decide method.
    presenter->setRemovedHandler([weak](const QString&) {
        if (const std::shared_ptr<readItemSource> self = weak.lock())
            self->postDecision(makeEventCall(readItemSourceEventCall::remove, self->fullPath(), eventLocationSource));
    });
    // An empty from means that the entry came from an unwatched place. It is handed on empty,
    // because decideSubitemMove recognises an arrival by it.
    presenter->setSubitemMovedHandler([weak, given](const QString& from, const QString& to) {
        if (const std::shared_ptr<readItemSource> self = weak.lock())
            self->presentedSubitemDidMove(from.isEmpty() ? from : given(from), given(to));
    });
    presenter->setSubitemChangedHandler([weak, given](const QString& path) {
        if (const std::shared_ptr<readItemSource> self = weak.lock())
            self->presentedSubitemDidChange(given(path));
    });
    presenter->setSubitemAppearedHandler([weak, given](const QString& path) {
        if (const std::shared_ptr<readItemSource> self = weak.lock())
            self->presentedSubitemDidAppear(given(path));
    });
    presenter->setNeedsRescanHandler([weak] {
        if (const std::shared_ptr<readItemSource> self = weak.lock())
            self->presentedItemNeedsRescan();
    });
    // Started only after every handler is set, so no early report is lost. A report may still
    // arrive before m_presenter is stored below; eventFacts then takes the watched path from
    // getCanAccessEnclosingPath().
    presenter->start();
    platform::synchronized(this, [&] { m_presenter = presenter; });
}

void readItemSource::removeFilePresenter()
{
    stopAccess();
    m_hasAccess.store(false);
    m_isPresent.store(false);
    std::shared_ptr<platform::FilePresenter> presenter;
    // Only the swap is done under the lock, and stop() is called outside it, because handlers take
    // the same lock through presentedPath(). Calling this without a presenter just resets the
    // access and the flags.
    platform::synchronized(this, [&] { std::swap(presenter, m_presenter); });
    if (presenter)
        presenter->stop();
}

QString readItemSource::presentedPath() const
{
    // The pointer is copied under the lock, so the presenter outlives the call to path() even if
    // removeFilePresenter swaps it out in between.
    const std::shared_ptr<platform::FilePresenter> presenter
        = platform::synchronized(this, [&] { return m_presenter; });
    return presenter ? presenter->path() : QString();
}

// ---- decisions ----

bool readItemSource::containsPath(const QString& path, const readItemSourceEventFacts& facts)
{
    if (facts.fullPath.isEmpty() || path.isEmpty())
        return false;
    // With the book at /b/book, /b/book/ch1/01.jpg belongs to it only when sub-folders are opened,
    // /b/book/01.jpg in both cases, and /b/book itself in neither.
    if (facts.isOpenSubFolders)
        return eventLiesInside(path, facts.fullPath);
    return eventSamePath(eventParentOf(path), facts.fullPath);
}

int readItemSource::detectLocationAtPath(const QString& path, const readItemSourceEventFacts& facts)
{
    // A deleted sub-folder no longer answers as a directory, so the group is also asked whether it
    // has a source open at that path. For kinds other than a folder, everything inside is a page.
    if (facts.kind == readItemSourceFolder
        && (kindra::isArchiveOrPDF(path) || (facts.isExistingSource && facts.isExistingSource(path))
            || (facts.isDirectory && facts.isDirectory(path))))
        return eventLocationSource;
    return eventLocationPage;
}

std::optional<readItemSourceEventCall> readItemSource::decideSubitemMove(
    const QString& oldPath, const QString& newPath, const readItemSourceEventFacts& facts)
{
    using Call = readItemSourceEventCall;
    // Any of the fact functions may be unset; a missing one counts as "no" here.
    const auto exists = [&](const QString& p) { return facts.exists && facts.exists(p); };
    const auto isDirectory = [&](const QString& p) { return facts.isDirectory && facts.isDirectory(p); };
    const auto viewable = [&](const QString& p) { return kindra::isComicsFormats(p) || isDirectory(p); };
    // A move in from an unwatched place: an arrival.
    if (oldPath.isEmpty()) {
        // Entries inside the book are tried first and added whatever their format;
        // decideSubitemAppear then handles arrivals beside the book.
        if (readItemSource::containsPath(newPath, facts))
            return makeEventCall(Call::add, newPath, detectLocationAtPath(newPath, facts));
        return decideSubitemAppear(newPath, facts);
    }
    const QString home = eventParentOf(facts.fullPath);
    // Must precede the neighbour test: the book's parent is home too, so a move of the book would
    // otherwise be reported as a neighbour's.
    if (eventSamePath(oldPath, facts.fullPath)) {
        if (facts.isTrash && facts.isTrash(newPath))
            return makeEventCall(Call::remove, oldPath, eventLocationSource);
        return makeEventCall(Call::rename, oldPath, eventLocationSource, newPath);
    }
    if (eventSamePath(eventParentOf(oldPath), home)) {
        // A target that no longer exists still counts as a rename, since it may have been moved on
        // already. An existing one must be viewable, or the neighbour is reported as removed, as
        // it is when it leaves the folder.
        if (eventSamePath(eventParentOf(newPath), home) && (!exists(newPath) || viewable(newPath)))
            return makeEventCall(Call::rename, oldPath, eventLocationNeighbour, newPath);
        return makeEventCall(Call::remove, oldPath, eventLocationNeighbour);
    }
    if (readItemSource::containsPath(oldPath, facts)) {
        if (facts.kind != readItemSourceFolder)
            return std::nullopt;
        // Stricter than for neighbours: a page whose target is missing is removed, not renamed.
        if (!exists(newPath) || !viewable(newPath))
            return makeEventCall(Call::remove, oldPath, detectLocationAtPath(oldPath, facts));
        // Moving /b/book/1.jpg to /b/book/sub/1.jpg leaves the book when sub-folders are closed,
        // giving a removal, but is a rename when they are opened.
        const bool left = facts.isOpenSubFolders ? !eventLiesInside(newPath, facts.fullPath)
                                                 : !eventSamePath(eventParentOf(newPath), facts.fullPath);
        if (left)
            return makeEventCall(Call::remove, oldPath, detectLocationAtPath(oldPath, facts));
        // The location is judged from the new path, where the entry now lies; removals above judge
        // it from the old one.
        return makeEventCall(Call::rename, oldPath, detectLocationAtPath(newPath, facts), newPath);
    }
    if (eventLiesInside(newPath, facts.fullPath))
        return makeEventCall(Call::add, newPath, detectLocationAtPath(newPath, facts));
    return std::nullopt;
}

std::optional<readItemSourceEventCall> readItemSource::decideSubitemChange(
    const QString& path, const readItemSourceEventFacts& facts)
{
    using Call = readItemSourceEventCall;
    // The watched folder itself was deleted: the book went with it.
    if (eventSamePath(path, facts.presentedPath) && !eventSamePath(path, facts.fullPath))
        return makeEventCall(Call::check, facts.fullPath, eventLocationSource);
    // For a book /b/a.zip, a change to it gives a check of the source, while one to /b/c.zip gives
    // a check of a neighbour. The book is tested first because it shares its parent with the
    // neighbours. Whether the file still exists is not looked at here; the group gets a check
    // either way.
    if (eventSamePath(path, facts.fullPath))
        return makeEventCall(Call::check, path, eventLocationSource);
    if (eventSamePath(eventParentOf(path), eventParentOf(facts.fullPath)))
        return makeEventCall(Call::check, path, eventLocationNeighbour);
    if (readItemSource::containsPath(path, facts))
        return makeEventCall(Call::check, path, detectLocationAtPath(path, facts));
    return std::nullopt;
}

std::optional<readItemSourceEventCall> readItemSource::decideSubitemAppear(
    const QString& path, const readItemSourceEventFacts& facts)
{
    using Call = readItemSourceEventCall;
    // Beside the book, folders and comics formats count; inside it, only images do, so a text file
    // that appears among the pages is dropped.
    if (eventSamePath(eventParentOf(path), eventParentOf(facts.fullPath))) {
        if ((facts.isDirectory && facts.isDirectory(path)) || kindra::isComicsFormats(path))
            return makeEventCall(Call::add, path, eventLocationSource);
        return std::nullopt;
    }
    if (readItemSource::containsPath(path, facts) && kindra::isImage(path))
        return makeEventCall(Call::add, path, eventLocationPage);
    return std::nullopt;
}

readItemSourceEventFacts readItemSource::eventFacts() const
{
    readItemSourceEventFacts facts;
    // The last reported path, not fullPath(): after a move, the main thread may not have renamed
    // the book yet, while further reports already name the new place.
    facts.fullPath = reportedFullPath();
    facts.presentedPath = presentedPath();
    if (facts.presentedPath.isEmpty())
        facts.presentedPath = getCanAccessEnclosingPath();
    const std::shared_ptr<readItemSource> outer = originalEnclosingReadSource();
    facts.kind = outer ? outer->type() : m_type;
    facts.isOpenSubFolders = m_openSubFolders;
    // The paths above are fixed when the facts are gathered, but these functions ask the file
    // system at each call, so two answers for one path can differ.
    facts.exists = [](const QString& p) { return QFileInfo::exists(p); };
    facts.isDirectory = [](const QString& p) {
        const QFileInfo info(p);
        return info.exists() && info.isDir();
    };
    facts.isTrash = [](const QString& p) { return platform::isInTrash(p); };
    facts.isExistingSource = [weak = delegate()](const QString& p) {
        const std::shared_ptr<readItemSourceDelegate> group = weak.lock();
        return group && group->isExistItemSourceAtPath(p);
    };
    return facts;
}

bool readItemSource::containsPath(const QString& path) const
{
    // Gathers fresh facts on each call. Code that decides on many paths should gather them once
    // and use the overload that takes them, as presentedItemNeedsRescan does.
    return containsPath(path, eventFacts());
}

int readItemSource::detectLocationAtPath(const QString& path) const
{
    return detectLocationAtPath(path, eventFacts());
}

QString readItemSource::replacingPathPrefix(const QString& path, const QString& oldPrefix, const QString& newPrefix)
{
    if (oldPrefix.isEmpty() || path.isEmpty())
        return path;
    QString base = oldPrefix;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (path == base)
        return newPrefix;
    // The slash test keeps the match to whole components: with "/a/b" replaced by "/x", "/a/b/c"
    // becomes "/x/c", but "/a/bc" stays. The comparison is exact, without the normalization of
    // eventSamePath, and newPrefix should have no trailing slash, as the rest begins with one.
    if (path.size() > base.size() && path.startsWith(base) && path.at(base.size()) == QLatin1Char('/'))
        return newPrefix + path.mid(base.size());
    // A PDF page's key is its document's path and its index: "/x/a.pdf/3" under "/x/a.pdf".
    return path;
}

// ---- callbacks ----

void readItemSource::postDecision(const std::optional<readItemSourceEventCall>& call)
{
    if (!call)
        return;
    // Source and group are both looked up again on the main thread, as either may be released
    // while the call waits. The decision itself is copied into the call.
    const std::weak_ptr<readItemSource> weak = weak_from_this();
    platform::postToMainThread([weak, call = *call] {
        const std::shared_ptr<readItemSource> self = weak.lock();
        if (!self)
            return;
        const std::shared_ptr<readItemSourceDelegate> group = self->delegate().lock();
        if (!group)
            return;
        switch (call.kind) {
        case readItemSourceEventCall::check:
            group->checkFileAtPath(call.path, self, call.location);
            break;
        case readItemSourceEventCall::add:
            group->addAtPath(call.path, self, call.location);
            break;
        case readItemSourceEventCall::remove:
            group->removeAtPath(call.path, self, call.location);
            break;
        case readItemSourceEventCall::rename:
            group->renameAtOldPath(call.path, call.destPath, self, call.location);
            break;
        }
    });
}

void readItemSource::presentedSubitemDidMove(const QString& oldPath, const QString& newPath)
{
    // Decided before noteReportedMove, while the facts still hold the path the book is moving
    // from. In a chain a.zip to c.zip to d.zip, the second report is recognised as the book only
    // because the first move was noted. An archive renamed inside a folder book is also a rename
    // with the source location, hence the extra path comparison below.
    const std::optional<readItemSourceEventCall> call = decideSubitemMove(oldPath, newPath, eventFacts());
    // The book itself moved: what is reported next lies under its new path, before the main
    // thread has renamed it.
    if (call && call->kind == readItemSourceEventCall::rename && call->location == eventLocationSource
        && eventSamePath(oldPath, reportedFullPath()))
        noteReportedMove(newPath);
    postDecision(call);
}

void readItemSource::presentedSubitemDidChange(const QString& path)
{
    postDecision(decideSubitemChange(path, eventFacts()));
}

void readItemSource::presentedSubitemDidAppear(const QString& path)
{
    postDecision(decideSubitemAppear(path, eventFacts()));
}

void readItemSource::presentedItemDidMove(const QString& newFolderPath)
{
    const QString oldPath = reportedFullPath();
    if (platform::isInTrash(newFolderPath)) {
        postDecision(makeEventCall(readItemSourceEventCall::remove, oldPath, eventLocationSource));
        return;
    }
    // The book keeps its name when its folder moves: /b/a.zip with the folder now at /c/b becomes
    // /c/b/a.zip.
    const QString newPath = QDir::cleanPath(newFolderPath + QLatin1Char('/') + eventLastComponent(oldPath));
    noteReportedMove(newPath);
    const std::weak_ptr<readItemSource> weak = weak_from_this();
    // Sent through renameItemSourceFromOldPath instead of postDecision, since the source's folder
    // moved and not an entry in it.
    platform::postToMainThread([weak, oldPath, newPath] {
        const std::shared_ptr<readItemSource> self = weak.lock();
        if (!self)
            return;
        if (const std::shared_ptr<readItemSourceDelegate> group = self->delegate().lock())
            group->renameItemSourceFromOldPath(oldPath, newPath, self);
    });
}

void readItemSource::presentedItemNeedsRescan()
{
    // Events were lost: read the book again and report what differs from its pages.
    const readItemSourceEventFacts facts = eventFacts();
    // The same facts serve the whole rescan, so all its decisions rest on the same book path and
    // settings. This check is posted for every type; only a folder source goes on to compare
    // pages.
    postDecision(decideSubitemChange(facts.fullPath, facts));
    if (m_type != readItemSourceFolder)
        return;
    QStringList entries;
    if (m_openSubFolders) {
        entries = getEnumeratorUnderPath(facts.fullPath);
    } else {
        const QDir folder(facts.fullPath);
        for (const QString& name : folder.entryList(QDir::Files | QDir::NoDotAndDotDot))
            entries.append(folder.filePath(name));
    }
    // Normalized paths of the images found on disk, for the second loop to tell which pages have
    // vanished.
    QSet<QString> seen;
    for (const QString& entry : std::as_const(entries)) {
        if (!kindra::isImage(entry))
            continue;
        seen.insert(textController::normalizeString(entry));
        // Only images without a page are reported as new; known ones are compared in the loop
        // below.
        if (!itemOfPath(entry))
            postDecision(decideSubitemAppear(entry, facts));
    }
    for (const std::shared_ptr<ReadItem>& page : readSource()) {
        const QString path = page->fullPath();
        bool changed = !seen.contains(textController::normalizeString(path));
        // File facts are read only for pages still on disk. A vanished page and one with another
        // size or date both end in a check, never directly in a removal.
        if (!changed) {
            const readItemFileFacts now = readItemFileFacts::read(path);
            changed = now.fileSize != page->fileSize() || now.modificationDate != page->modificationDate();
        }
        if (changed)
            postDecision(decideSubitemChange(path, facts));
    }
}
