#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

class readItemSource;

// The shared cache of enclosing-folder lists that gives a document its previous and next book.
// The document model reaches it through service(); start-up installs the real one. The default
// is a null service: it keeps no lists and answers no neighbours. Every add is balanced by one
// give-up, which takes its use away a few seconds later.
class enclosingFileListsService {
public:
    virtual ~enclosingFileListsService() = default;

    // The installed service, or the null one.
    static std::shared_ptr<enclosingFileListsService> service();
    // Installs a service; null restores the null one.
    static void setService(std::shared_ptr<enclosingFileListsService> service);

    // Takes one use of the list of the source's enclosing folder, making it when absent.
    virtual void addEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source)
    {
        Q_UNUSED(source);
    }
    // Gives up a use of that list (after a delay, so the next book of the folder finds it still
    // there). A making in progress goes on.
    virtual void removeEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source)
    {
        Q_UNUSED(source);
    }
    virtual void removeEnclosingFileListItemAtLocalPath(const QString& folderPath) { Q_UNUSED(folderPath); }
    // Sent when the document abandons loading; the list and its making carry on unchanged.
    virtual void abortEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source)
    {
        Q_UNUSED(source);
    }
    // Drops the entries whose files were moved out of the folder, unless the list is being made;
    // the folder is not listed again.
    virtual void updateEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source)
    {
        Q_UNUSED(source);
    }
    // Entries in the source's list; 0 without a list or while it is being made.
    virtual qint64 numberOfItemsAtItemSource(const std::shared_ptr<readItemSource>& source)
    {
        Q_UNUSED(source);
        return 0;
    }
    // The openable file before / after the source in its folder, wrapping round, as the viewer
    // opens it (a file URL, or an FTP item); an invalid QVariant when none, and always below two
    // entries. Entries found moved out of the folder on the way are dropped.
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
    // Drops the source's own entry from its list (its file has gone).
    virtual void removeItemSourceFromEnclosingList(const std::shared_ptr<readItemSource>& source) { Q_UNUSED(source); }
    // For a source whose file has gone: [next, previous], both looked up before its own entry is
    // dropped from the list; invalid QVariants for none, an empty list for a null source.
    virtual QVariantList nextAndPreviousItemsOftemSource(const std::shared_ptr<readItemSource>& source)
    {
        if (!source)
            return {};
        return { QVariant(), QVariant() };
    }
    // The normalized path of the folder that encloses the source: two sources in one folder answer
    // the same, sources in two folders never do.
    virtual QString enclosingFolderPathFromItemSource(const std::shared_ptr<readItemSource>& source);
};
