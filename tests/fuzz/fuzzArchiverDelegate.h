#pragma once
// What a read source does with an archive reader's reports, reduced to what reaches outside data: a nested
// archive's bytes are streamed (bounded as the real copy is) and dropped; the password question is left to the
// reader's own default, which answers Cancel at once on the main thread.

#include "document/archives/tavoArchiverDelegate.h"

#include <QtGlobal>

class fuzzArchiverDelegate : public tavoArchiverDelegate {
public:
    void saveTempDataFile(const archiveEntryStreamer& data, qint64 declaredSize, const QString& savePath) override
    {
        (void)declaredSize;
        (void)savePath;
        data(qint64(1) << 20, [](const char*, qint64) { return true; });
    }
};
