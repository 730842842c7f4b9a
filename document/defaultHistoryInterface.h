#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QMessageBox;
class defaultHistoryItem;
struct viewerHistoryState;

// Remove categories of the history's removal operations.
enum historyRemoveCategory : int {
    historyRemoveReadMark = 0, // resets only the read mark
    historyRemoveRecord = 1, // removes the record
};

// A book's record as the viewer restores it: the source path the record was found under, and the record.
struct defaultHistoryInfo {
    QString path;
    std::shared_ptr<defaultHistoryItem> item;
};

// The reading history, as the application shell, the viewer and the preferences see it.
class defaultHistoryInterface {
public:
    virtual ~defaultHistoryInterface() = default;

    // The one shared history, or null until the history subsystem installs it.
    static defaultHistoryInterface* sharedInstance();
    // Installs the shared history (not owned); null removes it.
    static void setSharedInstance(defaultHistoryInterface* instance);

    // Drops the oldest records beyond "historySaveLimitNumber" and rewrites the file when any went.
    virtual void updateSaveLimitNumber() = 0;
    // A new, unshown confirmation alert for clearing the history.
    virtual std::unique_ptr<QMessageBox> removeAlert() = 0;
    // Deletes "history.plist"; YES when the file was deleted.
    virtual bool removeHistoryFile() = 0;
    // Renames moved books, drops vanished ones and repeated paths.
    virtual void renewHistory() = 0;

    // Stores the state a viewer had when its save was scheduled (any thread).
    virtual void saveHistoryAtViewer(const viewerHistoryState& state) { (void)state; }
    // The record of a path (nil or empty search text: the whole list), or null.
    virtual std::shared_ptr<defaultHistoryItem> getHistoryItemAtPath(const QString& path, const QString& searchText)
    {
        (void)path;
        (void)searchText;
        return nullptr;
    }
    // For a document's sources in order, given by the path each is recorded under (its outermost
    // enclosing source's path when it has one, else its own): the first that has a record.
    virtual std::optional<defaultHistoryInfo> getHistoryInfosAtReadGroup(
        const QStringList& sourcePaths, const QString& searchText)
    {
        (void)sourcePaths;
        (void)searchText;
        return std::nullopt;
    }
    // Queues removal (historyRemoveRecord) or a read-mark reset (historyRemoveReadMark) of the record
    // of a path, looked up as getHistoryItemAtPath does.
    virtual void removeHistoryAtPath(const QString& path, int removeCategory)
    {
        (void)path;
        (void)removeCategory;
    }
    // The same for every record whose path is exactly path.
    virtual void removeHistoryItemAtPath(const QString& path, int removeCategory)
    {
        (void)path;
        (void)removeCategory;
    }
    // Queues a rename of the record of oldPath to newPath.
    virtual void renameHistoryItemAtOldPath(const QString& oldPath, const QString& newPath)
    {
        (void)oldPath;
        (void)newPath;
    }
    // Applies every queued event and writes the file before returning (main thread, at quit).
    virtual void waitUntilAllEventsApplied() { }
};

// Observers of the reading history reload when this is posted.
inline constexpr const char* viewerHistoryUpdateNotification = "viewerHistoryUpdateNotification";
