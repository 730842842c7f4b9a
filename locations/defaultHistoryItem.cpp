/*
 * Holds one book's reading record and converts lists of such records to and from a keyed archive.
 * A new record starts from the user's settings, while a decoded one is filled by initWithCoder.
 * Effects, last saved date, file item and bookmarked pages are stored as archives nested inside
 * the record, and their bytes are cached until the matching setter clears them. m_mutex guards
 * both the values and these caches, so a record can be changed and encoded from different threads.
 * Loading is strict about the outer list and lenient about most nested parts: a foreign element
 * rejects the file, while an unreadable effect dictionary merely leaves its field unset.
 */
#include "locations/defaultHistoryItem.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/UserDefaults.h"

#include <QMetaType>

namespace {

// Used for encoding, for registering the class and in the allow-list for loading. The three must
// agree, or records that were written cannot be read back.
const QString classNameString = QStringLiteral("defaultHistoryItem");

// Archive keys, spelled as files written earlier spell them.
const QString filePathKey = QStringLiteral("filePath");
const QString bookmarkKey = QStringLiteral("bookmark");
const QString fileURLKey = QStringLiteral("fileURL");
const QString currentIndexKey = QStringLiteral("currentIndex");
const QString totalPageNumberKey = QStringLiteral("totalPageNumber");
const QString isSpreadKey = QStringLiteral("isSpread");
const QString isRTLKey = QStringLiteral("isRTL");
// The spelling is part of the file format, and create() reads a user setting of the same name, so
// correcting it would lose stored values.
const QString firstPageIsCorverKey = QStringLiteral("firstPageIsCorver");
const QString isOpenSubFoldersKey = QStringLiteral("isOpenSubFolders");
const QString scalingOptionKey = QStringLiteral("scalingOption");
const QString zoomFactorKey = QStringLiteral("zoomFactor");
const QString trimmingMarginKey = QStringLiteral("trimmingMargin");
// Serves both as archive key and as the name of the user setting read by toleranceSetting.
const QString toleranceKey = QStringLiteral("tolerance");
const QString viewerOnlyEffectsKey = QStringLiteral("viewerOnlyEffects");
const QString viewerItemEffectsKey = QStringLiteral("viewerItemEffects");
const QString lastSavedDateKey = QStringLiteral("lastSavedDate");
const QString networkTypeKey = QStringLiteral("networkType");
const QString categoryKey = QStringLiteral("category");
const QString fileItemKey = QStringLiteral("fileItem");
// The key says image, but the value stored under it is m_keyItemPath.
const QString keyImagePathKey = QStringLiteral("keyImagePath");
const QString viewerFileSortOrderKey = QStringLiteral("viewerFileSortOrder");
const QString bookmarkedItemsKey = QStringLiteral("bookmarkedItems");
const QString wasReadKey = QStringLiteral("wasRead");

// A static inside a function is built on first use and thread-safely, so a decoder can be
// installed during start-up whatever the order of static initialisation.
std::mutex& fileItemDecoderMutex()
{
    static std::mutex m;
    return m;
}

// Holds the one decoder shared by all records. Take fileItemDecoderMutex before reading or
// replacing it.
defaultHistoryItem::fileItemDecoder& fileItemDecoderSlot()
{
    static defaultHistoryItem::fileItemDecoder decoder;
    return decoder;
}

// Bookmark data larger than this is not a bookmark the program made.
constexpr qsizetype maxBookmarkSize = 64 * 1024;

// User settings with the registered default as the fallback, so that a record is right even before
// the application shell has registered its defaults.
bool boolSetting(const QString& key, bool fallback)
{
    const platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // The validity test separates a setting that was never stored from one stored as false, which
    // boolForKey alone could not show.
    return defaults.objectForKey(key).isValid() ? defaults.boolForKey(key) : fallback;
}

qint64 integerSetting(const QString& key, qint64 fallback)
{
    const platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // As with boolSetting, a stored 0 is respected and only a missing value yields the fallback.
    return defaults.objectForKey(key).isValid() ? defaults.integerForKey(key) : fallback;
}

float toleranceSetting()
{
    const platform::UserDefaults& defaults = platform::UserDefaults::standard();
    return defaults.objectForKey(toleranceKey).isValid() ? float(defaults.doubleForKey(toleranceKey)) : 0.1f;
}

// Accepts exactly these three variant types. A QVariant holding a plain int is refused, which
// matters if effects are ever built from other types.
bool isNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Produces a complete archive of its own, which the record then stores as plain data. This lets
// each part be decoded separately and fail separately.
QByteArray nestedArchive(const QVariant& value)
{
    return platform::KeyedArchiver::archivedDataWithRootObject(value);
}

// An effect dictionary: names to numbers or data, nothing else.
std::optional<QVariantMap> decodeEffects(const QByteArray& data)
{
    QString error;
    const QVariant root = platform::KeyedUnarchiver::unarchivedObjectOfClasses(
        { QStringLiteral("NSDictionary"), QStringLiteral("NSString"), QStringLiteral("NSNumber"),
            QStringLiteral("NSData") },
        data, &error);
    // Both tests are needed, as an archive can decode without error and still have, say, a string
    // at its root.
    if (!error.isEmpty() || root.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = root.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // The allow-list has to admit strings for the keys and dictionaries for the root, so
        // values of those types are refused here. One bad value rejects the whole dictionary.
        if (!isNumber(it.value()) && it.value().metaType().id() != QMetaType::QByteArray)
            return std::nullopt;
    }
    return map;
}

QDateTime decodeDate(const QByteArray& data)
{
    QString error;
    const QVariant root
        = platform::KeyedUnarchiver::unarchivedObjectOfClasses({ QStringLiteral("NSDate") }, data, &error);
    // Failure is reported as an invalid date, which initWithCoder checks before keeping the bytes.
    if (!error.isEmpty() || root.metaType().id() != QMetaType::QDateTime)
        return QDateTime();
    return root.toDateTime();
}

// Bookmarked pages: an array of dictionaries of strings.
std::optional<QVariantList> decodeBookmarkedItems(const QByteArray& data)
{
    QString error;
    const QVariant root = platform::KeyedUnarchiver::unarchivedObjectOfClasses(
        { QStringLiteral("NSArray"), QStringLiteral("NSDictionary"), QStringLiteral("NSString") }, data, &error);
    if (!error.isEmpty() || root.metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = root.toList();
    // Each element must be a dictionary and each of its values a string, otherwise the whole list
    // is refused. An empty list passes and differs from nullopt.
    for (const QVariant& element : list) {
        if (element.metaType().id() != QMetaType::QVariantMap)
            return std::nullopt;
        const QVariantMap record = element.toMap();
        for (auto it = record.cbegin(); it != record.cend(); ++it) {
            if (it.value().metaType().id() != QMetaType::QString)
                return std::nullopt;
        }
    }
    return list;
}

QVariant mapOrNil(const std::optional<QVariantMap>& value)
{
    return value ? QVariant(*value) : QVariant();
}

QVariant listOrNil(const std::optional<QVariantList>& value)
{
    return value ? QVariant(*value) : QVariant();
}

bool readMarkRule(qint64 currentIndex, qint64 totalPageNumber, bool isRtl)
{
    // Indexes count from 0, so the last of 100 pages is 99. Left to right, a record counts as read
    // from index 99 on; right to left, already from 98.
    return currentIndex >= totalPageNumber - (isRtl ? 2 : 1);
}

} // namespace

// Makes a record with the user's current display settings. The fields are set without the lock
// because no other thread can know the record yet.
std::shared_ptr<defaultHistoryItem> defaultHistoryItem::create()
{
    auto item = std::make_shared<defaultHistoryItem>();
    item->m_isSpread = boolSetting(QStringLiteral("isSpread"), false);
    item->m_isRtl = boolSetting(QStringLiteral("isRTL"), false);
    item->m_firstPageIsCover = boolSetting(QStringLiteral("firstPageIsCorver"), false);
    // The one switch here that falls back to true when the user has stored nothing.
    item->m_openSubFolder = boolSetting(QStringLiteral("isOpenSubFolders"), true);
    item->m_trimmingMargin = qint32(integerSetting(QStringLiteral("trimmingMargin"), 0));
    item->m_autoTrimTolerance = toleranceSetting();
    item->m_sortOrder = integerSetting(QStringLiteral("viewerFileSortOrder"), 0);
    return item;
}

std::shared_ptr<defaultHistoryItem> defaultHistoryItem::copy() const
{
    std::shared_ptr<defaultHistoryItem> other = create();
    // The source stays locked throughout, so the copy cannot mix values from before and after a
    // change. The new record needs no lock, as it has not been handed out.
    std::lock_guard<std::mutex> guard(m_mutex);
    other->m_fullPath = m_fullPath;
    other->m_fileURL = m_fileURL;
    other->m_bookmark = m_bookmark;
    other->m_currentIndex = m_currentIndex;
    other->m_totalPageNumber = m_totalPageNumber;
    other->m_isSpread = m_isSpread;
    other->m_isRtl = m_isRtl;
    other->m_firstPageIsCover = m_firstPageIsCover;
    other->m_openSubFolder = m_openSubFolder;
    other->m_scalingOption = m_scalingOption;
    other->m_zoomFactor = m_zoomFactor;
    other->m_trimmingMargin = m_trimmingMargin;
    other->m_autoTrimTolerance = m_autoTrimTolerance;
    other->m_networkType = m_networkType;
    other->m_category = m_category;
    other->m_sortOrder = m_sortOrder;
    if (m_viewerOnlyEffectsDict)
        other->m_viewerOnlyEffectsDict = m_viewerOnlyEffectsDict;
    if (m_viewerItemEffectsDict)
        other->m_viewerItemEffectsDict = m_viewerItemEffectsDict;
    if (m_lastSavedDate.isValid())
        other->m_lastSavedDate = m_lastSavedDate;
    // The archive alone is reason enough to copy: it is what remains of a file item that no
    // decoder could read.
    if (m_fileItem || !m_fileItemArchive.isEmpty()) {
        other->m_fileItem = m_fileItem;
        other->m_fileItemArchive = m_fileItemArchive;
    }
    if (!m_keyItemPath.isNull())
        other->m_keyItemPath = m_keyItemPath;
    if (m_bookmarkedItems)
        other->m_bookmarkedItems = m_bookmarkedItems;
    // The cached bytes go along with their values, under the same lock, so they still match and
    // the copy need not encode them again.
    other->m_viewerOnlyEffectsArchive = m_viewerOnlyEffectsArchive;
    other->m_viewerItemEffectsArchive = m_viewerItemEffectsArchive;
    other->m_lastSavedDateArchive = m_lastSavedDateArchive;
    other->m_bookmarkedItemsArchive = m_bookmarkedItemsArchive;
    return other;
}

QString defaultHistoryItem::fileName() const
{
    const QString path = fullPath();
    if (path.isEmpty())
        return QString();
    QStringView view(path);
    // Trailing slashes are cut so that a folder path still has a name: "/books/a/" gives "a". A
    // single "/" is left as it is and results in an empty name.
    while (view.size() > 1 && view.endsWith(QLatin1Char('/')))
        view.chop(1);
    // Without any slash lastIndexOf gives -1, so mid starts at 0 and returns the whole path.
    return view.mid(view.lastIndexOf(QLatin1Char('/')) + 1).toString();
}

QString defaultHistoryItem::fullPath() const
{
    return locked(m_fullPath);
}
// Changes the path alone. The URL and bookmark keep their values, so whoever moves a book must
// update them separately.
void defaultHistoryItem::setFullPath(const QString& path)
{
    assign(m_fullPath, path);
}
QUrl defaultHistoryItem::fileURL() const
{
    return locked(m_fileURL);
}
void defaultHistoryItem::setFileURL(const QUrl& url)
{
    assign(m_fileURL, url);
}
QByteArray defaultHistoryItem::bookmark() const
{
    return locked(m_bookmark);
}
void defaultHistoryItem::setBookmark(const QByteArray& bookmark)
{
    assign(m_bookmark, bookmark);
}
qint64 defaultHistoryItem::currentIndex() const
{
    return locked(m_currentIndex);
}
void defaultHistoryItem::setCurrentIndex(qint64 index)
{
    assign(m_currentIndex, index);
}
qint64 defaultHistoryItem::totalPageNumber() const
{
    return locked(m_totalPageNumber);
}
void defaultHistoryItem::setTotalPageNumber(qint64 number)
{
    assign(m_totalPageNumber, number);
}
bool defaultHistoryItem::isSpread() const
{
    return locked(m_isSpread);
}
void defaultHistoryItem::setIsSpread(bool spread)
{
    assign(m_isSpread, spread);
}
bool defaultHistoryItem::isRtl() const
{
    return locked(m_isRtl);
}
void defaultHistoryItem::setIsRtl(bool rtl)
{
    assign(m_isRtl, rtl);
}
bool defaultHistoryItem::firstPageIsCover() const
{
    return locked(m_firstPageIsCover);
}
void defaultHistoryItem::setFirstPageIsCover(bool cover)
{
    assign(m_firstPageIsCover, cover);
}
bool defaultHistoryItem::openSubFolder() const
{
    return locked(m_openSubFolder);
}
void defaultHistoryItem::setOpenSubFolder(bool open)
{
    assign(m_openSubFolder, open);
}
qint64 defaultHistoryItem::scalingOption() const
{
    return locked(m_scalingOption);
}
void defaultHistoryItem::setScalingOption(qint64 option)
{
    assign(m_scalingOption, option);
}
float defaultHistoryItem::zoomFactor() const
{
    return locked(m_zoomFactor);
}
void defaultHistoryItem::setZoomFactor(float factor)
{
    assign(m_zoomFactor, factor);
}
qint32 defaultHistoryItem::trimmingMargin() const
{
    return locked(m_trimmingMargin);
}
void defaultHistoryItem::setTrimmingMargin(qint32 margin)
{
    assign(m_trimmingMargin, margin);
}
float defaultHistoryItem::autoTrimTolerance() const
{
    return locked(m_autoTrimTolerance);
}
void defaultHistoryItem::setAutoTrimTolerance(float tolerance)
{
    assign(m_autoTrimTolerance, tolerance);
}
qint32 defaultHistoryItem::networkType() const
{
    return locked(m_networkType);
}
void defaultHistoryItem::setNetworkType(qint32 type)
{
    assign(m_networkType, type);
}
qint32 defaultHistoryItem::category() const
{
    return locked(m_category);
}
void defaultHistoryItem::setCategory(qint32 category)
{
    assign(m_category, category);
}
QString defaultHistoryItem::keyItemPath() const
{
    return locked(m_keyItemPath);
}
void defaultHistoryItem::setKeyItemPath(const QString& path)
{
    assign(m_keyItemPath, path);
}
qint64 defaultHistoryItem::sortOrder() const
{
    return locked(m_sortOrder);
}
void defaultHistoryItem::setSortOrder(qint64 order)
{
    assign(m_sortOrder, order);
}
bool defaultHistoryItem::wasRead() const
{
    return locked(m_wasRead);
}
// Can also take the mark away, which checkLastPage does not do.
void defaultHistoryItem::setWasRead(bool wasRead)
{
    assign(m_wasRead, wasRead);
}
// nullopt means no dictionary was set, which differs from an empty one: encodeWithCoder leaves out
// the first and writes the second.
std::optional<QVariantMap> defaultHistoryItem::viewerOnlyEffectsDict() const
{
    return locked(m_viewerOnlyEffectsDict);
}
std::optional<QVariantMap> defaultHistoryItem::viewerItemEffectsDict() const
{
    return locked(m_viewerItemEffectsDict);
}
QDateTime defaultHistoryItem::lastSavedDate() const
{
    return locked(m_lastSavedDate);
}
platform::KeyedObject defaultHistoryItem::fileItem() const
{
    return locked(m_fileItem);
}
// Can hold data while fileItem() is null, if no decoder knew the item. After setFileItem it is
// empty until the record is next encoded.
QByteArray defaultHistoryItem::fileItemArchive() const
{
    return locked(m_fileItemArchive);
}
std::optional<QVariantList> defaultHistoryItem::bookmarkedItems() const
{
    return locked(m_bookmarkedItems);
}

void defaultHistoryItem::setViewerOnlyEffectsDict(const std::optional<QVariantMap>& effects)
{
    // This setter and the four below lock for themselves, since value and cached archive have to
    // change in one step.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_viewerOnlyEffectsDict = effects;
    // encodeWithCoder prefers the cached bytes, so without this the old effects would be written
    // to the file again.
    m_viewerOnlyEffectsArchive.clear();
}

void defaultHistoryItem::setViewerItemEffectsDict(const std::optional<QVariantMap>& effects)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_viewerItemEffectsDict = effects;
    m_viewerItemEffectsArchive.clear();
}

void defaultHistoryItem::setLastSavedDate(const QDateTime& date)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Dates are held in UTC, and every kind of invalid date is reduced to a null one, which
    // encodeWithCoder leaves out.
    m_lastSavedDate = date.isValid() ? date.toUTC() : QDateTime();
    m_lastSavedDateArchive.clear();
}

void defaultHistoryItem::setFileItem(const platform::KeyedObject& item)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_fileItem = item;
    // Setting a null item therefore also discards an archive kept for an item that could not be
    // decoded.
    m_fileItemArchive.clear();
}

void defaultHistoryItem::setBookmarkedItems(const std::optional<QVariantList>& items)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bookmarkedItems = items;
    m_bookmarkedItemsArchive.clear();
}

// Sets the read mark once the last page is reached and leaves it alone otherwise, so paging back
// does not remove it. The fields are read directly because m_mutex is not recursive and is already
// held.
void defaultHistoryItem::checkLastPage()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (readMarkRule(m_currentIndex, m_totalPageNumber, m_isRtl))
        m_wasRead = true;
}

QString defaultHistoryItem::className() const
{
    return classNameString;
}

// Although const, this fills the empty archive caches, so the lock is needed for writing as well
// as for a consistent picture. initWithCoder must read each key with the matching type.
void defaultHistoryItem::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    coder.encodeObject(m_fullPath, filePathKey);
    // A null bookmark gets no key, while one that is empty but not null is written.
    if (!m_bookmark.isNull())
        coder.encodeObject(m_bookmark, bookmarkKey);
    // Unlike the bookmark, an empty URL is written as nil under its key, which is why decoding
    // checks the type and not just the key.
    coder.encodeObject(m_fileURL.isEmpty() ? QVariant() : QVariant(m_fileURL), fileURLKey);
    coder.encodeInt64(m_currentIndex, currentIndexKey);
    coder.encodeInt64(m_totalPageNumber, totalPageNumberKey);
    coder.encodeBool(m_isSpread, isSpreadKey);
    coder.encodeBool(m_isRtl, isRTLKey);
    coder.encodeBool(m_firstPageIsCover, firstPageIsCorverKey);
    coder.encodeBool(m_openSubFolder, isOpenSubFoldersKey);
    coder.encodeInt64(m_scalingOption, scalingOptionKey);
    coder.encodeFloat(m_zoomFactor, zoomFactorKey);
    coder.encodeInt32(m_trimmingMargin, trimmingMarginKey);
    coder.encodeFloat(m_autoTrimTolerance, toleranceKey);
    if (m_viewerOnlyEffectsDict) {
        // The value is archived only if the cache is empty. A record loaded and saved without
        // changes to its effects passes the original bytes through.
        if (m_viewerOnlyEffectsArchive.isEmpty())
            m_viewerOnlyEffectsArchive = nestedArchive(mapOrNil(m_viewerOnlyEffectsDict));
        coder.encodeObject(m_viewerOnlyEffectsArchive, viewerOnlyEffectsKey);
    }
    if (m_viewerItemEffectsDict) {
        if (m_viewerItemEffectsArchive.isEmpty())
            m_viewerItemEffectsArchive = nestedArchive(mapOrNil(m_viewerItemEffectsDict));
        coder.encodeObject(m_viewerItemEffectsArchive, viewerItemEffectsKey);
    }
    if (m_lastSavedDate.isValid()) {
        if (m_lastSavedDateArchive.isEmpty())
            m_lastSavedDateArchive = nestedArchive(m_lastSavedDate);
        coder.encodeObject(m_lastSavedDateArchive, lastSavedDateKey);
    }
    coder.encodeInt32(m_networkType, networkTypeKey);
    coder.encodeInt32(m_category, categoryKey);
    // Either the object or its bytes will do. With bytes alone, an item that could not be decoded
    // is written back as it was read.
    if (m_fileItem || !m_fileItemArchive.isEmpty()) {
        // The item is archived while m_mutex is held, so its encoding must not call back into this
        // record.
        if (m_fileItemArchive.isEmpty())
            m_fileItemArchive = nestedArchive(platform::keyedObjectVariant(m_fileItem));
        coder.encodeObject(m_fileItemArchive, fileItemKey);
    }
    if (!m_keyItemPath.isNull())
        coder.encodeObject(m_keyItemPath, keyImagePathKey);
    coder.encodeInt64(m_sortOrder, viewerFileSortOrderKey);
    // Tests for presence, not content, so an empty list of bookmarked pages is stored too.
    if (m_bookmarkedItems) {
        if (m_bookmarkedItemsArchive.isEmpty())
            m_bookmarkedItemsArchive = nestedArchive(listOrNil(m_bookmarkedItems));
        coder.encodeObject(m_bookmarkedItemsArchive, bookmarkedItemsKey);
    }
    coder.encodeBool(m_wasRead, wasReadKey);
}

platform::KeyedObject defaultHistoryItem::initWithCoder(platform::KeyedUnarchiver& coder)
{
    const QStringList stringClass { QStringLiteral("NSString") };
    const QStringList dataClass { QStringLiteral("NSData") };
    auto item = std::make_shared<defaultHistoryItem>();
    // Decoding runs on one thread before the record is shared, so the fields are set directly.
    item->m_fullPath = coder.decodeObjectOfClasses(stringClass, filePathKey).toString();
    const QByteArray bookmark = coder.decodeObjectOfClasses(dataClass, bookmarkKey).toByteArray();
    // Data of exactly 65536 bytes is kept, and from 65537 on it is dropped. The rest of the record
    // still loads.
    item->m_bookmark = bookmark.size() <= maxBookmarkSize ? bookmark : QByteArray();
    if (coder.containsValueForKey(fileURLKey)) {
        const QVariant url = coder.decodeObjectOfClasses({ QStringLiteral("NSURL") }, fileURLKey);
        // The key may hold nil, as encodeWithCoder writes it for an empty URL; the field then
        // stays at its default.
        if (url.metaType().id() == QMetaType::QUrl)
            item->m_fileURL = url.toUrl();
    }
    item->m_currentIndex = coder.decodeInt64ForKey(currentIndexKey);
    item->m_totalPageNumber = coder.decodeInt64ForKey(totalPageNumberKey);
    item->m_isSpread = coder.decodeBoolForKey(isSpreadKey);
    item->m_isRtl = coder.decodeBoolForKey(isRTLKey);
    item->m_firstPageIsCover = coder.decodeBoolForKey(firstPageIsCorverKey);
    item->m_openSubFolder = coder.decodeBoolForKey(isOpenSubFoldersKey);
    item->m_scalingOption = coder.decodeInt64ForKey(scalingOptionKey);
    item->m_zoomFactor = coder.decodeFloatForKey(zoomFactorKey);
    item->m_trimmingMargin = coder.decodeInt32ForKey(trimmingMarginKey);
    item->m_autoTrimTolerance = coder.decodeFloatForKey(toleranceKey);
    // Zero is treated like a missing value and replaced by the user's setting, so a stored
    // tolerance of 0 does not survive a reload.
    if (item->m_autoTrimTolerance == 0.0f || !coder.containsValueForKey(toleranceKey))
        item->m_autoTrimTolerance = toleranceSetting();

    // Nested archives are decoded each with its own allow-list; one that does not decode leaves its
    // field nil rather than losing the whole record.
    const QByteArray viewerOnly = coder.decodeObjectOfClasses(dataClass, viewerOnlyEffectsKey).toByteArray();
    if (!viewerOnly.isEmpty()) {
        // The bytes are cached only if they decoded. Data that did not decode is thus left out
        // when the record is next saved, in contrast to the file item below.
        item->m_viewerOnlyEffectsDict = decodeEffects(viewerOnly);
        if (item->m_viewerOnlyEffectsDict)
            item->m_viewerOnlyEffectsArchive = viewerOnly;
    }
    const QByteArray itemEffects = coder.decodeObjectOfClasses(dataClass, viewerItemEffectsKey).toByteArray();
    if (!itemEffects.isEmpty()) {
        item->m_viewerItemEffectsDict = decodeEffects(itemEffects);
        if (item->m_viewerItemEffectsDict)
            item->m_viewerItemEffectsArchive = itemEffects;
    }
    const QByteArray date = coder.decodeObjectOfClasses(dataClass, lastSavedDateKey).toByteArray();
    if (!date.isEmpty()) {
        item->m_lastSavedDate = decodeDate(date);
        // The cache is tied to a valid date, since encodeWithCoder looks at it only in that case.
        if (item->m_lastSavedDate.isValid())
            item->m_lastSavedDateArchive = date;
    }
    item->m_networkType = coder.decodeInt32ForKey(networkTypeKey);
    item->m_category = coder.decodeInt32ForKey(categoryKey);
    const QByteArray fileItem = coder.decodeObjectOfClasses(dataClass, fileItemKey).toByteArray();
    if (!fileItem.isEmpty()) {
        fileItemDecoder decoder;
        {
            // The decoder is copied under the lock and called after its release, so a slow decoder
            // does not hold up other threads and may itself call setFileItemDecoder.
            std::lock_guard<std::mutex> guard(fileItemDecoderMutex());
            decoder = fileItemDecoderSlot();
        }
        item->m_fileItem = decoder ? decoder(fileItem) : nullptr;
        // Kept even when no decoder knows the item, so that the record is written back whole.
        item->m_fileItemArchive = fileItem;
    }
    // Without the key the path stays at its default.
    if (coder.containsValueForKey(keyImagePathKey))
        item->m_keyItemPath = coder.decodeObjectOfClasses(stringClass, keyImagePathKey).toString();
    item->m_sortOrder = coder.decodeInt64ForKey(viewerFileSortOrderKey);
    const QByteArray bookmarked = coder.decodeObjectOfClasses(dataClass, bookmarkedItemsKey).toByteArray();
    if (!bookmarked.isEmpty()) {
        item->m_bookmarkedItems = decodeBookmarkedItems(bookmarked);
        if (item->m_bookmarkedItems)
            item->m_bookmarkedItemsArchive = bookmarked;
    }
    // Files without this key get the mark from the page position. For 100 pages read left to
    // right, index 99 counts as read and 98 does not.
    if (coder.containsValueForKey(wasReadKey))
        item->m_wasRead = coder.decodeBoolForKey(wasReadKey);
    else
        item->m_wasRead = readMarkRule(item->m_currentIndex, item->m_totalPageNumber, item->m_isRtl);
    // Errors are checked once, after all fields, and any error in the outer record discards it.
    // The nested effects, date and bookmarked pages report to error strings of their own and do
    // not count here.
    if (coder.hasError())
        return nullptr;
    return item;
}

bool defaultHistoryItem::registerArchiveClass()
{
    // The static makes registration happen once, even with several threads calling, and later
    // calls return the stored result.
    static const bool registered = platform::KeyedUnarchiver::registerClass(
        { classNameString, QStringLiteral("NSObject") }, &defaultHistoryItem::initWithCoder);
    return registered;
}

// Affects records decoded from now on. Those already loaded keep their result, so install the
// decoder before the history is read. An empty decoder leaves file items null but keeps their
// archives.
void defaultHistoryItem::setFileItemDecoder(fileItemDecoder decoder)
{
    std::lock_guard<std::mutex> guard(fileItemDecoderMutex());
    fileItemDecoderSlot() = std::move(decoder);
}

QByteArray defaultHistoryItem::archivedDataWithItems(
    const QList<std::shared_ptr<defaultHistoryItem>>& items, QString* error)
{
    QVariantList root;
    root.reserve(items.size());
    // Records are written in list order, so the order of the history is kept in the file without a
    // separate field.
    for (const std::shared_ptr<defaultHistoryItem>& item : items)
        root.append(platform::keyedObjectVariant(item));
    return platform::KeyedArchiver::archivedDataWithRootObject(root, error);
}

std::optional<QList<std::shared_ptr<defaultHistoryItem>>> defaultHistoryItem::itemsWithArchivedData(
    const QByteArray& data, QString* error)
{
    // The class has to be known before unarchiving starts, so it is registered here instead of
    // relying on the caller.
    registerArchiveClass();
    QString failure;
    // The size is checked before any parsing. From here on each step runs only while failure is
    // empty, so the first reason found is the one reported.
    if (data.size() > maxHistoryFileSize)
        failure = QStringLiteral("the history file is too large");
    QVariant root;
    // Just the array and the record class are allowed at this level. The types inside a record are
    // checked by initWithCoder with its own lists.
    if (failure.isEmpty())
        root = platform::KeyedUnarchiver::unarchivedObjectOfClasses(
            { QStringLiteral("NSArray"), classNameString }, data, &failure);
    if (failure.isEmpty() && root.metaType().id() != QMetaType::QVariantList)
        failure = QStringLiteral("the history file's root is not an array of records");
    QList<std::shared_ptr<defaultHistoryItem>> items;
    if (failure.isEmpty()) {
        const QVariantList list = root.toList();
        items.reserve(list.size());
        for (const QVariant& element : list) {
            // The cast gives null for any element that is not a record, and that ends the loop.
            std::shared_ptr<defaultHistoryItem> item = platform::keyedObjectCast<defaultHistoryItem>(element);
            if (!item) {
                failure = QStringLiteral("the history file holds something other than a record");
                break;
            }
            // One archived object referred to twice must not become one record listed twice.
            if (items.contains(item)) {
                failure = QStringLiteral("the history file lists one record twice");
                break;
            }
            items.append(item);
        }
    }
    // One bad element rejects the whole file and the records collected so far are discarded, so a
    // caller does not mistake part of a history for all of it. The error pointer may be null.
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return std::nullopt;
    }
    // An empty list is a valid result for a file without records, so callers must test the
    // optional and not the size to detect failure.
    return items;
}
