/*
 * Reads ZIP archives through one zipArchive handle for listing and page reads, plus a small pool
 * of extra handles for the starts of entries. processParsing walks the entries by index, decodes
 * each name and turns the entry into a page or a nested archive. The password question comes after
 * that walk, because listing needs no password, and completion is reported only once the question
 * has ended. Pages keep the entry's index, which later reads pass back to the archive.
 */
#include "document/archives/tavoZipArchiver.h"

#include "document/ReadItem.h"
#include "document/archives/entryNameDecoder.h"

tavoZipArchiver::tavoZipArchiver(
    const QString& path, viewerControllerInterface* viewer, std::unique_ptr<zipArchive> zip)
    : tavoDefaultARCArchiver(path, viewer)
    , m_zip(std::move(zip))
{ }

std::shared_ptr<tavoZipArchiver> tavoZipArchiver::initWithPath(const QString& path, viewerControllerInterface* viewer)
{
    auto zip = zipArchive::open(path);
    // An archive libzip cannot fully read goes to the next reader, as one it cannot open does.
    if (!zip || zip->hasUnsupportedEntry())
        return nullptr;
    return std::shared_ptr<tavoZipArchiver>(new tavoZipArchiver(path, viewer, std::move(zip)));
}

// Worked out on first need, since it goes through every entry, and then kept. Names flagged as
// UTF-8 are left out because their encoding is already known and would sway the guess for the
// others. A stop ends the gathering early, and the answer from the names so far is kept.
platform::StringEncoding::Code tavoZipArchiver::archiveWideEncoding()
{
    if (!m_archiveWideDetected) {
        m_archiveWideDetected = true;
        QList<QByteArray> names;
        zipArchive::entryInfo info;
        for (qint64 i = 0; i < m_zip->count() && !abort(); ++i) {
            if (m_zip->entry(i, info) && !info.isUtf8Flagged)
                names.append(info.rawName);
        }
        m_archiveWideEncoding = entryNameDecoder::detectEncodingOfNames(names);
    }
    return m_archiveWideEncoding;
}

// An encoding set by the user wins even over the entry's UTF-8 flag, and if it fails no guess is
// made: the library's own name is used. Without one, the flag decides, then a guess from this name
// alone, then one from all names.
QString tavoZipArchiver::decodedName(const zipArchive::entryInfo& info)
{
    if (info.rawName.isEmpty())
        return info.libraryName;
    QString name;
    if (defaultEncoding() != 0) {
        name = entryNameDecoder::decode(info.rawName, defaultEncoding());
    } else if (info.isUtf8Flagged) {
        name = entryNameDecoder::decode(info.rawName, platform::StringEncoding::UTF8);
    } else {
        name = entryNameDecoder::decode(info.rawName, entryNameDecoder::detectEncoding(info.rawName));
        // Short names mislead the detector: the whole archive's names judge together.
        if (name.isNull())
            name = entryNameDecoder::decode(info.rawName, archiveWideEncoding());
    }
    return name.isNull() ? info.libraryName : name;
}

void tavoZipArchiver::processParsing()
{
    bool success = false;
    const qint64 count = m_zip->count();
    zipArchive::entryInfo info;
    for (qint64 i = 0; i < count && !abort(); ++i) {
        // An entry that cannot be read is passed over but keeps its number: if entry 1 of 3 fails,
        // the others are still handed on as 0 and 2, the indexes later reads need.
        if (!m_zip->entry(i, info))
            continue;
        const QString name = decodedName(info);
        doProcessReadItemWithEntry(info, name, i, success);
    }
    if (abort())
        success = false;
    // This also holds for archives without encryption; waitUntilFoundPassword returns at once when
    // the entry it looks at is not encrypted.
    if (notInputPassword() && count > 0)
        waitUntilFoundPassword();
    reportCompletion(success);
}

void tavoZipArchiver::doProcessReadItemWithEntry(
    const zipArchive::entryInfo& info, const QString& name, qint64 index, bool& success)
{
    if (info.isDirectory || name.isEmpty())
        return;
    switch (roleOfEntry(name, true)) {
    case entryRole::page:
        if (canMakePages()) {
            auto* viewer = liveViewer();
            auto item = ReadItem::initWithPath(
                name, index, info.size, info.modificationDate, fullPath(), viewer, archiveRates());
            if (auto d = delegate())
                d->addReadItem(item);
            // Only a page counts as success; nested archives and skipped entries leave the flag as
            // it was.
            success = true;
        }
        break;
    case entryRole::nested: {
        // Copied into the streamer, which therefore uses the password as it stood when the entry
        // was listed.
        const QByteArray password = passwordBytes();
        handOverNestedEntry(
            [this, index, password](qint64 maxBytes, const archiveChunkSink& sink) {
                return m_zip->read(index, password, maxBytes, sink) == zipArchive::readError::none;
            },
            info.size, name);
        break;
    }
    case entryRole::skip:
        break;
    }
}

namespace {
// Enough of the first page to learn whether a password opens it.
constexpr qint64 passwordProbeBytes = 4096;
} // namespace

void tavoZipArchiver::waitUntilFoundPassword()
{
    // The delegate's first page is the one tried, as its order may differ from the archive's;
    // entry 0 serves when there is no page.
    qint64 index = 0;
    if (auto d = delegate()) {
        if (const auto first = d->itemAtIndex(0))
            index = first->indexNumber();
    }
    zipArchive::entryInfo info;
    if (!m_zip->entry(index, info) || !info.isEncrypted)
        return;
    // A password the archive refuses is asked for again: only Cancel (or a stop) ends the question,
    // instead of a book of broken pages.
    for (;;) {
        inputPasswordFromAlertSheet();
        // Checked before the trial read. The last test covers a question that came back without a
        // password, which would otherwise be asked over and over.
        if (passwordWasCancelled() || abort() || notInputPassword())
            return;
        // The sink refuses the first chunk, so at most a small part of the page is read just to
        // test the password.
        const zipArchive::readError why = m_zip->read(
            index, passwordBytes(), maxPageBytes, [](const char*, qint64) { return false; }, passwordProbeBytes);
        // Anything but a wrong password ends the question, including the sink's own refusal and a
        // damaged entry, which another password would not mend.
        if (why != zipArchive::readError::wrongPassword)
            return;
    }
}

QByteArray tavoZipArchiver::getDataAtArchiveIndexWithError(qint64 index, QString* error)
{
    zipArchive::readError why = zipArchive::readError::none;
    // why tells an empty entry from a failed read, as the returned bytes alone may not. It is
    // collected even when the caller passes no error string.
    const QByteArray bytes = m_zip->readAll(index, passwordBytes(), maxPageBytes, &why);
    if (error) {
        switch (why) {
        case zipArchive::readError::none:
            *error = QString();
            break;
        case zipArchive::readError::noPassword:
            *error = QStringLiteral("No password provided");
            break;
        case zipArchive::readError::wrongPassword:
            *error = QStringLiteral("Wrong password provided");
            break;
        case zipArchive::readError::tooLarge:
            *error = QStringLiteral("The entry is too large");
            break;
        default:
            *error = QStringLiteral("The entry cannot be read");
            break;
        }
    }
    return bytes;
}

// Takes an idle handle or opens a new one, so overlapping calls do not share a handle unless the
// file no longer opens. The mutex guards only the pool: opening and reading happen outside it and
// do not hold up other callers.
bool tavoZipArchiver::readEntryStart(qint64 index, qint64 chunkBytes, const archiveChunkSink& sink)
{
    std::unique_ptr<zipArchive> handle;
    {
        QMutexLocker locker(&m_startMutex);
        if (!m_idleStartHandles.empty()) {
            handle = std::move(m_idleStartHandles.back());
            m_idleStartHandles.pop_back();
        }
    }
    if (!handle)
        handle = zipArchive::open(fullPath());
    // A file that no longer opens is read through the page reads' handle.
    const zipArchive& zip = handle ? *handle : *m_zip;
    const zipArchive::readError error = zip.read(index, passwordBytes(), maxPageBytes, sink, chunkBytes);
    if (handle) {
        QMutexLocker locker(&m_startMutex);
        // Handles beyond the limit are closed when this call returns. With a limit of 2, three
        // overlapping reads would give two back and drop the third.
        if (m_idleStartHandles.size() < size_t(keptStartHandles))
            m_idleStartHandles.push_back(std::move(handle));
    }
    // A sink that stops has had enough bytes, which is the usual end here, so stopped counts as
    // success.
    return error == zipArchive::readError::none || error == zipArchive::readError::stopped;
}
