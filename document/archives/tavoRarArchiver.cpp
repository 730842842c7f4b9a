/*
 * Opens RAR files by scanning their headers first and then choosing between libarchive and the
 * unar back-end. initWithPath makes that choice and, for libarchive, reads the whole entry list at
 * once, so a file it cannot open is turned down before a reader is handed out. processParsing
 * later walks the stored list, or has unar list the archive after any password question. Both ways
 * end in doProcessReadItemWithEntry, and later reads follow the same choice through usesUnar().
 */
#include "document/archives/tavoRarArchiver.h"

#include "document/ReadItem.h"
#include "document/archives/entryNameDecoder.h"
#include "support/kindra/kindra.h"

tavoRarArchiver::tavoRarArchiver(const QString& path, viewerControllerInterface* viewer, rarHeaderScanner::result scan)
    : tavoDefaultARCArchiver(path, viewer)
    , m_scan(std::move(scan))
    , m_cursor(path, libarchiveCursor::formats::rarOnly)
    , m_startCursor(path, libarchiveCursor::formats::rarOnly)
{ }

// A null string means libarchive will do, and callers test isNull(), so each reason must be
// non-null. Encryption is tested before solidity: a solid RAR 4 with an encrypted image gives
// encryptedReason. An encrypted readme.txt beside plain images gives no reason.
QString tavoRarArchiver::reasonForBackEnd() const
{
    if (m_scan.isHeaderEncrypted)
        return encryptedReason();
    for (const auto& e : m_scan.entries) {
        if (e.isEncrypted && !e.isDirectory && kindra::isImage(e.name))
            return encryptedReason();
    }
    // Both conditions are needed: a solid archive of any other version stays with libarchive.
    if (m_scan.version == 4 && m_scan.isSolid)
        return solidReason();
    return {};
}

// Returns null when the scan finds no RAR or libarchive cannot open the file. Volumes and archives
// for unar still get a reader, because processParsing is where their failure is reported.
std::shared_ptr<tavoRarArchiver> tavoRarArchiver::initWithPath(const QString& path, viewerControllerInterface* viewer)
{
    rarHeaderScanner::result scan = rarHeaderScanner::scanFile(path);
    if (!scan.isRar)
        return nullptr;
    std::shared_ptr<tavoRarArchiver> reader(new tavoRarArchiver(path, viewer, std::move(scan)));
    // Volumes are kept off the back-end, as processParsing refuses them before it looks at
    // usesUnar().
    if (reader->m_scan.isVolume || !reader->reasonForBackEnd().isNull()) {
        // Listing reports why (or goes through the back-end); libarchive is not asked.
        reader->m_usesUnar.store(!reader->m_scan.isVolume);
        return reader;
    }
    const auto listed = reader->m_cursor.list([&reader](const libarchiveCursor::entryInfo& info, const auto&) {
        rarEntry e;
        e.index = info.index;
        e.name = !info.utf8Name.isNull()
            ? info.utf8Name
            : entryNameDecoder::decode(info.rawName, entryNameDecoder::detectEncoding(info.rawName));
        if (e.name.isNull())
            e.name = QString::fromLatin1(info.rawName);
        e.isDirectory = info.isDirectory;
        e.size = info.size;
        e.date = info.modificationDate;
        reader->m_rarEntries.append(e);
        // The entry just added is counted, so the list stops at exactly maxEntries: with a limit
        // of 3, the third append returns false.
        return reader->m_rarEntries.size() < rarHeaderScanner::maxEntries;
    });
    if (!listed.opened)
        return nullptr;
    return reader;
}

// Each way out calls reportCompletion once, after any reportFailure, so a new early return must do
// the same.
void tavoRarArchiver::processParsing()
{
    if (m_scan.isVolume) {
        reportFailure(volumeReason());
        reportCompletion(false);
        return;
    }
    bool success = false;
    if (usesUnar()) {
        const QString reason = reasonForBackEnd();
        if (!unarBackend::isAvailable()) {
            reportFailure(reason);
            reportCompletion(false);
            return;
        }
        // A solid RAR 4 without encryption also comes this way and must not raise the password
        // question.
        const bool encrypted = m_scan.isHeaderEncrypted || m_scan.hasEncryptedEntries();
        setHasPassword(encrypted);
        if (encrypted && notInputPassword())
            waitUntilFoundPassword();
        // Tested left to right, so a cancelled question or a stop keeps unar from being started.
        if (passwordWasCancelled() || abort() || !listWithUnar()) {
            reportCompletion(false);
            return;
        }
        for (const auto& e : unarEntries()) {
            if (abort())
                break;
            if (e.isDirectory)
                continue;
            // The braces fill rarEntry by position, so reordering its fields means changing this
            // line too.
            doProcessReadItemWithEntry(
                { e.index, e.name, false, e.size, e.modificationDate }, e.name, e.index, success);
        }
    } else {
        for (const rarEntry& e : m_rarEntries) {
            if (abort())
                break;
            if (e.isDirectory || e.name.isEmpty())
                continue;
            doProcessReadItemWithEntry(e, e.name, e.index, success);
        }
    }
    // Pages made before the stop do not count as success.
    if (abort())
        success = false;
    reportCompletion(success);
}

void tavoRarArchiver::waitUntilFoundPassword()
{
    // Asks once and does not try the answer; processParsing checks for Cancel afterwards.
    inputPasswordFromAlertSheet();
}

// success is only ever raised here, and only for a page, so one call cannot undo what an earlier
// entry achieved.
void tavoRarArchiver::doProcessReadItemWithEntry(
    const rarEntry& entry, const QString& name, qint64 index, bool& success)
{
    switch (roleOfEntry(name, true)) {
    case entryRole::page:
        if (canMakePages()) {
            auto* viewer = liveViewer();
            auto item = ReadItem::initWithPath(name, index, entry.size, entry.date, fullPath(), viewer, archiveRates());
            if (auto d = delegate())
                d->addReadItem(item);
            success = true;
        }
        break;
    case entryRole::nested:
        handOverNestedEntry(
            [this, index](qint64 maxBytes, const archiveChunkSink& sink) {
                // Chosen when the streamer runs, with the index held by value. It reads through
                // this reader, which must still exist then.
                if (usesUnar())
                    return readWithUnar(index, maxBytes, sink) == unarBackend::readError::none;
                return m_cursor.read(index, maxBytes, sink) == libarchiveCursor::readError::none;
            },
            entry.size, name);
        break;
    case entryRole::skip:
        break;
    }
}

QByteArray tavoRarArchiver::getDataAtArchiveIndexWithError(qint64 index, QString* error)
{
    if (error)
        *error = QString();
    // Indexes come from whichever back-end made the listing and must go back to the same one.
    if (usesUnar())
        return readAllWithUnar(index);
    return m_cursor.readAll(index, maxPageBytes);
}

bool tavoRarArchiver::readEntryStart(qint64 index, qint64 chunkBytes, const archiveChunkSink& sink)
{
    if (usesUnar())
        return tavoDefaultARCArchiver::readEntryStart(index, chunkBytes, sink);
    return m_startCursor.readStart(index, maxPageBytes, sink, chunkBytes);
}

bool tavoRarArchiver::readsEntriesInOrder() const
{
    // libarchive reaches an earlier entry only by opening the archive again.
    return usesUnar() ? tavoDefaultARCArchiver::readsEntriesInOrder() : true;
}
