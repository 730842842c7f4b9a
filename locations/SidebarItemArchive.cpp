/*
 * Writes entries to keyed archives and reads them back, with server passwords kept apart in the
 * credential store. The category decides which fields are written, and on reading it is decoded
 * first to choose the same fields again. Encoding a server entry files its password as a side
 * effect, and decoding looks it up once the address fields are known. The public functions at the
 * end wrap this for settings, the pasteboard and drags, and differ in whether a password found in
 * the data may be used.
 */
#include "locations/SidebarItem.h"

#include "platform/Bookmark.h"
#include "platform/desktop/CredentialStore.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "support/textcontroller/textController.h"

namespace {

const QString sidebarItemClassName = QStringLiteral("SidebarItem");
// These names are the keys inside stored archives. Renaming one makes the matching field of
// existing settings unreadable.
const QString titleKey = QStringLiteral("titleString");
const QString pathKey = QStringLiteral("path");
const QString subDirKey = QStringLiteral("subDir");
const QString idKey = QStringLiteral("idString");
// Only ever read, from older settings; encodeWithCoder does not write it.
const QString passwordKey = QStringLiteral("passwordString");
const QString portKey = QStringLiteral("portNumber");
const QString passiveKey = QStringLiteral("passiveMode");
const QString networkTypeKey = QStringLiteral("networkType");
const QString categoryKey = QStringLiteral("category");
const QString encodingKey = QStringLiteral("encoding");
const QString bookmarkKey = QStringLiteral("bookmark");
const QString uuidKey = QStringLiteral("uuid");
const QString isFavoritesKey = QStringLiteral("isFavorites");
// Used when an archive has no encoding stored.
constexpr qint64 utf8Encoding = 4;

// A null result means that the entry has no place in the credential store; saving and loading both
// stop on it.
QString credentialProtocol(qint64 networkType)
{
    switch (networkType) {
    case sidebarAfp:
        return QStringLiteral("afp");
    case sidebarSmb:
        return QStringLiteral("smb");
    case sidebarFtp:
        return QStringLiteral("ftp");
    default:
        return QString();
    }
}

// A server entry connects to its own port when its address names none; the key follows it.
platform::CredentialStore::Key credentialKey(
    const QString& protocol, const QString& fullPath, const QString& user, qint64 networkType, qint32 port)
{
    // An FTP entry with port 2121 is filed under 2121, while an SMB entry with the same port
    // number passes 0.
    return platform::CredentialStore::keyForAddress(protocol, fullPath, user, networkType == sidebarFtp ? port : 0);
}

// Texts longer than any real title, path or name are not ours.
QString decodeText(platform::KeyedUnarchiver& coder, const QString& key)
{
    // The limit is 65536 UTF-16 units: a text of exactly that size passes, one unit more marks the
    // coder as failed. initWithCoder then rejects the whole entry, not just this field.
    const QString text = coder.decodeObjectOfClasses({ QStringLiteral("NSString") }, key).toString();
    if (text.size() > SidebarItem::maxArchivedTextLength) {
        coder.failWithError(QStringLiteral("SidebarItem>initWithCoder: %1 is too long").arg(key));
        return QString();
    }
    return text;
}

} // namespace

QString SidebarItem::className() const
{
    // Registration uses the same constant, so the name written to an archive is the one the
    // decoder is found by.
    return sidebarItemClassName;
}

bool SidebarItem::registerArchiveClass()
{
    return platform::KeyedUnarchiver::registerClass(
        { sidebarItemClassName, QStringLiteral("NSObject") }, &SidebarItem::initWithCoder);
}

void SidebarItem::savePasswordToStore() const
{
    const QString protocol = credentialProtocol(networkType());
    // An empty password is not stored, and it does not erase one filed earlier for the same key.
    if (passwordString().isEmpty() || protocol.isEmpty())
        return;
    // Filed as the item model files an item's password, so an entry and an item of one server share it.
    platform::CredentialStore::shared().storeIfChanged(
        credentialKey(protocol, makeFullPath(), idString(), networkType(), portNumber()), passwordString());
}

// The key is built from type, path, sub-folder, user and port, so all of these must be set before
// the call. An entry whose address or user changes looks under a different key.
void SidebarItem::loadPasswordFromStore()
{
    const QString protocol = credentialProtocol(networkType());
    if (protocol.isEmpty())
        return;
    const QString stored = platform::CredentialStore::shared().lookup(
        credentialKey(protocol, makeFullPath(), idString(), networkType(), portNumber()));
    // Nothing found becomes an empty, non-null text.
    passwordString = stored.isNull() ? QString("") : stored;
}

// The cases mirror those in initWithCoder: a field added here needs the same key and the same
// coder type there. Although const, the call can write to the credential store, so even archiving
// an entry for a drag files its password.
void SidebarItem::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    switch (m_category) {
    case sidebarHeaderCategory:
        coder.encodeObject(QVariant(m_titleString), titleKey);
        coder.encodeInt32(m_category, categoryKey);
        coder.encodeInteger(networkType(), networkTypeKey);
        break;
    case sidebarLocalCategory:
        coder.encodeObject(QVariant(m_titleString), titleKey);
        coder.encodeObject(QVariant(m_path), pathKey);
        coder.encodeInteger(networkType(), networkTypeKey);
        coder.encodeInt32(m_category, categoryKey);
        coder.encodeObject(QVariant(m_bookmark), bookmarkKey);
        break;
    case sidebarServerCategory:
        coder.encodeObject(QVariant(m_titleString), titleKey);
        coder.encodeInteger(networkType(), networkTypeKey);
        coder.encodeObject(QVariant(m_path), pathKey);
        coder.encodeObject(QVariant(m_subDir), subDirKey);
        coder.encodeObject(QVariant(idString()), idKey);
        coder.encodeInt32(portNumber(), portKey);
        coder.encodeBool(passiveMode(), passiveKey);
        coder.encodeInt32(m_category, categoryKey);
        coder.encodeInteger(encoding(), encodingKey);
        // The password never enters the archive (nor, therefore, the pasteboard).
        savePasswordToStore();
        break;
    case sidebarWebsiteCategory:
        coder.encodeObject(QVariant(m_titleString), titleKey);
        coder.encodeObject(QVariant(m_path), pathKey);
        coder.encodeInt32(m_category, categoryKey);
        break;
    case sidebarHistoryCategory:
        coder.encodeObject(QVariant(m_titleString), titleKey);
        coder.encodeInt32(m_category, categoryKey);
        break;
    default:
        break;
    }
    coder.encodeObject(QVariant(m_uuid), uuidKey);
    coder.encodeBool(m_isFavorites, isFavoritesKey);
}

// Read errors are not checked field by field; the coder remembers them and they are tested once,
// after the last field. Fields that a category does not read keep the values from the constructor.
platform::KeyedObject SidebarItem::initWithCoder(platform::KeyedUnarchiver& coder)
{
    auto item = std::make_shared<SidebarItem>();
    item->m_category = coder.decodeInt32ForKey(categoryKey);
    switch (item->m_category) {
    case sidebarHeaderCategory:
        item->m_titleString = decodeText(coder, titleKey);
        item->networkType = coder.decodeIntegerForKey(networkTypeKey);
        break;
    case sidebarLocalCategory: {
        item->m_titleString = decodeText(coder, titleKey);
        item->m_path = decodeText(coder, pathKey);
        item->networkType = coder.decodeIntegerForKey(networkTypeKey);
        const QByteArray bookmark
            = coder.decodeObjectOfClasses({ QStringLiteral("NSData") }, bookmarkKey).toByteArray();
        // Bookmark data larger than any we make is not ours: the entry just cannot follow a move.
        if (bookmark.size() <= platform::Bookmark::maxDataSize)
            item->m_bookmark = bookmark;
        break;
    }
    case sidebarServerCategory:
        item->m_titleString = decodeText(coder, titleKey);
        item->networkType = coder.decodeIntegerForKey(networkTypeKey);
        item->m_path = decodeText(coder, pathKey);
        item->m_subDir = decodeText(coder, subDirKey);
        item->idString = decodeText(coder, idKey);
        item->portNumber = coder.decodeInt32ForKey(portKey);
        // The key is tested first because an absent one has to mean passive mode on, whereas a new
        // entry starts with it off. A missing encoding falls back to 4 in the same way.
        item->passiveMode = coder.containsValueForKey(passiveKey) ? coder.decodeBoolForKey(passiveKey) : true;
        item->encoding = coder.containsValueForKey(encodingKey) ? coder.decodeIntegerForKey(encodingKey) : utf8Encoding;
        // Our own older settings kept the password here; data from another program never sets one.
        if (coder.isTrustedSource() && coder.containsValueForKey(passwordKey)) {
            item->passwordString = decodeText(coder, passwordKey);
            item->m_passwordWasInArchive = true;
        }
        break;
    // No network type is stored for a website; the constructor's sidebarLocal stays, and with it
    // the address is returned as the full path unchanged.
    case sidebarWebsiteCategory:
        item->m_titleString = decodeText(coder, titleKey);
        item->m_path = decodeText(coder, pathKey);
        break;
    case sidebarHistoryCategory:
        item->m_titleString = decodeText(coder, titleKey);
        break;
    // An unknown category still gives an entry, with only its uuid and favourite flag read.
    default:
        break;
    }
    const QString uuid = decodeText(coder, uuidKey);
    // An archive without a uuid leaves it empty; checkUUID() makes one later and returns true,
    // which tells the caller that the entry has a new identity to save.
    item->m_uuid = uuid.isNull() ? QString() : uuid;
    item->setIsFavorites(coder.containsValueForKey(isFavoritesKey) && coder.decodeBoolForKey(isFavoritesKey));
    // Tested before the credential store is touched, so a rejected archive neither files a
    // password nor looks one up.
    if (coder.hasError())
        return nullptr;
    // Left until all address fields are decoded, since they form the key. A password from an old
    // archive is moved into the store; otherwise the stored one is fetched.
    if (item->m_category == sidebarServerCategory) {
        if (item->m_passwordWasInArchive)
            item->savePasswordToStore();
        else
            item->loadPasswordFromStore();
    }
    // Decoding starts no presenter. A local entry reports moves only after setFilePresenter or
    // addFilePresenter has been called on it.
    return item;
}

QByteArray SidebarItem::archivedData(const std::shared_ptr<SidebarItem>& item)
{
    if (!item)
        return QByteArray();
    return platform::KeyedArchiver::archivedDataWithRootObject(platform::keyedObjectVariant(item));
}

namespace {

std::shared_ptr<SidebarItem> unarchivedItem(const QByteArray& data, bool trusted)
{
    // The upper limit is 65536 * 4 = 262144 bytes for the whole archive, checked before any of it
    // is parsed.
    if (data.isEmpty() || data.size() > SidebarItem::maxArchivedTextLength * 4)
        return nullptr;
    // Registered here, not only by a static initialiser elsewhere that a program may never link.
    static const bool registered = SidebarItem::registerArchiveClass();
    (void)registered;
    // The trusted flag travels with the coder to initWithCoder, where it decides whether a
    // password in the data is read at all.
    const QVariant root
        = platform::KeyedUnarchiver::unarchivedObjectOfClasses({ sidebarItemClassName }, data, nullptr, trusted);
    return platform::keyedObjectCast<SidebarItem>(root);
}

} // namespace

std::shared_ptr<SidebarItem> SidebarItem::unarchivedItemFromTrustedData(const QByteArray& data)
{
    return unarchivedItem(data, true);
}

std::shared_ptr<SidebarItem> SidebarItem::unarchivedItemFromPasteboardData(const QByteArray& data)
{
    return unarchivedItem(data, false);
}

QByteArray SidebarItem::provideDataForType(const QString& type) const
{
    if (type != sidebarItemPasteboardType)
        return QByteArray();
    // Archiving needs a shared owner. An entry not held by a shared_ptr, for example one on the
    // stack, gives a null pointer here and so empty data.
    const std::shared_ptr<const SidebarItem> self = weak_from_this().lock();
    if (!self)
        return QByteArray();
    // The cast only satisfies the parameter type of archivedData; encodeWithCoder is const and
    // leaves the entry itself unchanged.
    return archivedData(std::const_pointer_cast<SidebarItem>(self));
}
