#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QRecursiveMutex>
#include <QString>

#include <functional>
#include <memory>

struct archive;

// Archives read through libarchive, entry by entry. Listing walks the headers once on a handle of
// its own. Page bytes come through one open handle per cursor, left after the last entry read: an
// entry at or after it is reached by going forward (a seek for non-solid formats, decompression
// inside a solid block), an earlier one reopens the file, so reading a book in order costs one pass.
// libarchive handles are not thread-safe: every read takes the cursor's mutex. Takes no page record
// so the thumbnailer's listing library can reuse it.
class libarchiveCursor {
public:
    struct entryInfo {
        qint64 index = 0; // position in the archive, directories included
        QByteArray rawName; // the name as libarchive stores it (unconverted bytes when no charset is known)
        QString utf8Name; // libarchive's conversion; null when it has none
        bool isEncodingKnown = false; // the format stores names in a known encoding (or the name is ASCII)
        bool isDirectory = false;
        bool isResourceFork = false; // "__MACOSX/" folders and "._" names
        bool isEncrypted = false;
        qint64 size = 0;
        QDateTime modificationDate;
    };

    // unsupported: the entry's compression method is one this libarchive cannot decompress.
    enum class readError { none, encrypted, unsupported, tooLarge, stopped, notFound, failed };

    using chunkSink = std::function<bool(const char* data, qint64 len)>;
    // The largest chunk a read hands over unless asked for smaller ones.
    static constexpr qint64 defaultChunkBytes = 1024 * 1024;
    // Reads the current entry of a listing.
    class entryReader {
    public:
        // describedBytes: the most any entry of the archive may give (see libarchiveCursor::describedBytes).
        entryReader(archive* a, qint64 describedBytes)
            : m_archive(a)
            , m_describedBytes(describedBytes)
        { }
        // Streams the entry's bytes in chunks; maxBytes (and what the archive's size can describe) bounds the
        // entry.
        readError operator()(qint64 maxBytes, const chunkSink& sink) const;
        // Reads the entry whole straight into buffer, which holds capacity bytes, with no chunk buffer between;
        // its length through length. An entry longer than capacity gives tooLarge; keepGoing is asked between
        // reads.
        readError into(char* buffer, qint64 capacity, qint64* length, const std::function<bool()>& keepGoing) const;

    private:
        archive* m_archive;
        qint64 m_describedBytes;
    };
    // One entry of a listing; answer false to stop.
    using entryCallback = std::function<bool(const entryInfo& info, const entryReader& read)>;
    // Asked when the archive needs a password; a null answer means none.
    using passwordCallback = std::function<QByteArray()>;

    struct listResult {
        bool opened = false; // libarchive recognised the format
        bool stopped = false; // the callback asked to stop
        bool encrypted = false; // the failure came from encryption libarchive cannot handle
        bool endedAtOnce = false; // the archive's end came before any entry: an archive of nothing
        qint64 entries = 0;
        QString error; // null when the walk reached the end
        int format = 0; // libarchive's format code
    };

    // Which of libarchive's readers may bid for the file.
    enum class formats { all, rarOnly };

    explicit libarchiveCursor(QString path, formats accepted = formats::all);
    ~libarchiveCursor();
    libarchiveCursor(const libarchiveCursor&) = delete;
    libarchiveCursor& operator=(const libarchiveCursor&) = delete;

    QString path() const { return m_path; }
    // The most bytes one entry may give: what the archive's compressed bytes can inflate to (an entry's own
    // compressed size is not known in every format, so the whole file's stands for it). A read of more gives
    // tooLarge, whatever the caller allows.
    qint64 describedBytes() const { return m_describedBytes; }
    void setPassword(const QByteArray& password);

    // Walks every header on a private handle.
    listResult list(const entryCallback& onEntry, const passwordCallback& askPassword = {}) const;

    // Streams entry index (a listing position) to sink through the shared cursor handle, in chunks of at most
    // chunkBytes: a reader wanting only the start of an entry asks for small ones, so that no more of it is
    // decompressed than it takes (an entry left part-read is skipped on the way to the next).
    readError read(qint64 index, qint64 maxBytes, const chunkSink& sink, qint64 chunkBytes = defaultChunkBytes);
    QByteArray readAll(qint64 index, qint64 maxBytes, readError* why = nullptr);
    // The start of entry index, in chunks of chunkBytes, for as long as sink wants more: whether it was
    // read (a sink that stops early has what it wanted).
    bool readStart(qint64 index, qint64 maxBytes, const chunkSink& sink, qint64 chunkBytes)
    {
        const readError error = read(index, maxBytes, sink, chunkBytes);
        return error == readError::none || error == readError::stopped;
    }

    // Whether the format stores its names in a known encoding.
    static bool formatKnowsEncoding(int format);

    struct handle; // an open libarchive reader with its password state

private:
    std::unique_ptr<handle> openHandle(const passwordCallback& askPassword, QString* error) const;
    // Reads entry index through the cursor handle; readThrough reopens it and decompresses every entry
    // before index instead of skipping it. skipped tells whether an entry's data was skipped on the way,
    // format the archive's format code.
    readError readAt(qint64 index, qint64 maxBytes, const chunkSink& sink, qint64 chunkBytes, bool readThrough,
        bool* skipped, int* format);

    const QString m_path;
    const formats m_formats;
    const qint64 m_describedBytes;
    mutable QRecursiveMutex m_mutex; // the cursor handle, its position and the password
    std::unique_ptr<handle> m_cursor;
    qint64 m_nextIndex = 0; // the entry whose header the cursor reads next
    bool m_entryLeft = false; // the cursor's current entry has data not read yet
    QByteArray m_password;
};
