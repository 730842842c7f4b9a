#pragma once

#include "browser/window/browserSideView.h"
#include "platform/NotificationCenter.h"
#include "ui/responderChain.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QMimeData;
class QTreeView;
class QWidget;
class QModelIndex;
class SidebarItem;
class FileSystemItem;
class FileListItem;
class sideViewItems;
class sidebarOutlineModel;
class sidebarCellDelegate;
class networkVolumeController;
class browserControllerInterface;
class browserHistory;
namespace platform {
class Clock;
class UserDefaults;
class VolumeMounter;
} // namespace platform

// The values of the server sheet, in the order the sheet hands them over.
struct networkVolumeValues {
    int workCategory = 0; // 0 add, 1 edit
    qint64 networkType = 0; // 0 AFP, 1 SMB, 2 FTP
    QString address;
    QString subDir;
    QString title; // the sheet puts the address here when the title was left empty
    QString idString;
    QString password;
    qint32 port = 0;
    bool passive = true;
    qint64 encoding = 0;
};

// What the sidebar hands an opened entry to: the window's content area. Every operation is
// optional; the sidebar sends only setRootItemWithItem.
class sideViewControllerDeleagte {
public:
    virtual ~sideViewControllerDeleagte() = default;

    // An opened entry with its root status (1 new root, 2 restore, 4 back/forward, 8 reveal), the
    // tree item to go to (status 2, 4 and 8) and the item to select in it (status 8).
    virtual void setRootItemWithItem(const std::shared_ptr<SidebarItem>& item, int status,
        const std::shared_ptr<FileSystemItem>& subItem, const std::shared_ptr<FileListItem>& contentItem)
    {
        Q_UNUSED(item);
        Q_UNUSED(status);
        Q_UNUSED(subItem);
        Q_UNUSED(contentItem);
    }
    virtual void toggleIndicator(bool on) { Q_UNUSED(on); }
    virtual void cancelUpdateInformation() { }
};

// User-defaults keys of the sidebar's group state ("sidebarStatus" is its older name).
inline const QString sidebarExpandedStatusDefaultsKey = QStringLiteral("sidebarExpandedStatus");
inline const QString sidebarStatusDefaultsKey = QStringLiteral("sidebarStatus");

// The sidebar pane of one browser window: an outline of the shared sidebar model (volumes,
// favourites, the reading-history entry and the "add" rows under their headers). Choosing an entry
// opens it: a local folder, volume or FTP server goes to the delegate (the content area) with a root
// status; an AFP or SMB server is mounted first and opened as the volume that appears. Lives on the
// main thread; made by the window controller, which places view() in its left pane.
//
// Row numbers: the model's rows counted over the headers in saved order as if every header were
// expanded (header, then its entries). Selecting row r selects the r-th visible row, so a collapsed
// header above an entry shifts which row a number points to. -1 is no row.
//
// Every change of the shared model arrives as a notification and becomes a row insertion, removal,
// move or redraw, keeping the chosen entry; the context menu reveals, ejects, edits and removes;
// favourites and headers are reordered by dragging, folders dropped on the favourites become
// favourites, and a favourite dragged out and released outside the outline goes.
class sideViewController : public QObject, public menuResponder, private browserSideViewDelegate {
    Q_OBJECT
public:
    // lastSelectedIndex before the first selection.
    static constexpr qint64 noSelectionYet = std::numeric_limits<qint64>::max();
    // Row height of every sidebar row, in pixels.
    static constexpr int rowHeight = 22;

    // Open origin (`moved`).
    static constexpr int originRestoring = 0;
    static constexpr int originHistoryMove = 1;
    static constexpr int originNormal = 2;

    // Open modes of changeRightPaneWithItem.
    static constexpr int openModeNothing = -1;
    static constexpr int openModeLocal = 0;
    static constexpr int openModeFtp = 1;
    static constexpr int openModeMount = 2;
    static constexpr int openModeWebsite = 3;
    static constexpr int openModeHistory = 4;

    struct Options {
        sideViewItems* model = nullptr; // null: the shared model
        std::shared_ptr<platform::VolumeMounter> mounter; // null: an installed shared one, else its own
        platform::UserDefaults* defaults = nullptr; // null: the application's settings
        // Asks for a server password that is not stored (it is used once, never saved); a null
        // answer cancels. Null: a window-modal password dialog.
        std::function<QString(const std::shared_ptr<SidebarItem>& item)> askPassword;
        // Shows a failed mount's message. Null: a window-modal message box.
        std::function<void(const QString& message)> showMountFailure;
        // Local folder chooser of "Add Local Folder"; returns a null string when cancelled. Null: the
        // installed platform::FileChooser.
        std::function<QString()> chooseFolder;
        // The window's back/forward history; null: the window controller's.
        browserHistory* history = nullptr;
        // Runs the server sheet filled from an entry and calls back with the confirmed values (never
        // when cancelled). Null: servers cannot be edited here.
        std::function<void(
            const std::shared_ptr<SidebarItem>& item, std::function<void(const networkVolumeValues&)> done)>
            editServer;
        // The clock of the delayed header re-measure; null: the real one.
        std::shared_ptr<platform::Clock> clock;
    };

    // The header rows are measured again this long after headers were reordered.
    static constexpr qint64 headerRemeasureDelayMs = 300;
    // Menu tag of the context menu's reveal row.
    static constexpr int revealMenuTag = 400;

    explicit sideViewController(QObject* parent = nullptr);
    sideViewController(Options options, QObject* parent = nullptr);
    ~sideViewController() override;

    // ---- Views and links
    // The pane widget (the outline inside it); owned by its widget parent, else by this controller.
    QWidget* view() const;
    QTreeView* sideView() const;
    sidebarOutlineModel* outlineModel() const;
    // The window controller (a browserControllerInterface QObject), held weakly.
    void setBrowserCtr(QObject* browserCtr);
    QObject* browserCtr() const;
    sideViewControllerDeleagte* delegate() const;
    // Held weakly when the delegate is a QObject.
    void setDelegate(sideViewControllerDeleagte* delegate);

    // ---- Operations of the window
    void toggleIndicator(bool on);
    void selectDefault();
    void deselectAll();
    void selectLastItem();
    void openHistoryItem();
    bool revealPath(const QString& path);
    QString getSelectedPath() const;
    std::shared_ptr<SidebarItem> currentSelectedSidebarItem();
    std::shared_ptr<SidebarItem> sidebarItemAtPath(const QString& path) const;
    qint64 indexOfSideItem(const std::shared_ptr<SidebarItem>& item, bool* isHere, bool volumeChanged);
    qint64 indexOfItemAtPath(const QString& path, bool* isHere, bool volumeChanged);
    int changeRightPaneWithItem(const std::shared_ptr<SidebarItem>& item);
    void openItemAtRow(qint64 row);
    void mountVolumeAt(qint64 row);
    void setRootItemWithItem(const std::shared_ptr<SidebarItem>& item, int status,
        const std::shared_ptr<FileSystemItem>& subItem, const std::shared_ptr<FileListItem>& contentItem);
    // The local folder at which a server entry's share is mounted (empty when it is not).
    QString getAddressOfMountTargetPath(const QUrl& shareUrl) const;
    bool isMountedVolume(const QString& path) const;
    // Whether the volume that would hold path is here: below a mount root, one of the listed volumes.
    bool volumeOfPathIsPresent(const QString& path);
    void selectItemAfterVolumesChanged(const platform::Notification& notification, const QString& selectedPath);
    void volumesWasMounted(const platform::Notification& notification);
    void prepareVolumesWasUnmounted(const platform::Notification& notification);
    void volumesWasUnmounted(const platform::Notification& notification);

    // ---- Group state
    QStringList currentSidebarExpandedStatus() const;
    void saveSidebarExpandedStatus();
    void restoreSidebarExpandedStatus();
    void restoreExpandedStateWithArray(const QStringList& titles);

    // ---- Favourites and model changes
    void addLocalFolder();
    // Runs the server sheet; a confirmed server is appended to the favourites, and chosen when no
    // row was.
    void addNetworkVolume();
    // The pane's server sheet controller, made on first use and kept.
    networkVolumeController* checkNetworkVolumeCtr();
    // The entry at the clicked row, or at the first selected one when no row was clicked: a local
    // favourite is re-pointed through the folder chooser, a server favourite through the server sheet.
    void editFavorite();
    void editSelectedFolder(const std::shared_ptr<SidebarItem>& item);
    void editNetworkVolume(const std::shared_ptr<SidebarItem>& item);
    // The sheet's confirmed values become the entry's (the password goes to the credential store).
    void updateNetworkVolume(const std::shared_ptr<SidebarItem>& item, const networkVolumeValues& values);
    // Removes the favourite at the clicked row, or at the first selected one.
    void deleteFavorite();
    void revealInFinder();
    // Unmounts the volume at the clicked row, or at the first selected one.
    void ejectVolumeAtClickedRow();
    // Re-points an entry whose folder moved from oldPath to newPath, keeping its row.
    void renameItem(const std::shared_ptr<SidebarItem>& item, const QString& oldPath, const QString& newPath);
    void addSidebarItem(const std::shared_ptr<SidebarItem>& item);
    void addSidebarItem(const std::shared_ptr<SidebarItem>& item, qint64 index);
    void reselectItemFrom(const std::shared_ptr<SidebarItem>& item, bool isFavorites, bool wasDeleted);
    // Unmounts a volume (the eject button and the eject command).
    void ejectVolume(const std::shared_ptr<SidebarItem>& item);
    void openItem(const std::shared_ptr<SidebarItem>& item);
    void openHistoryView();

    // ---- Menu
    bool respondsToAction(const QString& name) const override;
    void performAction(const QString& name, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;
    // Whether row holds a local entry (one a file manager can show).
    bool checkItemIsNetworkOrTitle(qint64 row) const;
    // The context menu as a click on row shows it (-1: the empty part), validated.
    QMenu* contextMenuForRow(qint64 row);
    // The row the context menu was opened on; -1 when none was.
    qint64 clickedRow() const;
    void contextMenuDidClose();

    // ---- Dragging (rows in the all-expanded numbering of the class comment)
    // The header title and index under it of the entry at row; "sidebarHeaderItem" and the level
    // index for a header row. Nothing for a row past the last.
    std::optional<QPair<QString, qint64>> getHeaderItemTitleAndChildIndexAtRow(qint64 row) const;
    qint64 expandedRowOfIndex(const QModelIndex& index) const;
    qint64 expandedRowCount() const;
    // Whether item is the favourites target: the favourites header.
    bool isFavoriteItem(const std::shared_ptr<SidebarItem>& item) const;
    // Whether item is one of the favourites shown.
    bool isFavoriteEntry(const std::shared_ptr<SidebarItem>& item) const;
    // A proposed drop: item the parent (null: the top level), childIndex -1 onto item itself.
    int validateDrop(const QMimeData* data, const std::shared_ptr<SidebarItem>& item, qint64 childIndex);
    bool acceptDrop(const QMimeData* data, const std::shared_ptr<SidebarItem>& item, qint64 childIndex);
    // A drag out of the outline ended: with no action, released outside the outline (a known
    // position), its favourites go.
    void draggingEnded(const QMimeData* data, Qt::DropAction action, std::optional<QPoint> globalPos);

    // ---- Rows (see the class comment)
    qint64 selectedRow() const;
    // Selects row (an empty selection for -1 or a row past the visible ones).
    void selectRow(qint64 row);
    std::shared_ptr<SidebarItem> itemAtRow(qint64 row) const;
    // The row of the r-th visible row's index, and back.
    QModelIndex indexOfVisibleRow(qint64 row) const;
    qint64 visibleRowOfIndex(const QModelIndex& index) const;

    // ---- State (read by the window and by tests)
    int moved() const { return m_moved; }
    bool isVolumeChanged() const { return m_isVolumeChanged; }
    bool isNoUpdate() const { return m_isNoUpdate; }
    bool isFavoritesVolumeMounted() const { return m_isFavoritesVolumeMounted; }
    qint64 lastSelectedIndex() const { return m_lastSelectedIndex; }
    bool isMounting() const;

private:
    // ---- browserSideViewDelegate
    void sideViewDidTakeFocus() override;
    void sideViewWillPress() override;
    QMenu* sideViewMenuForIndex(const QModelIndex& index) override;
    void sideViewMenuDidClose() override;
    int sideViewValidateDrop(const QMimeData* data, const QModelIndex& item, int childIndex) override;
    bool sideViewAcceptDrop(const QMimeData* data, const QModelIndex& item, int childIndex) override;
    void sideViewDragEnded(const QMimeData* data, Qt::DropAction action, std::optional<QPoint> globalPos) override;

    void setUpView();
    void viewDidLoad();
    // Chooses, without opening it, the row of the volume holding path; -1 when it has none.
    qint64 selectVolumeRowOfPath(const QString& path);
    void outlineViewSelectionDidChange();
    void outlineViewItemWillCollapse(const QModelIndex& index);
    void outlineViewItemDidExpand(const QModelIndex& index);
    // The model's entry notifications.
    void prepareDeleteItemWithNotification(const platform::Notification& notification);
    void deleteItemWithNotification(const platform::Notification& notification);
    void addItemWithNotification(const platform::Notification& notification);
    void moveItemWithNotification(const platform::Notification& notification);
    void updateItemWithNotification(const platform::Notification& notification);
    void renameItemWithNotification(const platform::Notification& notification);
    // Runs a change of the outline's mirror; when it had to be taken again (a reset), the group
    // state and the chosen entry come back without opening it again.
    void applyOutlineChange(const std::function<bool()>& change);
    void remirrorKeepingSelection(bool reopenCurrent);
    void restoreAfterReset(
        const std::shared_ptr<SidebarItem>& current, const QStringList& expanded, bool reopenCurrent);
    void scheduleHeaderRemeasure();
    std::shared_ptr<SidebarItem> itemForCommand() const;
    QString chooseFolder(const QString& startFolder, const QString& message, const QString& prompt);
    // Reordering by a drop of the entry dragged from row to childIndex under target.
    bool reorderDraggedItem(const std::shared_ptr<SidebarItem>& dragged, const QString& headerTitle, qint64 from,
        qint64 childIndex, const std::shared_ptr<SidebarItem>& target);
    // The dragged entry at row, when the row holds an entry with its uuid (a stale or forged row
    // holds none).
    std::optional<QPair<QString, qint64>> checkedSourceOfDrag(
        const std::shared_ptr<SidebarItem>& dragged, const QByteArray& rowText) const;
    qint64 rowOfFirstFavorite() const;
    // The row of index in the class comment's numbering, or counting every header as expanded.
    qint64 rowOfIndex(const QModelIndex& index, bool allExpanded) const;
    bool showsEjectButton(const std::shared_ptr<SidebarItem>& item);
    void showContentPane();
    void openLocal(const std::shared_ptr<SidebarItem>& item);
    void openFtp(const std::shared_ptr<SidebarItem>& item);
    void openRestoredRoot(const std::shared_ptr<SidebarItem>& item);
    void openServer(const std::shared_ptr<SidebarItem>& item);
    void openHistoryPane();
    void mountCompleted(int status, const QString& message);
    void cancelMount();
    browserControllerInterface* browser() const;
    browserHistory* history() const;
    void addObservers();
    void removeObservers();

    Options m_options;
    sideViewItems* m_model = nullptr;
    std::shared_ptr<platform::VolumeMounter> m_mounter;
    platform::UserDefaults* m_defaults = nullptr;
    QPointer<QWidget> m_view;
    QPointer<browserSideView> m_sideView;
    QPointer<QMenu> m_menu;
    QPersistentModelIndex m_clickedIndex;
    std::shared_ptr<platform::Clock> m_clock;
    quint64 m_headerRemeasureTimer = 0;
    sidebarOutlineModel* m_outline = nullptr;
    sidebarCellDelegate* m_cellDelegate = nullptr;
    QPointer<QObject> m_browserCtr;
    sideViewControllerDeleagte* m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    QList<platform::NotificationCenter::Token> m_tokens;

    int m_moved = originNormal;
    bool m_isVolumeChanged = false;
    bool m_isNoUpdate = false;
    bool m_isFavoritesVolumeMounted = false;
    bool m_isFavoritesVolumeSelected = false;
    bool m_selectedItemIsDeleted = false;
    bool m_inAddItems = false;
    bool m_changingExpansion = false;
    // The outline's rows are changing: selection changes that follow are not choices.
    bool m_changingRows = false;
    qint64 m_lastSelectedIndex = noSelectionYet;
    // The selection before the last one, where a chosen favourite on an absent disk returns to.
    qint64 m_previousSelectedIndex = noSelectionYet;
    std::shared_ptr<SidebarItem> m_lastSelectedItemAtCollapse;
    std::shared_ptr<SidebarItem> m_mountingItem;
    QHash<QString, bool> m_ejectCache;
    QPointer<networkVolumeController> m_networkVolumeCtr;
};
