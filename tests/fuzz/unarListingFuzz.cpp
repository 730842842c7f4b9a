// The archive helper's JSON listing on any bytes: entries, sizes, dates and flags, bounded in size and count.
#include "document/archives/unarBackend.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const unarBackend::listing listed = unarBackend::parseListing(json);
    // A listing is either usable or says why not; what it holds stays within its bounds.
    if (listed.ok != listed.error.isNull() || listed.entries.size() > unarBackend::maxEntries)
        std::abort();
    for (const unarBackend::entry& e : listed.entries) {
        if (e.index < 0 || e.size < 0)
            std::abort();
    }
    return 0;
}
