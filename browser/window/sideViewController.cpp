#include "browser/window/sideViewController.h"

#include "app/AppSandboxFileAccess.h"
#include "app/UndoStringOfEffect.h"
#include "browser/window/browserCodes.h"
#include "browser/window/browserControllerInterface.h"
#include "browser/window/sidebarCellDelegate.h"
#include "browser/window/sidebarOutlineModel.h"
#include "browser/window/sidebarPaths.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "locations/SidebarItem.h"
#include "locations/browserHistory.h"
#include "locations/sideViewItems.h"
#include "platform/FileChooser.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeMounter.h"
#include "platform/Volumes.h"
#include "textController.h"

#include <QFileInfo>
#include <QScopedValueRollback>
#include <QThread>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Delay of the open of a chosen local folder, so the selection settles first.
constexpr int sidebarReopenDelayMs = 10;
// Delay before the toolbar is validated again after a mount (the FTP client's retry delay).
constexpr int sidebarRetryDelayMs = 500;

} // namespace


// ---- The window controller's operations the sidebar uses
// (they reach the window through browserControllerInterface once it carries them)
namespace {
browserHistory* sidebarWindowHistory(browserControllerInterface*) { return nullptr; }
int sidebarWindowRightPane(browserControllerInterface*) { return rightPaneContentArea; }
void sidebarWindowShowContent(browserControllerInterface*) { }
void sidebarWindowShowHistory(browserControllerInterface*) { }
void sidebarWindowRecordHistory(browserControllerInterface*, bool) { }
void sidebarWindowTitle(browserControllerInterface*, const QString&, const QString&) { }
bool sidebarWindowHasPopover(browserControllerInterface*) { return false; }
void sidebarWindowTogglePopover(browserControllerInterface*, QWidget*) { }
void sidebarWindowValidate(browserControllerInterface*) { }
} // namespace

// ---- Set-up and links

sideViewController::sideViewController(QObject* parent)
    : sideViewController(Options(), parent)
{
}

sideViewController::sideViewController(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    m_model = m_options.model ? m_options.model : &sideViewItems::sharedInstance();
    m_mounter = m_options.mounter ? m_options.mounter : platform::VolumeMounter::shared();
    m_defaults = m_options.defaults ? m_options.defaults : &platform::UserDefaults::standard();
    addObservers();
    setUpView();
    viewDidLoad();
}

sideViewController::~sideViewController()
{
    removeObservers();
    // A mount still running is given up with its window.
    cancelMount();
    if (m_view && !m_view->parent())
        delete m_view;
}

void sideViewController::addObservers()
{
    auto& center = platform::NotificationCenter::defaultCenter();
    auto add = [&](const QString& name, void (sideViewController::*handler)(const platform::Notification&)) {
        m_tokens.append(center.addObserver(name, nullptr, [this, handler](const platform::Notification& n) {
            if (QThread::currentThread() == thread())
                (this->*handler)(n);
        }));
    };
    add(prepareSidebarItemRemoveAnimationNotification, &sideViewController::prepareDeleteItemWithNotification);
    add(sidebarItemRemoveAnimationNotification, &sideViewController::sidebarItemNotification);
    add(sidebarItemRenameAnimationNotification, &sideViewController::sidebarItemNotification);
    add(sidebarItemUpdateAnimationNotification, &sideViewController::updateItemWithNotification);
    add(sidebarItemAddAnimationNotification, &sideViewController::sidebarItemNotification);
    add(sidebarItemMoveAnimationNotification, &sideViewController::sidebarItemNotification);
    add(volumesWasMountedNotification, &sideViewController::volumesWasMounted);
    add(prepareVolumesWasUnmountedNotification, &sideViewController::prepareVolumesWasUnmounted);
    add(volumesWasUnmountedNotification, &sideViewController::volumesWasUnmounted);
}

void sideViewController::removeObservers()
{
    for (const auto token : std::as_const(m_tokens))
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    m_tokens.clear();
}

void sideViewController::setUpView()
{
    auto* view = new QWidget();
    view->setObjectName(QStringLiteral("sideView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tree = new QTreeView(view);
    tree->setObjectName(QStringLiteral("browserSideView"));
    tree->setHeaderHidden(true);
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setExpandsOnDoubleClick(false);
    tree->setIndentation(12);
    tree->setFrameShape(QFrame::NoFrame);
    layout->addWidget(tree);
    m_view = view;
    m_sideView = tree;

    m_outline = new sidebarOutlineModel(*m_model, this);
    m_outline->setEjectTest([this](const std::shared_ptr<SidebarItem>& item) { return showsEjectButton(item); });
    m_cellDelegate = new sidebarCellDelegate(this);
    tree->setModel(m_outline);
    tree->setItemDelegate(m_cellDelegate);

    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { outlineViewSelectionDidChange(); });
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
    return dynamic_cast<browserControllerInterface*>(m_browserCtr.data());
}

browserHistory* sideViewController::history() const
{
    if (m_options.history)
        return m_options.history;
    browserControllerInterface* ctr = browser();
    return ctr ? sidebarWindowHistory(ctr) : nullptr;
}

sideViewControllerDeleagte* sideViewController::delegate() const
{
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void sideViewController::setDelegate(sideViewControllerDeleagte* delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject*>(delegate);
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
    if (row < 0 || !m_sideView)
        return {};
    qint64 visible = 0;
    for (int h = 0; h < m_outline->rowCount(); ++h) {
        const QModelIndex header = m_outline->index(h, 0);
        if (visible == row)
            return header;
        ++visible;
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
    if (!index.isValid() || !m_sideView)
        return -1;
    qint64 visible = 0;
    for (int h = 0; h < m_outline->rowCount(); ++h) {
        const QModelIndex header = m_outline->index(h, 0);
        if (index == header)
            return visible;
        ++visible;
        if (!m_sideView->isExpanded(header))
            continue;
        if (index.parent() == header)
            return visible + index.row();
        visible += m_outline->rowCount(header);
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
    if (!index.isValid() || m_outline->isHeaderIndex(index)) {
        selection->clearSelection();
        return;
    }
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

qint64 sideViewController::indexOfItemAtPath(const QString& path, bool* isHere, bool volumeChanged)
{
    qint64 row = 0;
    for (qsizetype h = 0; h < m_outline->headerCount(); ++h) {
        ++row;
        const auto children = m_outline->childrenOfHeader(h);
        for (qsizetype j = 0; j < children.size(); ++j) {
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
    return 1;
}

qint64 sideViewController::rowOfFirstFavorite() const
{
    qint64 row = 0;
    const auto favoritesHeader = m_model->favoritesHeaderItem();
    for (qsizetype h = 0; h < m_outline->headerCount(); ++h) {
        const auto children = m_outline->childrenOfHeader(h);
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
    const qint64 row = selectedRow();
    const auto item = itemAtRow(row);
    if (item && item->category() == sidebarAddItemsCategory) {
        if (m_inAddItems)
            return;
        {
            const QScopedValueRollback guard(m_inAddItems, true);
            if (item->addItemsCategory() == sidebarAddLocalFolder)
                addLocalFolder();
            else
                addNetworkVolume();
        }
        if (m_lastSelectedIndex != noSelectionYet && m_lastSelectedIndex >= 0) {
            m_isNoUpdate = true;
            selectRow(m_lastSelectedIndex);
            m_isNoUpdate = false;
        } else if (m_sideView) {
            m_sideView->selectionModel()->clearSelection();
        }
        return;
    }
    m_previousSelectedIndex = m_lastSelectedIndex;
    m_lastSelectedIndex = row;
    m_isFavoritesVolumeMounted = item && item->category() == sidebarServerCategory
        && (item->networkType() == sidebarAfp || item->networkType() == sidebarSmb);
    if (m_isNoUpdate)
        m_isNoUpdate = false;
    else
        openItemAtRow(row);
    m_isFavoritesVolumeSelected = false;
}

int sideViewController::changeRightPaneWithItem(const std::shared_ptr<SidebarItem>& item)
{
    if (!item)
        return openModeNothing;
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
    const auto item = itemAtRow(row);
    if (item && item->fullPath().isEmpty() && item->isFavorites()) {
        m_model->deleteFavoriteItem(item);
        return;
    }
    if (!item || item->category() == sidebarHeaderCategory || m_model->isHeaderItem(item)) {
        m_isVolumeChanged = false;
        return;
    }
    if (m_isVolumeChanged) {
        m_isVolumeChanged = false;
        return;
    }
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
    // A folder on a removable or network volume lives below a mount root, one folder per volume.
    for (const QString& root : m_mounter->mountRoots()) {
        if (!sidebarPathIsInside(path, root) || sidebarPathsEqual(path, root))
            continue;
        const QString rest = sidebarNormalizedPath(path).mid(sidebarNormalizedPath(root).size() + 1);
        const QString volume = sidebarNormalizedPath(root) + QLatin1Char('/') + rest.section(QLatin1Char('/'), 0, 0);
        for (const auto& listed : m_model->volumes()) {
            if (listed && sidebarPathsEqual(listed->path(), volume))
                return true;
        }
        return false;
    }
    return true;
}

void sideViewController::openLocal(const std::shared_ptr<SidebarItem>& item)
{
    const QString path = item->fullPath();
    if (!QFileInfo(path).isReadable())
        item->startAccess();
    bool usable = QFileInfo(path).isDir();
    if (!usable && item->updatePathUsingBookmark())
        usable = QFileInfo(QString(item->fullPath())).isDir();
    if (!usable) {
        // A disk that is only unplugged keeps its favourites: remove one only when its volume is
        // here and the folder is not.
        if (item->isFavorites() && !volumeOfPathIsPresent(path)) {
            m_moved = originNormal;
            const qint64 previous = m_previousSelectedIndex;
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
    switch (m_moved) {
    case originNormal: {
        const QPointer<sideViewController> self(this);
        const std::weak_ptr<SidebarItem> weakItem = item;
        QTimer::singleShot(sidebarReopenDelayMs, this, [self, weakItem] {
            const auto entry = weakItem.lock();
            if (self && entry)
                self->setRootItemWithItem(entry, rootStatusNewRoot, nullptr, nullptr);
        });
        break;
    }
    case originRestoring: {
        browserHistory* hist = history();
        const auto last = hist ? hist->lastTreeViewItem() : nullptr;
        m_moved = originNormal;
        if (last && !last->fullPath().isEmpty())
            setRootItemWithItem(item, rootStatusRememberedFolder, last, nullptr);
        else
            setRootItemWithItem(item, rootStatusNewRoot, nullptr, nullptr);
        break;
    }
    default:
        break;
    }
}

void sideViewController::openFtp(const std::shared_ptr<SidebarItem>& item)
{
    if (m_moved == originNormal) {
        setRootItemWithItem(item, rootStatusNewRoot, nullptr, nullptr);
    } else if (m_moved == originRestoring) {
        browserHistory* hist = history();
        const auto last = hist ? hist->lastTreeViewItem() : nullptr;
        m_moved = originNormal;
        if (last && !last->fullPath().isEmpty())
            setRootItemWithItem(item, rootStatusRememberedFolder, last, nullptr);
        else
            setRootItemWithItem(item, rootStatusNewRoot, nullptr, nullptr);
    }
}

void sideViewController::openHistoryPane()
{
    browserControllerInterface* ctr = browser();
    if (ctr && sidebarWindowRightPane(ctr) != rightPaneHistory)
        sidebarWindowShowHistory(ctr);
    const bool isHistoryMove = m_moved == originHistoryMove;
    m_moved = originNormal;
    if (ctr)
        sidebarWindowRecordHistory(ctr, isHistoryMove);
}

void sideViewController::showContentPane()
{
    browserControllerInterface* ctr = browser();
    if (ctr && sidebarWindowRightPane(ctr) != rightPaneContentArea)
        sidebarWindowShowContent(ctr);
}

void sideViewController::mountVolumeAt(qint64 row)
{
    if (const auto item = itemAtRow(row))
        setRootItemWithItem(item, rootStatusNewRoot, nullptr, nullptr);
}

void sideViewController::setRootItemWithItem(const std::shared_ptr<SidebarItem>& item, int status,
    const std::shared_ptr<FileSystemItem>& subItem, const std::shared_ptr<FileListItem>& contentItem)
{
    sideViewControllerDeleagte* target = delegate();
    if (!target)
        return;
    target->setRootItemWithItem(item, status, subItem, contentItem);
    browserControllerInterface* ctr = browser();
    if (!ctr || !item)
        return;
    if (subItem)
        sidebarWindowTitle(ctr, subItem->title(), textController::checkRoot(subItem->fullPath()));
    else
        sidebarWindowTitle(ctr, item->titleString(), textController::checkRoot(item->fullPath()));
}

// ---- Servers

QString sideViewController::getAddressOfMountTargetPath(const QUrl& shareUrl) const
{
    return m_mounter->mountPathFor(shareUrl);
}

bool sideViewController::isMounting() const
{
    return m_mountingItem != nullptr;
}

void sideViewController::cancelMount()
{
    if (!m_mountingItem)
        return;
    m_mountingItem = nullptr;
    m_mounter->cancel();
}

void sideViewController::openServer(const std::shared_ptr<SidebarItem>& item)
{
    const QUrl shareUrl = QUrl(QString(item->fullPath()), QUrl::TolerantMode);
    if (!shareUrl.isValid() || shareUrl.host().isEmpty()) {
        selectLastItem();
        return;
    }
    const QString mountPath = getAddressOfMountTargetPath(shareUrl);
    if (!mountPath.isEmpty()) {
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
        if (password.isNull()) {
            selectLastItem();
            return;
        }
    }
    m_mountingItem = item;
    toggleIndicator(true);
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
    if (status == platform::VolumeMounter::mountSucceeded) {
        const QPointer<sideViewController> self(this);
        QTimer::singleShot(sidebarRetryDelayMs, this, [self] {
            if (!self)
                return;
            if (browserControllerInterface* ctr = self->browser())
                sidebarWindowValidate(ctr);
        });
        return;
    }
    if (status != platform::VolumeMounter::mountCancelled) {
        if (m_options.showMountFailure) {
            m_options.showMountFailure(message);
        } else if (m_view) {
            auto* box = new QMessageBox(QMessageBox::Warning, tr("Failed to mount"), message, QMessageBox::Ok,
                m_view->window());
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
    const qint64 selectedBefore = selectedRow();
    const auto selectedItem = itemAtRow(selectedBefore);
    m_outline->insertChild(m_model->volumesHeaderItem(), index);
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
    reselectItemFrom(current, false, volume && current == volume);
}

void sideViewController::volumesWasUnmounted(const platform::Notification& notification)
{
    m_ejectCache.clear();
    const qsizetype index = qsizetype(notification.userInfo().value(eventSidebarItemIndexKey, -1).toLongLong());
    m_outline->removeChild(m_model->volumesHeaderItem(), index);
    m_isVolumeChanged = false;
    m_lastSelectedIndex = selectedRow();
}

// ---- Model changes

void sideViewController::reselectItemFrom(const std::shared_ptr<SidebarItem>& item, bool isFavorites, bool wasDeleted)
{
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
    bool here = false;
    const qint64 r = indexOfSideItem(item, &here, false);
    qint64 p = here ? r - 1 : 0;
    qint64 target;
    if (isFavorites) {
        const qint64 firstFavorite = rowOfFirstFavorite();
        if (firstFavorite >= 0)
            p = std::max(p, firstFavorite);
        if (m_model->favoritesCount() == 1)
            target = 1;
        else
            target = p == r ? r + 1 : p;
    } else {
        target = std::max<qint64>(p, 1);
    }
    m_isNoUpdate = false;
    selectRow(target);
    m_isNoUpdate = false;
}

void sideViewController::prepareDeleteItemWithNotification(const platform::Notification& notification)
{
    const auto item = notification.userInfo().value(eventSidebarItemKey).value<std::shared_ptr<SidebarItem>>();
    const auto selected = itemAtRow(selectedRow());
    m_selectedItemIsDeleted = item && selected == item;
    if (m_selectedItemIsDeleted)
        reselectItemFrom(selected, true, true);
}

void sideViewController::updateItemWithNotification(const platform::Notification& notification)
{
    const auto item = notification.userInfo().value(eventSidebarItemKey).value<std::shared_ptr<SidebarItem>>();
    if (!item)
        return;
    // Only an update of the entry shown now opens it again.
    const auto current = currentSelectedSidebarItem();
    remirrorKeepingSelection(current && current == item);
}

void sideViewController::sidebarItemNotification(const platform::Notification& notification)
{
    Q_UNUSED(notification);
    m_selectedItemIsDeleted = false;
    remirrorKeepingSelection(false);
}

void sideViewController::remirrorKeepingSelection(bool reopenCurrent)
{
    m_ejectCache.clear();
    auto current = itemAtRow(selectedRow());
    const QStringList expanded = currentSidebarExpandedStatus();
    m_outline->remirror();
    {
        const QScopedValueRollback guard(m_changingExpansion, true);
        restoreExpandedStateWithArray(expanded);
    }
    // The "add" rows never stay chosen; reselecting one would run it again.
    if (!current || current->category() == sidebarAddItemsCategory) {
        m_lastSelectedIndex = current ? m_lastSelectedIndex : -1;
        return;
    }
    bool here = false;
    const qint64 row = indexOfSideItem(current, &here, false);
    if (!here) {
        m_lastSelectedIndex = -1;
        return;
    }
    m_isNoUpdate = !reopenCurrent;
    selectRow(row);
    m_isNoUpdate = false;
}

// ---- Favourites

void sideViewController::addLocalFolder()
{
    QString chosen;
    if (m_options.chooseFolder) {
        chosen = m_options.chooseFolder();
    } else if (const auto chooser = platform::FileChooser::shared()) {
        platform::FileChooserRequest request;
        chosen = platform::FileChooser::chooseOnMainThread(chooser, request);
    }
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return;
    const QUrl url = QUrl::fromLocalFile(chosen);
    AppSandboxFileAccess::fileAccess()->persistPermissionURL(url);
    const auto item = SidebarItem::initWithUrl(url);
    if (!item)
        return;
    addSidebarItem(item);
    if (selectedRow() < 0) {
        bool here = false;
        const qint64 row = indexOfSideItem(item, &here, false);
        if (here)
            selectRow(row);
    }
}

void sideViewController::addNetworkVolume()
{
    // The server sheet belongs to the favourites editor, which this pane does not have yet.
}

void sideViewController::addSidebarItem(const std::shared_ptr<SidebarItem>& item)
{
    addSidebarItem(item, -1);
}

void sideViewController::addSidebarItem(const std::shared_ptr<SidebarItem>& item, qint64 index)
{
    if (item)
        m_model->addFavoriteItem(item, index);
}

void sideViewController::openItem(const std::shared_ptr<SidebarItem>& item)
{
    bool here = false;
    const qint64 row = indexOfSideItem(item, &here, false);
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
    if (here && row != selectedRow())
        selectRow(row);
}

// ---- Window start, back and forward, reveal

void sideViewController::selectDefault()
{
    if (m_model->favorites().isEmpty()) {
        m_model->makeDefaultFavoritesFromOpenDialog();
        remirrorKeepingSelection(false);
    }
    const qint64 row = rowOfFirstFavorite();
    if (!m_model->favorites().isEmpty() && row >= 0)
        selectRow(row);
    else
        deselectAll();
}

void sideViewController::deselectAll()
{
    if (m_sideView)
        m_sideView->selectionModel()->clearSelection();
    toggleIndicator(false);
    browserControllerInterface* ctr = browser();
    if (!ctr || sidebarWindowHasPopover(ctr) || !m_sideView)
        return;
    const qint64 anchorRow = m_model->volumesCount() + 1;
    const QModelIndex anchor = indexOfVisibleRow(anchorRow);
    Q_UNUSED(anchor);
    sidebarWindowTogglePopover(ctr, m_sideView);
}

void sideViewController::selectLastItem()
{
    m_moved = originRestoring;
    browserHistory* hist = history();
    if (!hist || hist->isFirstLaunched()) {
        m_moved = originNormal;
        selectDefault();
        return;
    }
    const auto last = hist->lastSideViewItem();
    if (!last || (last->networkType() != sidebarFtp && !QFileInfo::exists(last->fullPath()))) {
        m_moved = originNormal;
        selectDefault();
        return;
    }
    bool here = false;
    const qint64 row = indexOfSideItem(last, &here, false);
    m_isVolumeChanged = false;
    if (!here)
        m_moved = originNormal;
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
    if (selectedRow() == row) {
        const auto shown = itemAtRow(row);
        const auto subItem = here ? hist->treeViewItemAtCurrentHistoryIndex() : nullptr;
        setRootItemWithItem(shown, rootStatusHistoryMove, subItem, nullptr);
    }
    m_moved = originNormal;
}

bool sideViewController::revealPath(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const std::optional<platform::VolumeInfo> volume = platform::Volumes::volumeForPath(path);
    if (!volume)
        return false;
    const auto entry = sidebarItemAtPath(volume->mountPoint);
    if (!entry)
        return false;
    bool here = false;
    const qint64 row = indexOfSideItem(entry, &here, false);
    if (!here)
        return false;
    // The row is chosen without opening it: the reveal below is the one opening, so the folder
    // and the path are what the content area shows.
    if (row != selectedRow()) {
        m_isVolumeChanged = true;
        selectRow(row);
        m_isVolumeChanged = false;
    }
    const QFileInfo info(path);
    const auto folder = FileSystemItem::initWithPath(info.absolutePath());
    const auto content
        = FileListItem::initWithPath(path, UndoStringOfEffect::getNetworkType(path), info.isDir());
    m_moved = originNormal;
    setRootItemWithItem(itemAtRow(row), rootStatusRevealPath, folder, content);
    return true;
}

// ---- Group state

QStringList sideViewController::currentSidebarExpandedStatus() const
{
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
    const QVariant root = platform::KeyedUnarchiver::unarchivedObjectOfClasses(
        { QStringLiteral("NSArray"), QStringLiteral("NSString") }, value.toByteArray(), &error);
    if (!error.isEmpty() || root.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList titles;
    for (const QVariant& element : root.toList()) {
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
    if (stored.isValid()) {
        titles = sidebarTitlesFromArchive(stored);
    } else {
        const QVariant old = m_defaults->objectForKey(sidebarStatusDefaultsKey);
        if (old.isValid()) {
            titles = sidebarTitlesFromArchive(old);
            m_defaults->removeObjectForKey(sidebarStatusDefaultsKey);
        }
    }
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
        m_sideView->setExpanded(header, titles.contains(m_outline->itemAt(header)->titleString()));
    }
}

void sideViewController::outlineViewItemWillCollapse(const QModelIndex& index)
{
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
    if (row != m_lastSelectedIndex && m_lastSelectedIndex == -1) {
        m_isNoUpdate = true;
        selectRow(row);
        m_isNoUpdate = false;
    }
}

