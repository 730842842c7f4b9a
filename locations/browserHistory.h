#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

namespace platform {
class UserDefaults;
} // namespace platform
class SidebarItem;
class FileSystemItem;
class browserHistoryItem;

// The user-defaults key of the last location of a browser window.
inline const QString lastSelectedItemDefaultsKey = QStringLiteral("lastSelectedItem");

// One browser window's back and forward history: its visited locations, oldest first, and the
// current one. Used on the main thread; checkMove may also be called from other threads, which it
// serialises with the history's own recursive lock. The current record survives the window as
// "lastSelectedItem", from which the next window starts.
//
// A location recorded while the current record has no tree item (and is not the reading-history
// view) replaces that record.
class browserHistory {
public:
    // Directions of the moving check.
    static constexpr int backDirection = 0;
    static constexpr int forwardDirection = 1;
    // A stored last location larger than this is not ours.
    static constexpr qsizetype maxStoredArchiveSize = 1024 * 1024;

    // defaults null: the application's settings.
    explicit browserHistory(platform::UserDefaults* defaults = nullptr);
    ~browserHistory();
    browserHistory(const browserHistory&) = delete;
    browserHistory& operator=(const browserHistory&) = delete;

    bool isFirstLaunched();
    void setCurrentIndex(qint64 index);
    qint64 currentIndex() const;
    qint64 lastIndex() const;
    void back();
    void forward();
    qint64 numberOfItems() const;

    void addSideViewItem(
        const std::shared_ptr<SidebarItem>& sideViewItem, const std::shared_ptr<FileSystemItem>& treeViewItem);
    void addHistoryViewItem(const std::shared_ptr<SidebarItem>& sideViewItem);

    std::shared_ptr<SidebarItem> sideViewItemAtCurrentHistoryIndex() const;
    std::shared_ptr<FileSystemItem> treeViewItemAtCurrentHistoryIndex() const;
    std::shared_ptr<SidebarItem> lastSideViewItem();
    std::shared_ptr<FileSystemItem> lastTreeViewItem();
    std::shared_ptr<SidebarItem> sideViewItemAtIndex(qint64 index) const;
    std::shared_ptr<FileSystemItem> treeViewItemAtIndex(qint64 index) const;

    void saveLastHistoryItem();
    std::shared_ptr<browserHistoryItem> loadLastHistoryItem();

    bool canMoveBack();
    bool canMoveForward();
    static qint64 getLowerIndex(qint64 index) { return index - 1; }
    static qint64 getHigherIndex(qint64 index) { return index + 1; }
    static qint64 getNewAlterIndex(qint64 index, int direction);
    bool checkMove(qint64* index, int direction);
    bool doCheckMove(qint64* index, int direction);

    bool updatePathByBookmarkOfItem(const std::shared_ptr<SidebarItem>& item);
    bool updatePathByBookmarkOfItem(const std::shared_ptr<FileSystemItem>& item);
    static QString resolvedPathAtItem(const std::shared_ptr<SidebarItem>& item);
    static QString resolvedPathAtItem(const std::shared_ptr<FileSystemItem>& item);

    // The current records, oldest first (tests and menus).
    QList<std::shared_ptr<browserHistoryItem>> lists() const;

private:
    void push(const std::shared_ptr<SidebarItem>& sideViewItem, const std::shared_ptr<FileSystemItem>& treeViewItem);
    void dropRecordsAfterCurrent();

    platform::UserDefaults& m_defaults;
    mutable std::recursive_mutex m_mutex;
    QList<std::shared_ptr<browserHistoryItem>> m_lists;
    qint64 m_currentIndex = -1;
};
