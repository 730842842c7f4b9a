#pragma once

#include "document/archives/tavoDefaultARCArchiver.h"
#include "document/archives/zipArchive.h"
#include "platform/StringEncoding.h"

#include <QList>
#include <QMutex>

#include <memory>
#include <vector>

// The zip reader: libzip with random access by index, names decoded by detection (or the
// "defaultEncoding" setting), traditional and AES passwords. Asks for the password after listing,
// and only when the first page's entry is encrypted.
class tavoZipArchiver : public tavoDefaultARCArchiver {
public:
    // Null when libzip cannot open path (the dispatcher then falls back to the multi-format reader).
    static std::shared_ptr<tavoZipArchiver> initWithPath(const QString& path, viewerControllerInterface* viewer);

    QByteArray getDataAtArchiveIndexWithError(qint64 index, QString* error) override;
    // Through handles of their own on the file, one for each caller at a time, opened as callers come: the
    // page reads hold theirs for a whole entry at a time, and a caller reading the start of one entry holds
    // its handle while its sink works out what the bytes say.
    bool readEntryStart(qint64 index, qint64 chunkBytes, const archiveChunkSink& sink) override;
    // The handles kept for those reads between calls.
    static constexpr int keptStartHandles = 4;
    // Entries are reached directly in any order.
    bool readsEntriesInOrder() const override { return false; }
    void waitUntilFoundPassword() override;

    // The entry's name as listing shows it.
    QString decodedName(const zipArchive::entryInfo& info);

protected:
    void processParsing() override;

private:
    tavoZipArchiver(const QString& path, viewerControllerInterface* viewer, std::unique_ptr<zipArchive> zip);
    void doProcessReadItemWithEntry(
        const zipArchive::entryInfo& info, const QString& name, qint64 index, bool& success);
    platform::StringEncoding::Code archiveWideEncoding();

    std::unique_ptr<zipArchive> m_zip;
    QMutex m_startMutex; // the idle start handles
    std::vector<std::unique_ptr<zipArchive>> m_idleStartHandles;
    bool m_archiveWideDetected = false;
    platform::StringEncoding::Code m_archiveWideEncoding = 0;
};
