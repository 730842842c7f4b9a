/*
 * Implements the archive side of a read source: it opens an archive, collects the pages and nested
 * files the reader reports, and hands out page bytes afterwards. Listing runs inside
 * doMakeReadSourceInArchive, whose reader calls back into addReadItem and saveTempDataFile until
 * completeMakeArchiverWithSuccess decides whether the opening succeeded. The page list, its
 * lookups, the failure reason and the archiver pointer are touched under platform::synchronized,
 * while slow reads and waits happen outside it on a copied pointer.
 */
#include "document/archives/nestedEntryWriter.h"
#include "document/archives/readItemArchiver.h"
#include "document/archives/tavoDefaultARCArchiver.h"
#include "document/documentViewerInterface.h"
#include "document/readItemSource.h"
#include "document/readItemSourceGroup.h"
#include "platform/MainThread.h"
#include "textController.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>

void readItemSource::doMakeReadSourceInArchive(const QString& path)
{
    // Set before the listing starts, because completeMakeArchiverWithSuccess ignores a completion
    // while this flag is false.
    m_isProgressMaking.store(true);
    m_canExtractWithPassword.store(true);
    m_passwordWasCancelled.store(false);
    platform::synchronized(this, [&] {
        m_failureReason.clear();
        m_readSource.clear();
        m_pageIndexValid = false;
    });
    const std::weak_ptr<tavoArchiverDelegate> self = std::static_pointer_cast<tavoArchiverDelegate>(shared_from_this());
    auto archiver = std::make_shared<readItemArchiver>(path, m_type, self, nullptr);
    archiver->setViewerObject(m_viewerObject.data());
    std::shared_ptr<readItemArchiver> previous;
    platform::synchronized(this, [&] {
        previous = std::move(m_archiver);
        m_archiver = archiver;
    });
    // Stopped outside the lock: off the main thread this can wait for the old listing, and that
    // listing needs the same lock in addReadItem to finish.
    if (previous)
        previous->stopMakeReadSource();
    // Checked after the new archiver is published. A setAbort that came earlier could not reach
    // this archiver and is caught here; a later one finds it in m_archiver and stops it.
    if (m_abort.load()) {
        completeMakeReadSource({}, 0);
        return;
    }
    // Lets setAbort and removeArchiver recognise a call from inside the listing; the default id
    // stored afterwards matches no running thread.
    m_archiveListingThread.store(std::this_thread::get_id());
    // The reader reports completion through completeMakeArchiverWithSuccess before this returns.
    archiver->makeReadSource();
    m_archiveListingThread.store(std::thread::id());
    if (m_isProgressMaking.load()) {
        // A reader that ended without a completion still ends the opening once.
        completeMakeArchiverWithSuccess(false);
    }
}

void readItemSource::setAbort(bool abort)
{
    m_abort.store(abort);
    if (!abort)
        return;
    // A listing or download on the server stops too; its late result is dropped.
    cancelFtpRequest();
    const std::shared_ptr<readItemArchiver> archiver = platform::synchronized(this, [&] { return m_archiver; });
    if (!archiver)
        return;
    if (m_archiveListingThread.load() == std::this_thread::get_id()) {
        // Asked from inside the listing (a progress report's stop flag): waiting would wait for ourselves.
        if (auto reader = archiver->currentArchiver())
            reader->stop();
        return;
    }
    archiver->stopMakeReadSource();
}

// Takes the pointer out under the lock, so later reads find no archiver, while a read that already
// copied it keeps it alive. On the listing thread the stop is left out, since it could wait for
// the very listing it is called from.
void readItemSource::removeArchiver()
{
    std::shared_ptr<readItemArchiver> archiver;
    platform::synchronized(this, [&] { archiver = std::move(m_archiver); });
    if (archiver && m_archiveListingThread.load() != std::this_thread::get_id())
        archiver->stopMakeReadSource();
}

void readItemSource::addReadItem(const std::shared_ptr<ReadItem>& item)
{
    if (!item || m_abort.load())
        return;
    preparePage(item);
    const QString key = item->normalizedKeyTitle();
    platform::synchronized(this, [&] {
        m_readSource.append(item);
        // An append keeps the lookups valid: a page joining an open book costs no re-indexing.
        if (m_pageIndexValid) {
            // For duplicate keys the first page wins. If the pages at positions 3 and 7 share a
            // key, the key leads to the one at 3, while m_pagePosition records both by pointer.
            if (!m_pageByKey.contains(key))
                m_pageByKey.insert(key, item.get());
            m_pagePosition.insert(item.get(), m_readSource.size() - 1);
        }
    });
    checkCompletionHandlerWithAddressBox(item->title());
}

void readItemSource::saveTempDataFile(const archiveEntryStreamer& data, qint64 declaredSize, const QString& savePath)
{
    if (m_abort.load())
        return;
    const QString name = nestedEntryWriter::fileNameForEntry(savePath);
    // The group refuses nested files past its depth: nothing is written for them.
    if (enclosingDepth() >= readItemSourceGroup::maxEnclosingDepth) {
        checkCompletionHandlerWithAddressBox(QObject::tr("%1 is nested too deeply to open").arg(name));
        return;
    }
    QString error;
    const QString written = nestedEntryWriter::write(data, declaredSize, savePath, &error);
    if (written.isEmpty()) {
        checkCompletionHandlerWithAddressBox(QStringLiteral("%1: %2").arg(name, error));
        return;
    }
    // Recorded before the file is announced, so the folder is already in nestedTemporaryFolders()
    // when the handler learns of the path.
    const QString folder = textController::deleteLastPathComponent(written);
    platform::synchronized(this, [&] { m_nestedTemporaryFolders.append(folder); });
    readItemInnerFile inner;
    inner.category = innerFileLocal;
    inner.path = written;
    inner.enclosingSource = shared_from_this();
    checkCompletionHandlerWithInnerFileDict(inner);
}

void readItemSource::completeMakeArchiverWithSuccess(bool success)
{
    if (!m_isProgressMaking.load())
        return;
    const std::shared_ptr<readItemArchiver> archiver = platform::synchronized(this, [&] { return m_archiver; });
    const bool cancelled = archiver && archiver->passwordWasCancelled();
    m_passwordWasCancelled.store(cancelled);
    // A cancelled question skips the trial read, so the user's Cancel does not turn into the
    // wrong-password message.
    bool canExtract = !cancelled;
    if (canExtract && archiver && archiver->hasPassword()) {
        // A wrong password shows only when the bytes are read: try the first page once.
        const std::shared_ptr<ReadItem> first = itemAtIndex(0);
        canExtract = first && !archiver->getDataFromItem(first).isEmpty();
        // Only the fact is kept: the password itself never reaches a message.
        if (!canExtract)
            platform::synchronized(this,
                [&] { m_failureReason = QCoreApplication::translate("readItemSource", "The password is wrong."); });
    }
    m_canExtractWithPassword.store(canExtract);
    // A reader's success is not enough: with success true but 0 pages, or an abort during the
    // listing, the list is emptied and the completion carries no pages and 0 instead of 1.
    const bool made = success && canExtract && !m_abort.load() && numberOfItems() > 0;
    if (!made) {
        platform::synchronized(this, [&] {
            m_readSource.clear();
            m_pageIndexValid = false;
        });
        completeMakeReadSource({}, 0);
        return;
    }
    completeMakeReadSource(readSource(), 1);
}

void readItemSource::showPasswordAlertOfArchiver(
    tavoDefaultARCArchiver* archiver, const archiverPasswordHandler& handler)
{
    // Asked on the main thread; a viewer that has gone answers Cancel by dropping the handler.
    documentViewerInterface* viewer = m_viewerObject ? m_viewer : nullptr;
    // Answered at once when nobody can ask, because the listing worker sleeps until the handler is
    // called or dropped.
    if (!viewer || m_abort.load() || !platform::isMainThread()) {
        handler(false, QString());
        return;
    }
    const QString path = archiver ? archiver->fullPath() : fullPath();
    viewer->showPasswordAlert(path, handler);
}

void readItemSource::archiverFailedWithReason(const QString& reason)
{
    platform::synchronized(this, [&] { m_failureReason = reason; });
    checkCompletionHandlerWithAddressBox(reason);
}

bool readItemSource::canExtractArchiverWithPassword() const
{
    return m_canExtractWithPassword.load();
}

bool readItemSource::passwordWasCancelled() const
{
    return m_passwordWasCancelled.load();
}

bool readItemSource::makeDataFromArchiveItem(const std::shared_ptr<ReadItem>& item, int makeType)
{
    // The range test relies on readItemMakeImage being the lowest and readItemMakeOriginalData the
    // highest kind; a kind added outside them is refused here.
    if (!item || makeType < readItemMakeImage || makeType > readItemMakeOriginalData)
        return false;
    const std::shared_ptr<readItemArchiver> archiver = platform::synchronized(this, [&] { return m_archiver; });
    if (!archiver)
        return false;
    // Empty bytes are passed on as well: true means the item was given the result of the read, not
    // that the page could be decoded.
    const QByteArray bytes = archiver->getDataFromItem(item);
    switch (makeType) {
    case readItemMakeImage:
        item->processImageData(bytes);
        return true;
    case readItemMakeThumbnail:
        item->processThumbImageFromData(bytes);
        return true;
    default:
        // The entry's own bytes, for saving and the pasteboard.
        item->processOriginalDataHandlerWithData(bytes);
        return true;
    }
}

bool readItemSource::readArchiveItemStart(
    ReadItem* item, qint64 chunkBytes, const std::function<bool(const char* data, qint64 length)>& sink)
{
    const std::shared_ptr<readItemArchiver> archiver = platform::synchronized(this, [&] { return m_archiver; });
    return item && archiver && archiver->readItemStart(*item, chunkBytes, sink);
}

bool readItemSource::readsArchiveItemsInOrder() const
{
    const std::shared_ptr<readItemArchiver> archiver = platform::synchronized(this, [&] { return m_archiver; });
    return archiver && archiver->readsItemsInOrder();
}

QString readItemSource::failureReason() const
{
    return platform::synchronized(this, [&] { return m_failureReason; });
}

// Returns a copy made under the lock, so the caller can go through it while a listing adds
// folders.
QStringList readItemSource::nestedTemporaryFolders() const
{
    return platform::synchronized(this, [&] { return m_nestedTemporaryFolders; });
}
