/*
 * Writes an item to a keyed archive and builds it back. Encoding works from one snapshot of the
 * fields and files a server password in the credential store as a side effect; decoding fills a
 * separate set of fields and moves it into the item once the coder reports no error. Both
 * unarchiving entrances run through one helper and differ in a single flag, which decides whether
 * an archived password is read and how closely an FTP address is checked before a stored one is
 * fetched. The classes are registered with the unarchiver during static initialisation.
 */
#include "items/FileListItem.h"
#include "items/FileListItemFields.h"
#include "items/strictFtpAddress.h"

#include "ftp/ftpManager.h"
#include "platform/desktop/CredentialStore.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/RectString.h"
#include "support/textcontroller/textController.h"

#include <QRegularExpression>

namespace {

const QString fileListItemClassName = QStringLiteral("FileListItem");
const QString sizeValueClassName = QStringLiteral("NSValue");
// The value kind of an archived size, as the platform writes it.
constexpr qint64 sizeValueSpecial = 2;

// An archived size: the platform's value object with "NS.sizeval" = "{w, h}".
class archivedSizeValue : public platform::KeyedCoding {
public:
    explicit archivedSizeValue(const QSizeF& size)
        : m_size(size)
    { }
    QString className() const override { return sizeValueClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        coder.encodeInteger(sizeValueSpecial, QStringLiteral("NS.special"));
        // The size travels as a point, width as x and height as y, so 100 by 80 is written as the
        // point (100, 80); initWithCoder must read the pair back in the same order.
        coder.encodeObject(
            platform::stringFromPoint(QPointF(m_size.width(), m_size.height())), QStringLiteral("NS.sizeval"));
    }
    // The text is read before the error check, so a failure of this very read also ends in null
    // instead of a value built from unusable text.
    static platform::KeyedObject initWithCoder(platform::KeyedUnarchiver& coder)
    {
        const QString text
            = coder.decodeObjectOfClasses({ QStringLiteral("NSString") }, QStringLiteral("NS.sizeval")).toString();
        if (coder.hasError())
            return nullptr;
        const QPointF point = platform::pointFromString(text);
        return std::make_shared<archivedSizeValue>(QSizeF(point.x(), point.y()));
    }
    QSizeF size() const { return m_size; }

private:
    QSizeF m_size;
};

// Statics of one source file are initialised in the order they are defined, so this must stay
// below the two class name constants that the lambda reads. Both registrations run here, but the
// constant keeps just the second result.
const bool classesRegistered = [] {
    platform::KeyedUnarchiver::registerClass(
        { sizeValueClassName, QStringLiteral("NSObject") }, &archivedSizeValue::initWithCoder);
    return platform::KeyedUnarchiver::registerClass(
        { fileListItemClassName, QStringLiteral("NSObject") }, &FileListItem::initWithCoder);
}();

// "modDate" is written on a 12-hour clock without a marker, as archives of this kind always were.
// The text is built by hand (local time, Gregorian calendar, ASCII digits) so every machine reads
// back what another wrote.
QString modDateText(const QDateTime& date)
{
    // Date and hour are both taken from the converted value; taken from the original, they could
    // fall on different days near midnight. dateFromModDateText reads the text as local time
    // again.
    const QDateTime local = date.toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    // Hour 0 and hour 12 both leave remainder 0 and are written as 12, while 15 becomes 3. So
    // 00:30 and 12:30 give the same text.
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QString::asprintf(
        "%04d-%02d-%02d %02d:%02d:%02d", day.year(), day.month(), day.day(), hour, time.minute(), time.second());
}

// Reads what modDateText writes. The half of the day is not in the text, so the result lies in the
// morning: "12:30:00" gives 00:30 and "03:15:00" gives 03:15. Text that does not fit gives an
// invalid date.
QDateTime dateFromModDateText(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return QDateTime();
    const int hour12 = match.captured(4).toInt();
    // The pattern lets two digits up to 99 through, but a 12-hour clock ends at 12. An hour of
    // "00" passes and stays 0 after the remainder below.
    if (hour12 > 12)
        return QDateTime();
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(hour12 % 12, match.captured(5).toInt(), match.captured(6).toInt());
    // Digits in the right places can still name no real moment, such as February 31 or minute 75;
    // QDate and QTime report those as invalid.
    if (!day.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(day, time, Qt::LocalTime).toUTC();
}

// An empty answer means the type has no credentials, and hasCredentialKey relies on that to keep
// such items away from the store.
QString credentialProtocol(qint64 networkType)
{
    switch (networkType) {
    case afpNetworkType:
        return QStringLiteral("afp");
    case smbNetworkType:
        return QStringLiteral("smb");
    case ftpNetworkType:
        return QStringLiteral("ftp");
    default:
        return QString();
    }
}

// Only a server address can name the credential a password is filed under.
bool hasCredentialKey(const QString& fullPath, qint64 networkType)
{
    return !credentialProtocol(networkType).isEmpty() && textController::hasNetworkHeader(fullPath);
}

// An FTP item connects to its record's port when its path names none, so its password is filed
// under that port too: two servers of one host on different ports never share a password.
platform::CredentialStore::Key credentialKey(
    const QString& fullPath, qint64 networkType, const QString& user, qint32 portNumber)
{
    // AFP and SMB pass port 0 even when the record holds another, so a changed port does not lose
    // their password. Encoding and decoding must both build the key here, or a stored password
    // would not be found again.
    return platform::CredentialStore::keyForAddress(
        credentialProtocol(networkType), fullPath, user, networkType == ftpNetworkType ? portNumber : 0);
}

// An invalid variant becomes a null QString, so a text that could not be read stays
// distinguishable from an empty one.
QString decodeString(platform::KeyedUnarchiver& coder, const QString& key)
{
    return coder.decodeObjectOfClasses({ QStringLiteral("NSString") }, key).toString();
}

} // namespace

QString FileListItem::className() const
{
    return fileListItemClassName;
}

QStringList FileListItem::classes() const
{
    return { fileListItemClassName, QStringLiteral("NSObject") };
}

// Class names accepted when a whole archive is opened. The archived size's class is not among
// them; decodeFieldsWithCoder names it itself when it reads "thumbnailSize".
QStringList FileListItem::allowedArchiveClasses()
{
    Q_UNUSED(classesRegistered);
    return { fileListItemClassName, QStringLiteral("FileSystemItem"), QStringLiteral("ftpManager"),
        QStringLiteral("NSString"), QStringLiteral("NSNumber"), QStringLiteral("NSDate"), QStringLiteral("NSData"),
        QStringLiteral("NSArray"), QStringLiteral("NSDictionary") };
}

void FileListItem::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    // One copy taken under the lock, so the keys describe the same moment even while other threads
    // change the item.
    const Fields fields = snapshot();
    // Locked once and held to the end, so the client cannot vanish between the test and its
    // encoding.
    const std::shared_ptr<ftpManager> manager = fields.rare->contentFtpManager.lock();
    const auto nilIfEmpty = [](const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); };

    coder.encodeObject(QVariant(fields.fullPath), QStringLiteral("fullPath"));
    coder.encodeObject(nilIfEmpty(fields.rare->aliasOriginalPath), QStringLiteral("aliasOriginalPath"));
    coder.encodeObject(QVariant(fields.title), QStringLiteral("title"));
    coder.encodeObject(
        manager ? platform::keyedObjectVariant(manager) : QVariant(), QStringLiteral("contentFtpManager"));
    coder.encodeObject(orEmpty(fields.rates), QStringLiteral("rates"));
    coder.encodeObject(orEmpty(fields.category), QStringLiteral("category"));
    coder.encodeObject(orEmpty(fields.writer), QStringLiteral("writer"));
    coder.encodeInteger(fields.networkType, QStringLiteral("networkType"));
    coder.encodeBool(fields.isFolder, QStringLiteral("isFolder"));
    // This text loses the half of the day: 15:04:05 is written as "03:04:05". The decoder falls
    // back to it when no exact date is there.
    coder.encodeObject(fields.modificationDate.isValid() ? QVariant(modDateText(fields.modificationDate)) : QVariant(),
        QStringLiteral("modDate"));
    // The exact instant as well; readers that do not know the key ignore it.
    coder.encodeObject(fields.modificationDate.isValid() ? QVariant(fields.modificationDate.toUTC()) : QVariant(),
        QStringLiteral("modificationDate"));
    coder.encodeObject(
        std::make_shared<archivedSizeValue>(fields.rare->thumbnailSize), QStringLiteral("thumbnailSize"));
    // The comparison counts each type from afpNetworkType upward as a server, so the order of
    // those constants matters. Decoding uses the same test and must keep matching it.
    if (fields.networkType >= afpNetworkType) {
        coder.encodeObject(QVariant(fields.rare->idString), QStringLiteral("idString"));
        coder.encodeInt32(fields.rare->portNumber, QStringLiteral("portNumber"));
    }
    if (fields.networkType == ftpNetworkType) {
        coder.encodeBool(fields.rare->passiveMode, QStringLiteral("passiveMode"));
        coder.encodeInteger(fields.rare->encoding, QStringLiteral("encoding"));
    }
    // The password never enters the archive: it is filed in the credential store instead.
    if (!fields.rare->passwordString.isEmpty() && hasCredentialKey(fields.fullPath, fields.networkType)) {
        // The key is built from the path, user and port that were just archived, so decoding can
        // rebuild it. An item with an empty password does not get here, and the store's entry is
        // left as it is.
        platform::CredentialStore::shared().storeIfChanged(
            credentialKey(fields.fullPath, fields.networkType, fields.rare->idString, fields.rare->portNumber),
            fields.rare->passwordString);
    }
}

// Works on local fields, so a failed decode leaves the item as it was. The network type has to be
// read before the server keys that depend on it, and path, user and port before the credential
// lookup.
void FileListItem::decodeFieldsWithCoder(platform::KeyedUnarchiver& coder)
{
    Fields fields;
    fields.fullPath = decodeString(coder, QStringLiteral("fullPath"));
    fields.rare.edit().aliasOriginalPath = decodeString(coder, QStringLiteral("aliasOriginalPath"));
    fields.title = decodeString(coder, QStringLiteral("title"));
    // Only checked: an item holds its FTP client weakly, so a decoded one has none.
    coder.decodeObjectOfClasses({ QStringLiteral("ftpManager") }, QStringLiteral("contentFtpManager"));
    fields.rates = decodeString(coder, QStringLiteral("rates"));
    fields.category = decodeString(coder, QStringLiteral("category"));
    fields.writer = decodeString(coder, QStringLiteral("writer"));
    fields.networkType = coder.decodeIntegerForKey(QStringLiteral("networkType"));
    fields.isFolder = coder.decodeBoolForKey(QStringLiteral("isFolder"));
    const QDateTime exact
        = coder.decodeObjectOfClasses({ QStringLiteral("NSDate") }, QStringLiteral("modificationDate")).toDateTime();
    fields.modificationDate
        = exact.isValid() ? exact.toUTC() : dateFromModDateText(decodeString(coder, QStringLiteral("modDate")));
    // The size may come as the value object or as plain point text; for another kind the default
    // size stays.
    const QVariant size = coder.decodeObjectOfClasses(
        { sizeValueClassName, QStringLiteral("NSString") }, QStringLiteral("thumbnailSize"));
    if (const auto value = platform::keyedObjectCast<archivedSizeValue>(size)) {
        fields.rare.edit().thumbnailSize = value->size();
    } else if (size.metaType() == QMetaType::fromType<QString>()) {
        const QPointF point = platform::pointFromString(size.toString());
        fields.rare.edit().thumbnailSize = QSizeF(point.x(), point.y());
    }
    bool passwordFound = false;
    if (fields.networkType >= afpNetworkType) {
        fields.rare.edit().idString = decodeString(coder, QStringLiteral("idString"));
        fields.rare.edit().portNumber = coder.decodeInt32ForKey(QStringLiteral("portNumber"));
        // Outside data never sets a password; our own older files still may.
        if (coder.isTrustedSource() && coder.containsValueForKey(QStringLiteral("passwordString"))) {
            fields.rare.edit().passwordString = decodeString(coder, QStringLiteral("passwordString"));
            // Tests for null and not for empty: an archived password that is empty but present
            // still counts as found and stops the store lookup below.
            passwordFound = !fields.rare->passwordString.isNull();
        }
    }
    if (fields.networkType == ftpNetworkType) {
        fields.rare.edit().passiveMode = coder.decodeBoolForKey(QStringLiteral("passiveMode"));
        // An archive without this key is read as UTF-8 instead of taking whatever number a missing
        // integer would decode to.
        fields.rare.edit().encoding = coder.containsValueForKey(QStringLiteral("encoding"))
            ? coder.decodeIntegerForKey(QStringLiteral("encoding"))
            : utf8ItemEncoding;
    }
    // Stands before the credential lookup, so a damaged archive neither consults the store nor
    // alters the item.
    if (coder.hasError())
        return;
    // Outside data gets a stored password only for exactly the server and user it connects to.
    const bool strict = coder.isTrustedSource() || fields.networkType != ftpNetworkType
        || isStrictFtpAddress(fields.fullPath, fields.rare->idString);
    if (!passwordFound && strict && hasCredentialKey(fields.fullPath, fields.networkType)) {
        const QString stored = platform::CredentialStore::shared().lookup(
            credentialKey(fields.fullPath, fields.networkType, fields.rare->idString, fields.rare->portNumber));
        fields.rare.edit().passwordString = stored.isNull() ? QStringLiteral("") : stored;
    }
    // Taken just for the move: decoding and the store lookup above run without the item's lock and
    // cannot hold up its readers.
    std::lock_guard lock(m_lock);
    *d = std::move(fields);
}

platform::KeyedObject FileListItem::initWithCoder(platform::KeyedUnarchiver& coder)
{
    auto item = std::make_shared<FileListItem>();
    item->decodeFieldsWithCoder(coder);
    // decodeFieldsWithCoder returns nothing, so the coder's error state is the one sign that the
    // item was not filled.
    if (coder.hasError())
        return nullptr;
    return item;
}

QByteArray FileListItem::archivedData(const std::shared_ptr<FileListItem>& item)
{
    if (!item)
        return QByteArray();
    return platform::KeyedArchiver::archivedDataWithRootObject(platform::keyedObjectVariant(item));
}

namespace {

std::shared_ptr<FileListItem> unarchivedItem(const QByteArray& data, bool trusted, QString* error)
{
    QString message;
    const QVariant root = platform::KeyedUnarchiver::unarchivedObjectOfClasses(
        FileListItem::allowedArchiveClasses(), data, &message, trusted);
    std::shared_ptr<FileListItem> item = platform::keyedObjectCast<FileListItem>(root);
    // The unarchiver may succeed and yet deliver a root that is no item; without this the caller
    // would get null with no reason.
    if (!item && message.isEmpty())
        message = QStringLiteral("The archive holds no item.");
    // The pointer may be null. On success the text is cleared, so an old message does not linger.
    if (error)
        *error = item ? QString() : message;
    return item;
}

} // namespace

std::shared_ptr<FileListItem> FileListItem::unarchivedItemFromTrustedData(const QByteArray& data, QString* error)
{
    return unarchivedItem(data, true, error);
}

std::shared_ptr<FileListItem> FileListItem::unarchivedItemFromUntrustedData(const QByteArray& data, QString* error)
{
    return unarchivedItem(data, false, error);
}
