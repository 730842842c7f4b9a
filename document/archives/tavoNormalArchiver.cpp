/*
 * Lists an archive through libarchive and turns its entries into pages or nested archives,
 * changing to the unar back-end when encryption or an unsupported compression method turns up.
 * During a listing each entry goes from the cursor to archiveReadItemParser, which may stop the
 * pass, and then to foundEntryWithDictionary; the unar pass feeds its entries into that same last
 * step. A page keeps its entry's index in its record, and later reads hand that index back. Since
 * the back-end that listed the archive must also answer those reads, m_usesUnar is set before the
 * unar listing begins and checked on reading.
 */
#include "document/archives/tavoNormalArchiver.h"

#include "document/ReadItem.h"
#include "document/archives/entryNameDecoder.h"
#include "document/archives/readItemArchiver.h"
#include "platform/NotificationCenter.h"
#include "support/kindra/kindra.h"

#include <QFileInfo>

#include <archive.h>

namespace {

const QString indexKey = QStringLiteral("index");
const QString nameKey = QStringLiteral("name");
const QString sizeKey = QStringLiteral("size");
const QString dateKey = QStringLiteral("lastModificationDate");

bool isSevenZip(const QString& path)
{
    return kindra::isSevenZIP(path);
}

} // namespace

tavoNormalArchiver::tavoNormalArchiver(const QString& path, viewerControllerInterface* viewer)
    : tavoDefaultARCArchiver(path, viewer)
    , m_cursor(path)
    , m_startCursor(path)
{ }

std::shared_ptr<tavoNormalArchiver> tavoNormalArchiver::initWithPath(
    const QString& path, viewerControllerInterface* viewer)
{
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<tavoNormalArchiver>(new tavoNormalArchiver(path, viewer));
}

void tavoNormalArchiver::setPassword(const QString& password)
{
    tavoDefaultARCArchiver::setPassword(password);
    // Page reads and readEntryStart use separate cursors, so each must be given the password, as
    // UTF-8 bytes.
    m_cursor.setPassword(password.toUtf8());
    m_startCursor.setPassword(password.toUtf8());
}

// Tries the sources in falling order of trust. The user's encoding (0 means none is set) counts
// only when the entry's own encoding is unknown, then comes libarchive's UTF-8 name, then a guess
// from the raw bytes. Latin-1 comes last because it has a character for every byte and so cannot
// fail to decode.
QString tavoNormalArchiver::decodedName(const libarchiveCursor::entryInfo& info) const
{
    if (!info.isEncodingKnown && defaultEncoding() != 0) {
        const QString name = entryNameDecoder::decode(info.rawName, defaultEncoding());
        if (!name.isNull())
            return name;
    }
    if (!info.utf8Name.isNull())
        return info.utf8Name;
    const QString detected = entryNameDecoder::decode(info.rawName, entryNameDecoder::detectEncoding(info.rawName));
    return detected.isNull() ? QString::fromLatin1(info.rawName) : detected;
}

void tavoNormalArchiver::postNotificationForParsingEnded()
{
    platform::NotificationCenter::defaultCenter().post(readItemArchiver::parsingEndedNotification(), this);
}

void tavoNormalArchiver::start()
{
    try {
        startListing();
    } catch (...) {
        // An exception skips the normal end of startListing, so the flag is cleared and the
        // notification posted here before the exception goes on; otherwise a stop waiting for the
        // end of parsing would keep waiting.
        m_isProgressParsing.store(false);
        postNotificationForParsingEnded();
        throw;
    }
}

void tavoNormalArchiver::startListing()
{
    m_abort.store(false);
    m_isProgressParsing.store(true);
    // Position 0 is what makes archiveReadItemParser probe the first entry, so the count has to
    // start again with each listing.
    m_indexNumber.store(0);
    m_switchToUnar = false;
    m_sawEncryption = false;
    m_unsupportedMethod = false;
    const auto listed
        = m_cursor.list([this](const libarchiveCursor::entryInfo& info,
                            const libarchiveCursor::entryReader& read) { return archiveReadItemParser(info, read); },
            [this]() -> QByteArray {
                // libarchive needs a password: the hand-shake, at most once.
                m_sawEncryption = true;
                if (notInputPassword())
                    waitUntilFoundPasswordForNormalArchive();
                // Read after the question, so that an answer just given is the one passed on; a
                // password set earlier is passed on without asking.
                return passwordBytes();
            });
    bool success = false;
    // An unopened archive is a plain failure only when neither encryption nor the parser's switch
    // explains it; those two cases still have the unar pass to try.
    if (!listed.opened && !listed.encrypted && !m_switchToUnar) {
        m_lastError.store(ARCHIVE_FATAL);
        // A file of no bytes, or an archive that ends before its first entry, holds nothing to read:
        // say so rather than blame its kind.
        const QFileInfo file(fullPath());
        if (file.exists() && file.size() == 0)
            reportFailure(emptyFileReason());
        else
            reportFailure(listed.endedAtOnce ? noPagesReason() : unknownKindReason());
    } else if (m_switchToUnar || listed.encrypted) {
        // Drop whatever the libarchive pass listed before it met the encryption.
        success = listThroughUnar(
            isSevenZip(fullPath()) || (listed.format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_7ZIP,
            listed.encrypted || !m_unsupportedMethod);
    } else {
        // Success asks for listed entries, not for pages: an archive in which no entry became a
        // page can still complete with success, while one without entries cannot.
        success = !abort() && listed.entries > 0 && m_lastError.load() == 0;
    }
    // Cleared before the stop is looked at, so a stop that comes later never waits for a post.
    m_isProgressParsing.store(false);
    // A stop overrides a listing that had already succeeded, and the post wakes whoever waits for
    // parsing to end. It comes before reportCompletion.
    if (abort()) {
        success = false;
        postNotificationForParsingEnded();
    }
    reportCompletion(success);
}

// Returning false ends the libarchive pass. The flags set on the way out tell startListing whether
// that was a stop, encryption or an unsupported method, so each early return for unar must set
// m_switchToUnar first.
bool tavoNormalArchiver::archiveReadItemParser(
    const libarchiveCursor::entryInfo& info, const libarchiveCursor::entryReader& read)
{
    if (abort()) {
        // The stop question: listing ends here, and a waiting stop is woken.
        m_isProgressParsing.store(false);
        return false;
    }
    const qint64 position = m_indexNumber.load();
    if (position == 0) {
        // The first entry's bytes once, so an encrypted archive shows itself before any page.
        const auto error = read(1, [](const char*, qint64) { return false; });
        // Either sign is enough: the entry's own flag or the error from the probe. Read errors
        // other than encrypted and unsupported are passed over, so a first entry damaged in some
        // other way does not end the listing.
        if (info.isEncrypted || error == libarchiveCursor::readError::encrypted) {
            m_switchToUnar = true;
            return false;
        }
        // A compression method libarchive lacks (Deflate64, ...): unar reads the archive instead.
        if (error == libarchiveCursor::readError::unsupported) {
            m_switchToUnar = true;
            m_unsupportedMethod = true;
            return false;
        }
    } else if (info.isEncrypted && !info.isDirectory && kindra::isImage(decodedName(info))) {
        // After the first entry only an encrypted image forces the switch. An encrypted notes.txt
        // in third place, for example, leaves the pass with libarchive.
        m_switchToUnar = true;
        return false;
    }
    QVariantMap dict;
    // This is the cursor's own index, which later reads give back to it; m_indexNumber only counts
    // the entries passed.
    dict.insert(indexKey, info.index);
    dict.insert(sizeKey, info.size);
    if (info.modificationDate.isValid())
        dict.insert(dateKey, info.modificationDate);
    const QString name = decodedName(info);
    dict.insert(nameKey, name);
    // The streamer holds a reference to the cursor's reader, which belongs to this callback, so it
    // must be used up before the call returns and never be stored.
    foundEntryWithDictionary(
        dict, name, info.isDirectory, info.isResourceFork, [&read](qint64 maxBytes, const archiveChunkSink& sink) {
            return read(maxBytes, sink) == libarchiveCursor::readError::none;
        });
    // Counted only after the entry is handed on. From 1 upwards the first-entry probe is not run
    // again.
    m_indexNumber.fetch_add(1);
    return true;
}

void tavoNormalArchiver::foundEntryWithDictionary(const QVariantMap& dict, const QString& name, bool isDirectory,
    bool isResourceFork, const archiveEntryStreamer& streamer)
{
    // Dropped before the role is judged, so a resource fork whose name looks like an image does
    // not become a page.
    if (isDirectory || isResourceFork)
        return;
    switch (roleOfEntry(name, false)) {
    case entryRole::page:
        if (canMakePages()) {
            auto* viewer = liveViewer();
            auto item = ReadItem::initWithPath(
                name, dict.value(indexKey).toLongLong(), dict, fullPath(), viewer, archiveRates());
            if (auto d = delegate())
                d->addReadItem(item);
        }
        break;
    case entryRole::nested:
        handOverNestedEntry(streamer, dict.value(sizeKey).toLongLong(), name);
        break;
    case entryRole::skip:
        break;
    }
}

// Both encryption and a missing compression method lead here, and the encrypted argument tells
// them apart: it decides whether a password is asked for and which reason is reported. Returns
// true only if at least one entry was listed and no stop came.
bool tavoNormalArchiver::listThroughUnar(bool is7z, bool encrypted)
{
    if (!unarBackend::isAvailable()) {
        // The missing method is tested first, so an unencrypted 7z with such a method reports
        // unsupportedMethodReason, not the 7z encryption text.
        reportFailure(!encrypted ? unsupportedMethodReason() : is7z ? encrypted7zReason() : encryptedReason());
        return false;
    }
    m_usesUnar.store(true);
    if (encrypted) {
        setHasPassword(true);
        if (notInputPassword())
            waitUntilFoundPasswordForNormalArchive();
    }
    // The order matters: after Cancel or a stop, listWithUnar is not called at all.
    if (passwordWasCancelled() || abort() || !listWithUnar())
        return false;
    // The libarchive pass may have moved the count already; the unar entries are counted from the
    // beginning.
    m_indexNumber.store(0);
    bool any = false;
    for (const auto& e : unarEntries()) {
        if (abort())
            return false;
        QVariantMap dict;
        dict.insert(indexKey, e.index);
        dict.insert(sizeKey, e.size);
        if (e.modificationDate.isValid())
            dict.insert(dateKey, e.modificationDate);
        dict.insert(nameKey, e.name);
        // Copied so that the streamer holds the number itself and not a reference to the loop's
        // entry.
        const qint64 index = e.index;
        foundEntryWithDictionary(
            dict, e.name, e.isDirectory, false, [this, index](qint64 maxBytes, const archiveChunkSink& sink) {
                return readWithUnar(index, maxBytes, sink) == unarBackend::readError::none;
            });
        m_indexNumber.fetch_add(1);
        any = true;
    }
    // Directories count here too, because the flag is raised for each entry whatever its role.
    return any && !abort();
}

void tavoNormalArchiver::waitUntilFoundPasswordForNormalArchive()
{
    // Only encrypted archives get here (libarchive's question or an encrypted entry).
    setHasPassword(true);
    // Callers may have checked this already; checking again keeps a password that is already set
    // from being asked for twice.
    if (notInputPassword())
        inputPasswordFromAlertSheet();
}

QByteArray tavoNormalArchiver::getDataFromItem(const std::shared_ptr<ReadItem>& item)
{
    return item ? getDataFromArchiveDict(item->archiveDict()) : QByteArray();
}

QByteArray tavoNormalArchiver::getDataFromArchiveDict(const QVariantMap& archiveDict)
{
    // Without this test a record lacking the key would convert to 0 and could fetch the wrong
    // entry.
    if (!archiveDict.contains(indexKey))
        return {};
    return getDataAtArchiveIndexWithError(archiveDict.value(indexKey).toLongLong(), nullptr);
}

QByteArray tavoNormalArchiver::getDataAtArchiveIndexWithError(qint64 index, QString* error)
{
    if (error)
        *error = QString();
    // The index is only meaningful to the back-end that listed the archive, so the choice must
    // match the one made while listing.
    if (usesUnar())
        return readAllWithUnar(index);
    return m_cursor.readAll(index, maxPageBytes);
}

bool tavoNormalArchiver::readEntryStart(qint64 index, qint64 chunkBytes, const archiveChunkSink& sink)
{
    if (usesUnar())
        return tavoDefaultARCArchiver::readEntryStart(index, chunkBytes, sink);
    return m_startCursor.readStart(index, maxPageBytes, sink, chunkBytes);
}

bool tavoNormalArchiver::readsEntriesInOrder() const
{
    // libarchive reaches an earlier entry only by opening the archive again.
    return usesUnar() ? tavoDefaultARCArchiver::readsEntriesInOrder() : true;
}

qint64 tavoNormalArchiver::entryIndexOfItem(const ReadItem& item) const
{
    const QVariantMap record = item.archiveDict();
    // -1 stands for a record without an index, since the conversion's own 0 could pass for an
    // entry.
    return record.contains(indexKey) ? record.value(indexKey).toLongLong() : -1;
}
