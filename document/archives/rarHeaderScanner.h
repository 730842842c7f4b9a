#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// Walks the block headers of a RAR 4 or RAR 5 file without reading entry data, so that a reader can
// tell beforehand what the decompression library cannot handle (encryption, solid RAR 4, volumes).
// Every size and count read from the file is bounded before it is used; a damaged file gives an
// error, never a crash. Takes no page record so the thumbnailer's listing library can reuse it.
class rarHeaderScanner {
public:
    static constexpr qint64 maxRar4HeaderBytes = 64 * 1024;
    static constexpr qint64 maxRar5HeaderBytes = 2 * 1024 * 1024;
    static constexpr int maxEntries = 100000;

    struct entry {
        QByteArray rawName; // as stored (RAR 4: the part before the Unicode form)
        QString name; // UTF-8 or, for RAR 4, the raw name read as UTF-8 when valid, else Latin-1
        bool isDirectory = false;
        bool isEncrypted = false;
        qint64 unpackedSize = 0;
    };

    struct result {
        bool isRar = false; // a RAR signature was found
        QString error; // null when the walk reached the end block or the end of the file cleanly
        int version = 0; // 4 or 5
        bool isSolid = false;
        bool isHeaderEncrypted = false;
        bool isVolume = false;
        QList<entry> entries;

        bool hasEncryptedEntries() const;
    };

    // Reads len bytes at offset into out; false when fewer are there.
    using readFunction = std::function<bool(qint64 offset, qint64 len, QByteArray& out)>;

    static result scanFile(const QString& path);
    static result scanBytes(const QByteArray& bytes);
    static result scan(qint64 fileSize, const readFunction& read);
};
