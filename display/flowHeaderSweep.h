#pragma once

#include <QList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

class ReadItem;
class readItemSourceGroupInterface;

// Fills in the sizes the strip's set-up waits for, from the pages' file headers, without decoding
// them: a background pass outward from the current page reads the start of each local file whose
// size is still missing: firstReadBytes, which hold the dimensions of nearly every image, and up to
// prefixBytes when they did not. Archive entries, PDF pages and FTP pages are left to decoding.
// Only missing sizes are set; the pass ends early when its stop flag is raised. It runs on workerCount
// workers at the default priority: the viewer waits for it, and a header read waits on the file system
// more than on the processor.
class flowHeaderSweep {
public:
    static constexpr qint64 prefixBytes = 256 * 1024;
    static constexpr qint64 firstReadBytes = 64 * 1024;
    // After this many pages the main thread hears of the progress.
    static constexpr int progressEvery = 32;
    static constexpr int workerCount = 2;

    // Starts the pass on its workers; progress runs on the main thread after every batch of new sizes a
    // worker set and after its last, shorter one. ready, when given, is asked on the reporting worker
    // just before each report, one worker at a time (so the answer costs the main thread no hop of its
    // own), and its answer is handed to progress. The returned flag stops the pass when set.
    static std::shared_ptr<std::atomic<bool>> start(const std::shared_ptr<readItemSourceGroupInterface>& group,
        qint64 from, std::function<void(bool ready)> progress, std::function<bool()> ready = {});
    // The page indexes in the order the pass visits them: from, then alternately after and before it.
    static QList<qint64> outwardOrder(qint64 from, qint64 count);
    // Reads one page's size from its file header; YES when a size was set.
    static bool readHeaderSize(ReadItem& item);
};
