/*
 * Lists and reads archive entries through libarchive, which only moves forward through a file.
 * Listing opens a handle of its own, walks all headers and lends the callback a reader for the
 * current entry. Reading by index keeps one open handle between calls, guarded by m_mutex, so that
 * ascending reads continue where the last one ended; going back means reopening from the start.
 * m_nextIndex and m_entryLeft describe that handle's position and have to change together with it.
 * Entry data passes through size limits on the way to the caller.
 */
#include "document/archives/libarchiveCursor.h"

#include "document/archives/entryNameDecoder.h"
#include "document/imaging/describedMemory.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

#include <archive.h>
#include <archive_entry.h>

namespace {

// Must live as long as the archive handle: libarchive holds a pointer to it, and answer backs the
// characters the callback returns. A non-empty fixed password wins, and ask is called only without
// one.
struct passphraseState {
    libarchiveCursor::passwordCallback ask;
    QByteArray fixed;
    QByteArray answer;
    bool asked = false;
};

// libarchive calls this until it gets null: one answer per handle, so a wrong one ends the loop.
const char* passphraseThunk(archive*, void* data)
{
    auto* state = static_cast<passphraseState*>(data);
    if (state->asked)
        return nullptr;
    state->asked = true;
    state->answer = state->fixed;
    if (state->answer.isEmpty() && state->ask)
        state->answer = state->ask();
    return state->answer.isEmpty() ? nullptr : state->answer.constData();
}

// Trailing slashes are dropped first so that directories are judged by their last component too:
// "a/._b/" becomes "a/._b", whose last part "._b" matches.
bool isResourceForkName(const QByteArray& name)
{
    if (name.startsWith("__MACOSX/") || name.contains("/__MACOSX/"))
        return true;
    QByteArray trimmed = name;
    while (trimmed.endsWith('/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf('/') + 1).startsWith("._");
}

// The first letter of each word is left out so that both "Encrypted" and "encrypted" match.
bool errorMentionsEncryption(archive* a)
{
    const char* text = archive_error_string(a);
    if (!text)
        return false;
    const QByteArray message(text);
    return message.contains("ncrypt") || message.contains("assphrase") || message.contains("assword");
}

bool errorMentionsUnsupportedMethod(archive* a)
{
    const char* text = archive_error_string(a);
    return text && QByteArray(text).contains("Unsupported") && QByteArray(text).contains("compression");
}

// Encryption is tested first, so a message that mentions both encryption and an unsupported
// compression is reported as encrypted.
libarchiveCursor::readError failureOf(archive* a)
{
    if (errorMentionsEncryption(a))
        return libarchiveCursor::readError::encrypted;
    return errorMentionsUnsupportedMethod(a) ? libarchiveCursor::readError::unsupported
                                             : libarchiveCursor::readError::failed;
}

// Passes the current entry's data to the sink in chunks until its end, the limit, a refusal by the
// sink or an error. Warnings and retries just read again.
libarchiveCursor::readError readData(
    archive* a, qint64 maxBytes, const libarchiveCursor::chunkSink& sink, qint64 chunkBytes)
{
    QByteArray buffer(
        qsizetype(std::clamp<qint64>(chunkBytes, 1, libarchiveCursor::defaultChunkBytes)), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const la_ssize_t got = archive_read_data(a, buffer.data(), size_t(buffer.size()));
        if (got < 0) {
            if (got == ARCHIVE_WARN || got == ARCHIVE_RETRY)
                continue;
            return failureOf(a);
        }
        if (got == 0)
            return libarchiveCursor::readError::none;
        total += got;
        // Checked before the sink sees the chunk, so no more than maxBytes is delivered, though
        // earlier chunks already were. With a limit of 100 and reads of 64, the sink gets 64 bytes
        // and the second read, making 128, ends in tooLarge.
        if (total > maxBytes)
            return libarchiveCursor::readError::tooLarge;
        if (!sink(buffer.constData(), got))
            return libarchiveCursor::readError::stopped;
    }
}

} // namespace

libarchiveCursor::readError libarchiveCursor::entryReader::operator()(qint64 maxBytes, const chunkSink& sink) const
{
    return readData(m_archive, std::min(maxBytes, m_describedBytes), sink, defaultChunkBytes);
}

// Fills the caller's buffer directly, without a chunk buffer in between. length is written only on
// success; after any other result the buffer may hold part of the entry.
libarchiveCursor::readError libarchiveCursor::entryReader::into(
    char* buffer, qint64 capacity, qint64* length, const std::function<bool()>& keepGoing) const
{
    capacity = std::min(capacity, m_describedBytes);
    qint64 total = 0;
    for (;;) {
        if (keepGoing && !keepGoing())
            return readError::stopped;
        // One byte more than the room left is asked for at the end, so that an entry longer than the buffer shows.
        char spare = 0;
        // With capacity 10, a 10-byte entry fills the buffer, then the read into spare returns 0
        // and succeeds; an 11-byte entry puts its last byte in spare and ends in tooLarge.
        char* const into = total < capacity ? buffer + total : &spare;
        const qint64 room = total < capacity ? std::min(capacity - total, defaultChunkBytes) : 1;
        const la_ssize_t got = archive_read_data(m_archive, into, size_t(room));
        if (got < 0) {
            if (got == ARCHIVE_WARN || got == ARCHIVE_RETRY)
                continue;
            return failureOf(m_archive);
        }
        if (got == 0) {
            if (length)
                *length = total;
            return readError::none;
        }
        if (total >= capacity)
            return readError::tooLarge;
        total += got;
    }
}

// The archive is freed in the destructor's body, before the password member it points to is
// destroyed.
struct libarchiveCursor::handle {
    archive* a = nullptr;
    passphraseState password;
    ~handle()
    {
        if (a)
            archive_read_free(a);
        password.answer.fill('\0');
        password.fixed.fill('\0');
    }
};

// The per-entry ceiling is worked out once from the archive file's size. It uses m_path because
// path has already been moved from.
libarchiveCursor::libarchiveCursor(QString path, formats accepted)
    : m_path(std::move(path))
    , m_formats(accepted)
    , m_describedBytes(describedMemory::entryBytesFor(
          QFileInfo(m_path).size(), false, std::numeric_limits<qint64>::max()))
{ }

libarchiveCursor::~libarchiveCursor()
{
    m_cursor.reset();
    m_password.fill('\0');
}

// The open cursor was created with the old password and its callback answers only once, so it is
// dropped and the next read opens a new handle.
void libarchiveCursor::setPassword(const QByteArray& password)
{
    QMutexLocker locker(&m_mutex);
    m_password.fill('\0');
    m_password = password;
    m_cursor.reset();
    m_nextIndex = 0;
}

// The mask reduces a format to its family. Tar needs the exact pax value instead, because other
// tar variants in the same family do not state their names' encoding.
bool libarchiveCursor::formatKnowsEncoding(int format)
{
    switch (format & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_7ZIP:
    case ARCHIVE_FORMAT_RAR_V5:
    case ARCHIVE_FORMAT_ISO9660:
    case ARCHIVE_FORMAT_XAR:
        return true;
    default:
        return format == ARCHIVE_FORMAT_TAR_PAX_INTERCHANGE;
    }
}

// m_mutex is held only while the password is copied. read() already holds it when readAt() calls
// this, so the mutex must allow the same thread to lock it again.
std::unique_ptr<libarchiveCursor::handle> libarchiveCursor::openHandle(
    const passwordCallback& askPassword, QString* error) const
{
    auto h = std::make_unique<handle>();
    h->a = archive_read_new();
    if (!h->a)
        return nullptr;
    h->password.ask = askPassword;
    {
        QMutexLocker locker(&m_mutex);
        h->password.fixed = m_password;
    }
    if (m_formats == formats::rarOnly) {
        // A stored zip inside a RAR file would otherwise win the zip reader's bid.
        archive_read_support_format_rar(h->a);
        archive_read_support_format_rar5(h->a);
    } else {
        archive_read_support_format_all(h->a);
        archive_read_support_filter_all(h->a);
    }
    // libarchive keeps the address of h->password, so the handle must stay where it is on the
    // heap; only the unique_ptr may move.
    archive_read_set_passphrase_callback(h->a, &h->password, passphraseThunk);
    if (archive_read_open_filename(h->a, QFile::encodeName(m_path).constData(), 64 * 1024) != ARCHIVE_OK) {
        if (error)
            *error = QString::fromUtf8(archive_error_string(h->a));
        return nullptr;
    }
    return h;
}

// Uses a private handle and leaves m_cursor alone, so a listing does not disturb the position of
// indexed reads.
libarchiveCursor::listResult libarchiveCursor::list(
    const entryCallback& onEntry, const passwordCallback& askPassword) const
{
    listResult result;
    QString error;
    auto h = openHandle(askPassword, &error);
    if (!h) {
        result.error = error.isNull() ? QStringLiteral("cannot open the archive") : error;
        return result;
    }
    archive_entry* e = nullptr;
    for (qint64 index = 0;; ++index) {
        const int status = archive_read_next_header(h->a, &e);
        if (status == ARCHIVE_EOF) {
            result.endedAtOnce = index == 0;
            break;
        }
        // A warning status is not caught here: its entry is still listed. Entries reported before
        // a fatal error stay counted in the result.
        if (status == ARCHIVE_FATAL || status == ARCHIVE_RETRY) {
            result.encrypted = errorMentionsEncryption(h->a);
            result.error = QString::fromUtf8(archive_error_string(h->a));
            if (result.error.isEmpty())
                result.error = QStringLiteral("damaged archive");
            break;
        }
        result.opened = true;
        result.format = archive_format(h->a);
        entryInfo info;
        info.index = index;
        if (const char* raw = archive_entry_pathname(e))
            info.rawName = QByteArray(raw);
        if (const char* utf8 = archive_entry_pathname_utf8(e))
            info.utf8Name = QString::fromUtf8(utf8);
        info.isEncodingKnown = formatKnowsEncoding(result.format) || entryNameDecoder::isAscii(info.rawName);
        info.isDirectory = archive_entry_filetype(e) == AE_IFDIR || info.rawName.endsWith('/');
        info.isResourceFork = isResourceForkName(info.rawName);
        info.isEncrypted = archive_entry_is_encrypted(e);
        // An unknown size is reported as 0, so 0 does not prove that the entry is empty.
        info.size = archive_entry_size_is_set(e) ? std::max<la_int64_t>(0, archive_entry_size(e)) : 0;
        if (archive_entry_mtime_is_set(e))
            info.modificationDate = QDateTime::fromSecsSinceEpoch(archive_entry_mtime(e), Qt::UTC);
        ++result.entries;
        // The reader works on the handle's current entry, so it is usable only during this
        // callback; the next header moves the handle on.
        const entryReader reader(h->a, m_describedBytes);
        if (!onEntry(info, reader)) {
            result.stopped = true;
            break;
        }
    }
    return result;
}

// The lock is held for the whole read, the sink's calls included. The wrapper records whether any
// data reached the sink, because a second attempt after that would deliver the same bytes twice.
libarchiveCursor::readError libarchiveCursor::read(
    qint64 index, qint64 maxBytes, const chunkSink& sink, qint64 chunkBytes)
{
    QMutexLocker locker(&m_mutex);
    bool delivered = false;
    const chunkSink counted = [&delivered, &sink](const char* data, qint64 len) {
        delivered = true;
        return sink(data, len);
    };
    bool skipped = false;
    int format = 0;
    const readError result = readAt(index, maxBytes, counted, chunkBytes, false, &skipped, &format);
    // libarchive's 7-Zip reader can lose its place in a stream when it skips an entry whose size is
    // a multiple of its 64 KiB buffer, and then reports the next entry truncated. Reading the entries
    // before it through instead of skipping them reaches it; a solid block decompresses them either way.
    if (result != readError::failed || delivered || !skipped || format != ARCHIVE_FORMAT_7ZIP)
        return result;
    return readAt(index, maxBytes, sink, chunkBytes, true, nullptr, nullptr);
}

// m_nextIndex is the index of the entry whose header comes next. After reading entry 4 it is 5:
// asking for 7 steps over 5 and 6, while asking for 4 again reopens the archive.
libarchiveCursor::readError libarchiveCursor::readAt(qint64 index, qint64 maxBytes, const chunkSink& sink,
    qint64 chunkBytes, bool readThrough, bool* skipped, int* format)
{
    if (index < 0)
        return readError::notFound;
    if (!m_cursor || index < m_nextIndex || readThrough) {
        // No callback is passed, so only the password stored by setPassword() can answer here.
        m_cursor = openHandle({}, nullptr);
        m_nextIndex = 0;
        m_entryLeft = false;
        if (!m_cursor)
            return readError::failed;
    }
    archive_entry* e = nullptr;
    while (m_nextIndex <= index) {
        // Unread data of the previous entry is about to be skipped by the header call; read()
        // needs to know this to decide on its second attempt.
        if (m_entryLeft && skipped)
            *skipped = true;
        const int status = archive_read_next_header(m_cursor->a, &e);
        if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL || status == ARCHIVE_RETRY) {
            // The error text belongs to the handle, so it is examined before the cursor is reset.
            const bool encrypted = errorMentionsEncryption(m_cursor->a);
            m_cursor.reset();
            m_nextIndex = 0;
            return status == ARCHIVE_EOF ? readError::notFound : (encrypted ? readError::encrypted : readError::failed);
        }
        if (format)
            *format = archive_format(m_cursor->a);
        ++m_nextIndex;
        m_entryLeft = true;
        // m_nextIndex has already been advanced, so this holds only for entries before the target.
        // For index 2, entries 0 and 1 are read through, and entry 2 makes it 3 and is left for
        // the read below.
        if (readThrough && m_nextIndex <= index) {
            const readError passed = readData(
                m_cursor->a, std::numeric_limits<qint64>::max(), [](const char*, qint64) { return true; },
                defaultChunkBytes);
            if (passed != readError::none) {
                m_cursor.reset();
                m_nextIndex = 0;
                return passed;
            }
            m_entryLeft = false;
        }
    }
    maxBytes = std::min(maxBytes, m_describedBytes);
    // Refuses by the declared size before the sink gets anything. The cursor stays usable, with
    // m_entryLeft still set for the next call.
    if (archive_entry_size_is_set(e) && archive_entry_size(e) > maxBytes)
        return readError::tooLarge;
    const readError result = readData(m_cursor->a, maxBytes, sink, chunkBytes);
    if (result == readError::none)
        m_entryLeft = false;
    // After these errors the handle's position cannot be relied on, so the next read starts
    // afresh. tooLarge and stopped keep the cursor, and the rest of the entry is skipped later.
    if (result == readError::failed || result == readError::encrypted || result == readError::unsupported) {
        m_cursor.reset();
        m_nextIndex = 0;
    }
    return result;
}

// Returns null on any error, discarding what had arrived, and a non-null empty array for an empty
// entry, so callers can tell the two apart without why.
QByteArray libarchiveCursor::readAll(qint64 index, qint64 maxBytes, readError* why)
{
    QByteArray bytes;
    const readError error = read(index, maxBytes, [&bytes](const char* data, qint64 len) {
        bytes.append(data, qsizetype(len));
        return true;
    });
    if (why)
        *why = error;
    if (error != readError::none)
        return {};
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}
