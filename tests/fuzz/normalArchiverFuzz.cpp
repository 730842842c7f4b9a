// The multi-format reader on any bytes: libarchive's walk through the reader's own listing (entry names decoded
// as the listing shows them, the first entry read to find encryption, nested archives streamed), then the
// first entries' bytes through the page cursor, bounded as pages are.
#include "fuzzArchiverDelegate.h"
#include "fuzzMemoryFile.h"

#include "document/archives/tavoNormalArchiver.h"

#include <QCoreApplication>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // As the program does at start: libarchive returns no names for UTF-8 entries without it.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    // The reader asks for passwords on the main thread only; with an application this thread is it.
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzMemoryFile file;
    if (!file.write(data, size))
        return 0;
    auto archiver = tavoNormalArchiver::initWithPath(file.path(), nullptr);
    if (!archiver)
        return 0;
    auto delegate = std::make_shared<fuzzArchiverDelegate>();
    archiver->setDelegate(delegate);
    archiver->start();
    // In order, as a book is read: one pass through the page cursor. The first entry that gives no bytes ends
    // it, so an index past the end does not reopen the archive again and again.
    for (qint64 i = 0; i < 4; ++i) {
        QString error;
        if (archiver->getDataAtArchiveIndexWithError(i, &error).isEmpty())
            break;
    }
    return 0;
}
