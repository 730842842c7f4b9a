#pragma once

#include <QList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

class ReadItem;
class readItemSourceGroupInterface;

// Fills in the sizes the strip's set-up waits for, without decoding a page: a background pass outward
// from the current page reads the size of each page still missing one from what holds it. A local file
// and an archive entry give it from their first bytes, read progressively: firstReadBytes, then four
// times as many at each try while the header is not whole, up to prefixBytes (a JPEG's dimensions may
// follow tens of kilobytes of metadata). A PDF page gives its crop box, from the document's page record.
// An archive whose entries are reached only in order (libarchive, a solid archive) is read by one worker
// in one pass, in archive order, when the pass first meets one of its pages; FTP pages are left to
// decoding. Sizes are stored as decoding stores them, before the file's orientation or the PDF page's
// rotation, which decoding applies. Only missing sizes are set; the pass ends early when its stop flag is
// raised. It runs on workerCount workers at the default priority: the viewer waits for it, and a header
// read waits on the file system more than on the processor.
class flowHeaderSweep {
public:
    static constexpr qint64 prefixBytes = 256 * 1024;
    static constexpr qint64 firstReadBytes = 16 * 1024;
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
    // Reads one page's size without decoding it; YES when a size was set. A raised stop ends a read of an
    // archive entry early.
    static bool readHeaderSize(ReadItem& item, const std::atomic<bool>* stop = nullptr);
};
