/*
 * Drives the sidebar of a browser window: a two-level tree of groups and their entries, mirrored
 * from a model that other windows can share. Additions go to the model, which answers with
 * notifications; the handlers here then update the mirror while keeping the chosen entry and the
 * open groups. Choosing a row is what opens it: selectRow moves the selection, and the selection
 * handler opens the entry unless m_changingRows or m_isNoUpdate holds it back. Which groups are
 * open is stored by title and restored when the view loads. Everything runs on the controller's
 * own thread.
 */
#include "browser/window/sideViewController.h"

#include "access/AppSandboxFileAccess.h"
#include "access/UndoStringOfEffect.h"
#include "browser/window/browserCodes.h"
#include "browser/window/networkVolumeController.h"
#include "browser/window/sidebarCellDelegate.h"
#include "browser/window/sidebarOutlineModel.h"
#include "browser/window/sidebarPaths.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "locations/SidebarItem.h"
#include "locations/browserHistory.h"
#include "locations/sideViewItems.h"
#include "platform/Coalescer.h"
#include "platform/FileChooser.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeMounter.h"
#include "platform/Volumes.h"
#include "textController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

// ---- Set-up and links

sideViewController::sideViewController(QObject* parent)
    : sideViewController(Options(), parent)
{ }

sideViewController::sideViewController(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // Each collaborator left null in the options falls back to a shared or default one, so the
    // rest of the class uses these four without testing them.
    m_model = m_options.model ? m_options.model : &sideViewItems::sharedInstance();
    m_mounter = m_options.mounter ? m_options.mounter : platform::VolumeMounter::installedOrNew();
    m_defaults = m_options.defaults ? m_options.defaults : &platform::UserDefaults::standard();
    m_clock = m_options.clock ? m_options.clock : platform::Clock::system();
    addObservers();
    setUpView();
    // Must come after setUpView: it expands the tree and reads the outline that setUpView creates.
    viewDidLoad();
}

sideViewController::~sideViewController()
{
    // The observers go first because their callbacks hold a bare this; a notification arriving
    // later would reach a half-destroyed controller.
    removeObservers();
    if (m_headerRemeasureTimer)
        m_clock->stopTimer(m_headerRemeasureTimer);
    // The tree may outlive the controller when a window owns the view, so it must not keep a
    // pointer back to it.
    if (m_sideView)
        m_sideView->setSideViewDelegate(nullptr);
    // A mount still running is given up with its window.
    cancelMount();
    // The view is created without a parent. Once it is placed in a window the parent deletes it;
    // only a view that was never placed, or was taken out again, is deleted here.
    if (m_view && !m_view->parent())
        delete m_view;
}

void sideViewController::addObservers()
{
    auto& center = platform::NotificationCenter::defaultCenter();
    auto add = [&](const QString& name, void (sideViewController::*handler)(const platform::Notification&)) {
        // The callback runs on whichever thread delivers the notification. One that arrives off
        // the controller's thread is dropped, not passed on, since the handlers touch widgets.
        m_tokens.append(center.addObserver(name, nullptr, [this, handler](const platform::Notification& n) {
            if (QThread::currentThread() == thread())
                (this->*handler)(n);
        }));
    };
    add(prepareSidebarItemRemoveAnimationNotification, &sideViewController::prepareDeleteItemWithNotification);
    add(sidebarItemRemoveAnimationNotification, &sideViewController::deleteItemWithNotification);
    add(sidebarItemRenameAnimationNotification, &sideViewController::renameItemWithNotification);
    add(sidebarItemUpdateAnimationNotification, &sideViewController::updateItemWithNotification);
    add(sidebarItemAddAnimationNotification, &sideViewController::addItemWithNotification);
    add(sidebarItemMoveAnimationNotification, &sideViewController::moveItemWithNotification);
    add(volumesWasMountedNotification, &sideViewController::volumesWasMounted);
    add(prepareVolumesWasUnmountedNotification, &sideViewController::prepareVolumesWasUnmounted);
    add(volumesWasUnmountedNotification, &sideViewController::volumesWasUnmounted);
}

void sideViewController::removeObservers()
{
    for (const auto token : std::as_const(m_tokens))
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    // Emptying the list makes a second call harmless, as no token is removed twice.
    m_tokens.clear();
}

void sideViewController::setUpView()
{
    // Builds the tree, its mirror of the model and the delegate that draws the rows, then wires
    // the signals. The outline and the delegate are children of the controller, not of the tree.
    auto* view = new QWidget();
    view->setObjectName(QStringLiteral("sideView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tree = new browserSideView(view);
    tree->setObjectName(QStringLiteral("browserSideView"));
    // The outline's menu commands (the context menu's, and the menu bar's while it has the focus).
    tree->setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(this));
    tree->setHeaderHidden(true);
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click on a header already toggles its group, so a double click must not toggle it as well.
    tree->setExpandsOnDoubleClick(false);
    tree->setIndentation(12);
    tree->setFrameShape(QFrame::NoFrame);
    layout->addWidget(tree);
    tree->setSideViewDelegate(this);
    m_view = view;
    m_sideView = tree;

    m_outline = new sidebarOutlineModel(*m_model, this);
    m_outline->setEjectTest([this](const std::shared_ptr<SidebarItem>& item) { return showsEjectButton(item); });
    // Rows are numbered as if every group were open, so a row keeps its number when a group above
    // it is closed.
    m_outline->setRowNumbering([this](const QModelIndex& index) { return expandedRowOfIndex(index); });
    m_cellDelegate = new sidebarCellDelegate(this);
    tree->setModel(m_outline);
    tree->setItemDelegate(m_cellDelegate);

    // The connection has to follow setModel, which gives the tree a new selection model; one made
    // earlier would listen to the wrong object.
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { outlineViewSelectionDidChange(); });
    // m_changingExpansion is set while code opens or closes groups in bulk. The two handlers
    // therefore react only to single groups being toggled, not to a restore.
    connect(tree, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!m_changingExpansion)
            outlineViewItemWillCollapse(index);
    });
    connect(tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (!m_changingExpansion)
            outlineViewItemDidExpand(index);
    });
    // A click on a group title opens or closes the group.
    connect(tree, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (m_outline->isHeaderIndex(index) && m_sideView)
            m_sideView->setExpanded(index, !m_sideView->isExpanded(index));
    });
    connect(m_cellDelegate, &sidebarCellDelegate::ejectClicked, this,
        [this](const QModelIndex& index) { ejectVolume(m_outline->itemAt(index)); });
}

void sideViewController::viewDidLoad()
{
    {
        // Every group starts open. With no readable stored state the restore below changes
        // nothing, so this is also the default.
        const QScopedValueRollback guard(m_changingExpansion, true);
        m_sideView->expandAll();
    }
    restoreSidebarExpandedStatus();
    m_model->updateFilePresenters();
}

QWidget* sideViewController::view() const
{
    return m_view;
}

QTreeView* sideViewController::sideView() const
{
    return m_sideView;
}

sidebarOutlineModel* sideViewController::outlineModel() const
{
    return m_outline;
}

void sideViewController::setBrowserCtr(QObject* browserCtr)
{
    m_browserCtr = browserCtr;
}

QObject* sideViewController::browserCtr() const
{
    return m_browserCtr;
}

browserControllerInterface* sideViewController::browser() const
{
    // A cross-cast from QObject to the interface. It gives null when the object is gone or does
    // not implement the interface, which is why each caller tests the result.
    return dynamic_cast<browserControllerInterface*>(m_browserCtr.data());
}

void sideViewController::sideViewDidTakeFocus()
{
    // The preview follows the content area's selection, which the sidebar does not have.
    browserControllerInterface* ctr = browser();
    if (ctr && ctr->isQuickLook())
        ctr->toggleQuickLookPreviewPanel(QVariant());
}

void sideViewController::sideViewWillPress()
{
    // A click anywhere in the sidebar first puts away the popover that points at it.
    browserControllerInterface* ctr = browser();
    if (ctr && ctr->isSandboxPopover())
        ctr->toggleSandboxPopover(nullptr);
}

sideViewControllerDeleagte* sideViewController::delegate() const
{
    // A delegate that is a QObject is tracked, and null is returned once it has been destroyed.
    // Any other delegate cannot be tracked, so its owner must clear it with setDelegate before it
    // goes away.
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void sideViewController::setDelegate(sideViewControllerDeleagte* delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject*>(delegate);
    // Recorded apart from the pointer, because a null m_delegateObject alone could mean either a
    // destroyed QObject or a delegate that never was one.
    m_delegateIsObject = m_delegateObject != nullptr;
}

void sideViewController::toggleIndicator(bool on)
{
    if (browserControllerInterface* ctr = browser())
        ctr->toggleIndicator(on ? 1 : 0);
}

// ---- Rows

QModelIndex sideViewController::indexOfVisibleRow(qint64 row) const
{
    // Walks the headers, counting the rows on screen. With a first group open on 3 entries and a
    // second one closed, row 3 is the first group's entry 3 - 1 = 2 (its third), row 4 is the
    // second header, and row 5 gives an invalid index.
    if (row < 0 || !m_sideView)
        return {};
    qint64 visible = 0;
    for (int h = 0; h < m_outline->rowCount(); ++h) {
        const QModelIndex header = m_outline->index(h, 0);
        if (visible == row)
            return header;
        ++visible;
        // The entries of a closed group take up no visible row, so only its header is counted.
        if (!m_sideView->isExpanded(header))
            continue;
        const int children = m_outline->rowCount(header);
        if (row < visible + children)
            return m_outline->index(int(row - visible), 0, header);
        visible += children;
    }
    return {};
}

qint64 sideViewController::visibleRowOfIndex(const QModelIndex& index) const
{
    return rowOfIndex(index, false);
}

qint64 sideViewController::expandedRowOfIndex(const QModelIndex& index) const
{
    return rowOfIndex(index, true);
}

qint64 sideViewController::rowOfIndex(const QModelIndex& index, bool allExpanded) const
{
    // An index of another model would be compared with unrelated headers, so it is refused with
    // -1.
    if (!index.isValid() || !m_sideView || index.model() != m_outline)
        return -1;
    qint64 row = 0;
    for (int h = 0; h < m_outline->rowCount(); ++h) {
        const QModelIndex header = m_outline->index(h, 0);
        if (index == header)
            return row;
        ++row;
        // With allExpanded false, an entry inside a closed group is never matched and the result
        // is -1. With allExpanded true, such an entry still gets a number: the first entry of a
        // second group, after a first group of 3, is row 5 in either state of the first group.
        if (!allExpanded && !m_sideView->isExpanded(header))
            continue;
        if (index.parent() == header)
            return row + index.row();
        row += m_outline->rowCount(header);
    }
    return -1;
}

qint64 sideViewController::selectedRow() const
{
    if (!m_sideView || !m_sideView->selectionModel())
        return -1;
    const QModelIndexList selected = m_sideView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return -1;
    qint64 first = -1;
    // Takes the topmost row on screen. Selected rows hidden in a closed group count as -1 and are
    // passed over, so the result can be -1 even though the selection is not empty.
    for (const QModelIndex& index : selected) {
        const qint64 row = visibleRowOfIndex(index);
        if (row >= 0 && (first < 0 || row < first))
            first = row;
    }
    return first;
}

void sideViewController::selectRow(qint64 row)
{
    if (!m_sideView)
        return;
    const QModelIndex index = indexOfVisibleRow(row);
    QItemSelectionModel* selection = m_sideView->selectionModel();
    // Headers cannot be chosen. A header row, a negative row or one past the end empties the
    // selection instead, and the handler then records row -1.
    if (!index.isValid() || m_outline->isHeaderIndex(index)) {
        selection->clearSelection();
        return;
    }
    // The selection handler runs inside this call, so m_isNoUpdate must be set before selectRow.
    // If the row is already chosen there is no change signal and the flag stays set, which is why
    // callers clear it afterwards.
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_sideView->scrollTo(index);
}

std::shared_ptr<SidebarItem> sideViewController::itemAtRow(qint64 row) const
{
    return m_outline->itemAt(indexOfVisibleRow(row));
}

qint64 sideViewController::indexOfSideItem(const std::shared_ptr<SidebarItem>& item, bool* isHere, bool volumeChanged)
{
    return indexOfItemAtPath(item ? QString(item->fullPath()) : QString(), isHere, volumeChanged);
}

// Finds the first entry with this path and returns its row, counting the entries of every group,
// open or closed. With 3 entries in the first group, the second entry of the second group is row 5
// + 1 = 6.
qint64 sideViewController::indexOfItemAtPath(const QString& path, bool* isHere, bool volumeChanged)
{
    qint64 row = 0;
    for (qsizetype h = 0; h < m_outline->headerCount(); ++h) {
        ++row;
        const auto children = m_outline->childrenOfHeader(h);
        for (qsizetype j = 0; j < children.size(); ++j) {
            // Paths are compared through sidebarPathsEqual here and in the other look-ups, so that
            // all of them agree on what counts as the same path.
            if (sidebarPathsEqual(children.at(j)->fullPath(), path)) {
                if (isHere)
                    *isHere = true;
                if (volumeChanged)
                    m_isVolumeChanged = true;
                return row + j;
            }
        }
        row += children.size();
    }
    if (isHere)
        *isHere = false;
    if (volumeChanged)
        m_isVolumeChanged = false;
    // Row 1 is returned for an unknown path as well, so the number means something only when
    // isHere was set to true.
    return 1;
}

qint64 sideViewController::rowOfFirstFavorite() const
{
    qint64 row = 0;
    const auto favoritesHeader = m_model->favoritesHeaderItem();
    for (qsizetype h = 0; h < m_outline->headerCount(); ++h) {
        const auto children = m_outline->childrenOfHeader(h);
        // Gives -1 for an empty favourites group as well as for a missing one; otherwise the row
        // just below the header.
        if (m_outline->headerAt(h) == favoritesHeader)
            return children.isEmpty() ? -1 : row + 1;
        row += 1 + children.size();
    }
    return -1;
}

std::shared_ptr<SidebarItem> sideViewController::sidebarItemAtPath(const QString& path) const
{
    for (qsizetype h = 0; h < m_outline->headerCount(); ++h) {
        for (const auto& item : m_outline->childrenOfHeader(h)) {
            if (sidebarPathsEqual(item->fullPath(), path))
                return item;
        }
    }
    return nullptr;
}

QString sideViewController::getSelectedPath() const
{
    const auto item = itemAtRow(selectedRow());
    return item ? QString(item->fullPath()) : QString();
}

std::shared_ptr<SidebarItem> sideViewController::currentSelectedSidebarItem()
{
    // With a server's mounted volume chosen in its place, the volume's row is the selected one.
    return itemAtRow(selectedRow());
}

// ---- Selection and opening

void sideViewController::outlineViewSelectionDidChange()
{
    // Rows coming and going move the selection with them: nobody chose anything.
    if (m_changingRows)
        return;
    // Handles every change of the chosen row, whether it came from the user or from selectRow. The
    // "add" rows act as buttons; any other row is recorded and then opened, unless m_isNoUpdate is
    // set.
    const qint64 row = selectedRow();
    const auto item = itemAtRow(row);
    if (item && item->category() == sidebarAddItemsCategory) {
        // Selection changes can arrive while the folder chooser or the sheet is being opened. This
        // keeps an "add" row from starting a second one.
        if (m_inAddItems)
            return;
        {
            const QScopedValueRollback guard(m_inAddItems, true);
            if (item->addItemsCategory() == sidebarAddLocalFolder)
                addLocalFolder();
            else
                addNetworkVolume();
        }
        // The "add" row gives the choice back to the row chosen before it. The flag keeps that row
        // from being opened again, as its contents are already showing.
        if (m_lastSelectedIndex != noSelectionYet && m_lastSelectedIndex >= 0) {
            m_isNoUpdate = true;
            selectRow(m_lastSelectedIndex);
            m_isNoUpdate = false;
        } else if (m_sideView) {
            m_sideView->selectionModel()->clearSelection();
        }
        return;
    }
    // Only real choices get this far, so neither index ever takes the row of an "add" item from
    // here.
    m_previousSelectedIndex = m_lastSelectedIndex;
    m_lastSelectedIndex = row;
    // True only while the chosen entry is a server reached over AFP or SMB; an FTP server leaves
    // it false.
    m_isFavoritesVolumeMounted = item && item->category() == sidebarServerCategory
        && (item->networkType() == sidebarAfp || item->networkType() == sidebarSmb);
    // The flag works once: it suppresses the opening for this change and is used up by it. The row
    // indexes above are updated either way.
    if (m_isNoUpdate)
        m_isNoUpdate = false;
    else
        openItemAtRow(row);
    m_isFavoritesVolumeSelected = false;
}

// ---- Model changes

void sideViewController::reselectItemFrom(const std::shared_ptr<SidebarItem>& item, bool isFavorites, bool wasDeleted)
{
    // For an entry that stays, its row is chosen again without opening it. If the entry is no
    // longer listed, the selection is left alone.
    if (!wasDeleted) {
        bool here = false;
        const qint64 row = indexOfSideItem(item, &here, false);
        if (here) {
            m_isNoUpdate = true;
            selectRow(row);
        }
        m_isNoUpdate = false;
        return;
    }
    // For an entry about to go, a neighbour is chosen while the row still exists. Normally that is
    // the row above it.
    bool here = false;
    const qint64 r = indexOfSideItem(item, &here, false);
    qint64 p = here ? r - 1 : 0;
    qint64 target;
    if (isFavorites) {
        const qint64 firstFavorite = rowOfFirstFavorite();
        // Keeps the choice inside the favourites. With favourites on rows 1 to 3, deleting row 2
        // chooses row 1. Deleting row 1 gives p = 0, raised to 1, which is the deleted row itself,
        // so row 2 is chosen.
        if (firstFavorite >= 0)
            p = std::max(p, firstFavorite);
        if (m_model->favoritesCount() == 1)
            target = 1;
        else
            target = p == r ? r + 1 : p;
    } else {
        // Row 0 is the first header, which cannot be chosen, so 1 is the lowest target.
        target = std::max<qint64>(p, 1);
    }
    // Unlike above, the neighbour is meant to open, because the entry that was showing is going
    // away. A flag left over from earlier would suppress that.
    m_isNoUpdate = false;
    selectRow(target);
    m_isNoUpdate = false;
}

void sideViewController::prepareDeleteItemWithNotification(const platform::Notification& notification)
{
    // Comes before the removal itself. The choice moves off the entry while its row is still in
    // the outline; deleteItemWithNotification then takes the row out.
    const auto item = notification.userInfo().value(eventSidebarItemKey).value<std::shared_ptr<SidebarItem>>();
    const auto selected = itemAtRow(selectedRow());
    m_selectedItemIsDeleted = item && selected == item;
    if (m_selectedItemIsDeleted)
        reselectItemFrom(selected, true, true);
}

namespace {
std::shared_ptr<SidebarItem> entryOf(const QVariantMap& info, const QString& key)
{
    // A missing key or a value of another type gives a null pointer, not an error.
    return info.value(key).value<std::shared_ptr<SidebarItem>>();
}
} // namespace

void sideViewController::deleteItemWithNotification(const platform::Notification& notification)
{
    const QVariantMap info = notification.userInfo();
    const qsizetype index = qsizetype(info.value(eventSidebarItemIndexKey, -1).toLongLong());
    const auto parent = entryOf(info, eventSidebarItemOriginalParentKey);
    // m_changingRows is set during the removal, so the selection handler stays silent and the
    // index has to be refreshed by hand below.
    applyOutlineChange([&] { return m_outline->removeChild(parent, index); });
    // Rows below the removed one moved up: the number follows the chosen entry.
    m_lastSelectedIndex = selectedRow();
    m_selectedItemIsDeleted = false;
}

void sideViewController::addItemWithNotification(const platform::Notification& notification)
{
    const QVariantMap info = notification.userInfo();
    const qint64 index = info.value(eventSidebarItemIndexKey, -1).toLongLong();
    // The largest qint64 is no usable position, so a notification carrying it inserts nothing.
    if (index == std::numeric_limits<qint64>::max())
        return;
    const auto parent = entryOf(info, eventSidebarItemOriginalParentKey);
    const qint64 before = selectedRow();
    applyOutlineChange([&] { return m_outline->insertChild(parent, qsizetype(index)); });
    // The recorded index follows the shifted rows only if it named the chosen row before the
    // insertion. With row 4 chosen and an entry inserted above it, both become 5; an index that
    // already differed is left as it was.
    if (m_lastSelectedIndex == before)
        m_lastSelectedIndex = selectedRow();
}

void sideViewController::moveItemWithNotification(const platform::Notification& notification)
{
    const QVariantMap info = notification.userInfo();
    const QList<qint64> indexes = info.value(eventSidebarItemIndexesKey).value<QList<qint64>>();
    // The list must hold exactly the old position followed by the new one.
    if (indexes.size() != 2)
        return;
    const auto fromParent = entryOf(info, eventSidebarItemOriginalParentKey);
    const auto toParent = entryOf(info, eventSidebarItemTargetParentKey);
    const qint64 before = selectedRow();
    applyOutlineChange(
        [&] { return m_outline->moveChild(fromParent, qsizetype(indexes.at(0)), toParent, qsizetype(indexes.at(1))); });
    if (m_lastSelectedIndex == before)
        m_lastSelectedIndex = selectedRow();
    // Without an original parent it was a group header that moved, not an entry, and the header
    // heights are measured again.
    if (!fromParent)
        scheduleHeaderRemeasure();
}

void sideViewController::scheduleHeaderRemeasure()
{
    // A further move restarts the delay, so a quick series of moves leads to a single measurement
    // after the last one.
    if (m_headerRemeasureTimer)
        m_clock->stopTimer(m_headerRemeasureTimer);
    QPointer<sideViewController> self(this);
    m_headerRemeasureTimer = m_clock->startTimer(headerRemeasureDelayMs, [self] {
        if (!self)
            return;
        // Zero means that no timer is pending; a stale number would be passed to stopTimer by the
        // next move or by the destructor.
        self->m_headerRemeasureTimer = 0;
        self->m_outline->refreshHeaderHeights();
    });
}

void sideViewController::updateItemWithNotification(const platform::Notification& notification)
{
    const auto item = entryOf(notification.userInfo(), eventSidebarItemKey);
    if (!item)
        return;
    const auto current = currentSelectedSidebarItem();
    // Only an update of the entry shown now opens it again.
    const bool reopen = current && (current == item || current->uuid() == item->uuid());
    // Has to be read before the rows change: if the outline is rebuilt, the tree forgets which
    // groups were open.
    const QStringList expanded = currentSidebarExpandedStatus();
    m_ejectCache.clear();
    bool changed = false;
    {
        const QScopedValueRollback guard(m_changingRows, true);
        changed = m_outline->updateChildren();
    }
    // False means the rows could not be kept in place, so the open groups and the choice are put
    // back from what was saved above.
    if (!changed) {
        restoreAfterReset(reopen ? item : current, expanded, reopen);
        return;
    }
    if (!current)
        return;
    // Another entry was updated: the current one keeps its choice and is not opened again.
    if (!reopen) {
        reselectItemFrom(current, true, false);
        return;
    }
    // The row stays chosen, so choosing it again would change nothing: it is opened as chosen anew.
    m_isNoUpdate = false;
    outlineViewSelectionDidChange();
}

void sideViewController::renameItemWithNotification(const platform::Notification& notification)
{
    const QVariantMap info = notification.userInfo();
    const QStringList paths = info.value(eventSidebarItemPathsKey).toStringList();
    // The list holds the old path, then the new one.
    if (paths.size() != 2)
        return;
    renameItem(entryOf(info, eventSidebarItemKey), paths.at(0), paths.at(1));
}

void sideViewController::renameItem(
    const std::shared_ptr<SidebarItem>& item, const QString& oldPath, const QString& newPath)
{
    // A new path that does not exist on disk is ignored, and the entry keeps its old one.
    if (!item || newPath.isEmpty() || !QFileInfo::exists(newPath))
        return;
    // Entries are shared by every window: the first window to hear of the move re-points the entry,
    // the others only redraw its row.
    if (sidebarPathsEqual(item->path(), oldPath))
        item->updateLocal(newPath);
    else if (!sidebarPathsEqual(item->path(), newPath))
        return;
    const auto selected = itemAtRow(selectedRow());
    m_ejectCache.clear();
    m_outline->renameChild(item);
    if (item == selected)
        reselectItemFrom(item, true, false);
}

// Runs one change of the outline's rows with the selection handler silenced. What must survive is
// saved first, as an item and as titles and not as row numbers, because the change can renumber
// the rows.
void sideViewController::applyOutlineChange(const std::function<bool()>& change)
{
    const auto current = itemAtRow(selectedRow());
    const QStringList expanded = currentSidebarExpandedStatus();
    m_ejectCache.clear();
    bool changed = false;
    {
        const QScopedValueRollback guard(m_changingRows, true);
        changed = change();
    }
    // False from the change means the outline was not altered row by row, so the groups and the
    // choice are restored by hand, without opening the entry again.
    if (!changed)
        restoreAfterReset(current, expanded, false);
}

void sideViewController::remirrorKeepingSelection(bool reopenCurrent)
{
    const auto current = itemAtRow(selectedRow());
    const QStringList expanded = currentSidebarExpandedStatus();
    m_ejectCache.clear();
    {
        const QScopedValueRollback guard(m_changingRows, true);
        // Rebuilds the whole mirror instead of changing single rows, so the restore below is
        // always needed.
        m_outline->remirror();
    }
    restoreAfterReset(current, expanded, reopenCurrent);
}

void sideViewController::restoreAfterReset(
    const std::shared_ptr<SidebarItem>& current, const QStringList& expanded, bool reopenCurrent)
{
    {
        // Groups come first: choosing a row needs its group open, and these programmatic changes
        // must not set off the collapse and expand handlers.
        const QScopedValueRollback guard(m_changingExpansion, true);
        restoreExpandedStateWithArray(expanded);
    }
    // The "add" rows never stay chosen; reselecting one would run it again.
    if (!current || current->category() == sidebarAddItemsCategory) {
        // With an "add" row current, the earlier index is kept, because the selection handler
        // needs it to go back. With nothing chosen it becomes -1.
        m_lastSelectedIndex = current ? m_lastSelectedIndex : -1;
        return;
    }
    bool here = false;
    const qint64 row = indexOfSideItem(current, &here, false);
    if (!here) {
        m_lastSelectedIndex = -1;
        return;
    }
    // m_changingRows is already released here, so the selection handler runs and records the new
    // row; the flag alone decides whether the entry is opened too.
    m_isNoUpdate = !reopenCurrent;
    selectRow(row);
    m_isNoUpdate = false;
}

// ---- Favourites

void sideViewController::addLocalFolder()
{
    QString chosen;
    // A function given in the options replaces the platform's chooser. With neither of them,
    // chosen stays empty and nothing is added.
    if (m_options.chooseFolder) {
        chosen = m_options.chooseFolder();
    } else if (const auto chooser = platform::FileChooser::shared()) {
        platform::FileChooserRequest request;
        request.message = QCoreApplication::translate("sideViewController", "Choose a folder to add to the favorites.");
        request.prompt = QCoreApplication::translate("sideViewController", "Add");
        request.startFolder = QDir::homePath();
        chosen = platform::FileChooser::chooseOnMainThread(chooser, request);
    }
    // An empty path is a cancelled choice; a file, or a folder that has vanished meanwhile, is
    // turned down as well.
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return;
    const QUrl url = QUrl::fromLocalFile(chosen);
    AppSandboxFileAccess::fileAccess()->persistPermissionURL(url);
    const auto item = SidebarItem::initWithUrl(url);
    if (!item)
        return;
    // Asked before the add: the model's notification takes the rows again.
    const bool hadSelection = selectedRow() >= 0;
    addSidebarItem(item);
    // With nothing chosen before, the new favourite is chosen and thereby opened. An existing
    // choice is left as it is.
    if (!hadSelection) {
        bool here = false;
        const qint64 row = indexOfSideItem(item, &here, false);
        if (here)
            selectRow(row);
    }
}

void sideViewController::addNetworkVolume()
{
    // The values arrive in the callback after the user confirms the sheet; a cancelled sheet adds
    // nothing. The callback therefore holds a guarded pointer and no bare this.
    QPointer<sideViewController> self(this);
    QWidget* window = m_view ? m_view->window() : nullptr;
    checkNetworkVolumeCtr()->addNewNetworkItemInWindow(window, QVariant(),
        [self](int, int networkType, const QString& address, const QString& subDir, const QString& title,
            const QString& user, const QString& password, int port, bool passive, qint64 encoding) {
            // The window may have closed while the sheet was up.
            if (!self)
                return;
            // Argument order matters: title comes after subDir, and port, passive and encoding
            // follow the password, as in the sheet's callback.
            const auto item = SidebarItem::initNetDrive(
                networkType, address, subDir, title, user, password, port, passive, encoding);
            // Asked before the add: the model's notification takes the rows again. The "add" row
            // that opened the sheet is no choice of the user's.
            const auto current = self->itemAtRow(self->selectedRow());
            const bool hadSelection = current && current->category() != sidebarAddItemsCategory;
            self->addSidebarItem(item);
            if (hadSelection)
                return;
            bool here = false;
            const qint64 row = self->indexOfSideItem(item, &here, false);
            if (here)
                self->selectRow(row);
        });
}

networkVolumeController* sideViewController::checkNetworkVolumeCtr()
{
    // Made on first use and then kept, so all openings from this pane share one controller, which
    // is destroyed together with this object.
    if (!m_networkVolumeCtr)
        m_networkVolumeCtr = new networkVolumeController(this);
    return m_networkVolumeCtr;
}

void sideViewController::addSidebarItem(const std::shared_ptr<SidebarItem>& item)
{
    addSidebarItem(item, -1);
}

void sideViewController::addSidebarItem(const std::shared_ptr<SidebarItem>& item, qint64 index)
{
    // Only the model is changed. The row appears through the add notification, which
    // addItemWithNotification handles, so the outline must not be touched here as well.
    if (item)
        m_model->addFavoriteItem(item, index);
}

void sideViewController::openItem(const std::shared_ptr<SidebarItem>& item)
{
    bool here = false;
    const qint64 row = indexOfSideItem(item, &here, false);
    // Opening goes through the selection. If the row is already chosen there is no change, and the
    // entry is not opened a second time.
    if (here)
        selectRow(row);
}

void sideViewController::openHistoryView()
{
    const auto histories = m_model->histories();
    if (histories.isEmpty())
        return;
    bool here = false;
    const qint64 row = indexOfSideItem(histories.first(), &here, false);
    // Only the first history entry is considered, and nothing happens when it is already the
    // chosen row.
    if (here && row != selectedRow())
        selectRow(row);
}

// ---- Group state

QStringList sideViewController::currentSidebarExpandedStatus() const
{
    // Groups are identified by title, not by position, so the state still fits after groups have
    // been moved. Closed groups are simply left out.
    QStringList titles;
    if (!m_sideView)
        return titles;
    for (int h = 0; h < m_outline->rowCount(); ++h) {
        const QModelIndex header = m_outline->index(h, 0);
        if (m_sideView->isExpanded(header))
            titles.append(m_outline->itemAt(header)->titleString());
    }
    return titles;
}

void sideViewController::saveSidebarExpandedStatus()
{
    const QByteArray data = platform::KeyedArchiver::archivedDataWithRootObject(currentSidebarExpandedStatus());
    // If archiving yields nothing, the value stored earlier stays in place.
    if (!data.isEmpty())
        m_defaults->setObject(data, sidebarExpandedStatusDefaultsKey);
}

namespace {
// The stored titles, or nothing when the value is not an archived array of strings.
std::optional<QStringList> sidebarTitlesFromArchive(const QVariant& value)
{
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    QString error;
    // Only arrays and strings are accepted from the archive; anything else ends up as an error or
    // a wrong type and is turned down below.
    const QVariant root = platform::KeyedUnarchiver::unarchivedObjectOfClasses(
        { QStringLiteral("NSArray"), QStringLiteral("NSString") }, value.toByteArray(), &error);
    if (!error.isEmpty() || root.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList titles;
    for (const QVariant& element : root.toList()) {
        // One element that is not a string discards the whole list, so a half-read state is never
        // applied.
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        titles.append(element.toString());
    }
    return titles;
}
} // namespace

void sideViewController::restoreSidebarExpandedStatus()
{
    std::optional<QStringList> titles;
    const QVariant stored = m_defaults->objectForKey(sidebarExpandedStatusDefaultsKey);
    // The current key wins: while it holds a value, even an unreadable one, the older key is not
    // looked at.
    if (stored.isValid()) {
        titles = sidebarTitlesFromArchive(stored);
    } else {
        const QVariant old = m_defaults->objectForKey(sidebarStatusDefaultsKey);
        if (old.isValid()) {
            titles = sidebarTitlesFromArchive(old);
            // The older key is read once and then removed, whether or not its value could be
            // decoded.
            m_defaults->removeObjectForKey(sidebarStatusDefaultsKey);
        }
    }
    // An empty list and no list differ: an empty one closes every group, while no list leaves them
    // all open as viewDidLoad made them.
    if (titles)
        restoreExpandedStateWithArray(*titles);
}

void sideViewController::restoreExpandedStateWithArray(const QStringList& titles)
{
    if (!m_sideView)
        return;
    const QScopedValueRollback guard(m_changingExpansion, true);
    for (int h = 0; h < m_outline->rowCount(); ++h) {
        const QModelIndex header = m_outline->index(h, 0);
        // Sets every group, so one whose title is not in the list is closed and not left as it
        // was.
        m_sideView->setExpanded(header, titles.contains(m_outline->itemAt(header)->titleString()));
    }
}

void sideViewController::outlineViewItemWillCollapse(const QModelIndex& index)
{
    // Runs from the tree's collapsed signal, so the group is already closed. The chosen entry is
    // remembered, whichever group it is in, for outlineViewItemDidExpand.
    const QModelIndexList selected = m_sideView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    m_lastSelectedItemAtCollapse = m_outline->itemAt(selected.first());
    // A hidden row does not stay chosen: the selection empties and nothing opens.
    if (selected.first().parent() == index)
        m_sideView->selectionModel()->clearSelection();
}

void sideViewController::outlineViewItemDidExpand(const QModelIndex& index)
{
    Q_UNUSED(index);
    if (!m_lastSelectedItemAtCollapse)
        return;
    bool here = false;
    const qint64 row = indexOfSideItem(m_lastSelectedItemAtCollapse, &here, false);
    if (!here)
        return;
    // An index of -1 shows that the collapse emptied the selection and nothing was chosen since.
    // Only then is the remembered entry chosen again, without opening it; a newer choice by the
    // user is kept.
    if (row != m_lastSelectedIndex && m_lastSelectedIndex == -1) {
        m_isNoUpdate = true;
        selectRow(row);
        m_isNoUpdate = false;
    }
}
