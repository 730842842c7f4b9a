#pragma once

#include "browser/window/browserNotifications.h"
#include "items/browserControllerInterface.h"
#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/tavoDefaultTypeWindowController.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

class shellServices;
class FileListItem;
namespace platform {
class UndoManager;
}
class FileSystemItem;
class QMessageBox;
class QWidget;
class SidebarItem;
class addressBoxView;
class browserHistory;
class historyViewController;
class QMenu;
class contentViewController;
class QLineEdit;
class sideViewController;
class tavoBrowserDefaultToolbarItem;
class tavoBrowserToolbar;
class statusBarView;
class tavoBrowserSplitView;
class tavoBrowserWindow;

// One browser window: the hub through which every pane of the window reaches the others. It owns
// the tavoBrowserWindow, the sidebar pane (left of the main split view), the content area (right,
// made the first time the right pane shows it, then kept) or the history pane (only while shown),
// the address box, the status bar and the window's back and forward history. Panes keep a weak link
// (QPointer) back to it. Main thread only.
class browserController : public tavoDefaultTypeWindowController, public browserControllerInterface {
    Q_OBJECT
public:
    // The first-time divider positions of the main split view and of the content area.
    static constexpr int firstSidebarWidth = 180;
    static constexpr int firstTreePaneWidth = 190;

    // Makes the controller and loads its window at once (window set-up included); owner may be
    // null in tests (nothing is then released on close).
    explicit browserController(shellServices* owner = nullptr);
    ~browserController() override;

    // --- Window and panes ---
    QWidget* window() const override;
    tavoBrowserWindow* browserWindow() const;
    void showWindow() override;
    void windowDidLoad() override;
    // Stops the favourites' file presenters and the content area's listing, thumbnail and tree work.
    void prepareRelease();
    sideViewController* sideViewCtr() const;
    // The sidebar's outline.
    QWidget* sideView() const override;
    // The content area, typed; null until the right pane first shows it.
    contentViewController* contentViewCtrl() const;
    QObject* contentViewCtr() const override;
    std::shared_ptr<ftpManager> contentFtpManager() const override;
    // The history pane's widget while the right pane shows it, else null.
    QWidget* historyViewCtr() const;
    // The history pane's controller while the right pane shows it, else null.
    historyViewController* historyViewCtrl() const;
    tavoBrowserSplitView* splitView() const;
    addressBoxView* addressBox() const;
    statusBarView* statusBar() const;

    // --- Tabs ---
    // A new browser whose window is a tab of this window (a window of its own where tabs are not
    // available); null without an application delegate.
    browserController* newTabBrowser();
    void newWindowForTab(const QVariant& sender = {});

    // --- Right pane ---
    // 0 content area, 1 history pane; other values do nothing.
    void setupRightPane(int category);
    void setupRightPaneToContentView() override;
    void setupRightPaneToHistoryView() override;
    int currentRightPaneCateogry() const override { return m_currentRightPaneCateogry; }
    void makeItemViewToFirstResponderWithDelay();

    // --- Title, address, status ---
    // Title "" shows "File Browser"; the address goes to the address box.
    void updateTitleBar(const QString& title, const QString& address) override;
    // The window's title as last set (shown only with "displayTitleBar").
    QString titleString() const;
    void displayAddress(const QString& path) override;
    // Non-zero starts the address box's spinner, 0 stops it.
    void toggleIndicator(int state) override;
    void displayStringToStatusBar(const QString& text) override;
    // Applies "displayTitleBar": NO shows an empty title.
    void toggleTitleBar();
    // YES while the content area lists or the tree lists its root's children.
    bool isProgressLoading() const override;

    // --- Display options (each setter is silent for an equal value) ---
    qint64 fileSortOrder() const override { return m_fileSortOrder; }
    void setFileSortOrder(qint64 order) override;
    bool folderIsTop() const override { return m_folderIsTop; }
    void setFolderIsTop(bool value) override;
    void toggleFolderIsTop(const QVariant& sender = {});
    bool displayShortName() const override { return m_displayShortName; }
    void setDisplayShortName(bool value);
    void toggleDisplayShortName(const QVariant& sender = {});
    bool displayOnlyMediaFile() const override { return m_displayOnlyMediaFile; }
    void setDisplayOnlyMediaFile(bool value);
    void toggleDisplayOnlyMediaFile(const QVariant& sender = {});
    bool displayThumbnailIcon() const override { return m_displayThumbnailIcon; }
    void setDisplayThumbnailIcon(bool value);
    void toggleDisplayThumbnailIcon(const QVariant& sender = {});
    bool showFolderSize() const override { return m_showFolderSize; }
    void setShowFolderSize(bool value);
    void toggleShowFolderSize(const QVariant& sender = {});
    // View > as Icons / as List: the category is the item's tag less 600.
    void changeItemView(QAction* sender);
    int thumbnailIconSize() const override;
    float thumbnailIconSizeValue() const override { return m_thumbnailIconSize; }
    void setThumbnailIconSize(float size);
    int listViewIconSize() const override;
    float listViewIconSizeValue() const { return m_listViewIconSize; }
    void setListViewIconSize(float size);
    int itemViewCategory() const override { return m_itemViewCategory; }
    void setItemViewCategory(int category);
    bool isDisplayThumbnailResizer() const { return m_isDisplayThumbnailResizer; }
    void setIsDisplayThumbnailResizer(bool value);
    // The stored "itemViewCategory".
    int currentFileView() const;
    // Shows the item at path selected in the desktop's file manager; an empty path does nothing.
    void revealInFinderWithPath(const QString& path) override;
    // File > New Folder: a folder named "New Folder" (then "New Folder-1", "-2" …) in the tree's
    // selected folder when it is local and writable; nothing otherwise, and a failure stays silent.
    void newFolder(const QVariant& sender = {});
    // Makes a folder in parent named name, or name-1, name-2 … when taken, trying each name by creating
    // it (so another program taking a name between the test and the creation only moves us on); the
    // new folder's path, or null after a failure or maximumNewFolderAttempts taken names.
    static QString makeFolderWithUniqueName(const QString& parent, const QString& name);
    static constexpr int maximumNewFolderAttempts = 10000;

    // --- Toolbar and menu commands ---
    // The sort entry's order (its place in its menu, less the pull-down's face), or a plain number.
    void changeSortOrder(const QVariant& sender) override;
    // Edit > Copy: the front item view's selected items (the tree's folder without a listing) go to
    // the clipboard. Edit > Paste copies the clipboard's items into the tree's folder.
    void copy(const QVariant& sender);
    void paste(const QVariant& sender) override;
    // The toolbar's segmented controls, by the segment's tag: 100 back, 101 forward; 200 up, 201 down.
    void pushBackForwardHistory(int segmentTag);
    void pushUpDown(int segmentTag);
    void reload(const QVariant& sender = {});
    void moveUpperPath(const QVariant& sender = {});
    void moveDeeperPath(const QVariant& sender = {});
    void toggleQuickLookPreviewPanel(const QVariant& sender = {}) override;
    bool isQuickLook() const override;
    void reloadPreviewPanel();
    // The toolbar of the window (made with the window).
    tavoBrowserToolbar* toolBar() const;
    // Revalidates the toolbar's items now.
    void validateVisibleItems() override;
    // The toolbar's routing of one item's validation.
    void validateToolbarItem(tavoBrowserDefaultToolbarItem* item);

    // --- Search (browserControllerSearch.cpp) ---
    // The search settings: "searchMethod" and "searchKeyword".
    static constexpr qint64 searchMethodSpotlight = 2;
    static constexpr qint64 searchMethodFilename = 0;
    static constexpr qint64 searchMethodFilter = 1;
    // How long typing rests before the search runs.
    static constexpr double searchTypingDelay = 0.3;
    // The search field: a line edit whose leading action opens the search menu.
    QLineEdit* searchField() const;
    QMenu* searchMenu() const;
    void setSearchCategoryMenu();
    // A search menu item's numbers (method, keyword) become the stored settings.
    void setSearchMethodAndKeyword(const QVariant& sender) override;
    void updateLastSearchMethodAndSearchKeyword();
    // The search field's action (Return, clearing, and typing once it rests).
    void inputSearchString();
    QString searchString() const override { return m_lastSearchText; }
    // The search field's text: kept as the window's search text and the history's last search text,
    // and the pane shown filtered by it.
    void setSearchString(const QString& text);
    void clearSearchField() override;
    void clearSearchFieldWithReset(bool reset);
    void updateItemSource(const QString& text, bool resetAddress);
    void updateItemSourceWithSeachStringWithDelay();
    // Whether a typed text moves the address back to the folder (see inputSearchString).
    bool searchResetsAddress(const QString& text) const;
    // The search field's label by the stored settings; null when the pair names no label.
    QString searchFieldLabel() const;
    // Enables the field and sets its label, placeholder and tool tip.
    void validateSearchField();
    // Find: the search field takes the focus.
    void performFindInBrowser(const QVariant& sender = {});
    // Whether the selected sidebar entry is an FTP server.
    bool isFtpSidebarSelected() const;

    // --- History and sidebar forwarding ---
    browserHistory* history() const override;
    // Records the place now shown unless it was reached by a history move.
    void updateHistoryWithHistoryMove(bool historyMove) override;
    // The same, then stores the current entry as "lastSelectedItem".
    void updateAndSaveHistoryWithHistoryMove(bool historyMove) override;
    bool revealPath(const QString& path) override;
    std::shared_ptr<SidebarItem> currentSelectedSidebarItem() const;
    QString currentSelectedSidebarItemPath() const override;
    QString listedFolderPath() const override;
    std::shared_ptr<FileSystemItem> currentSelectedItemInTreeView() const;
    void addItemToFavortes(const std::shared_ptr<FileListItem>& item) override;
    void editFavoriteOfSidebar(const QVariant& sender = {});
    void deleteFavoriteOfSidebar(const QVariant& sender = {});
    void addLocalFolder(const QVariant& sender = {});
    void addNetworkVolume(const QVariant& sender = {});

    // --- Back and forward (browserControllerPlaces.cpp) ---
    // One step back or forward through the window's places; the sidebar shows the place 0.01 s later.
    void moveBackwardHistory(const QVariant& sender = {}) override;
    void moveForwardHistory(const QVariant& sender = {});
    bool canMoveBackwardHistory() const;
    bool canMoveForwardHistory() const;
    // Shows the history pane, or, when it is shown, goes back to the place shown before it.
    void toggleHistoryView(const QVariant& sender = {});
    // The toolbar's back and forward menus: the nearest place first.
    QMenu* backwardHistoryMenu() const { return m_backwardHistoryMenu; }
    QMenu* forwardHistoryMenu() const { return m_forwardHistoryMenu; }
    void makeBackwardHistoryMenu();
    void makeForwardHistoryMenu();
    void makeMenuItemAtIndex(qint64 index, QMenu* menu);
    void moveWithHistoryMenuItem(QAction* item);
    // The title of a back/forward entry: the history entry's title, else its tree folder's; null
    // when the entry cannot be shown in a menu.
    QString historyMenuTitleAtIndex(qint64 index) const;

    // --- Movies (browserControllerMovies.cpp) ---
    // Hands a movie, or the movie a subtitle belongs to, to the player in "moviePlayerPath".
    void openMovie(const std::shared_ptr<FileListItem>& item, bool isFtp) override;
    void playMovieWithItem(const std::shared_ptr<FileListItem>& item, const QString& playerPath);
    void showAlertForMoviePlayer();
    // The one player handed ftp URLs: its file name, without ".desktop" or ".app", is "mpv".
    static bool playerOpensFtpUrls(const QString& playerPath);
    // A subtitle's title without its extension, and whether a listed item is a movie whose title
    // holds it (case and diacritics ignored).
    static QString subtitleTitle(const FileListItem& subtitle);
    static bool isMovieOfSubtitle(const QString& title, const FileListItem& candidate);
    // The ftp URL of an FTP movie, user and password as encoded user information.
    static QUrl ftpMovieUrl(const FileListItem& item);
    // How long a playlist handed to the player is kept.
    static constexpr qint64 moviePlaylistLifetimeMs = 30000;
    // The clock of delayed clean-ups (tests step one by hand).
    void setClock(std::shared_ptr<platform::Clock> clock);
    // The missing-player alert while it is shown (tests answer it), else null.
    QMessageBox* moviePlayerAlert() const;
    void reloadItemViewWithResetViewPoint(bool resetViewPoint) override;

    // --- Sandbox access ---
    bool isSandboxPopover() const override { return m_isSandboxPopover; }
    // Shown: closes it. Not shown and an anchor given: shows it beside the anchor.
    void toggleSandboxPopover(QWidget* anchor) override;
    QWidget* sandboxPopover() const;
    // The "No rights to access" alert as a sheet, then the fallback to something readable.
    void showAlertForSandbox(const QString& path) override;
    // The alert while it is shown (tests answer it), else null.
    QMessageBox* sandboxAlert() const;
    // The alert's texts for a path: message text and informative text.
    static QString sandboxAlertMessageText(const QString& path);
    static QString sandboxAlertInformativeText(const QString& path);

    // --- Window delegate ---
    // Stores "browserLastOrigin" (not in full screen) and "browserLastScreenFrame".
    void saveWindowState();
    void windowWillClose();
    // The panels that follow the main window look at this browser (they show nothing for it).
    void windowDidBecomeMain() override;
    // Esc in the window: full screen → normal; else with "escToHide" minimise every top-level window.
    void escapeKeyPressed();

    bool willHide() const { return m_willHide; }
    void setWillHide(bool value) { m_willHide = value; }
    shellServices* owner() const;

    bool respondsToAction(const QString& name) const override;
    void performAction(const QString& name, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;
    // Undo and Redo of the window: the file service's manager (renames, the Trash, ratings, tasks).
    platform::UndoManager* windowWillReturnUndoManager() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class tavoBrowserWindow;
    void readDisplayOptions();
    void observeSettings();
    void settingDidChange(const QString& key);
    void installSplitConstraints();
    void runSandboxFallback(const QString& path);
    void scheduleWindowStateSave();
    void postDisplayOption(const QString& name);
    void reopenHistoryPlaceWithDelay();
    bool isTreeOpeningFolder() const;
    void rebuildHistoryMenus();
    // Retitles a back or forward menu's entry after its folder was renamed or moved.
    void validateHistoryMenuItem(QAction* item);
    void validateHistoryMenu(QMenu* menu);
    void makeSearchField();
    bool searchFieldEventFilter(QEvent* event);
    // A one-line playlist holding url, private to the user (0600, a fresh folder); its path, or null.
    QString writeMoviePlaylist(const QUrl& url);

    QPointer<shellServices> m_owner;
    // Held as QObject so that this header builds without the panes' headers.
    QPointer<QObject> m_splitView;
    QPointer<QObject> m_addressBox;
    QPointer<QObject> m_statusBar;
    QPointer<QObject> m_sideViewCtr;
    QPointer<QObject> m_contentViewCtr;
    QPointer<QObject> m_historyViewCtr;
    QPointer<QObject> m_sandboxPopover;
    QPointer<QObject> m_sandboxAlert;
    QPointer<QObject> m_moviePlayerAlert;
    QMenu* m_backwardHistoryMenu = nullptr;
    QMenu* m_forwardHistoryMenu = nullptr;
    std::shared_ptr<platform::Clock> m_clock = platform::Clock::system();
    std::unique_ptr<browserHistory> m_history;
    QList<platform::UserDefaults::Token> m_observations;
    platform::Coalescer m_searchRerun;
    platform::Coalescer m_windowStateSave;
    platform::Coalescer m_searchTyping;
    QPointer<QLineEdit> m_searchField;
    QMenu* m_searchMenu = nullptr;
    QPointer<QObject> m_toolBar;
    bool m_isResetSearchField = false;

    bool m_isSandboxPopover = false;
    int m_currentRightPaneCateogry = 0;
    qint64 m_lastSearchMethod = 0;
    qint64 m_lastSearchKeyword = 0;
    QString m_lastSearchText = QStringLiteral("");
    int m_itemViewCategory = -1;
    bool m_isDisplayThumbnailResizer = false;
    bool m_isIndicatorOn = false;
    qint64 m_fileSortOrder = -1;
    bool m_folderIsTop = false;
    bool m_displayShortName = false;
    bool m_displayOnlyMediaFile = false;
    bool m_displayThumbnailIcon = false;
    bool m_showFolderSize = false;
    float m_thumbnailIconSize = 0.0f;
    float m_listViewIconSize = 0.0f;
    bool m_willHide = false;
    QString m_windowTitle = QStringLiteral("File Browser");
    bool m_closed = false;
    bool m_optionsLoaded = false;
};
