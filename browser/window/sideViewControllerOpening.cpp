/*
 * Turns the chosen sidebar row into what the window shows. openItemAtRow sorts the row's item by
 * category and hands it to openLocal, openFtp, openServer or openHistoryPane; folders and FTP
 * entries end in setRootItemWithItem, which passes the new root to the delegate and then sets the
 * title bar. m_moved tells the openers whether a choice is an ordinary one, a restored one or a
 * step through history, so it must be set before the row is selected and put back to originNormal
 * afterwards. m_isVolumeChanged suppresses one open, and m_mountingItem marks the mount in
 * progress. The volume handlers keep the outline rows and the remembered selection in step.
 */
#include "browser/window/sideViewController.h"

#include "access/AppSandboxFileAccess.h"
#include "access/UndoStringOfEffect.h"
#include "browser/window/browserCodes.h"
#include "browser/window/sidebarCellDelegate.h"
#include "browser/window/sidebarOutlineModel.h"
#include "browser/window/sidebarPaths.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "locations/SidebarItem.h"
#include "locations/browserHistory.h"
#include "locations/sideViewItems.h"
#include "platform/FileChooser.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeMounter.h"
#include "platform/VolumePresence.h"
#include "platform/Volumes.h"
#include "textController.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Delay of the open of a chosen local folder, so the selection settles first.
constexpr int sidebarReopenDelayMs = 10;
// Delay before the toolbar is validated again after a mount (the FTP client's retry delay).
constexpr int sidebarRetryDelayMs = 500;

} // namespace

browserHistory* sideViewController::history() const
{
    // A history given in the options wins over the browser's own. The result is null when there is
    // neither, so callers check it.
    if (m_options.history)
        return m_options.history;
    browserControllerInterface* ctr = browser();
    return ctr ? ctr->history() : nullptr;
}

// ---- Opening

int sideViewController::changeRightPaneWithItem(const std::shared_ptr<SidebarItem>& item)
{
    if (!item)
        return openModeNothing;
    // Besides naming the open mode, this brings the content pane forward for local and server
    // items. The history case leaves the pane alone because openHistoryPane switches it.
    switch (item->category()) {
    case sidebarLocalCategory:
        showContentPane();
        return openModeLocal;
    case sidebarServerCategory:
        showContentPane();
        if (item->networkType() == sidebarFtp)
            return openModeFtp;
        if (item->networkType() == sidebarAfp || item->networkType() == sidebarSmb)
            return openModeMount;
        return openModeNothing;
    case sidebarWebsiteCategory:
        return openModeWebsite;
    case sidebarHistoryCategory:
        return openModeHistory;
    default:
        return openModeNothing;
    }
}

void sideViewController::openItemAtRow(qint64 row)
{
    // The order of these checks matters: a favourite with an empty path is dropped from the model
    // before anything tries to open it.
    const auto item = itemAtRow(row);
    if (item && item->fullPath().isEmpty() && item->isFavorites()) {
        m_model->deleteFavoriteItem(item);
        return;
    }
    if (!item || item->category() == sidebarHeaderCategory || m_model->isHeaderItem(item)) {
        m_isVolumeChanged = false;
        return;
    }
    // The flag works once: the open it suppresses also clears it, so the next choice of a row
    // opens normally. Choosing a header clears it too.
    if (m_isVolumeChanged) {
        m_isVolumeChanged = false;
        return;
    }
    // Choosing another row gives up the mount in progress, so at this point the indicator has to
    // be stopped as well.
    if (isMounting()) {
        cancelMount();
        toggleIndicator(false);
    }
    switch (changeRightPaneWithItem(item)) {
    case openModeLocal:
        openLocal(item);
        break;
    case openModeFtp:
        openFtp(item);
        break;
    case openModeMount:
        openServer(item);
        break;
    case openModeHistory:
        openHistoryPane();
        break;
    default:
        break;
    }
}

bool sideViewController::volumeOfPathIsPresent(const QString& path)
{
    // The mounter's roots and the volumes listed in the sidebar are both handed over; null entries
    // in the list are skipped.
    QStringList mounted;
    for (const auto& listed : m_model->volumes()) {
        if (listed)
            mounted.append(listed->path());
    }
    return platform::volumeOfPathIsPresent(path, m_mounter->mountRoots(), mounted);
}

void sideViewController::openLocal(const std::shared_ptr<SidebarItem>& item)
{
    const QString path = item->fullPath();
    // Access is started when the path cannot be read yet, and before the isDir test that decides
    // whether the entry is usable.
    if (!QFileInfo(path).isReadable())
        item->startAccess();
    bool usable = QFileInfo(path).isDir();
    // The bookmark is tried after the stored path has failed. It can change the item's path, so
    // fullPath is read again here, while the local path keeps the old value for the volume check
    // below.
    if (!usable && item->updatePathUsingBookmark())
        usable = QFileInfo(QString(item->fullPath())).isDir();
    if (!usable) {
        // A disk that is only unplugged keeps its favourites: remove one only when its volume is
        // here and the folder is not.
        if (item->isFavorites() && !volumeOfPathIsPresent(path)) {
            m_moved = originNormal;
            const qint64 previous = m_previousSelectedIndex;
            // m_isNoUpdate is raised just around the step back to the earlier row and lowered
            // straight after. The remembered index is then read from the real selection, because
            // the earlier row may not have been selectable.
            m_isNoUpdate = true;
            if (previous != noSelectionYet && previous >= 0)
                selectRow(previous);
            else if (m_sideView)
                m_sideView->selectionModel()->clearSelection();
            m_isNoUpdate = false;
            m_lastSelectedIndex = selectedRow();
            return;
        }
        m_moved = originNormal;
        m_model->deleteFavoriteItem(item);
        return;
    }
    // A history move matches neither case and opens nothing here, since openHistoryItem sets the
    // root itself with its own status. Opening here as well would set the root twice.
    switch (m_moved) {
    case originNormal: {
        const QPointer<sideViewController> self(this);
        // The item is held weakly because it can be removed during the delay; the timer then finds
        // nothing to lock and opens nothing.
        const std::weak_ptr<SidebarItem> weakItem = item;
        QTimer::singleShot(sidebarReopenDelayMs, this, [self, weakItem] {
            const auto entry = weakItem.lock();
            if (self && entry)
                self->setRootItemWithItem(entry, rootStatusNewRoot, nullptr, nullptr);
        });
        break;
    }
    case originRestoring:
        openRestoredRoot(item);
        break;
    default:
        break;
    }
}

// A window being restored reopens the folder its history last showed in the tree, or the entry's root.
void sideViewController::openRestoredRoot(const std::shared_ptr<SidebarItem>& item)
{
    browserHistory* hist = history();
    const auto last = hist ? hist->lastTreeViewItem() : nullptr;
    // The restoring state is spent here, whichever branch follows, so the next row chosen is
    // treated as an ordinary choice.
    m_moved = originNormal;
    if (last && !last->fullPath().isEmpty())
        setRootItemWithItem(item, rootStatusRememberedFolder, last, nullptr);
    else
        setRootItemWithItem(item, rootStatusNewRoot, nullptr, nullptr);
}

void sideViewController::openFtp(const std::shared_ptr<SidebarItem>& item)
{
    // Unlike a local folder, an FTP entry opens without the short delay and without a test that
    // its path exists on disk. A history move again opens nothing here.
    if (m_moved == originNormal) {
        setRootItemWithItem(item, rootStatusNewRoot, nullptr, nullptr);
    } else if (m_moved == originRestoring) {
        openRestoredRoot(item);
    }
}

void sideViewController::openHistoryPane()
{
    browserControllerInterface* ctr = browser();
    if (ctr && ctr->currentRightPaneCateogry() != rightPaneHistory)
        ctr->setupRightPaneToHistoryView();
    // Read before m_moved is reset, or the history would be told that a back or forward step was
    // an ordinary visit.
    const bool isHistoryMove = m_moved == originHistoryMove;
    m_moved = originNormal;
    if (ctr)
        ctr->updateHistoryWithHistoryMove(isHistoryMove);
}

void sideViewController::showContentPane()
{
    browserControllerInterface* ctr = browser();
    if (ctr && ctr->currentRightPaneCateogry() != rightPaneContentArea)
        ctr->setupRightPaneToContentView();
}

void sideViewController::mountVolumeAt(qint64 row)
{
    // Nothing is mounted by this call: the item already at the row becomes the root. A row without
    // an item is ignored.
    if (const auto item = itemAtRow(row))
        setRootItemWithItem(item, rootStatusNewRoot, nullptr, nullptr);
}

void sideViewController::setRootItemWithItem(const std::shared_ptr<SidebarItem>& item, int status,
    const std::shared_ptr<FileSystemItem>& subItem, const std::shared_ptr<FileListItem>& contentItem)
{
    // Without a delegate the title bar stays as it was too, so the title does not name a root that
    // was never handed on.
    sideViewControllerDeleagte* target = delegate();
    if (!target)
        return;
    target->setRootItemWithItem(item, status, subItem, contentItem);
    browserControllerInterface* ctr = browser();
    if (!ctr || !item)
        return;
    // With a subfolder the title names that folder rather than the sidebar entry: home opened
    // under its volume's row is titled after home.
    if (subItem)
        ctr->updateTitleBar(subItem->title(), textController::checkRoot(subItem->fullPath()));
    else
        ctr->updateTitleBar(item->titleString(), textController::checkRoot(item->fullPath()));
}

// ---- Servers

QString sideViewController::getAddressOfMountTargetPath(const QUrl& shareUrl) const
{
    return m_mounter->mountPathFor(shareUrl);
}

bool sideViewController::isMounting() const
{
    // m_mountingItem is the whole record of a running mount; it is set in openServer and cleared
    // in cancelMount and mountCompleted.
    return m_mountingItem != nullptr;
}

void sideViewController::cancelMount()
{
    if (!m_mountingItem)
        return;
    // Cleared before the mounter is told, so isMounting already answers false to anything that
    // runs during the cancel.
    m_mountingItem = nullptr;
    m_mounter->cancel();
}

void sideViewController::openServer(const std::shared_ptr<SidebarItem>& item)
{
    // A server item's fullPath is read as a URL. One that parses but has no host, such as a plain
    // folder path, cannot be mounted, and the selection goes back to the last item.
    const QUrl shareUrl = QUrl(QString(item->fullPath()), QUrl::TolerantMode);
    if (!shareUrl.isValid() || shareUrl.host().isEmpty()) {
        selectLastItem();
        return;
    }
    const QString mountPath = getAddressOfMountTargetPath(shareUrl);
    if (!mountPath.isEmpty()) {
        // A share that is already mounted is not mounted again. A listed volume of the same
        // network type at or below the expected mount path is selected and opened instead, before
        // any password is asked for.
        for (const auto& volume : m_model->volumes()) {
            if (volume && volume->volumeType() == item->networkTypeString()
                && sidebarPathIsInside(volume->path(), mountPath)) {
                m_isFavoritesVolumeSelected = true;
                const qint64 row = indexOfSideItem(volume, nullptr, true);
                selectRow(row);
                mountVolumeAt(row);
                return;
            }
        }
    }
    QString password = item->passwordString();
    // A password held by the item skips the question. Otherwise the askPassword option replaces
    // the dialog when it is set.
    if (password.isEmpty()) {
        // One question per attempt; the answer is used for this mount only.
        if (m_options.askPassword) {
            password = m_options.askPassword(item);
        } else {
            bool ok = false;
            password = QInputDialog::getText(m_view ? m_view->window() : nullptr, tr("Password"),
                tr("Password for \"%1\":").arg(item->titleString()), QLineEdit::Password, QString(), &ok);
            if (!ok)
                password = QString();
        }
        // Null means the question was cancelled, while an empty but non-null answer goes on to the
        // mount as an empty password. Testing isEmpty here would make the two the same.
        if (password.isNull()) {
            selectLastItem();
            return;
        }
    }
    // Set before mount is called, so that a completion arriving during the call clears it and does
    // not leave a finished mount marked as running.
    m_mountingItem = item;
    toggleIndicator(true);
    // The callback may run after this controller is gone, and the guarded pointer makes it do
    // nothing then.
    const QPointer<sideViewController> self(this);
    m_mounter->mount(shareUrl, item->idString(), password, [self](int status, const QString& message) {
        if (self)
            self->mountCompleted(status, message);
    });
}

void sideViewController::mountCompleted(int status, const QString& message)
{
    m_mountingItem = nullptr;
    toggleIndicator(false);
    // Success opens nothing here; it schedules the toolbar check and returns, so the selection is
    // not moved back as it is after a failure.
    if (status == platform::VolumeMounter::mountSucceeded) {
        const QPointer<sideViewController> self(this);
        QTimer::singleShot(sidebarRetryDelayMs, this, [self] {
            if (!self)
                return;
            if (browserControllerInterface* ctr = self->browser())
                ctr->validateVisibleItems();
        });
        return;
    }
    // A cancelled mount shows no message, but it still reaches selectLastItem below like any other
    // mount that did not succeed.
    if (status != platform::VolumeMounter::mountCancelled) {
        if (m_options.showMountFailure) {
            m_options.showMountFailure(message);
        } else if (m_view) {
            // open returns at once, so the selection goes back while the message is still showing.
            // The box deletes itself when closed.
            auto* box = new QMessageBox(
                QMessageBox::Warning, tr("Failed to mount"), message, QMessageBox::Ok, m_view->window());
            box->setWindowModality(Qt::WindowModal);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
    }
    selectLastItem();
}

bool sideViewController::isMountedVolume(const QString& path) const
{
    if (path.isEmpty())
        return false;
    if (m_mounter->isEjectable(path))
        return true;
    // A path counts when it lies below a mount root, not when it is the root itself. With a root
    // of /media, /media/disk counts and /media does not.
    for (const QString& root : m_mounter->mountRoots()) {
        if (sidebarPathIsInside(path, root) && !sidebarPathsEqual(path, root))
            return true;
    }
    return false;
}

bool sideViewController::showsEjectButton(const std::shared_ptr<SidebarItem>& item)
{
    if (!item)
        return false;
    const QString path = item->fullPath();
    // Both answers are kept, true and false, by path. The mount and unmount handlers empty the
    // cache, since either event can change them.
    const auto cached = m_ejectCache.constFind(path);
    if (cached != m_ejectCache.constEnd())
        return cached.value();
    const bool shows = isMountedVolume(path);
    m_ejectCache.insert(path, shows);
    return shows;
}

void sideViewController::ejectVolume(const std::shared_ptr<SidebarItem>& item)
{
    if (!item)
        return;
    // The selection is moved off the volume before the unmount is requested, and just when the
    // volume is the selected item itself.
    const auto current = currentSelectedSidebarItem();
    if (current == item)
        reselectItemFrom(item, false, true);
    m_mounter->unmount(item->fullPath());
}

// ---- Volumes

void sideViewController::selectItemAfterVolumesChanged(
    const platform::Notification& notification, const QString& selectedPath)
{
    Q_UNUSED(notification);
    bool here = false;
    // The row is looked up again by path because row numbers shift when volumes come or go. If the
    // path is not listed, the selection stays as it is.
    const qint64 row = indexOfItemAtPath(selectedPath, &here, false);
    if (!here)
        return;
    m_isNoUpdate = true;
    selectRow(row);
    m_isNoUpdate = false;
}

void sideViewController::volumesWasMounted(const platform::Notification& notification)
{
    m_ejectCache.clear();
    const QVariantMap info = notification.userInfo();
    const auto volume = info.value(eventSidebarItemKey).value<std::shared_ptr<SidebarItem>>();
    const qsizetype index = qsizetype(info.value(eventSidebarItemIndexKey, -1).toLongLong());
    // Row and item are taken before the insertion shifts them. If row 7 was selected and
    // remembered, and the volume goes in above it, the remembered index becomes 8.
    const qint64 selectedBefore = selectedRow();
    const auto selectedItem = itemAtRow(selectedBefore);
    applyOutlineChange([&] { return m_outline->insertChild(m_model->volumesHeaderItem(), index); });
    // When a volume was awaited on behalf of a favourite, it is selected and opened as soon as it
    // has a row. The flag is lowered below in either case, so a later volume does not open by
    // itself.
    if (m_isFavoritesVolumeMounted && volume && m_outline->indexOfItem(volume).isValid()) {
        const qint64 row = indexOfSideItem(volume, nullptr, true);
        selectRow(row);
        setRootItemWithItem(volume, rootStatusNewRoot, nullptr, nullptr);
    }
    m_isFavoritesVolumeMounted = false;
    m_isVolumeChanged = false;
    // Rows moved down under the new volume; the same entry stays chosen.
    if (selectedItem && m_lastSelectedIndex == selectedBefore)
        m_lastSelectedIndex = selectedRow();
}

void sideViewController::prepareVolumesWasUnmounted(const platform::Notification& notification)
{
    const auto volume = notification.userInfo().value(eventSidebarItemKey).value<std::shared_ptr<SidebarItem>>();
    const auto current = currentSelectedSidebarItem();
    if (!current)
        return;
    // The last argument tells whether the selected item is the volume that is leaving. No row is
    // removed here; volumesWasUnmounted does that.
    reselectItemFrom(current, false, volume && current == volume);
}

void sideViewController::volumesWasUnmounted(const platform::Notification& notification)
{
    m_ejectCache.clear();
    const qsizetype index = qsizetype(notification.userInfo().value(eventSidebarItemIndexKey, -1).toLongLong());
    applyOutlineChange([&] { return m_outline->removeChild(m_model->volumesHeaderItem(), index); });
    m_isVolumeChanged = false;
    // Rows below the removed volume have moved up by one, so the remembered index is read afresh.
    m_lastSelectedIndex = selectedRow();
}

// ---- Window start, back and forward, reveal

void sideViewController::selectDefault()
{
    bool declined = false;
    if (m_model->favorites().isEmpty()) {
        // With no file chooser available nobody was asked, so declined stays false and the home
        // folder is not opened below.
        declined = platform::FileChooser::shared() && !m_model->makeDefaultFavoritesFromOpenDialog();
        remirrorKeepingSelection(false);
    }
    // Looked up after the dialog, which may just have added the first favourite.
    const qint64 row = rowOfFirstFavorite();
    if (!m_model->favorites().isEmpty() && row >= 0) {
        selectRow(row);
        return;
    }
    deselectAll();
    if (!declined)
        return;
    // The user declined to choose a first favourite: the window still lists something, the home
    // folder, under its volume's row.
    const QString home = QDir::homePath();
    // A negative row means that home is not a folder or that its volume has no row; the window is
    // then left with nothing selected.
    const qint64 volumeRow = QFileInfo(home).isDir() ? selectVolumeRowOfPath(home) : -1;
    if (volumeRow < 0)
        return;
    m_moved = originNormal;
    setRootItemWithItem(itemAtRow(volumeRow), rootStatusRememberedFolder, FileSystemItem::initWithPath(home), nullptr);
}

void sideViewController::deselectAll()
{
    if (m_sideView)
        m_sideView->selectionModel()->clearSelection();
    toggleIndicator(false);
    browserControllerInterface* ctr = browser();
    // The popover call is a toggle, so it is skipped while the popover is reported as showing;
    // deselecting twice must not toggle it again.
    if (!ctr || ctr->isSandboxPopover() || !m_sideView)
        return;
    // The popover points at the favourites group, where a first folder would go.
    ctr->toggleSandboxPopover(m_sideView);
}

void sideViewController::selectLastItem()
{
    // Set before the row is selected, so that the open which follows goes through openRestoredRoot
    // and returns to the remembered folder.
    m_moved = originRestoring;
    browserHistory* hist = history();
    if (!hist || hist->isFirstLaunched()) {
        m_moved = originNormal;
        selectDefault();
        return;
    }
    const auto last = hist->lastSideViewItem();
    // An FTP entry has no local path to test, so it is exempt from the exists check. Any other
    // entry whose path is gone falls back to the default selection.
    if (!last || (last->networkType() != sidebarFtp && !QFileInfo::exists(last->fullPath()))) {
        m_moved = originNormal;
        selectDefault();
        return;
    }
    bool here = false;
    const qint64 row = indexOfSideItem(last, &here, false);
    // Lowered first, or openItemAtRow would take the coming selection for a suppressed one and
    // open nothing.
    m_isVolumeChanged = false;
    if (!here)
        m_moved = originNormal;
    // Compared after selecting: when the row does not change, no open comes to use up the
    // restoring state, and leaving it set would turn the next ordinary click into a restore.
    const qint64 before = selectedRow();
    selectRow(row);
    // Reselecting the row already chosen changes nothing and opens nothing.
    if (selectedRow() == before)
        m_moved = originNormal;
}

void sideViewController::openHistoryItem()
{
    m_moved = originHistoryMove;
    browserHistory* hist = history();
    const auto item = hist ? hist->sideViewItemAtCurrentHistoryIndex() : nullptr;
    if (!item) {
        m_moved = originNormal;
        return;
    }
    bool here = false;
    const qint64 row = indexOfSideItem(item, &here, false);
    // The history entry has no folder to show. Selecting its row while m_moved still says history
    // move lets openHistoryPane pass that on to the browser.
    if (item->category() == sidebarHistoryCategory) {
        selectRow(row);
        m_moved = originNormal;
        return;
    }
    if (item->fullPath().isEmpty()) {
        m_moved = originNormal;
        return;
    }
    selectRow(row);
    // The root is set just when the selection really reached the row, so the content does not
    // change under a different selected entry.
    if (selectedRow() == row) {
        const auto shown = itemAtRow(row);
        // The remembered subfolder belongs to this entry, so it is used when the entry itself was
        // found and dropped when it was not.
        const auto subItem = here ? hist->treeViewItemAtCurrentHistoryIndex() : nullptr;
        setRootItemWithItem(shown, rootStatusHistoryMove, subItem, nullptr);
    }
    m_moved = originNormal;
}

qint64 sideViewController::selectVolumeRowOfPath(const QString& path)
{
    const std::optional<platform::VolumeInfo> volume = platform::Volumes::volumeForPath(path);
    if (!volume)
        return -1;
    const auto entry = sidebarItemAtPath(volume->mountPoint);
    if (!entry)
        return -1;
    bool here = false;
    const qint64 row = indexOfSideItem(entry, &here, false);
    if (!here)
        return -1;
    // The row is chosen without opening it: the caller opens the folder it wants under it.
    if (row != selectedRow()) {
        // Raised so that openItemAtRow returns early, and lowered afterwards in case no open came
        // to clear it. When the row is already selected, none of this is needed.
        m_isVolumeChanged = true;
        selectRow(row);
        m_isVolumeChanged = false;
    }
    return row;
}

bool sideViewController::revealPath(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const qint64 row = selectVolumeRowOfPath(path);
    if (row < 0)
        return false;
    const QFileInfo info(path);
    // The parent folder is shown and the path itself becomes the content item, also for a folder:
    // /a/b/c gives the folder /a/b with c as its content.
    const auto folder = FileSystemItem::initWithPath(info.absolutePath());
    const auto content = FileListItem::initWithPath(path, UndoStringOfEffect::getNetworkType(path), info.isDir());
    m_moved = originNormal;
    setRootItemWithItem(itemAtRow(row), rootStatusRevealPath, folder, content);
    return true;
}
