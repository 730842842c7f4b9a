#pragma once

#include <memory>

class QMessageBox;

// The reading history, as the application shell and the preferences see it.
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
};

// Observers of the reading history reload when this is posted.
inline constexpr const char* viewerHistoryUpdateNotification = "viewerHistoryUpdateNotification";
