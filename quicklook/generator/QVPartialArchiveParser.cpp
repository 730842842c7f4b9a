/*
 * Lists an archive's entries and takes out either one cover or, in preview mode, images on demand.
 * The constructor does the listing: open() picks libzip, the unar programs or libarchive by the
 * detected kind, and a zip or RAR that its own route refuses goes on to the general libarchive
 * route. The route fills m_entries, then finishListing records positions of images in m_collected,
 * so the entries must not be reordered afterwards. A cover is read at once, while preview images
 * wait for getDataFrom. A stop or an expired deadline sets m_stopped for good, and later steps
 * test it.
 */
#include "QVPartialArchiveParser.h"

#include "document/archives/entryNameDecoder.h"
#include "document/archives/libarchiveCursor.h"
#include "document/archives/rarHeaderScanner.h"
#include "document/archives/unarBackend.h"
#include "document/archives/zipArchive.h"
#include "document/imaging/hugePageBlock.h"
#include "document/imaging/imageHeader.h"
#include "document/imaging/imageProperties.h"
#include "kindra.h"
#include "platform/SystemLog.h"
#include "quicklook/archivedfile/archivedFileKeys.h"
#include "sevenZipDirectReader.h"
#include "storedZipEntry.h"
#include "textController.h"

#include <QCollator>
#include <QSet>

#include <archive.h>

#include <algorithm>
#include <limits>
#include <numeric>

// One listed entry. Its info is built with it, so both move together when the list is sorted, and
// readerIndex still finds the data whatever position the entry ends up in.
struct QVPartialArchiveParser::entry {
    QString name;
    qint64 indexNumber = 0; // position in the reader's list as given to the info dictionary
    qint64 readerIndex = 0; // what the reader reads the entry by (zip index, stream index, unar index)
    qint64 size = 0;
    bool hasSize = false;
    QDateTime date;
    bool isDirectory = false;
    bool isResourceFork = false;
    QVariantMap info;
};

namespace {

const QString logClass = QStringLiteral("Folwen>QVPartialArchiveParser");

void log(const char* method, const QString& message)
{
    platform::systemLog(logClass, QLatin1String(method), message);
}

// The kind of cover an entry would make, or -1 when it cannot be one.
int coverKind(const QString& name, qint64 size)
{
    if (size >= QVPartialArchiveParser::maxEntryBytes)
        return -1;
    if (kindra::isPDF(name) || kindra::isPDFImage(name))
        return kindra::isEPS(name) ? QVPartialArchiveParser::epsImageType : QVPartialArchiveParser::pdfImageType;
    if (kindra::isImage(name))
        return kindra::isWebp(name) ? QVPartialArchiveParser::webpImageType : QVPartialArchiveParser::bitmapImageType;
    return -1;
}

// The name of the file a resource fork belongs to: "__MACOSX/" and the "._" of its last component removed.
QString ownerNameOf(QString name)
{
    // For example, __MACOSX/pics/._a.jpg becomes pics/._a.jpg here and pics/a.jpg at the end.
    if (name.startsWith(QLatin1String("__MACOSX/")))
        name.remove(0, 9);
    name.replace(QLatin1String("/__MACOSX/"), QLatin1String("/"));
    // Searching from -2 steps over a trailing slash, so the last component of a/._pics/ is found
    // as ._pics/ and not as an empty one. Without a slash the result is -1, and slash + 1 is the
    // start of the name.
    const qsizetype slash = name.lastIndexOf(u'/', name.endsWith(u'/') ? -2 : -1);
    if (QStringView(name).sliced(slash + 1).startsWith(QLatin1String("._")))
        name.remove(slash + 1, 2);
    return name;
}

// Counts slashes, one fewer than components, without a trailing one: a/b/c/ has 3 - 1 = 2, so
// three components. Reaching maxComponents slashes therefore means one component too many.
bool isTooDeep(const QString& name)
{
    return name.count(u'/') - (name.endsWith(u'/') ? 1 : 0) >= QVPartialArchiveParser::maxComponents;
}

// One detection over all the names that carry no encoding: short names alone mislead the detector.
platform::StringEncoding::Code archiveWideEncoding(const QList<QByteArray>& names)
{
    return names.isEmpty() ? platform::StringEncoding::Code(0) : entryNameDecoder::detectEncodingOfNames(names);
}

// Tries the entry's own UTF-8 flag first, then the encoding guessed for the whole archive. A null
// decode, or no guess, leaves libraryName.
QString decodedZipName(const zipArchive::entryInfo& info, platform::StringEncoding::Code archiveCode)
{
    if (info.rawName.isEmpty())
        return info.libraryName;
    QString name;
    if (info.isUtf8Flagged)
        name = entryNameDecoder::decode(info.rawName, platform::StringEncoding::UTF8);
    else if (archiveCode != 0)
        name = entryNameDecoder::decode(info.rawName, archiveCode);
    return name.isNull() ? info.libraryName : name;
}

// The archive-wide guess serves only names whose encoding is unknown. If it gives nothing, the
// library's UTF-8 name comes next, and last Latin-1, which maps every byte to a character and so
// cannot fail.
QString decodedLibarchiveName(const libarchiveCursor::entryInfo& info, platform::StringEncoding::Code archiveCode)
{
    if (!info.isEncodingKnown && archiveCode != 0) {
        const QString name = entryNameDecoder::decode(info.rawName, archiveCode);
        if (!name.isNull())
            return name;
    }
    if (!info.utf8Name.isNull())
        return info.utf8Name;
    return QString::fromLatin1(info.rawName);
}

// A missing size or date is left out, not replaced: the tree recognises an absent size by the
// missing key, and the preview then shows a dash.
QVariantMap infoDictionary(const QVPartialArchiveParser::entry& e)
{
    QVariantMap info { { archivedIndexNumber, e.indexNumber }, { archivedFilePath, e.name },
        { archivedFileIsDirectory, e.isDirectory } };
    if (e.hasSize)
        info.insert(archivedFileOriginalSize, e.size);
    if (e.date.isValid())
        info.insert(archivedFileModifiedDate, e.date);
    return info;
}

} // namespace

QVPartialArchiveParser::QVPartialArchiveParser(
    const QString& path, qint64 searchIndex, stopTest stop, QDeadlineTimer deadline)
    : QVPartialArchiveParser(path, false, searchIndex, 0, std::move(stop), deadline)
{ }

// Lists the archive, and in cover mode reads the cover, before it returns, so stop and deadline
// bear on construction itself. The category must be set before open(), which chooses the route by
// it.
QVPartialArchiveParser::QVPartialArchiveParser(
    const QString& path, bool preview, qint64 searchIndex, qint64 maxCount, stopTest stop, QDeadlineTimer deadline)
    : m_archiveOriginalPath(path)
    , m_preview(preview)
    , m_searchIndex(searchIndex)
    , m_parseMaxCount(maxCount)
    , m_stop(std::move(stop))
    , m_deadline(deadline)
{
    m_category = kindra::detectArchiveType(path);
    open();
}

std::unique_ptr<QVPartialArchiveParser> QVPartialArchiveParser::initForPreviewWithPath(
    const QString& path, qint64 maxCount, stopTest stop, QDeadlineTimer deadline)
{
    return std::unique_ptr<QVPartialArchiveParser>(
        new QVPartialArchiveParser(path, true, 0, maxCount, std::move(stop), deadline));
}

// Defaulted here, where entry is a complete type: destroying m_entries, a vector of entry, needs
// its definition.
QVPartialArchiveParser::~QVPartialArchiveParser() = default;

// Judges by the name alone: the last component is a folder when it has no dot, so a.b/c is one and
// a/b.c is not.
bool QVPartialArchiveParser::isDirectory(const QString& path)
{
    const QString stripped = textController::stripLastSlashFromPath(path);
    const QStringView last = QStringView(stripped).sliced(stripped.lastIndexOf(u'/') + 1);
    return !last.contains(u'.');
}

// Latches: after the first stop neither the callback nor the deadline is asked again, and the
// message is logged once. Callers look at m_stopped to tell a stop from a reader's error.
bool QVPartialArchiveParser::shouldStop()
{
    if (m_stopped)
        return true;
    if ((m_stop && m_stop()) || m_deadline.hasExpired()) {
        m_stopped = true;
        log("shouldStop", QStringLiteral("stopped before the work ended"));
    }
    return m_stopped;
}

// The tests run in sequence on m_category, so a refused RAR or zip becomes otherArchiveType and
// reaches openOther in the same call. An opener that was stopped returns true, which prevents that
// second attempt.
void QVPartialArchiveParser::open()
{
    if (m_category == kindra::rarArchiveType && !openRar())
        m_category = kindra::otherArchiveType;
    if (m_category == kindra::zipArchiveType && !openZip())
        m_category = kindra::otherArchiveType;
    if (m_category == kindra::otherArchiveType)
        openOther();
    if (m_category < 0 || m_stopped) {
        m_entries.clear();
        return;
    }
    finishListing();
    for (const entry& e : m_entries)
        m_totalArray.append(e.info);
    for (const qsizetype position : m_collected)
        m_imageArray.append(m_entries[size_t(position)].info);
    // A stop this late keeps the full listing and drops only the images and the cover.
    if (m_stopped) {
        m_foundData.clear();
        m_imageArray.clear();
    }
}

bool QVPartialArchiveParser::openZip()
{
    QString error;
    m_zipArchive = zipArchive::open(m_archiveOriginalPath, &error);
    if (!m_zipArchive) {
        log("openZip", QStringLiteral("libzip cannot open the archive: ") + error);
        return false;
    }
    qint64 count = m_zipArchive->count();
    if (count > maxEntries) {
        log("openZip", QStringLiteral("listing stops at %1 of %2 entries").arg(maxEntries).arg(count));
        count = maxEntries;
    }
    // All records are held until the second loop, because one encoding is guessed from all the
    // unflagged names before any name is decoded. The max keeps a negative count from turning into
    // a huge size_t.
    std::vector<zipArchive::entryInfo> infos(size_t(std::max<qint64>(count, 0)));
    QList<QByteArray> unflagged;
    for (qint64 i = 0; i < count; ++i) {
        // True although nothing is listed: false would send the archive on to libarchive. open()
        // clears the entries when it sees m_stopped.
        if (shouldStop())
            return true;
        m_zipArchive->entry(i, infos[size_t(i)]);
        // ASCII reads the same in every encoding: only the other names can tell the detector anything.
        if (!infos[size_t(i)].isUtf8Flagged && !entryNameDecoder::isAscii(infos[size_t(i)].rawName))
            unflagged.append(infos[size_t(i)].rawName);
    }
    const auto code = archiveWideEncoding(unflagged);
    bool tooDeep = false;
    for (qint64 i = 0; i < count; ++i) {
        const zipArchive::entryInfo& info = infos[size_t(i)];
        // Only the first five entries are examined, whatever their names.
        if (i < 5 && info.isEncrypted)
            m_hasPassword = true;
        entry e;
        e.name = decodedZipName(info, code);
        if (e.name.isEmpty())
            continue;
        if (isTooDeep(e.name)) {
            tooDeep = true;
            continue;
        }
        e.indexNumber = e.readerIndex = i;
        e.size = info.size;
        e.hasSize = true;
        e.date = info.modificationDate;
        e.isDirectory = info.isDirectory;
        e.info = infoDictionary(e);
        m_entries.push_back(std::move(e));
    }
    if (tooDeep)
        log("openZip", QStringLiteral("entries deeper than %1 levels are left out").arg(maxComponents));
    sortEntries();
    return true;
}

// False sends the archive to the general libarchive route. True can come with an empty list, as
// when the unar programs are needed but not installed: the archive stays a RAR, keeps its password
// mark and shows no entries.
bool QVPartialArchiveParser::openRar()
{
    const rarHeaderScanner::result scan = rarHeaderScanner::scanFile(m_archiveOriginalPath);
    if (!scan.isRar)
        return false;
    // The archive is asked once: encrypted headers or any encrypted entry.
    m_hasPassword = scan.isHeaderEncrypted || scan.hasEncryptedEntries();
    // Encrypted archives and solid RAR 4 ones go to the unar programs; the others are read by
    // libarchive, with m_useUnar left unset.
    if (m_hasPassword || (scan.version == 4 && scan.isSolid)) {
        if (!unarBackend::isAvailable()) {
            log("openRar", QStringLiteral("this RAR needs the unar programs, which are not installed"));
            return true;
        }
        const unarBackend::listing listing = unarBackend::list(m_archiveOriginalPath, {});
        if (!listing.ok) {
            log("openRar", QStringLiteral("lsar cannot list the archive: ") + listing.error);
            return true;
        }
        m_useUnar = true;
        m_hasPassword = m_hasPassword || listing.isEncrypted;
        for (const unarBackend::entry& u : listing.entries) {
            if (qint64(m_entries.size()) >= maxEntries)
                break;
            if (u.name.isEmpty() || isTooDeep(u.name))
                continue;
            entry e;
            e.name = u.name;
            e.indexNumber = e.readerIndex = u.index;
            e.size = u.size;
            e.hasSize = true;
            e.date = u.modificationDate;
            e.isDirectory = u.isDirectory;
            e.info = infoDictionary(e);
            m_entries.push_back(std::move(e));
        }
        sortEntries();
        return true;
    }
    m_cursor = std::make_unique<libarchiveCursor>(m_archiveOriginalPath, libarchiveCursor::formats::rarOnly);
    std::vector<libarchiveCursor::entryInfo> infos;
    const auto result = m_cursor->list([&](const libarchiveCursor::entryInfo& info, const auto&) {
        if (shouldStop() || qint64(infos.size()) >= maxEntries)
            return false;
        infos.push_back(info);
        return true;
    });
    // Asked before result.opened, so that a stop is not taken for an archive libarchive cannot
    // open.
    if (m_stopped)
        return true;
    if (!result.opened) {
        log("openRar", QStringLiteral("libarchive cannot open the archive: ") + result.error);
        m_cursor.reset();
        return false;
    }
    QList<QByteArray> unknown;
    for (const auto& info : infos) {
        if (!info.isEncodingKnown)
            unknown.append(info.rawName);
    }
    const auto code = archiveWideEncoding(unknown);
    for (const auto& info : infos) {
        entry e;
        e.name = decodedLibarchiveName(info, code);
        if (e.name.isEmpty() || isTooDeep(e.name))
            continue;
        e.indexNumber = e.readerIndex = info.index;
        e.size = info.size;
        e.hasSize = true;
        e.date = info.modificationDate;
        e.isDirectory = info.isDirectory;
        e.info = infoDictionary(e);
        m_entries.push_back(std::move(e));
    }
    sortEntries();
    return true;
}

// Lists the entries in stream order. Sorting is left to finishListing, which skips it for an
// archive marked as encrypted.
void QVPartialArchiveParser::openOther()
{
    m_cursor = std::make_unique<libarchiveCursor>(m_archiveOriginalPath, libarchiveCursor::formats::all);
    std::vector<libarchiveCursor::entryInfo> infos;
    bool tooMany = false;
    const auto result = m_cursor->list(
        [&](const libarchiveCursor::entryInfo& info, const auto&) {
            if (shouldStop())
                return false;
            if (qint64(infos.size()) >= maxEntries) {
                tooMany = true;
                return false;
            }
            infos.push_back(info);
            return true;
        },
        [this] {
            // No password is ever given: the archive is only marked.
            m_hasPassword = true;
            return QByteArray();
        });
    if (m_stopped)
        return;
    if (!result.opened) {
        log("openOther", QStringLiteral("libarchive cannot read the archive: ") + result.error);
        // A negative category makes open() drop the entries and skip finishListing, so the result
        // arrays stay empty.
        m_category = -1;
        return;
    }
    // An error after a successful open does not reject the archive: the entries listed before it
    // are kept.
    if (tooMany)
        log("openOther", QStringLiteral("listing stops at %1 entries").arg(maxEntries));
    else if (!result.error.isNull())
        log("openOther", QStringLiteral("listing ended early: ") + result.error);
    if (result.encrypted)
        m_hasPassword = true;
    // The format code holds its family in the high bits and the variant below: a ustar tar is
    // 0x30001, and the mask leaves 0x30000.
    const int base = result.format & ARCHIVE_FORMAT_BASE_MASK;
    // Entries of these are best read in stream order: going back decompresses a solid block again.
    m_otherIs7z = base == ARCHIVE_FORMAT_7ZIP;
    // Goes by format, not by the archive's actual packing: a 7z or RAR without solid blocks is
    // treated the same way.
    m_otherIsSolid = base == ARCHIVE_FORMAT_7ZIP || base == ARCHIVE_FORMAT_RAR || base == ARCHIVE_FORMAT_RAR_V5;
    QList<QByteArray> unknown;
    for (const auto& info : infos) {
        if (!info.isEncodingKnown)
            unknown.append(info.rawName);
    }
    const auto code = archiveWideEncoding(unknown);
    qint64 parseCount = 0;
    for (const auto& info : infos) {
        if (info.isEncrypted)
            m_hasPassword = true;
        entry e;
        e.name = decodedLibarchiveName(info, code);
        // The fork takes its owner's name but keeps isResourceFork, which is what excludes it from
        // covers and previews later.
        if (info.isResourceFork)
            e.name = ownerNameOf(e.name);
        if (e.name.isEmpty() || isTooDeep(e.name))
            continue;
        // Counts kept entries only, while readerIndex keeps the stream position: if the middle one
        // of stream entries 0 to 2 is dropped, the others are numbered 0 and 1 but still read as 0
        // and 2.
        e.indexNumber = parseCount++;
        e.readerIndex = info.index;
        e.size = info.size;
        e.hasSize = true;
        e.date = info.modificationDate;
        e.isDirectory = info.isDirectory;
        e.isResourceFork = info.isResourceFork;
        e.info = infoDictionary(e);
        e.info.insert(tavoArchiveDict,
            QVariantMap { { QStringLiteral("streamIndex"), info.index }, { QStringLiteral("rawName"), info.rawName },
                { QStringLiteral("size"), info.size }, { QStringLiteral("modifiedDate"), info.modificationDate },
                { QStringLiteral("isDirectory"), info.isDirectory },
                { QStringLiteral("isResourceFork"), info.isResourceFork },
                { QStringLiteral("isEncrypted"), info.isEncrypted } });
        m_entries.push_back(std::move(e));
    }
}

// Sorts positions rather than entries: each name's sort key is computed once, and entries move
// only at the end. Names b, a give the order 1, 0. The sort is stable, so equal keys stay in
// reader order. It must not run once m_collected is filled, since that holds positions.
void QVPartialArchiveParser::sortEntries()
{
    const QCollator& collator = textController::titleCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(m_entries.size());
    for (const entry& e : m_entries)
        keys.push_back(collator.sortKey(e.name));
    std::vector<size_t> order(m_entries.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });
    std::vector<entry> sorted;
    sorted.reserve(m_entries.size());
    for (const size_t i : order)
        sorted.push_back(std::move(m_entries[i]));
    m_entries = std::move(sorted);
}

// In cover mode finds and reads one image; in preview mode only notes which entries are images.
// Zip and RAR lists arrive sorted, so just the other formats are sorted here. One of those marked
// as encrypted returns early, with its listing kept and no image offered.
void QVPartialArchiveParser::finishListing()
{
    const bool other = m_category == kindra::otherArchiveType;
    if (!m_preview) {
        m_imageType = noImageType;
        if (m_entries.empty() || (other && m_hasPassword))
            return;
        if (other)
            sortEntries();
        searchCover(other);
        readCover();
        return;
    }
    if (other) {
        if (m_entries.empty() || m_hasPassword)
            return;
        sortEntries();
    }
    collectPreviewImages(other);
}

// Collects positions in list order, and both the image array and getDataFrom's index follow that
// order. Only openOther sets isResourceFork, so for zip and RAR kindra::isResource judges by the
// name instead.
void QVPartialArchiveParser::collectPreviewImages(bool byReaderFlags)
{
    for (qsizetype i = 0; i < qsizetype(m_entries.size()); ++i) {
        if (qint64(m_collected.size()) > m_parseMaxCount)
            break;
        const entry& e = m_entries[size_t(i)];
        const bool skipped = byReaderFlags ? (e.isDirectory || e.isResourceFork) : kindra::isResource(e.name);
        // Images over the entry bound are passed over, as documents are for covers.
        if (!skipped && kindra::isImage(e.name) && e.size < maxEntryBytes)
            m_collected.push_back(i);
    }
}

// Stops at the first entry in list order that can be a cover, so m_collected gets one position at
// most.
void QVPartialArchiveParser::searchCover(bool byReaderFlags)
{
    for (qsizetype i = 0; i < qsizetype(m_entries.size()); ++i) {
        const entry& e = m_entries[size_t(i)];
        if (byReaderFlags ? (e.isDirectory || e.isResourceFork) : kindra::isResource(e.name))
            continue;
        const int kind = coverKind(e.name, e.hasSize ? e.size : 0);
        if (kind >= 0) {
            m_imageType = kind;
            m_collected.push_back(i);
            return;
        }
    }
}

// Tries to map the entry from the file and reads it only when that gives nothing. Null bytes mean
// no data, while a zero-byte entry comes back empty but not null. m_foundData is set only after
// the header is accepted.
void QVPartialArchiveParser::readCover()
{
    if (m_collected.empty() || m_searchIndex < 0 || m_searchIndex >= qint64(m_collected.size()))
        return;
    const entry& e = m_entries[size_t(m_collected[size_t(m_searchIndex)])];
    QByteArray bytes = mapStoredZipEntry(e);
    if (bytes.isNull())
        bytes = readEntry(e);
    if (m_stopped || bytes.isNull())
        return;
    if (!acceptCoverBytes(bytes, m_imageType)) {
        log("readCover", QStringLiteral("the cover's header is refused"));
        return;
    }
    m_foundData = std::move(bytes);
}

// Only a mapped cover is checked, and only when a caller asks, because mapping bypasses libzip's
// read. A cover read in the ordinary way, or none at all, gives true.
bool QVPartialArchiveParser::coverIsIntact() const
{
    if (!m_mappedEntry || m_mappedEntry->intact())
        return true;
    log("coverIsIntact", QStringLiteral("the cover's bytes do not match their CRC"));
    return false;
}

// Returns null when the entry cannot be mapped, and readCover then uses readEntry. The tests
// depend on their order: m_zipArchive must exist before entry() is called, and entry() must fill
// info before isEncrypted is read.
QByteArray QVPartialArchiveParser::mapStoredZipEntry(const entry& e)
{
    zipArchive::entryInfo info;
    if (m_category != kindra::zipArchiveType || !m_zipArchive || e.size > maxEntryBytes || shouldStop()
        || !m_zipArchive->entry(e.readerIndex, info) || info.isEncrypted)
        return {};
    m_mappedEntry = storedZipEntry::map(m_archiveOriginalPath, e.readerIndex, info.rawName, e.size);
    return m_mappedEntry ? m_mappedEntry->bytes() : QByteArray();
}

// Looks at the header only, without decoding. PDF and EPS kinds pass; a known bitmap kind must
// stay within imagingMaxPixels, and is refused if its header cannot be read, except a GIF.
bool QVPartialArchiveParser::acceptCoverBytes(const QByteArray& bytes, int kind) const
{
    if (kind != bitmapImageType && kind != webpImageType)
        return true;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto length = std::size_t(bytes.size());
    const imageHeader::kind headerKind = imageHeader::kindOf(data, length);
    // Kinds whose header is not read here are bounded by their decoders, which check the pixel cap first.
    if (headerKind == imageHeader::kind::unknown)
        return true;
    const auto facts = imageHeader::read(data, length);
    // A GIF may leave its logical screen empty; its decoder takes the first frame's size.
    if (!facts)
        return headerKind == imageHeader::kind::gif;
    // The cast makes the product 64-bit: 70000 by 70000 pixels is 4,900,000,000, which 32 bits
    // cannot hold.
    return qint64(facts->width) * facts->height <= imagingMaxPixels;
}

// Returns null when there is no data and a non-null empty array for a zero-byte entry. The size
// bounds come first; then the reader that made the listing is used, because readerIndex has a
// meaning only for that one.
QByteArray QVPartialArchiveParser::readEntry(const entry& e)
{
    if (e.size > maxEntryBytes) {
        log("readEntry", QStringLiteral("entry %1 is over the size bound").arg(e.readerIndex));
        return {};
    }
    // Nor one larger than the archive's compressed bytes can describe: refused before any room is made for it.
    if (m_cursor && e.hasSize && e.size > m_cursor->describedBytes()) {
        log("readEntry", QStringLiteral("entry %1 is larger than its archive can describe").arg(e.readerIndex));
        return {};
    }
    if (m_cursor && !m_useUnar && m_category != kindra::zipArchiveType)
        return readOtherEntry(e);
    QByteArray bytes;
    // The declared size is at most the bound here; growing the buffer instead would copy the entry again.
    bytes.reserve(qsizetype(std::max<qint64>(e.size, 0)));
    const auto append = [this, &bytes](const char* data, qint64 len) {
        bytes.append(data, qsizetype(len));
        return !shouldStop();
    };
    QString why;
    if (m_category == kindra::zipArchiveType && m_zipArchive) {
        const auto error = m_zipArchive->read(e.readerIndex, QByteArray(), maxEntryBytes, append);
        if (error != zipArchive::readError::none)
            why = QStringLiteral("libzip error %1").arg(int(error));
    } else if (m_category == kindra::rarArchiveType && m_useUnar) {
        const auto error = unarBackend::extract(m_archiveOriginalPath, e.readerIndex, {}, maxEntryBytes, append);
        if (error != unarBackend::readError::none)
            why = QStringLiteral("unar error %1").arg(int(error));
    } else if (m_cursor) {
        return readOtherEntry(e);
    } else {
        return {};
    }
    // Bytes gathered before an error or a stop are dropped, so no part of an entry is returned as
    // if it were whole.
    if (!why.isNull() || m_stopped) {
        log("readEntry",
            QStringLiteral("entry %1 gives no data: %2")
                .arg(e.readerIndex)
                .arg(why.isNull() ? QStringLiteral("stopped") : why));
        return {};
    }
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}

// Walks to the entry by stream index and hands it to readWanted. For index 5, entries 0 to 4 are
// passed over or dropped, 5 is read and the pass ends; meeting 6 first gives notFound.
libarchiveCursor::readError QVPartialArchiveParser::coverPass(const entry& e, bool readThrough,
    const std::function<libarchiveCursor::readError(const libarchiveCursor::entryReader&)>& readWanted)
{
    // One pass over the headers; the stop is asked between entries and between chunks. Entries before the
    // wanted one are passed over (by seeking where the format allows) or, with readThrough, read and dropped.
    libarchiveCursor::readError error = libarchiveCursor::readError::notFound;
    const auto drop = [this](const char*, qint64) { return !shouldStop(); };
    m_cursor->list([&](const libarchiveCursor::entryInfo& info, const libarchiveCursor::entryReader& read) {
        if (shouldStop())
            return false;
        if (info.index < e.readerIndex) {
            if (!readThrough)
                return true;
            error = read(std::numeric_limits<qint64>::max(), drop);
            return error == libarchiveCursor::readError::none;
        }
        error = info.index == e.readerIndex ? readWanted(read) : libarchiveCursor::readError::notFound;
        return false;
    });
    return error;
}

// Previews are read in chunks. A cover has up to four ways, tried in turn as the one before falls
// short: the direct 7z reader, a pass that skips earlier entries, one that reads through them, and
// a chunked pass when the declared size was too small.
QByteArray QVPartialArchiveParser::readOtherEntry(const entry& e)
{
    QByteArray bytes;
    const auto append = [this, &bytes](const char* data, qint64 len) {
        bytes.append(data, qsizetype(len));
        return !shouldStop();
    };
    libarchiveCursor::readError error = libarchiveCursor::readError::notFound;
    if (m_preview) {
        error = m_cursor->read(e.readerIndex, maxEntryBytes, append);
    } else {
        // The cover goes straight into memory of its declared size, with no chunk buffer between and no
        // growing; an entry with no size, or more bytes than it declared, is read again in chunks.
        std::unique_ptr<hugePageBlock> buffer = e.hasSize ? hugePageBlock::make(std::size_t(e.size)) : nullptr;
        qint64 length = 0;
        // A 7z cover is first read by walking the stream's chunks to it, without decompressing the pages before
        // it; libarchive reads what that reader does not handle.
        if (buffer && m_otherIs7z) {
            QString why;
            const auto direct = sevenZipDirectReader::readEntry(
                m_archiveOriginalPath, e.readerIndex, e.name, buffer->data(), qint64(buffer->size()), &length,
                [this] { return !shouldStop(); }, &why);
            if (direct == sevenZipDirectReader::outcome::read) {
                m_coverBuffer = std::move(buffer);
                // fromRawData neither copies nor owns the memory: m_coverBuffer must stay alive
                // and unchanged while this array or a copy sharing its data is in use.
                return QByteArray::fromRawData(m_coverBuffer->data(), qsizetype(length));
            }
            if (direct != sevenZipDirectReader::outcome::stopped && !m_stopped)
                log("readOtherEntry",
                    QStringLiteral("entry %1 is read through libarchive: %2").arg(e.readerIndex).arg(why));
        }
        // Captures buffer by reference, so after the reset below the same lambda takes the chunk
        // branch.
        const auto readWanted = [&](const libarchiveCursor::entryReader& read) {
            if (buffer)
                return read.into(buffer->data(), qint64(buffer->size()), &length, [this] { return !shouldStop(); });
            return read(maxEntryBytes, append);
        };
        error = coverPass(e, false, readWanted);
        // libarchive can fail to pass over the entries before the wanted one inside a solid 7z block
        // ("truncated body"); reading through them instead goes the same way and always works.
        if (error == libarchiveCursor::readError::failed && m_otherIsSolid && !m_stopped) {
            // Without this a chunked retry would append to what the failed pass had delivered; the
            // block needs no clearing, as into() is given its start again.
            bytes.clear();
            error = coverPass(e, true, readWanted);
        }
        if (error == libarchiveCursor::readError::tooLarge && buffer && !m_stopped) {
            log("readOtherEntry", QStringLiteral("entry %1 holds more than its declared size").arg(e.readerIndex));
            // With a declared size of 1000 and 1200 bytes present the block is too small; without
            // it the entry is read again in chunks, up to maxEntryBytes.
            buffer.reset();
            error = coverPass(e, m_otherIsSolid, readWanted);
        }
        if (error == libarchiveCursor::readError::none && buffer && !m_stopped) {
            m_coverBuffer = std::move(buffer);
            bytes = QByteArray::fromRawData(m_coverBuffer->data(), qsizetype(length));
        }
    }
    if (error != libarchiveCursor::readError::none || m_stopped) {
        // A checksum that does not match shows as a failed read at the entry's end.
        log("readOtherEntry",
            QStringLiteral("entry %1 gives no data: %2")
                .arg(e.readerIndex)
                .arg(m_stopped ? QStringLiteral("stopped") : QStringLiteral("libarchive error %1").arg(int(error))));
        return {};
    }
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}

// Reads the collected images of a solid archive in one walk, so earlier blocks are not
// decompressed again for each image. For stream indexes 4, 9 and 2 the walk ends once it passes 9.
// Images that do not fit in maxStoredBytes are left for getDataFrom to read singly.
void QVPartialArchiveParser::readCollectedInOnePass()
{
    // Set before the walk, so one that fails part way is not repeated; what it stored stays
    // usable.
    m_onePassDone = true;
    QSet<qint64> wanted;
    qint64 last = -1;
    for (const qsizetype position : m_collected) {
        wanted.insert(m_entries[size_t(position)].readerIndex);
        last = std::max(last, m_entries[size_t(position)].readerIndex);
    }
    qint64 stored = 0;
    const auto drop = [this](const char*, qint64) { return !shouldStop(); };
    m_cursor->list([&](const libarchiveCursor::entryInfo& info, const libarchiveCursor::entryReader& read) {
        if (shouldStop() || info.index > last)
            return false;
        // The declared size is tested before reading and the real one in the callback, so an entry
        // larger than it declares still cannot exceed the total.
        if (wanted.contains(info.index) && stored + info.size <= maxStoredBytes) {
            QByteArray bytes;
            const auto error = read(maxEntryBytes, [&](const char* data, qint64 len) {
                bytes.append(data, qsizetype(len));
                return !shouldStop() && stored + bytes.size() <= maxStoredBytes;
            });
            if (error == libarchiveCursor::readError::none) {
                stored += bytes.size();
                // An empty image is stored as non-null, so that a null lookup in getDataFrom means
                // not stored.
                m_stored.insert(info.index, bytes.isNull() ? QByteArray("") : bytes);
                return true;
            }
            // A stopped or failed read ends the walk; other errors cost only this entry.
            return error != libarchiveCursor::readError::stopped && error != libarchiveCursor::readError::failed;
        }
        // Read through, not passed over: libarchive can fail to pass over entries inside a solid 7z block.
        return read(std::numeric_limits<qint64>::max(), drop) == libarchiveCursor::readError::none;
    });
}

// index counts the collected images, not the archive's entries, and works in preview mode only.
// The first call on a 7z or RAR from the general route reads the collected images together; later
// calls take them from m_stored.
QByteArray QVPartialArchiveParser::getDataFrom(qint64 index)
{
    if (!m_preview || index < 0 || index >= qint64(m_collected.size()) || m_stopped)
        return {};
    const entry& e = m_entries[size_t(m_collected[size_t(index)])];
    QByteArray bytes;
    if (m_category == kindra::otherArchiveType && m_otherIsSolid && m_cursor) {
        if (!m_onePassDone)
            readCollectedInOnePass();
        bytes = m_stored.value(e.readerIndex);
        // What the walk did not store is read on its own; m_stopped is tested because a stop also
        // leaves the lookup null.
        if (bytes.isNull() && !m_stopped)
            bytes = readOtherEntry(e);
    } else {
        bytes = readEntry(e);
    }
    if (m_stopped)
        return {};
    // WebP data is converted only when a converter has been set; otherwise the entry's own bytes
    // are returned.
    if (!bytes.isEmpty() && kindra::isWebp(e.name) && m_webpConverter)
        return m_webpConverter(bytes);
    return bytes;
}
