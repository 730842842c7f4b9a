// The zip reader on any bytes: libzip's central directory, every entry's facts and name as the listing decodes
// it (archive-wide detection included), the listing itself with nested archives streamed, and the first
// entries' bytes, bounded as pages are.
#include "fuzzArchiverDelegate.h"
#include "fuzzMemoryFile.h"

#include "document/archives/tavoZipArchiver.h"
#include "document/archives/zipArchive.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The reader asks for passwords on the main thread only; with an application this thread is it.
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzMemoryFile file;
    if (!file.write(data, size))
        return 0;
    const QString path = file.path();
    if (auto zip = zipArchive::open(path)) {
        zipArchive::entryInfo info;
        for (qint64 i = 0; i < zip->count() && i < 1000; ++i)
            (void)zip->entry(i, info);
    }
    auto archiver = tavoZipArchiver::initWithPath(path, nullptr);
    if (!archiver)
        return 0;
    auto delegate = std::make_shared<fuzzArchiverDelegate>();
    archiver->setDelegate(delegate);
    archiver->start();
    for (qint64 i = 0; i < 4; ++i) {
        QString error;
        (void)archiver->getDataAtArchiveIndexWithError(i, &error);
    }
    return 0;
}
