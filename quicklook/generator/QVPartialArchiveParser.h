#pragma once

#include "document/archives/libarchiveCursor.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class hugePageBlock;
class storedZipEntry;
class zipArchive;

// Opens one archive for one thumbnail or preview request and reads only what the request needs:
// for a thumbnail the data of one cover entry, for a preview the image entries page by page.
// Zip files go through libzip, RAR through the RAR header scanner and libarchive (solid RAR 4 and
// encrypted RAR through the unar programs), everything else through libarchive (a 7z cover first through
// sevenZipDirectReader, which skips the stream before it); the kind comes from the file's first bytes.
// Archives come from anywhere (file managers thumbnail every download), so every read is bounded: entries
// over maxEntryBytes are passed over, covers whose header claims more than the imaging pixel cap are
// refused, listings stop at maxEntries, names deeper than maxComponents are skipped. Failures are logged
// and give no data; no exception leaves the parser.
class QVPartialArchiveParser {
public:
    // Kinds of the picked cover.
    enum : int { bitmapImageType = 0, pdfImageType = 1, epsImageType = 2, webpImageType = 3, noImageType = 4 };

    static constexpr qint64 maxEntryBytes = 104857600;
    static constexpr qint64 maxEntries = 100000;
    static constexpr int maxComponents = 256;
    // What a preview keeps of a solid archive's images after its one pass.
    static constexpr qint64 maxStoredBytes = qint64(256) * 1024 * 1024;

    // Asked between entries and while bytes stream in; true ends the work with no data.
    using stopTest = std::function<bool()>;

    // Thumbnail mode: lists the archive and reads the cover; see searchResult() and imageType().
    QVPartialArchiveParser(
        const QString& path, qint64 searchIndex, stopTest stop = {}, QDeadlineTimer deadline = QDeadlineTimer::Forever);
    // Preview mode: lists the archive and collects up to maxCount + 1 image entries.
    static std::unique_ptr<QVPartialArchiveParser> initForPreviewWithPath(
        const QString& path, qint64 maxCount, stopTest stop = {}, QDeadlineTimer deadline = QDeadlineTimer::Forever);
    ~QVPartialArchiveParser();
    QVPartialArchiveParser(const QVPartialArchiveParser&) = delete;
    QVPartialArchiveParser& operator=(const QVPartialArchiveParser&) = delete;

    // The cover's bytes. A stored zip cover is not copied: its bytes are the file's, mapped for as long as the
    // parser lives; one read out of a 7z, tar or RAR archive lives in the parser's own memory. Either way they
    // are used before the parser goes.
    QByteArray searchResult() const { return coverIsIntact() ? m_foundData : QByteArray(); }
    // The same bytes while a stored zip cover's CRC is still being checked, to decode meanwhile; what is made of
    // them is kept only when coverIsIntact().
    QByteArray searchResultBeingChecked() const { return m_foundData; }
    // False when a stored zip cover's bytes do not match their CRC; waits for the check.
    bool coverIsIntact() const;
    bool hasPassword() const { return m_hasPassword; }
    int imageType() const { return m_imageType; }
    void setImageType(int type) { m_imageType = type; }
    qint64 numberOfFiles() const { return qint64(m_totalArray.size()); }
    qint64 numberOfImages() const { return qint64(m_imageArray.size()); }
    // Every listed entry's info dictionary, sorted unless a multi-format archive needs a password.
    const QVariantList& totalArray() const { return m_totalArray; }
    // Preview: the collected images; thumbnail: the picked cover.
    const QVariantList& imageArray() const { return m_imageArray; }
    // -1 not an archive, 0 read by libarchive, 1 zip, 2 RAR.
    int category() const { return m_category; }
    // True when the stop test or the deadline ended the work.
    bool wasStopped() const { return m_stopped; }

    // Preview: the bytes of the i-th collected image (WebP entries through the WebP converter when one is
    // set); null when unreadable.
    QByteArray getDataFrom(qint64 index);
    // What getDataFrom turns WebP entries into (PNG bytes, from the drawing code, which needs Qt Gui; the
    // reader itself loads none). Without one, WebP entries come out as they are stored.
    using dataConverter = std::function<QByteArray(const QByteArray&)>;
    void setWebpConverter(dataConverter converter) { m_webpConverter = std::move(converter); }

    // True when path has no extension.
    static bool isDirectory(const QString& path);

    struct entry; // one listed entry with what the reader said of it

private:
    QVPartialArchiveParser(
        const QString& path, bool preview, qint64 searchIndex, qint64 maxCount, stopTest stop, QDeadlineTimer deadline);
    bool shouldStop();
    void open();
    bool openZip();
    bool openRar();
    void openOther();
    void sortEntries();
    void finishListing();
    void collectPreviewImages(bool byReaderFlags);
    void searchCover(bool byReaderFlags);
    void readCover();
    QByteArray readEntry(const entry& e);
    QByteArray mapStoredZipEntry(const entry& e);
    QByteArray readOtherEntry(const entry& e);
    libarchiveCursor::readError coverPass(const entry& e, bool readThrough,
        const std::function<libarchiveCursor::readError(const libarchiveCursor::entryReader&)>& readWanted);
    void readCollectedInOnePass();
    bool acceptCoverBytes(const QByteArray& bytes, int kind) const;

    QString m_archiveOriginalPath;
    bool m_preview = false;
    qint64 m_searchIndex = 0;
    qint64 m_parseMaxCount = 0;
    int m_category = -1;
    int m_imageType = 0;
    bool m_hasPassword = false;
    bool m_stopped = false;
    bool m_otherIsSolid = false;
    bool m_otherIs7z = false;
    bool m_onePassDone = false;
    stopTest m_stop;
    QDeadlineTimer m_deadline;
    QByteArray m_foundData;
    std::vector<entry> m_entries; // in totalArray's order
    std::vector<qsizetype> m_collected; // positions in m_entries of imageArray's entries
    QVariantList m_totalArray;
    QVariantList m_imageArray;
    std::unique_ptr<zipArchive> m_zipArchive;
    std::unique_ptr<storedZipEntry> m_mappedEntry; // what m_foundData points into, when the cover is mapped
    std::unique_ptr<hugePageBlock> m_coverBuffer; // what m_foundData points into, when the cover was read into it
    std::unique_ptr<libarchiveCursor> m_cursor;
    QHash<qint64, QByteArray> m_stored; // a solid archive's images by stream index, after the one pass
    bool m_useUnar = false;
    dataConverter m_webpConverter;
};
