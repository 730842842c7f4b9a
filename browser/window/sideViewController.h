#pragma once

#include "platform/NotificationCenter.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

#include <functional>
#include <limits>
#include <memory>

class QTreeView;
class QWidget;
class QModelIndex;
class SidebarItem;
class FileSystemItem;
class FileListItem;
class sideViewItems;
class sidebarOutlineModel;
class sidebarCellDelegate;
class browserControllerInterface;
class browserHistory;
namespace platform {
class UserDefaults;
class VolumeMounter;
} // namespace platform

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
class sideViewController : public QObject {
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
    };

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
    void addNetworkVolume();
    // Editing and deleting a favourite from the menus; the favourites editor is not here yet, so
    // both do nothing for now.
    void editFavorite();
    void deleteFavorite();
    void addSidebarItem(const std::shared_ptr<SidebarItem>& item);
    void addSidebarItem(const std::shared_ptr<SidebarItem>& item, qint64 index);
    void reselectItemFrom(const std::shared_ptr<SidebarItem>& item, bool isFavorites, bool wasDeleted);
    // Unmounts a volume (the eject button and the eject command).
    void ejectVolume(const std::shared_ptr<SidebarItem>& item);
    void openItem(const std::shared_ptr<SidebarItem>& item);
    void openHistoryView();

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

protected:
    // The outline's focus: taking it closes this window's preview panel.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpView();
    void viewDidLoad();
    void outlineViewSelectionDidChange();
    void outlineViewItemWillCollapse(const QModelIndex& index);
    void outlineViewItemDidExpand(const QModelIndex& index);
    // The model's entry notifications: the mirror is taken again and the current entry reselected.
    void prepareDeleteItemWithNotification(const platform::Notification& notification);
    void updateItemWithNotification(const platform::Notification& notification);
    void sidebarItemNotification(const platform::Notification& notification);
    void remirrorKeepingSelection(bool reopenCurrent);
    qint64 rowOfFirstFavorite() const;
    bool showsEjectButton(const std::shared_ptr<SidebarItem>& item);
    void showContentPane();
    void sideViewDidTakeFocus();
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
    QPointer<QTreeView> m_sideView;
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
    qint64 m_lastSelectedIndex = noSelectionYet;
    // The selection before the last one, where a chosen favourite on an absent disk returns to.
    qint64 m_previousSelectedIndex = noSelectionYet;
    std::shared_ptr<SidebarItem> m_lastSelectedItemAtCollapse;
    std::shared_ptr<SidebarItem> m_mountingItem;
    QHash<QString, bool> m_ejectCache;
};
