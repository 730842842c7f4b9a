#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QString>

#include <functional>

struct zip;

// A zip file opened through libzip: random access by index (the central directory is read once),
// raw and decoded names, and entry bytes with or without a password. libzip handles are not
// thread-safe, so every call takes the archive's mutex. Takes no page record so the thumbnailer's
// listing library can reuse it.
class zipArchive {
public:
    struct entryInfo {
        QByteArray rawName; // the stored name bytes
        QString libraryName; // libzip's own decoding (CP437 unless flagged UTF-8)
        bool isUtf8Flagged = false; // general-purpose bit 11, or a plain ASCII name
        bool isDirectory = false;
        bool isEncrypted = false;
        qint64 size = 0;
        QDateTime modificationDate;
    };

    // Why a read gave no bytes.
    enum class readError { none, noPassword, wrongPassword, tooLarge, stopped, failed };

    // Receives the bytes of an entry in chunks; false stops the read.
    using chunkSink = std::function<bool(const char* data, qint64 len)>;
    // The largest chunk a read hands over unless asked for smaller ones.
    static constexpr qint64 defaultChunkBytes = 1024 * 1024;

    // Opens path; null with error set (libzip's text) when it is no zip libzip can read.
    static std::unique_ptr<zipArchive> open(const QString& path, QString* error = nullptr);
    // Whether an entry uses a compression or encryption method this libzip cannot undo (Deflate64 and
    // others it reports as unsupported): such an archive is for another reader.
    bool hasUnsupportedEntry() const;
    ~zipArchive();
    zipArchive(const zipArchive&) = delete;
    zipArchive& operator=(const zipArchive&) = delete;

    qint64 count() const;
    // The facts of entry index; false for an index out of range.
    bool entry(qint64 index, entryInfo& info) const;

    // Streams entry index to sink, with password when not empty, in chunks of at most chunkBytes (a reader
    // wanting only the start of an entry asks for small ones, so no more is decompressed than it takes);
    // maxBytes bounds the whole entry.
    readError read(qint64 index, const QByteArray& password, qint64 maxBytes, const chunkSink& sink,
        qint64 chunkBytes = defaultChunkBytes) const;
    // The whole entry in memory, or null bytes with why.
    QByteArray readAll(qint64 index, const QByteArray& password, qint64 maxBytes, readError* why = nullptr) const;

private:
    explicit zipArchive(zip* handle);
    // Where the next bytes of an entry go: a buffer and its room, given the size the directory declares
    // (-1 when it gives none or the entry could not be that large) and the bytes read so far.
    using spaceFor = std::function<char*(qint64 declared, qint64 total, qint64& room)>;
    // The read both reads share: each piece lands where space says and is handed to took (false stops).
    readError readInto(
        qint64 index, const QByteArray& password, qint64 maxBytes, const spaceFor& space, const chunkSink& took) const;
    mutable QMutex m_mutex;
    zip* m_zip;
};
