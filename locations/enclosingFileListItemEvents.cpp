#include "locations/enclosingFileListItem.h"

#include "access/AppSandboxFileAccess.h"
#include "items/FileListItem.h"
#include "platform/DispatchQueue.h"
#include "platform/FilePresenter.h"
#include "platform/PermissionTester.h"
#include "support/textcontroller/textController.h"

#include <QFileInfo>

namespace {

const QString presenterQueueLabel = QStringLiteral("rupek.tavrin2.enclosingFileList.presenter.com");

} // namespace

// ---- Watching the folder

void enclosingFileListItem::setFilePresetner()
{
    removeFilePresenter();
    const QString path = fullPath();
    if (path.isEmpty() || m_abort->load())
        return;
    // Watching only reads the folder: a folder we may read is watched, whether the permission comes
    // from the file system or from a stored grant.
    const std::shared_ptr<platform::PermissionTester> tester = platform::PermissionTester::shared();
    const bool readable = tester && tester->isReadableFileAtPath(path);
    if (!readable) {
        const std::shared_ptr<AppSandboxFileAccess> access = AppSandboxFileAccess::fileAccess();
        if (!access || !access->canAccessBookmarkDataAtPath(path))
            return;
    }
    const std::shared_ptr<platform::DispatchQueue> queue = platform::DispatchQueue::create(presenterQueueLabel);
    const std::shared_ptr<platform::FilePresenter> presenter = platform::FilePresenter::create(path, queue);
    std::weak_ptr<enclosingFileListItem> weak = weak_from_this();
    presenter->setWatchesContents(true);
    presenter->setSubitemMovedHandler([weak](const QString& from, const QString& to) {
        if (const auto self = weak.lock())
            self->presentedSubitemAtURLDidMoveToURL(from, to);
    });
    presenter->setSubitemChangedHandler([weak](const QString& at) {
        if (const auto self = weak.lock())
            self->presentedSubitemDidChangeAtURL(at);
    });
    presenter->setSubitemAppearedHandler([weak](const QString& at) {
        if (const auto self = weak.lock())
            self->presentedSubitemDidAppearAtURL(at);
    });
    presenter->setRenamedHandler([weak](const QString&, const QString& to) {
        if (const auto self = weak.lock())
            self->presentedItemDidMoveToURL(to);
    });
    presenter->setNeedsRescanHandler([weak] {
        // Events were lost: the folder is listed again.
        if (const auto self = weak.lock())
            self->makeFileListItems();
    });
    if (!presenter->start())
        return;
    std::lock_guard lock(m_lock);
    if (m_abort->load() || m_fullPath.isEmpty()) {
        presenter->stop();
        return;
    }
    m_presenter = presenter;
    m_presentedItemOperationQueue = queue;
    m_isPresent = true;
}

void enclosingFileListItem::removeFilePresenter()
{
    std::shared_ptr<platform::FilePresenter> presenter;
    {
        std::lock_guard lock(m_lock);
        m_isPresent = false;
        presenter = std::exchange(m_presenter, nullptr);
        m_presentedItemOperationQueue.reset();
    }
    // Reports already queued find the presenter gone and do nothing.
    if (presenter)
        presenter->stop();
}

// ---- File events

void enclosingFileListItem::presentedSubitemAtURLDidMoveToURL(const QString& oldPath, const QString& newPath)
{
    std::unique_lock lock(m_lock);
    if (m_isProgressMake || m_abort->load())
        return;
    const std::shared_ptr<FileListItem> item = oldPath.isEmpty() ? nullptr : itemAtPath(oldPath);
    if (!item) {
        // Moved in from elsewhere: it appears here (a new item is made without the lock).
        const bool here = isInFolder(newPath);
        lock.unlock();
        if (here)
            addItemAtPath(newPath);
        return;
    }
    const QString newName = newPath.mid(newPath.lastIndexOf(QLatin1Char('/')) + 1);
    if (isInFolder(newPath) && !newName.startsWith(QLatin1Char('.'))) {
        item->updateWithPath(newPath);
        item->setWasRemoved(false);
        sortEntries();
    } else {
        wasRemovedItem(item);
    }
}

void enclosingFileListItem::presentedSubitemDidChangeAtURL(const QString& path)
{
    std::unique_lock lock(m_lock);
    if (m_isProgressMake || m_abort->load())
        return;
    const std::shared_ptr<FileListItem> item = itemAtPath(path);
    if (!QFileInfo::exists(path)) {
        // A deletion and a move to an unwatched place look alike: either way the entry has left
        // the folder, and the next walk or update drops it.
        if (item)
            item->setWasRemoved(true);
        return;
    }
    if (item) {
        if (item->wasRemoved()) {
            item->setWasRemoved(false);
        } else if (item->updateRates()) {
            sortEntries();
        }
        return;
    }
    const bool here = isInFolder(path);
    lock.unlock();
    if (here)
        addItemAtPath(path);
}

void enclosingFileListItem::presentedSubitemDidAppearAtURL(const QString& path)
{
    std::unique_lock lock(m_lock);
    if (m_isProgressMake || m_abort->load())
        return;
    const bool here = isInFolder(path);
    lock.unlock();
    if (here)
        addItemAtPath(path);
}

void enclosingFileListItem::presentedItemDidMoveToURL(const QString& newPath)
{
    QString oldKey;
    QString newKey;
    KeyChangedHandler keyChanged;
    {
        std::lock_guard lock(m_lock);
        const QString oldPath = m_fullPath;
        if (oldPath.isEmpty() || newPath.isEmpty() || m_abort->load())
            return;
        // Whole leading components only: "/x/a" renamed never touches an entry under "/x/ab".
        for (const std::shared_ptr<FileListItem>& item : std::as_const(m_items))
            item->replaceOldPath(oldPath, newPath);
        m_fullPath = newPath;
        oldKey = m_key;
        m_key = textController::normalizeString(newPath);
        newKey = m_key;
        keyChanged = m_keyChanged;
    }
    // The presenter follows the folder by itself; only the cache's key moves.
    if (keyChanged)
        keyChanged(oldKey, newKey);
}

void enclosingFileListItem::setKeyChangedHandler(KeyChangedHandler handler)
{
    std::lock_guard lock(m_lock);
    m_keyChanged = std::move(handler);
}
