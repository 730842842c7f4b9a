#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <memory>

class QObject;
class QWidget;
class browserHistory;
class FileListItem;
class ftpManager;

// A browser window's controller, as the application shell and the item model see it. The real
// controller and the stand-in are QObjects owned by the application delegate. Every default answers as a
// window with nothing in it, so fakes say only what they need.
class browserControllerInterface {
public:
    virtual ~browserControllerInterface() = default;

    virtual QWidget* window() const { return nullptr; }
    virtual void showWindow() { }

    // YES when the path exists and its volume has a sidebar entry: that entry becomes the root, the
    // parent folder is shown and the path selected. NO otherwise, without change.
    virtual bool revealPath(const QString& path)
    {
        (void)path;
        return false;
    }

    virtual void displayStringToStatusBar(const QString& text) { (void)text; }
    virtual void displayAddress(const QString& path) { (void)path; }
    // 1 starts, 0 stops the address-box indicator.
    virtual void toggleIndicator(int state) { (void)state; }
    virtual void changeSortOrder(const QVariant& sender) { (void)sender; }
    virtual void paste(const QVariant& sender) { (void)sender; }
    virtual void setSearchMethodAndKeyword(const QVariant& sender) { (void)sender; }
    // The window's content-area controller.
    virtual QObject* contentViewCtr() const { return nullptr; }
    // The FTP client of the content area (its controller's), which an FTP folder tree shares; none
    // off FTP and until a content area provides one.
    virtual std::shared_ptr<ftpManager> contentFtpManager() const { return nullptr; }

    // Sort order 0 to 13 ("browserFileSortOrder"); setting it stores the setting and re-sorts the tree.
    virtual qint64 fileSortOrder() const { return 0; }
    virtual void setFileSortOrder(qint64 order) { (void)order; }
    // Folders first ("folderIsAlwaysTop").
    virtual bool folderIsTop() const { return true; }
    virtual void setFolderIsTop(bool value) { (void)value; }
    virtual bool showFolderSize() const { return false; }
    virtual bool displayOnlyMediaFile() const { return false; }
    virtual bool displayThumbnailIcon() const { return false; }
    // Icon side lengths in points: the grid's (a setting) and the list's (16).
    virtual int thumbnailIconSize() const { return 128; }
    // The grid's icon size as set, unrounded (thumbnailIconSize is it rounded).
    virtual float thumbnailIconSizeValue() const { return 128.0f; }
    virtual int listViewIconSize() const { return 16; }

    // ---- What the panes call (the sidebar, the content area, the tree and the item views). Every
    // default answers as a window without panes, so a pane can be tested against a fake.
    // The window's back and forward history; null when there is none.
    virtual browserHistory* history() const { return nullptr; }
    // 0 the content area, 1 the history pane.
    virtual int currentRightPaneCateogry() const { return 0; }
    virtual void setupRightPaneToContentView() { }
    virtual void setupRightPaneToHistoryView() { }
    // Records the place now shown unless it was reached by a history move; the "AndSave" form then
    // stores the current entry as the last location ("lastSelectedItem").
    virtual void updateHistoryWithHistoryMove(bool historyMove) { (void)historyMove; }
    virtual void updateAndSaveHistoryWithHistoryMove(bool historyMove) { (void)historyMove; }
    // Window title (empty: "File Browser") and address box text.
    virtual void updateTitleBar(const QString& title, const QString& address)
    {
        (void)title;
        (void)address;
    }
    // The sandbox-access popover: whether it is shown; toggling closes a shown one, or shows it beside
    // anchor when one is given.
    virtual bool isSandboxPopover() const { return false; }
    virtual void toggleSandboxPopover(QWidget* anchor) { (void)anchor; }
    // The alert for a root folder that cannot be read, then the fallback to something readable.
    virtual void showAlertForSandbox(const QString& path) { (void)path; }
    // Revalidates the toolbar's items.
    virtual void validateVisibleItems() { }
    // One step back through the window's places.
    virtual void moveBackwardHistory(const QVariant& sender) { (void)sender; }
    virtual void revealInFinderWithPath(const QString& path) { (void)path; }
    // Adds a folder to the sidebar's favourites; anything else is ignored.
    virtual void addItemToFavortes(const std::shared_ptr<FileListItem>& item) { (void)item; }
    // Hands a movie (or a subtitle of one) to the external movie player chosen in the preferences.
    virtual void openMovie(const std::shared_ptr<FileListItem>& item, bool isFtp)
    {
        (void)item;
        (void)isFtp;
    }
    // Reloads the content area's item view, keeping its scroll position unless resetViewPoint.
    virtual void reloadItemViewWithResetViewPoint(bool resetViewPoint) { (void)resetViewPoint; }
    // Full path of the sidebar entry that stands for the current location; null when none.
    virtual QString currentSelectedSidebarItemPath() const { return QString(); }
    // The local folder the item view lists; null when it lists a server or nothing.
    virtual QString listedFolderPath() const { return QString(); }
    // The search field's text ("" when none) and clearing it.
    virtual QString searchString() const { return QStringLiteral(""); }
    virtual void clearSearchField() { }
    // The sidebar's outline (the key-view loop's first view); null when none.
    virtual QWidget* sideView() const { return nullptr; }
    // Whether the shared preview panel is up for this window; toggling closes a shown panel, else shows
    // it for this window's selection.
    virtual bool isQuickLook() const { return false; }
    virtual void toggleQuickLookPreviewPanel(const QVariant& sender) { (void)sender; }
    // Short names ("displayShortName") and the item view (0 grid, 1 list).
    virtual bool displayShortName() const { return false; }
    virtual int itemViewCategory() const { return 1; }
    // YES while the content area lists or the tree lists its root's children.
    virtual bool isProgressLoading() const { return false; }
};
