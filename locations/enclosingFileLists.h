#pragma once

#include "document/enclosingFileListsService.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <mutex>

class FileListItem;
class enclosingFileListItem;
class ftpManager;
class readItemSourceInterface;
namespace platform {
class Clock;
}

// The lists of the folders that enclose open books, one per folder, shared by every document that
// reads a book there: the previous and next book come from them. A list is made on the first use,
// counts its uses, and leaves the cache giveUpDelayMs after the give-up that leaves it without
// uses, so the next book of the same folder finds it made. No other bound: only folders of open
// books, and those of the last few seconds, are held.
//
// Threads: any. The instance's lock (recursive) guards the cache and the use counts; it is never
// held while a list's lock is taken or anything is called out (FTP client, presenter, making).
// Give-ups take effect on the main thread through the clock.
class enclosingFileLists : public enclosingFileListsService, public std::enable_shared_from_this<enclosingFileLists> {
public:
    static constexpr qint64 giveUpDelayMs = 5000;

    // The program's instance, made once on first use; it lives until the program ends.
    static std::shared_ptr<enclosingFileLists> sharedInstance();
    // An instance of its own (tests); clock null: the real one.
    static std::shared_ptr<enclosingFileLists> create(std::shared_ptr<platform::Clock> clock = nullptr);
    ~enclosingFileLists() override;
    enclosingFileLists(const enclosingFileLists&) = delete;
    enclosingFileLists& operator=(const enclosingFileLists&) = delete;

    // ---- Lists
    std::shared_ptr<enclosingFileListItem> enclosingFileListItemAtItemSource(
        const std::shared_ptr<readItemSourceInterface>& source) const;
    // The list cached under the folder's key (a local folder path, or an FTP key); null for none.
    std::shared_ptr<enclosingFileListItem> enclosingFileListItemAtPath(const QString& path) const;
    // Every add takes exactly one use, whatever state the list is in, so the add and its give-up balance.
    void addEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSourceInterface>& source);
    void removeEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSourceInterface>& source);
    void removeEnclosingFileListItem(const std::shared_ptr<enclosingFileListItem>& list);
    void changeKeyOfEnclosingFileListItemFrom(const QString& oldPath, const QString& newPath);
    void updateEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSourceInterface>& source);
    qint64 numberOfItemsAtItemSource(const std::shared_ptr<readItemSourceInterface>& source);

    // ---- Neighbours, as the viewer opens them: a file URL, or the FTP item as a keyed object
    QVariant previousItemOfItemSource(const std::shared_ptr<readItemSourceInterface>& source);
    QVariant nextItemOfItemSource(const std::shared_ptr<readItemSourceInterface>& source);
    void removeItemSourceFromEnclosingList(const std::shared_ptr<readItemSourceInterface>& source);
    QVariantList nextAndPreviousItemsOftemSource(const std::shared_ptr<readItemSourceInterface>& source);
    static QVariant openableItem(const std::shared_ptr<FileListItem>& item);

    // ---- The document model's service
    void addEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source) override;
    void removeEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source) override;
    void removeEnclosingFileListItemAtLocalPath(const QString& folderPath) override;
    void updateEnclosingFileListItemAtItemSource(const std::shared_ptr<readItemSource>& source) override;
    qint64 numberOfItemsAtItemSource(const std::shared_ptr<readItemSource>& source) override;
    QVariant previousItemOfItemSource(const std::shared_ptr<readItemSource>& source) override;
    QVariant nextItemOfItemSource(const std::shared_ptr<readItemSource>& source) override;
    void removeItemSourceFromEnclosingList(const std::shared_ptr<readItemSource>& source) override;
    QVariantList nextAndPreviousItemsOftemSource(const std::shared_ptr<readItemSource>& source) override;
    QString enclosingFolderPathFromItemSource(const std::shared_ptr<readItemSource>& source) override;

    std::shared_ptr<ftpManager> ftpQueueManager() const;
    // The number of cached lists (tests).
    qsizetype numberOfLists() const;

private:
    explicit enclosingFileLists(std::shared_ptr<platform::Clock> clock);
    void giveUpUse(const std::shared_ptr<enclosingFileListItem>& list);

    mutable std::recursive_mutex m_lock;
    QHash<QString, std::shared_ptr<enclosingFileListItem>> m_cache;
    std::shared_ptr<ftpManager> m_ftpQueueManager;
    std::shared_ptr<platform::Clock> m_clock;
};
