#pragma once

#include "document/archives/libarchiveCursor.h"
#include "document/archives/tavoDefaultARCArchiver.h"

#include <QVariantMap>

// The multi-format reader: every kind libarchive knows (7z, tar, cpio, iso, lha …, and zip or rar
// files their own readers refused). Reads its first entry once before listing pages, so that an
// encrypted archive is found out first; encrypted 7z goes through the unar back-end with the
// user's password, or fails with a reason when it is missing. Pages carry their entry record.
class tavoNormalArchiver : public tavoDefaultARCArchiver {
public:
    static QString unknownKindReason() { return QStringLiteral("This kind of archive cannot be read."); }
    static QString emptyFileReason() { return QStringLiteral("The file is empty."); }
    static QString noPagesReason() { return QStringLiteral("The archive is empty."); }
    static QString encrypted7zReason()
    {
        return QStringLiteral("This 7z archive is encrypted. Encrypted 7z archives cannot be opened.");
    }
    static QString encryptedReason()
    {
        return QStringLiteral("This archive is encrypted. Encrypted archives of this kind cannot be opened.");
    }
    static QString unsupportedMethodReason()
    {
        return QStringLiteral("This archive uses a compression method that cannot be read.");
    }

    // Always made; an unknown format lists nothing and completes with NO.
    static std::shared_ptr<tavoNormalArchiver> initWithPath(const QString& path, viewerControllerInterface* viewer);

    void start() override;
    QByteArray getDataFromItem(const std::shared_ptr<ReadItem>& item) override;
    QByteArray getDataFromArchiveDict(const QVariantMap& archiveDict);
    QByteArray getDataAtArchiveIndexWithError(qint64 index, QString* error) override;
    // Through a cursor of its own, which the page reads never move.
    bool readEntryStart(qint64 index, qint64 chunkBytes, const archiveChunkSink& sink) override;
    bool readsEntriesInOrder() const override;
    qint64 entryIndexOfItem(const ReadItem& item) const override;
    void setPassword(const QString& password) override;
    void waitUntilFoundPasswordForNormalArchive();
    // libarchive's opening error code; 0 none.
    int lastError() const { return m_lastError.load(); }

private:
    tavoNormalArchiver(const QString& path, viewerControllerInterface* viewer);
    void startListing();
    // One entry of the listing; false asks libarchive to stop.
    bool archiveReadItemParser(const libarchiveCursor::entryInfo& info, const libarchiveCursor::entryReader& read);
    void foundEntryWithDictionary(const QVariantMap& dict, const QString& name, bool isDirectory, bool isResourceFork,
        const archiveEntryStreamer& streamer);
    QString decodedName(const libarchiveCursor::entryInfo& info) const;
    void postNotificationForParsingEnded();
    // Lists through unar: encrypted archives ask for the password first; an archive unar is only
    // needed for (a compression method libarchive lacks) asks nothing.
    bool listThroughUnar(bool is7z, bool encrypted = true);

    libarchiveCursor m_cursor;
    libarchiveCursor m_startCursor; // the first bytes of entries (readEntryStart)
    std::atomic<int> m_lastError { 0 };
    bool m_switchToUnar = false;
    bool m_sawEncryption = false;
    bool m_unsupportedMethod = false;
};
