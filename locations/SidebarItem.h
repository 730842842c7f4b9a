#pragma once

#include "items/accessSandBoxItem.h"
#include "platform/KeyedCoding.h"

#include <QByteArray>
#include <QIcon>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

#include <memory>

namespace platform {
class FilePresenter;
class KeyedArchiver;
class KeyedUnarchiver;
} // namespace platform
class FileListItem;

// Network kinds of a sidebar entry, stored as these integers.
enum sidebarNetworkType : int {
    sidebarLocal = -1,
    sidebarAfp = 0,
    sidebarSmb = 1,
    sidebarFtp = 2,
};

// Kinds of sidebar entries (`category`), archived as these integers.
enum sidebarCategory : int {
    sidebarHeaderCategory = -1,
    sidebarLocalCategory = 0,
    sidebarServerCategory = 1,
    sidebarWebsiteCategory = 2,
    sidebarHistoryCategory = 3,
    sidebarAddItemsCategory = 4,
};

// Kinds of the "add" rows (`addItemsCategory`).
enum sidebarAddItemsKind : int {
    sidebarAddLocalFolder = 0,
    sidebarAddServer = 1,
};

// Header keys, notification names and user-info keys of the sidebar.
inline const QString sidebarVolumesHeaderKey = QStringLiteral("volumes");
inline const QString sidebarFavoritesHeaderKey = QStringLiteral("favorites");
inline const QString sidebarHistoryHeaderKey = QStringLiteral("history");
inline const QString sidebarAddItemsHeaderKey = QStringLiteral("add Items");
inline const QString sidebarItemWasRemovedNotification = QStringLiteral("sidebarItemWasRemoved");
inline const QString sidebarItemWasRenamedNotification = QStringLiteral("sidebarItemWasRenamed");
inline const QString eventSidebarItemKey = QStringLiteral("eventSidebarItem");
inline const QString eventSidebarItemPathsKey = QStringLiteral("eventSidebarItemPaths");
// The full path of the reading-history entry.
inline const QString historyViewSidebarItemPath = QStringLiteral("historyViewSidebarItem");
// The private clipboard and drag format of an archived entry.
inline const QString sidebarItemPasteboardType = QStringLiteral("rupek.tavrin2.item");
// The drag format of the sidebar row a dragged entry came from, as a decimal string.
inline const QString sidebarItemIndexPasteboardType = QStringLiteral("rupek.tavrin2.sidebarItemIndex");

class SidebarItem;

// A field of an entry that reads like a getter (`item.idString()`) and, for the callers that filled
// the plain record this class grew from, like a value (`item.idString`, `item.idString = …`).
template <class T> class sidebarValue {
public:
    const T& operator()() const { return m_value; }
    operator const T&() const { return m_value; }
    sidebarValue& operator=(const T& value)
    {
        m_value = value;
        return *this;
    }

private:
    T m_value {};
};

// The derived `fullPath` in the same two forms; assigning re-points the entry at that text (path =
// the text, no sub-folder).
class sidebarFullPath {
public:
    explicit sidebarFullPath(SidebarItem* owner)
        : m_owner(owner)
    { }
    sidebarFullPath(const sidebarFullPath&) = delete;
    sidebarFullPath& operator=(const sidebarFullPath&) = delete;
    QString operator()() const;
    operator QString() const { return (*this)(); }
    sidebarFullPath& operator=(const QString& path);

private:
    SidebarItem* m_owner;
};

// One row of the browser's sidebar and the unit in which the sidebar is stored: a section header,
// a local folder or mounted volume, a network server, a website, the reading-history entry or an
// "add" row. Made, changed and read on the main thread and held by std::shared_ptr; a local entry
// watches its folder through a file presenter and posts "sidebarItemWasRenamed" or
// "sidebarItemWasRemoved" (from the main queue) when the folder moves. Server passwords live in the
// credential store, never in an archive.
class SidebarItem : public accessSandBoxItem,
                    public platform::KeyedCoding,
                    public std::enable_shared_from_this<SidebarItem> {
public:
    // An archived entry, its bookmark or its title beyond these sizes is not one of ours.
    static constexpr qsizetype maxArchivedTextLength = 64 * 1024;

    // A plain local entry with no path (the history store and tests fill such records by hand).
    SidebarItem();
    ~SidebarItem() override;
    SidebarItem(const SidebarItem&) = delete;
    SidebarItem& operator=(const SidebarItem&) = delete;

    // ---- Making entries (main thread)
    static std::shared_ptr<SidebarItem> initHeader(const QString& key);
    static std::shared_ptr<SidebarItem> initHistory();
    static std::shared_ptr<SidebarItem> initAddItems(qint32 kind);
    static std::shared_ptr<SidebarItem> initLocal(const QString& path);
    static std::shared_ptr<SidebarItem> initNetDrive(qint64 networkType, const QString& path, const QString& subDir,
        const QString& title, const QString& idString, const QString& password, qint32 port, bool passive,
        qint64 encoding);
    static std::shared_ptr<SidebarItem> initWebsite(const QString& address, const QString& title);
    // A favourite from a folder shown in the browser (a FileListItem or FileSystemItem).
    static std::shared_ptr<SidebarItem> initWithItem(const FileListItem& item);
    // A file URL makes a local entry; afp, smb and ftp URLs a server entry (the URL's password is
    // dropped). Any other scheme gives null.
    static std::shared_ptr<SidebarItem> initWithUrl(const QUrl& url);

    // ---- Updating
    void updateLocal(const QString& path);
    void updateBookmarkWithPath(const QString& path);
    void updateNetDrive(qint64 networkType, const QString& path, const QString& subDir, const QString& title,
        const QString& idString, const QString& password, qint32 port, bool passive, qint64 encoding);
    // False (nothing changed) for a scheme other than file, afp, smb and ftp.
    bool updateWithUrl(const QUrl& url);

    // ---- Fields and derived values
    QString titleString() const { return m_titleString; }
    void setTitleString(const QString& title);
    QString headerString() const;
    sidebarFullPath fullPath { this };
    QString volumeType() const;
    QIcon icon() const;
    qint32 category() const { return m_category; }
    qint32 addItemsCategory() const { return m_addItemsCategory; }
    sidebarValue<qint64> networkType;
    QString networkTypeString() const;
    sidebarValue<qint32> portNumber;
    QString path() const { return m_path; }
    void setPath(const QString& path);
    QString subDir() const { return m_subDir; }
    void setSubDir(const QString& subDir) { m_subDir = subDir; }
    sidebarValue<QString> idString;
    sidebarValue<QString> passwordString;
    sidebarValue<bool> passiveMode;
    sidebarValue<qint64> encoding;
    QByteArray bookmark() const { return m_bookmark; }
    bool isOnline() const { return networkType() < sidebarLocal || networkType() > sidebarSmb; }
    bool isFolder() const;
    bool isExist() const;
    bool isFavorites() const { return m_isFavorites; }
    void setIsFavorites(bool isFavorites) { m_isFavorites = isFavorites; }

    // Re-points a local entry whose folder moved, from its bookmark; true only when it did.
    bool updatePathUsingBookmark();

    // ---- Identity
    QString uuid();
    // Makes a uuid when there is none; true when it had to.
    bool checkUUID();
    // A new random identifier, 36 characters, upper case.
    static QString makeUUID();

    // Replaces a leading oldPath (whole components) of path by newPath; false, changing nothing,
    // when path is not oldPath or below it.
    bool replaceOldPath(const QString& oldPath, const QString& newPath);

    // ---- Access
    bool startAccess();

    // ---- File presenter
    bool isPresent() const { return m_isPresent; }
    void setFilePresenter();
    void addFilePresenter();
    void doAddFilePresenter();
    void removeFilePresenter();
    QUrl presentedItemURL() const;
    // A reported move of the watched folder: a removal when it went into a Trash, else a rename.
    // Called on the presenter's queue; posts from the main queue while the entry lives.
    void presentedItemDidMoveToURL(const QUrl& url);

    // ---- Archived form and pasteboard
    QString className() const override;
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static platform::KeyedObject initWithCoder(platform::KeyedUnarchiver& coder);
    static bool registerArchiveClass();
    // The keyed archive of one entry; empty on failure.
    static QByteArray archivedData(const std::shared_ptr<SidebarItem>& item);
    // Our own settings: an old archive's "passwordString" is taken into the credential store.
    static std::shared_ptr<SidebarItem> unarchivedItemFromTrustedData(const QByteArray& data);
    // Pasteboard and drops: no password is ever taken from the data.
    static std::shared_ptr<SidebarItem> unarchivedItemFromPasteboardData(const QByteArray& data);
    // The data of a dragged row for type: the archive for the private type, else empty.
    QByteArray provideDataForType(const QString& type) const;
    // True when decoding read a password from the archive (it must be written again without it).
    bool passwordWasInArchive() const { return m_passwordWasInArchive; }

private:
    friend class sidebarFullPath;
    QString makeFullPath() const;
    void setUpLocal(const QString& path);
    void setUpWithServerUrl(qint64 type, const QUrl& url);
    static void postMoveOfEntry(const std::weak_ptr<SidebarItem>& weak, const QString& newPath);
    void savePasswordToStore() const;
    void loadPasswordFromStore();

    QString m_titleString;
    QString m_path;
    QString m_subDir;
    qint32 m_category = sidebarLocalCategory;
    qint32 m_addItemsCategory = 0;
    QByteArray m_bookmark;
    QString m_uuid;
    bool m_isPresent = false;
    bool m_isFavorites = false;
    bool m_passwordWasInArchive = false;
    std::shared_ptr<platform::FilePresenter> m_presenter;
    // The icon is worked out once per path and volume table: asking on a dead network mount blocks.
    mutable QIcon m_icon;
    mutable QString m_iconPath;
    mutable quint64 m_iconGeneration = 0;
};

Q_DECLARE_METATYPE(std::shared_ptr<SidebarItem>)
