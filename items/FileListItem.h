#pragma once

#include "ftp/requestFtpOperationDelegate.h"
#include "items/accessSandBoxItem.h"
#include "items/sortableRecord.h"
#include "platform/KeyedCoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class DispatchQueue;
class KeyedArchiver;
class KeyedUnarchiver;
} // namespace platform
class ftpManager;
class requestFtpList;
class FileListItem;
struct SidebarItem;

// Network types of items, sidebar entries, history records and read sources.
inline constexpr qint64 localNetworkType = -1;
inline constexpr qint64 afpNetworkType = 0;
inline constexpr qint64 smbNetworkType = 1;
inline constexpr qint64 ftpNetworkType = 2;

// Above this many failed attempts an item shows its system icon and gets no thumbnail queued.
inline constexpr int maxFailedCountToMakeThumbnail = 5;
// The size of an item whose size is not known.
inline constexpr qint64 itemSizeNotFound = std::numeric_limits<qint64>::max();
// The UTF-8 encoding number of FTP names.
inline constexpr qint64 utf8ItemEncoding = 4;

// Posted when an item that holds a file-information access goes; user info
// {"FileListItemDiscountPath": the full path}.
inline const QString fileListItemDiscountNotificationName = QStringLiteral("FileListItemDiscountNotification");
inline const QString fileListItemDiscountPathKey = QStringLiteral("FileListItemDiscountPath");
// The private clipboard and drag format of an archived item.
inline const QString fileListItemPasteboardType = QStringLiteral("rupek.tavrin2.item");

// A picture of an item: a made thumbnail, or a reference to a system icon that the views draw on
// the main thread (pixmaps and icons may only be made there).
struct itemPicture {
    // The system folder icon's reference.
    static inline const QString folderIconName = QStringLiteral("folder");

    QImage image;
    // A freedesktop icon name (the file type's icon, or folderIconName); used when image is null.
    QString iconName;

    bool isNull() const { return image.isNull() && iconName.isEmpty(); }
    bool isSystemIcon() const { return image.isNull() && !iconName.isEmpty(); }
    bool operator==(const itemPicture& other) const { return iconName == other.iconName && image == other.image; }

    static itemPicture fromImage(const QImage& image) { return { image, QString() }; }
    static itemPicture fromIconName(const QString& name) { return { QImage(), name }; }
};

// Equal category and writer texts shared among the items one listing makes, so a folder of many
// books by few writers holds each writer's name once. Used by one thread at a time.
class itemTextPool {
public:
    // The pooled text equal to text (text itself the first time).
    QString shared(const QString& text)
    {
        if (text.isEmpty())
            return text;
        return *m_texts.insert(text);
    }

private:
    QSet<QString> m_texts;
};

// What a folder listing already read of an entry, so that making its item reads nothing twice.
struct listedEntryFacts {
    // The entry's own attributes (a link not followed) were read: size and modificationDate hold them.
    bool attributesRead = false;
    qint64 size = 0;
    QDateTime modificationDate;
    // The listing asked the alias resolver and the entry is no alias.
    bool knownNoAlias = false;
    // The rating tag, when the listing read it (a null string for none).
    std::optional<QString> rates;
    // Shares category and writer texts; none to keep them apart.
    itemTextPool* texts = nullptr;
    // Registers the size with the file-information service, which the size column and the size
    // orders read. A list that neither shows nor sorts by size leaves it off: the registration and
    // its release when the item goes cost more than the rest of the item.
    bool registersSize = true;
};

// A listener an item may carry; the item model itself never calls it.
class FileListDelegate {
public:
    virtual ~FileListDelegate() = default;
    virtual void processWithListForItemSource(const ftpListingResult& lists, const std::shared_ptr<FileListItem>& item)
    {
        Q_UNUSED(lists);
        Q_UNUSED(item);
    }
};

// One browsable entry: a local file or folder, one on a mounted AFP or SMB volume, or an FTP entry.
// Held by std::shared_ptr; every field is read and written under the item's own small lock and
// getters answer copies, so items may be made on workers and read on the main thread. The lock is
// never held while the item calls out (file-information service, notifications, FTP client,
// credential store, thumbnailer).
class FileListItem : public accessSandBoxItem,
                     public sortableRecord,
                     public platform::KeyedCoding,
                     public requestFtpOperationDelegate,
                     public std::enable_shared_from_this<FileListItem> {
public:
    // A plainly initialised item; use the factories below.
    FileListItem();
    ~FileListItem() override;
    FileListItem(const FileListItem&) = delete;
    FileListItem& operator=(const FileListItem&) = delete;

    // ---- Making items
    static std::shared_ptr<FileListItem> initWithPath(const QString& path, qint64 networkType, bool isDir);
    // The same item made from what a folder listing already read of the entry.
    static std::shared_ptr<FileListItem> initWithListedPath(
        const QString& path, qint64 networkType, bool isDir, const listedEntryFacts& facts);
    static std::shared_ptr<FileListItem> initWithFtp(const QString& path, const QString& idString,
        const QString& passwordString, qint32 portNumber, bool passiveMode, qint64 encoding);
    static std::shared_ptr<FileListItem> initWithItem(const FileListItem& item);
    static std::shared_ptr<FileListItem> initWithItem(const SidebarItem& item);
    // A new item of the same class with the copied fields (no thumbnail, flags, FTP client or access).
    std::shared_ptr<FileListItem> copy() const;

    // ---- Archived form
    QString className() const override;
    QStringList classes() const override;
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // The decoder registered for "FileListItem".
    static platform::KeyedObject initWithCoder(platform::KeyedUnarchiver& coder);
    // The classes an archived item may hold (FileListItem, FileSystemItem, ftpManager and plist types).
    static QStringList allowedArchiveClasses();
    // The keyed archive of item (binary plist); empty on failure. A password goes to the credential store.
    static QByteArray archivedData(const std::shared_ptr<FileListItem>& item);
    // Our own files (the history): an old archive's "passwordString" is taken.
    static std::shared_ptr<FileListItem> unarchivedItemFromTrustedData(
        const QByteArray& data, QString* error = nullptr);
    // Clipboard, drops and messages: never takes a password from the data.
    static std::shared_ptr<FileListItem> unarchivedItemFromUntrustedData(
        const QByteArray& data, QString* error = nullptr);

    // ---- Fields
    QString fullPath() const;
    virtual void setFullPath(const QString& path);
    QString title() const;
    void setTitle(const QString& title);
    qint64 networkType() const;
    void setNetworkType(qint64 networkType);
    QString idString() const;
    void setIdString(const QString& idString);
    QString passwordString() const;
    void setPasswordString(const QString& passwordString);
    qint32 portNumber() const;
    void setPortNumber(qint32 portNumber);
    bool passiveMode() const;
    void setPassiveMode(bool passiveMode);
    qint64 encoding() const;
    void setEncoding(qint64 encoding);
    // Always a string: "" for none.
    QString rates() const override;
    void setRates(const QString& rates);
    QString category() const override;
    void setCategory(const QString& category);
    QString writer() const override;
    void setWriter(const QString& writer);
    // Invalid when unknown.
    QDateTime modificationDate() const override;
    void setModificationDate(const QDateTime& date);
    bool isFolder() const override;
    void setIsFolder(bool isFolder);
    QSizeF thumbnailSize() const;
    void setThumbnailSize(const QSizeF& size);
    bool aborted() const;
    // Setting it while a listing request is in flight cancels that request.
    virtual void setAborted(bool aborted);
    // The FTP client of an FTP entry; null for others and once the client has gone.
    virtual std::shared_ptr<ftpManager> contentFtpManager() const;
    void setContentFtpManager(const std::shared_ptr<ftpManager>& manager);
    std::shared_ptr<requestFtpList> requestList() const;
    void setRequestList(const std::shared_ptr<requestFtpList>& request);
    std::shared_ptr<platform::DispatchQueue> makingQueue() const;
    void setMakingQueue(const std::shared_ptr<platform::DispatchQueue>& queue);
    bool displayThumbnailIcon() const;
    void setDisplayThumbnailIcon(bool display);
    bool usedFileInfoCache() const;
    void setUsedFileInfoCache(bool used);
    bool wasRemoved() const;
    void setWasRemoved(bool removed);
    bool remakeThumbnailIcon() const;
    // Setting it also resets the failure count.
    void setRemakeThumbnailIcon(bool remake);
    bool hasCustomIcon() const;
    void setHasCustomIcon(bool hasCustomIcon);
    int failedCountToMakeThumbnail() const;
    void setFailedCountToMakeThumbnail(int count);
    std::shared_ptr<FileListDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<FileListDelegate>& delegate);
    QString aliasOriginalPath() const;
    void setAliasOriginalPath(const QString& path);

    // ---- Refreshing (true when something changed)
    bool updateWithPath(const QString& path);
    // Replaces old as whole leading path components: the path equals old or starts with old + "/".
    bool replaceOldPath(const QString& oldPath, const QString& newPath);
    // Counts every in-place change of any item's path, so that a lookup table built from paths
    // can tell it may be stale.
    static quint64 pathChangeCount();
    bool fileMetaInfoWasUpdated();
    bool iconWasChanged();
    bool updateRates();
    void checkAlias();
    void updateTitle();
    void setCategoryAndWriterWithPath(const QString& name);

    // ---- Derived values
    QString keyTitle() const override;
    // Answers keyTitle() and isFolder() under one lock; a subclass overriding either overrides this and
    // appendKeyTitleSortKeyAndFolder too.
    void readKeyTitleAndFolder(QString& keyTitle, bool& isFolder) const override;
    // The path's collation key and the folder flag under the item's lock, the path not copied.
    void appendKeyTitleSortKeyAndFolder(std::vector<QCollatorSortKey>& keys, bool& isFolder) const override;
    QString imageTitle() const;
    QString shortTitle() const;
    QString normalizedTitle() const;
    QString normalizedFullPath() const;
    QString normalizedAliasOriginalPath() const;
    QString sizeString() const;
    QString modificationDateString() const;
    QString mainInformation(bool alsoForFolder) const;
    QString subInformation() const;
    QString addInformationString(const QString& text, bool withImageSize, bool withFileSize) const;
    bool isOnline() const;
    bool isExist() const;
    int numberOfRates() const;
    // From the file-information service; itemSizeNotFound when it has none.
    qint64 fileSize() const override;
    // From the file-information service; zero when it has none.
    QSizeF imageSize() const;
    float pixelImageSize() const override;
    QString pixelImageSizeString() const;
    // The system icon of the entry (a reference drawn by the views).
    itemPicture icon() const;

    // ---- Thumbnails
    bool canMakeThumbnailWithSize(const QSizeF& size) const;
    bool makeThumbnailIconWithSize(const QSizeF& size, bool asIcon);
    itemPicture createThumbnailIconImageWithSize(const QSizeF& size, bool asIcon);
    void setThumbnailIconImage(const itemPicture& picture, const QSizeF& size);
    itemPicture thumbnailIcon() const;
    void removeThumbnailIcon();
    void removeCustomIcon();

    // ---- Access
    // True when a local entry's path can be read; other network types answer false.
    bool startAccess();

    // ---- Clipboard
    // The data of one clipboard format ("text/uri-list", "text/plain", "rupek.tavrin2.item"); empty
    // when the item has none for it. Never holds a password.
    QByteArray pasteboard(const QString& type) const;
    // The file or server URL of the entry (user, no password); empty when none can be built.
    QUrl pasteboardUrl() const;

    // ---- Preview
    QUrl previewItemURL() const;
    QString previewItemTitle() const;

    // The FTP listing callbacks are the folder-tree node's; a plain item answers none.
    unsigned answeredOperations() const override { return 0; }

protected:
    // Set-up steps of the factories, for this class and its subclasses (called once, after the
    // object is held by a shared_ptr, because the file-information service keeps it weakly).
    void setUpWithPath(const QString& path, qint64 networkType, bool isDir);
    void setUpWithPath(const QString& path, qint64 networkType, bool isDir, const listedEntryFacts& facts);
    void setUpWithFtp(const QString& path, const QString& idString, const QString& passwordString, qint32 portNumber,
        bool passiveMode, qint64 encoding);
    void setUpWithItem(const FileListItem& item);
    void setUpWithItem(const SidebarItem& item);
    // A plain item of this object's own class, for copy().
    virtual std::shared_ptr<FileListItem> newPlainItem() const;
    // Reads the archived keys into this item (subclasses read their own keys after it).
    void decodeFieldsWithCoder(platform::KeyedUnarchiver& coder);

protected:
    // The collation-key cache shares the item's lock; no member asks for the key while holding it.
    std::mutex& sortKeyMutex() const override;

private:
    struct Fields;
    Fields snapshot() const;
    void setUpOnlineFrom(const QString& path, qint64 networkType, const QString& idString,
        const QString& passwordString, qint32 portNumber, bool passiveMode, qint64 encoding);
    void setUpLocalFrom(const QString& path, qint64 networkType);
    void registerFileSize(qint64 size);
    void ensureFileInfoAccess() const;

    mutable std::mutex m_lock;
    // Serialises taking the file-information access, so two readers never take two.
    mutable std::mutex m_fileInfoAccessLock;
    std::unique_ptr<Fields> d;
};

// Whether the item's file exists: at its alias target when it has one, else at its full path.
bool fileExistsAtItem(const FileListItem& item, bool* isDirectory = nullptr);
