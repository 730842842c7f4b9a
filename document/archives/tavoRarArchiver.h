#pragma once

#include "document/archives/libarchiveCursor.h"
#include "document/archives/rarHeaderScanner.h"
#include "document/archives/tavoDefaultARCArchiver.h"

#include <QList>

// The rar reader. The header scanner judges the file first: stored and compressed RAR 4 and RAR 5
// go through libarchive; encrypted entries or headers and solid RAR 4, which libarchive cannot
// read, go through the unar back-end (asking for the password before listing), or fail with a
// reason when it is missing; multi-part archives always fail with a reason.
class tavoRarArchiver : public tavoDefaultARCArchiver {
public:
    static QString encryptedReason()
    {
        return QStringLiteral("This RAR archive is encrypted. Encrypted RAR archives cannot be opened.");
    }
    static QString solidReason() { return QStringLiteral("Solid RAR 4 archives cannot be opened."); }
    static QString volumeReason() { return QStringLiteral("Multi-part RAR archives cannot be opened."); }

    // Null when the file is no RAR that any back-end here could list (the dispatcher falls back).
    static std::shared_ptr<tavoRarArchiver> initWithPath(const QString& path, viewerControllerInterface* viewer);

    QByteArray getDataAtArchiveIndexWithError(qint64 index, QString* error) override;
    // Through a cursor of its own, which the page reads never move.
    bool readEntryStart(qint64 index, qint64 chunkBytes, const archiveChunkSink& sink) override;
    bool readsEntriesInOrder() const override;
    void waitUntilFoundPassword() override;
    const rarHeaderScanner::result& scan() const { return m_scan; }

protected:
    void processParsing() override;

private:
    struct rarEntry {
        qint64 index = 0;
        QString name;
        bool isDirectory = false;
        qint64 size = 0;
        QDateTime date;
    };

    tavoRarArchiver(const QString& path, viewerControllerInterface* viewer, rarHeaderScanner::result scan);
    void doProcessReadItemWithEntry(const rarEntry& entry, const QString& name, qint64 index, bool& success);
    // The reason the archive needs the back-end, or null when libarchive reads it.
    QString reasonForBackEnd() const;

    rarHeaderScanner::result m_scan;
    libarchiveCursor m_cursor;
    libarchiveCursor m_startCursor; // the first bytes of entries (readEntryStart)
    QList<rarEntry> m_rarEntries; // read once at opening through libarchive
};
