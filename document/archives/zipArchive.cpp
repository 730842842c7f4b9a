#include "document/archives/zipArchive.h"

#include "document/imaging/describedMemory.h"

#include <QFile>

#include <zip.h>

#include <limits>

#include <algorithm>
#include <memory>

zipArchive::zipArchive(zip* handle)
    : m_zip(handle)
{ }

zipArchive::~zipArchive()
{
    zip_discard(m_zip);
}

std::unique_ptr<zipArchive> zipArchive::open(const QString& path, QString* error)
{
    int code = 0;
    zip_t* handle = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!handle) {
        if (error) {
            zip_error_t e;
            zip_error_init_with_code(&e, code);
            *error = QString::fromUtf8(zip_error_strerror(&e));
            zip_error_fini(&e);
        }
        return nullptr;
    }
    return std::unique_ptr<zipArchive>(new zipArchive(handle));
}

bool zipArchive::hasUnsupportedEntry() const
{
    QMutexLocker locker(&m_mutex);
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_zip, zip_uint64_t(i), 0, &st) != 0)
            continue;
        if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
            return true;
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE
            && !zip_encryption_method_supported(st.encryption_method, 0))
            return true;
    }
    return false;
}

qint64 zipArchive::count() const
{
    QMutexLocker locker(&m_mutex);
    return zip_get_num_entries(m_zip, 0);
}

bool zipArchive::entry(qint64 index, entryInfo& info) const
{
    QMutexLocker locker(&m_mutex);
    if (index < 0 || index >= zip_get_num_entries(m_zip, 0))
        return false;
    info = entryInfo();
    const auto i = zip_uint64_t(index);
    if (const char* raw = zip_get_name(m_zip, i, ZIP_FL_ENC_RAW))
        info.rawName = QByteArray(raw);
    if (const char* guessed = zip_get_name(m_zip, i, ZIP_FL_ENC_GUESS))
        info.libraryName = QString::fromUtf8(guessed);
    // The strict name is the raw bytes unchanged only when the entry is flagged UTF-8 (or ASCII).
    if (const char* strict = zip_get_name(m_zip, i, ZIP_FL_ENC_STRICT))
        info.isUtf8Flagged = info.rawName == QByteArray(strict);
    info.isDirectory = info.rawName.endsWith('/');
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_zip, i, 0, &st) == 0) {
        if (st.valid & ZIP_STAT_SIZE)
            info.size = qint64(std::min<zip_uint64_t>(st.size, zip_uint64_t(INT64_MAX)));
        if (st.valid & ZIP_STAT_MTIME)
            info.modificationDate = QDateTime::fromSecsSinceEpoch(st.mtime, Qt::UTC);
        if (st.valid & ZIP_STAT_ENCRYPTION_METHOD)
            info.isEncrypted = st.encryption_method != ZIP_EM_NONE;
    }
    return true;
}

zipArchive::readError zipArchive::readInto(
    qint64 index, const QByteArray& password, qint64 maxBytes, const spaceFor& space, const chunkSink& took) const
{
    QMutexLocker locker(&m_mutex);
    if (index < 0 || index >= zip_get_num_entries(m_zip, 0))
        return readError::failed;
    const auto i = zip_uint64_t(index);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_zip, i, 0, &st) != 0)
        zip_stat_init(&st);
    // No entry gives more than its compressed bytes can describe, whatever it declares.
    if (st.valid & ZIP_STAT_COMP_SIZE) {
        const bool storedEntry = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
        maxBytes = describedMemory::entryBytesFor(
            qint64(std::min<zip_uint64_t>(st.comp_size, zip_uint64_t(std::numeric_limits<qint64>::max()))),
            storedEntry, maxBytes);
    }
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(maxBytes))
        return readError::tooLarge;
    const bool isAes = (st.valid & ZIP_STAT_ENCRYPTION_METHOD)
        && (st.encryption_method == ZIP_EM_AES_128 || st.encryption_method == ZIP_EM_AES_192
            || st.encryption_method == ZIP_EM_AES_256);
    const qint64 expectedSize = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : -1;
    // A size the stored bytes could give: a stored entry is no larger than its bytes, and no compression
    // method makes more than about a thousand times its input. A directory that declares more is not
    // believed ahead of the bytes.
    const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
    const bool believable = expectedSize >= 0 && (st.valid & ZIP_STAT_COMP_SIZE)
        && st.comp_size <= zip_uint64_t(maxBytes)
        && expectedSize <= (stored ? qint64(st.comp_size) : qint64(st.comp_size) * 1100 + 65536);
    const qint64 declared = believable ? expectedSize : -1;
    zip_file_t* file = password.isEmpty() ? zip_fopen_index(m_zip, i, 0)
                                          : zip_fopen_index_encrypted(m_zip, i, 0, password.constData());
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(m_zip));
        zip_error_clear(m_zip);
        if (code == ZIP_ER_NOPASSWD)
            return readError::noPassword;
        if (code == ZIP_ER_WRONGPASSWD)
            return readError::wrongPassword;
        return readError::failed;
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(file, zip_fclose);
    qint64 total = 0;
    for (;;) {
        qint64 room = 0;
        char* at = space(declared, total, room);
        if (!at || room <= 0)
            return readError::failed;
        const zip_int64_t got = zip_fread(file, at, zip_uint64_t(room));
        if (got < 0) {
            const int code = zip_error_code_zip(zip_file_get_error(file));
            // libzip 1.7 ends every AES entry written by 7-Zip with a checksum error although the bytes
            // are whole; the entry's declared size, fully read, decides.
            if (code == ZIP_ER_CRC && isAes && total == expectedSize)
                return readError::none;
            // A wrong traditional password passes the header check one time in 256 and fails here.
            return code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_CRC
                ? (password.isEmpty() ? readError::failed : readError::wrongPassword)
                : readError::failed;
        }
        if (got == 0)
            return readError::none;
        total += got;
        if (total > maxBytes)
            return readError::tooLarge;
        if (!took(at, got))
            return readError::stopped;
    }
}

zipArchive::readError zipArchive::read(
    qint64 index, const QByteArray& password, qint64 maxBytes, const chunkSink& sink, qint64 chunkBytes) const
{
    QByteArray buffer;
    const auto space = [&buffer, chunkBytes](qint64, qint64, qint64& room) {
        if (buffer.isEmpty())
            buffer.resize(qsizetype(std::clamp<qint64>(chunkBytes, 1, defaultChunkBytes)));
        room = buffer.size();
        return buffer.data();
    };
    return readInto(index, password, maxBytes, space, sink);
}

QByteArray zipArchive::readAll(qint64 index, const QByteArray& password, qint64 maxBytes, readError* why) const
{
    // The bytes are read straight into one buffer of the declared size: read in chunks and appended, a
    // page of a few megabytes was copied again at each growth, into fresh memory the system had to clear,
    // which took longer than reading it. The small probe finds the entry's end without growing the buffer;
    // an entry with no believable size, or longer than declared, grows by appending as before.
    QByteArray bytes;
    QByteArray probe;
    qint64 filled = 0;
    const auto space = [&](qint64 declared, qint64 total, qint64& room) -> char* {
        if (total == 0 && declared > 0)
            bytes.resize(qsizetype(declared));
        if (total < qint64(bytes.size())) {
            room = bytes.size() - total;
            return bytes.data() + total;
        }
        if (probe.isEmpty())
            probe.resize(qsizetype(declared >= 0 ? 4096 : defaultChunkBytes));
        room = probe.size();
        return probe.data();
    };
    const auto took = [&](const char* data, qint64 len) {
        if (data == probe.constData())
            bytes.append(data, qsizetype(len));
        filled += len;
        return true;
    };
    const readError error = readInto(index, password, maxBytes, space, took);
    if (why)
        *why = error;
    if (error != readError::none)
        return {};
    // An entry shorter than its directory said keeps no unused room.
    if (qint64(bytes.size()) != filled) {
        bytes.resize(qsizetype(filled));
        bytes.squeeze();
    }
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}
