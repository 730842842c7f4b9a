/*
 * Builds sidebar entries from local paths, network addresses, URLs and browser items, and keeps a
 * local entry tied to its folder. The init functions create the shared object first and then fill
 * it, several of them through the same code that the update functions run on an existing entry, so
 * an update keeps the uuid and the favourite flag. The parts of an address are stored apart and
 * joined into the full path on request. A presenter reports moves of a local folder on its own
 * queue; the report hops to the main thread and leaves as a notification, without changing the
 * entry's path.
 */
#include "locations/SidebarItem.h"

#include "access/AppSandboxFileAccess.h"
#include "access/AppSandboxFileAccessPersist.h"
#include "access/CanAccessAtSourcePaths.h"
#include "access/VolumeURL.h"
#include "items/FileListItem.h"
#include "locations/sidebarIconHelper.h"
#include "platform/Bookmark.h"
#include "platform/DispatchQueue.h"
#include "platform/FilePresenter.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"
#include "support/textcontroller/textController.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUuid>

namespace {

QString schemeHeader(qint64 networkType)
{
    switch (networkType) {
    case sidebarAfp:
        return tavoAfpHeader;
    case sidebarSmb:
        return tavoSmbHeader;
    case sidebarFtp:
        return tavoFtpHeader;
    default:
        return QString("");
    }
}

// Appends a component as a path does: one "/" between, none trailing.
QString appendPathComponent(const QString& base, const QString& component)
{
    // Slashes are trimmed on both sides before joining: "nas/" and "/share/" give "nas/share". The
    // root stays "/", so "/" and "a" give "/a" and not "//a".
    QString head = base;
    while (head.size() > 1 && head.endsWith(QLatin1Char('/')))
        head.chop(1);
    QString tail = component;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    while (tail.endsWith(QLatin1Char('/')))
        tail.chop(1);
    if (tail.isEmpty())
        return head;
    if (head.isEmpty())
        return tail;
    if (head.endsWith(QLatin1Char('/')))
        return head + tail;
    return head + QLatin1Char('/') + tail;
}

QString withoutTrailingSlash(const QString& path)
{
    QString text = path;
    // The length test keeps the root "/" from being cut down to an empty text.
    while (text.size() > 1 && text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString displayNameOfPath(const QString& path)
{
    // A volume shows its label (the machine's name for an unlabelled "/"), a folder its name.
    const QString clean = withoutTrailingSlash(path);
    if (clean == QLatin1String("/")) {
        const QString name = platform::Volumes::volumeName(clean);
        return name.isEmpty() ? clean : name;
    }
    return CanAccessAtSourcePaths::lastPathComponent(clean);
}

bool sidebarItemClassRegistered = SidebarItem::registerArchiveClass();

} // namespace

// ---- sidebarFullPath

QString sidebarFullPath::operator()() const
{
    return m_owner->makeFullPath();
}

// The network type is left as it was, so reading the value back from a server entry still puts
// that type's scheme header in front.
sidebarFullPath& sidebarFullPath::operator=(const QString& path)
{
    m_owner->m_path = path;
    m_owner->m_subDir = QString();
    return *this;
}

// ---- Making entries

SidebarItem::SidebarItem()
{
    // A sidebarValue starts at zero, and zero is sidebarAfp. Without this line a plain new entry
    // would count as a network volume.
    networkType = qint64(sidebarLocal);
    Q_UNUSED(sidebarItemClassRegistered);
}

SidebarItem::~SidebarItem()
{
    // Entries that were never watched have no presenter. The handlers hold weak pointers only, so
    // a report still queued for the main thread finds no entry and posts nothing.
    if (m_presenter)
        m_presenter->stop();
    stopAccess();
}

std::shared_ptr<SidebarItem> SidebarItem::initHeader(const QString& key)
{
    auto item = std::make_shared<SidebarItem>();
    item->m_category = sidebarHeaderCategory;
    item->networkType = qint64(sidebarLocal);
    // The key is stored exactly as given, not through setTitleString, because headerString finds
    // the visible text by comparing it with the known keys.
    item->m_titleString = key;
    item->checkUUID();
    return item;
}

std::shared_ptr<SidebarItem> SidebarItem::initHistory()
{
    // No uuid is made here; uuid() creates one the first time it is asked.
    auto item = std::make_shared<SidebarItem>();
    item->m_category = sidebarHistoryCategory;
    item->m_titleString = QCoreApplication::translate("SidebarItem", "History");
    return item;
}

std::shared_ptr<SidebarItem> SidebarItem::initAddItems(qint32 kind)
{
    auto item = std::make_shared<SidebarItem>();
    item->m_category = sidebarAddItemsCategory;
    item->m_addItemsCategory = kind;
    if (kind == sidebarAddServer)
        item->m_titleString = QCoreApplication::translate("SidebarItem", "Add Server");
    else if (kind == sidebarAddLocalFolder)
        item->m_titleString = QCoreApplication::translate("SidebarItem", "Add Local Folder");
    return item;
}

// Shared by initLocal and updateLocal. The type and the path must be set before the presenter and
// the bookmark are made, since doAddFilePresenter reads both and updateBookmarkWithPath does
// nothing for an entry that is not local.
void SidebarItem::setUpLocal(const QString& path)
{
    networkType = qint64(sidebarLocal);
    m_path = path;
    m_titleString = QString();
    setTitleString(displayNameOfPath(path));
    m_category = sidebarLocalCategory;
    // This comes before the bookmark, so that access which addFilePresenter had to open is already
    // held when the bookmark data is made.
    setFilePresenter();
    updateBookmarkWithPath(path);
}

std::shared_ptr<SidebarItem> SidebarItem::initLocal(const QString& path)
{
    // The entry must belong to a shared_ptr before setUpLocal runs: doAddFilePresenter takes
    // weak_from_this(), which would be empty in a constructor, and move reports would then reach
    // nobody.
    auto item = std::make_shared<SidebarItem>();
    item->setUpLocal(path);
    item->checkUUID();
    return item;
}

void SidebarItem::updateLocal(const QString& path)
{
    setUpLocal(path);
}

void SidebarItem::updateBookmarkWithPath(const QString& path)
{
    if (networkType() != sidebarLocal)
        return;
    m_bookmark = path.isEmpty() ? QByteArray() : platform::Bookmark::shared()->bookmarkDataForPath(path);
    // Turns an empty but non-null result into a null array, so "no bookmark" has a single form.
    if (m_bookmark.isEmpty())
        m_bookmark = QByteArray();
}

std::shared_ptr<SidebarItem> SidebarItem::initNetDrive(qint64 type, const QString& path, const QString& subDir,
    const QString& title, const QString& user, const QString& password, qint32 port, bool passive, qint64 textEncoding)
{
    auto item = std::make_shared<SidebarItem>();
    item->updateNetDrive(type, path, subDir, title, user, password, port, passive, textEncoding);
    // updateNetDrive leaves the category alone, so it has to be set here; otherwise the entry
    // would keep the default local category.
    item->m_category = sidebarServerCategory;
    item->checkUUID();
    return item;
}

void SidebarItem::updateNetDrive(qint64 type, const QString& path, const QString& subDir, const QString& title,
    const QString& user, const QString& password, qint32 port, bool passive, qint64 textEncoding)
{
    networkType = type;
    m_path = path;
    m_subDir = subDir;
    setTitleString(title);
    idString = user;
    passwordString = password;
    portNumber = port;
    passiveMode = passive;
    encoding = textEncoding;
}

std::shared_ptr<SidebarItem> SidebarItem::initWebsite(const QString& address, const QString& title)
{
    auto item = std::make_shared<SidebarItem>();
    item->m_category = sidebarWebsiteCategory;
    // The network type stays sidebarLocal from the constructor, which makes makeFullPath return
    // the address unchanged.
    item->m_path = address;
    item->setTitleString(title);
    item->checkUUID();
    return item;
}

std::shared_ptr<SidebarItem> SidebarItem::initWithItem(const FileListItem& source)
{
    const qint64 type = source.networkType();
    // Whatever is not one of the three network kinds becomes a local entry made from the path
    // alone; the source's title, user and port are not carried over.
    if (type != sidebarAfp && type != sidebarSmb && type != sidebarFtp)
        return initLocal(source.fullPath());
    auto item = std::make_shared<SidebarItem>();
    item->networkType = type;
    const QString full = source.fullPath();
    if (type == sidebarFtp) {
        // value() gives an empty string when the list is too short, so an address without a
        // sub-folder needs no check of its own.
        const QStringList parts = textController::separateAddressAndSubDirFromPath(full);
        item->m_path = parts.value(0);
        item->m_subDir = parts.value(1);
        item->passiveMode = source.passiveMode();
        item->encoding = source.encoding();
    } else {
        // The sidebar pane mounts network volumes at the folder itself; no library folder to strip here.
        item->m_subDir = full;
        // Only the host becomes the path, while the whole folder path sits in the sub-folder.
        // makeFullPath joins the two again behind the scheme header.
        item->m_path = VolumeURL::getVolumeUrlFromPath(full).host();
    }
    item->m_titleString = source.title();
    item->idString = source.idString();
    item->passwordString = source.passwordString();
    item->portNumber = source.portNumber();
    item->m_category = sidebarServerCategory;
    item->checkUUID();
    return item;
}

// Splits the URL into the stored fields: host "nas", path "/pub" and port 2121 give path "nas",
// sub-folder "/pub" and port number 2121. Passive mode and text encoding are not part of it and
// keep their former values.
void SidebarItem::setUpWithServerUrl(qint64 type, const QUrl& url)
{
    networkType = type;
    m_path = url.host();
    m_titleString = url.host();
    m_subDir = url.path();
    idString = url.userName();
    // A URL comes from drops: its password is never taken, and one kept for another server is not reused.
    passwordString = QString("");
    // A URL that names no port gives 0, which stands for "no port given".
    portNumber = qint32(qMax(0, url.port(0)));
    m_category = sidebarServerCategory;
}

namespace {

// sidebarLocal doubles as the answer for an unsupported scheme. That is unambiguous only because
// both callers deal with file URLs first. The comparison is case-sensitive, so callers pass lower
// case.
qint64 networkTypeOfScheme(const QString& scheme)
{
    if (scheme == QLatin1String("afp"))
        return sidebarAfp;
    if (scheme == QLatin1String("smb"))
        return sidebarSmb;
    if (scheme == QLatin1String("ftp"))
        return sidebarFtp;
    return sidebarLocal;
}

} // namespace

std::shared_ptr<SidebarItem> SidebarItem::initWithUrl(const QUrl& url)
{
    if (url.isLocalFile())
        return initLocal(url.toLocalFile());
    const qint64 type = networkTypeOfScheme(url.scheme().toLower());
    if (type == sidebarLocal || url.host().isEmpty())
        return nullptr;
    auto item = std::make_shared<SidebarItem>();
    item->setUpWithServerUrl(type, url);
    item->checkUUID();
    return item;
}

bool SidebarItem::updateWithUrl(const QUrl& url)
{
    if (url.isLocalFile()) {
        updateLocal(url.toLocalFile());
        return true;
    }
    const qint64 type = networkTypeOfScheme(url.scheme().toLower());
    // Tested before a field is touched, so a refused URL leaves the entry exactly as it was.
    if (type == sidebarLocal || url.host().isEmpty())
        return false;
    setUpWithServerUrl(type, url);
    return true;
}

// ---- Derived values

void SidebarItem::setTitleString(const QString& title)
{
    m_titleString = textController::normalizeString(title);
}

QString SidebarItem::headerString() const
{
    if (m_titleString == sidebarVolumesHeaderKey)
        return QCoreApplication::translate("SidebarItem", "Volumes");
    if (m_titleString == sidebarFavoritesHeaderKey)
        return QCoreApplication::translate("SidebarItem", "Favorites");
    if (m_titleString == sidebarHistoryHeaderKey)
        return QCoreApplication::translate("SidebarItem", "History");
    if (m_titleString == sidebarAddItemsHeaderKey)
        return QCoreApplication::translate("SidebarItem", "Add Items");
    return QString();
}

QString SidebarItem::makeFullPath() const
{
    // Must come before the type test: the history entry is of local type and has no path, so it
    // would otherwise yield an empty text.
    if (m_category == sidebarHistoryCategory)
        return historyViewSidebarItemPath;
    if (networkType() < 0)
        return m_path;
    QString address = m_path;
    // A stored address may already carry its scheme header; it is cut off so that it does not
    // appear twice. The length of the FTP header serves for all three, so the three headers have
    // to be equally long.
    if (address.startsWith(tavoAfpHeader) || address.startsWith(tavoSmbHeader) || address.startsWith(tavoFtpHeader))
        address = address.mid(tavoFtpHeader.size());
    // For an SMB entry with path "nas" and sub-folder "/share/docs/" this gives the SMB header
    // followed by "nas/share/docs".
    return schemeHeader(networkType()) + appendPathComponent(address, m_subDir);
}

QString SidebarItem::volumeType() const
{
    if (networkType() >= 0 || m_path.isEmpty())
        return QString();
    return platform::Volumes::fileSystemTypeName(m_path);
}

QString SidebarItem::networkTypeString() const
{
    if (networkType() < 0)
        return QString();
    if (networkType() == sidebarAfp)
        return tavoAfp;
    if (networkType() == sidebarSmb)
        return tavoSmb;
    return QString("");
}

// Headers and websites have no icon and leave the cache alone. For the other kinds a non-empty key
// names the wanted picture, and the stored icon is returned while both the key and the volume
// generation are unchanged. The first call always misses, because the stored key is still empty.
QIcon SidebarItem::icon() const
{
    QString key;
    switch (m_category) {
    case sidebarLocalCategory:
        // The prefix keeps a folder's key from ever matching one of the template names below.
        key = QStringLiteral("path:") + m_path;
        break;
    case sidebarServerCategory:
        key = networkType() == sidebarFtp ? QStringLiteral("ftpServerIconTemplate")
                                          : QStringLiteral("localServerIconTemplate");
        break;
    case sidebarHistoryCategory:
        key = QStringLiteral("historyIconTemplate");
        break;
    case sidebarAddItemsCategory:
        key = m_addItemsCategory == sidebarAddServer      ? QStringLiteral("addServerIconTemplate")
            : m_addItemsCategory == sidebarAddLocalFolder ? QStringLiteral("addLocalFolderIconTemplate")
                                                          : QStringLiteral("NSAddTemplateTemplate");
        break;
    default:
        return QIcon();
    }
    // Read before the icon is fetched. If the volumes change during the fetch, the icon is stored
    // under the older number and the next call fetches it again.
    const quint64 generation = sidebarIconHelper::volumeGeneration();
    if (m_iconPath == key && m_iconGeneration == generation)
        return m_icon;
    sidebarIconHelper& helper = sidebarIconHelper::sharedInstance();
    m_icon = m_category == sidebarLocalCategory ? helper.iconAtPath(m_path) : helper.iconNamed(key);
    m_iconPath = key;
    m_iconGeneration = generation;
    return m_icon;
}

bool SidebarItem::isFolder() const
{
    return !m_path.isEmpty() && QFileInfo(m_path).isDir();
}

bool SidebarItem::isExist() const
{
    // Network entries count as existing without a look at the server.
    if (networkType() != sidebarLocal)
        return true;
    return !m_path.isEmpty() && QFileInfo::exists(m_path);
}

// Changes the text only. Title, bookmark and presenter still belong to the former folder until
// updateLocal, or setFilePresenter and updateBookmarkWithPath, are called.
void SidebarItem::setPath(const QString& path)
{
    m_path = path;
}

bool SidebarItem::updatePathUsingBookmark()
{
    if (m_bookmark.isEmpty())
        return false;
    const platform::BookmarkResolution found
        = platform::Bookmark::shared()->resolveBookmarkDataFollowingMove(m_bookmark);
    // A bookmark that resolves without being stale means there is nothing to re-point, so this
    // returns false just as for one that cannot be resolved.
    if (found.path.isNull() || !found.isStale || found.path.isEmpty())
        return false;
    const QUrl url = QUrl::fromLocalFile(found.path);
    const std::shared_ptr<AppSandboxFileAccess> access = AppSandboxFileAccess::fileAccess();
    access->persistPermissionURL(url);
    bool updated = false;
    // The block captures local variables by reference and sets the result, so it has to run before
    // accessFileURL returns. If it is not run, the entry stays unchanged and the result is false.
    access->accessFileURL(url, true, AppSandboxFileAccess::readPermission, false, [&] {
        // Makes the title, presenter and bookmark anew as well, so a title the user had chosen
        // gives way to the new folder's name.
        updateLocal(found.path);
        updated = true;
    });
    return updated;
}

// ---- Identity and path edits

QString SidebarItem::uuid()
{
    checkUUID();
    return m_uuid;
}

bool SidebarItem::checkUUID()
{
    if (!m_uuid.isEmpty())
        return false;
    m_uuid = makeUUID();
    return true;
}

QString SidebarItem::makeUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool SidebarItem::replaceOldPath(const QString& oldPath, const QString& newPath)
{
    // Only a leading folder of whole components is replaced: "/a/b" is not a prefix of "/a/bc".
    const QString current = textController::normalizeString(m_path);
    const QString old = withoutTrailingSlash(textController::normalizeString(oldPath));
    if (current.isEmpty() || old.isEmpty())
        return false;
    // With path "/a/b/c", oldPath "/a/b/" and newPath "/x", old is "/a/b", rest is "c" and the
    // result is "/x/c". The root needs its own branch because old plus a slash would be "//",
    // which no normal path starts with.
    QString rest;
    if (withoutTrailingSlash(current) == old)
        rest = QString();
    else if (old == QLatin1String("/") && current.startsWith(old))
        rest = current.mid(1);
    else if (current.startsWith(old + QLatin1Char('/')))
        rest = current.mid(old.size() + 1);
    else
        return false;
    // Only the path changes here; title, bookmark and presenter are left to the caller.
    m_path = rest.isEmpty() ? newPath : appendPathComponent(newPath, rest);
    return true;
}

bool SidebarItem::startAccess()
{
    if (networkType() == sidebarFtp)
        return false;
    return startAccessPath(m_path, true);
}

// ---- File presenter

void SidebarItem::setFilePresenter()
{
    // The former presenter is stopped and its access closed first, so a re-pointed entry no longer
    // reports moves of the old folder.
    removeFilePresenter();
    addFilePresenter();
}

void SidebarItem::addFilePresenter()
{
    if (m_path.isEmpty())
        return;
    // Stored permission is used only when the folder cannot be read without it. The result of
    // startAccess is not needed: the presenter is set up either way.
    if (!QFileInfo(m_path).isReadable()
        && !AppSandboxFileAccessPersist().bookmarkDataForURL(QUrl::fromLocalFile(m_path)).isEmpty())
        startAccess();
    doAddFilePresenter();
}

void SidebarItem::doAddFilePresenter()
{
    // Set even for entries that the next test turns away, so isPresent() does not prove that a
    // folder is being watched.
    m_isPresent = true;
    // Only a local folder given by an absolute path can be watched.
    if (networkType() != sidebarLocal || !m_path.startsWith(QLatin1Char('/')))
        return;
    // One serial queue for every entry keeps their reports in the order the folders moved.
    static const std::shared_ptr<platform::DispatchQueue> presenterQueue
        = platform::DispatchQueue::create(QStringLiteral("rupek.tavrin2.sidebarItem.com"));
    // Replaces the pointer without calling stop() on an earlier presenter, so removeFilePresenter
    // should run first, as setFilePresenter does.
    m_presenter = platform::FilePresenter::create(m_path, presenterQueue);
    const std::weak_ptr<SidebarItem> weak = weak_from_this();
    // The entry is never locked on the presenter's queue, so its last owner never lets it go there.
    m_presenter->setRenamedHandler([weak](const QString&, const QString& newPath) { postMoveOfEntry(weak, newPath); });
    // The weak pointer is locked on the main thread only. An entry deleted in the meantime posts
    // nothing; a living one is kept alive by self until the observers are done.
    m_presenter->setRemovedHandler([weak](const QString&) {
        platform::postToMainThread([weak] {
            if (auto self = weak.lock())
                platform::NotificationCenter::defaultCenter().post(sidebarItemWasRemovedNotification, self.get(),
                    { { eventSidebarItemKey, QVariant::fromValue(self) } });
        });
    });
    // Started last, so both handlers are in place before the first report can arrive.
    m_presenter->start();
}

void SidebarItem::removeFilePresenter()
{
    stopAccess();
    m_isPresent = false;
    if (m_presenter) {
        m_presenter->stop();
        m_presenter.reset();
    }
}

QUrl SidebarItem::presentedItemURL() const
{
    return m_path.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_path);
}

void SidebarItem::presentedItemDidMoveToURL(const QUrl& url)
{
    postMoveOfEntry(weak_from_this(), url.toLocalFile());
}

void SidebarItem::postMoveOfEntry(const std::weak_ptr<SidebarItem>& weak, const QString& newPath)
{
    // Whole components decide: a folder renamed "Old.Trashes" is not in any Trash.
    const bool trashed = platform::isInTrash(newPath);
    // The Trash test above has already run on the calling queue; only the entry itself waits for
    // the main thread, where its path may be read.
    platform::postToMainThread([weak, newPath, trashed] {
        const std::shared_ptr<SidebarItem> self = weak.lock();
        if (!self)
            return;
        if (trashed) {
            platform::NotificationCenter::defaultCenter().post(
                sidebarItemWasRemovedNotification, self.get(), { { eventSidebarItemKey, QVariant::fromValue(self) } });
        } else {
            // The list holds the old path first, then the new one. The old path is read at posting
            // time: after moves A to B and B to C, the second notice says B and C only if an
            // observer of the first has updated the entry.
            platform::NotificationCenter::defaultCenter().post(sidebarItemWasRenamedNotification, self.get(),
                { { eventSidebarItemKey, QVariant::fromValue(self) },
                    { eventSidebarItemPathsKey, QStringList { self->path(), newPath } } });
        }
    });
}
