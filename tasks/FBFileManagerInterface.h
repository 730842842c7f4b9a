#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class FileListItem;

// The file-operation service, as the application shell and the item model see it.
class FBFileManagerInterface {
public:
    virtual ~FBFileManagerInterface() = default;

    // The one shared service, or null until the tasks subsystem installs it.
    static FBFileManagerInterface* sharedInstance();
    // Installs the shared service (not owned); null removes it.
    static void setSharedInstance(FBFileManagerInterface* instance);

    // Queues a copy (or a move) of the sources into the target folder, unless an equal task is
    // listed. Main thread.
    virtual void addCopyFileFrom(const QStringList& sources, const QString& target) = 0;
    virtual void addMoveFileFrom(const QStringList& sources, const QString& target) = 0;
    // Number of queued or running file tasks.
    virtual qint64 numberOfFBOperations() const = 0;
    // Asks (modal warning, OK and Cancel) whether to quit while tasks run; YES for OK, once the
    // tasks have stopped (or a bounded wait for them has passed).
    virtual bool willStopFBOperations() = 0;
    // Moves the items to the Trash, registering their restore for undo. Main thread.
    virtual bool removeFiles(const QStringList& paths) = 0;
    // Renames an item, never replacing an entry at newPath, registering the rename back for undo;
    // whether it was renamed. Main thread.
    virtual bool renameFrom(const QString& oldPath, const QString& newPath) = 0;
    // Change a file's rating, registering the reverse change for undo when it worked.
    virtual void changeRatesAtItem(const std::shared_ptr<FileListItem>& item, int rates) = 0;
    virtual void changeRatesAtPath(const QString& path, int originalRates, int rates) = 0;
};
