#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class readItemSource;

// The shared cache of enclosing-folder lists that gives a document its previous and next book.
// The document model reaches it through service(); start-up installs the real one. The default
// is a null service: it keeps no lists and answers no neighbours.
class enclosingFileListsService {
public:
    virtual ~enclosingFileListsService() = default;

    // The installed service, or the null one.
    static std::shared_ptr<enclosingFileListsService> service();
    // Installs a service; null restores the null one.
    static void setService(std::shared_ptr<enclosingFileListsService> service);

    // Takes a use of the list of the source's enclosing folder, making it when absent.
    virtual void addEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source)
    {
        Q_UNUSED(source);
    }
    // Gives up a use of that list.
    virtual void removeEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source)
    {
        Q_UNUSED(source);
    }
    virtual void removeEnclosingFileListItemAtLocalPath(const QString& folderPath) { Q_UNUSED(folderPath); }
    // Stops the making of that list.
    virtual void abortEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source)
    {
        Q_UNUSED(source);
    }
    // Lists the enclosing folder again unless its list is being made.
    virtual void updateEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source)
    {
        Q_UNUSED(source);
    }
    // Entries in the source's list; 0 without a list.
    virtual qint64 numberOfItemsAtItemSource(const std::shared_ptr<readItemSource>& source)
    {
        Q_UNUSED(source);
        return 0;
    }
    // The openable file before / after the source in its folder, wrapping round, as the viewer
    // opens it (a file URL, or an FTP item); an invalid QVariant when none.
    virtual QVariant previousItemOfItemSource(const std::shared_ptr<readItemSource>& source)
    {
        Q_UNUSED(source);
        return {};
    }
    virtual QVariant nextItemOfItemSource(const std::shared_ptr<readItemSource>& source)
    {
        Q_UNUSED(source);
        return {};
    }
    // The normalized path of the folder that encloses the source.
    virtual QString enclosingFolderPathFromItemSource(const std::shared_ptr<readItemSource>& source);
};
