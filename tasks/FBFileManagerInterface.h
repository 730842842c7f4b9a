#pragma once

#include <QString>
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

    // Number of queued or running file tasks.
    virtual qint64 numberOfFBOperations() const = 0;
    // Asks (modal warning, OK and Cancel) whether to quit while tasks run; YES for OK.
    virtual bool willStopFBOperations() = 0;
    // Change a file's rating, registering the reverse change for undo when it worked.
    virtual void changeRatesAtItem(const std::shared_ptr<FileListItem>& item, int rates) = 0;
    virtual void changeRatesAtPath(const QString& path, int originalRates, int rates) = 0;
};
