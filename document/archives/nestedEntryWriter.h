#pragma once

#include "document/archives/tavoArchiverDelegate.h"

#include <QString>

// Copies a nested archive or PDF entry into a fresh temporary sub-folder, streaming it in chunks.
// The file is named after the last component of the entry's name, sanitised (the extension stays:
// it decides the nested kind), created exclusively without following links, and checked to lie in
// its sub-folder. Entries over the size limit, or that would leave less than the free-space margin
// on the cache volume, are refused; a failed copy leaves nothing behind.
class nestedEntryWriter {
public:
    static constexpr qint64 maxEntryBytes = qint64(4) * 1024 * 1024 * 1024;
    static constexpr qint64 freeSpaceMargin = qint64(1) * 1024 * 1024 * 1024;

    // The written file's path, or null with error set.
    static QString write(
        const archiveEntryStreamer& data, qint64 declaredSize, const QString& entryName, QString* error = nullptr);
    // The file name an entry gets: its last component, sanitised.
    static QString fileNameForEntry(const QString& entryName);
};
