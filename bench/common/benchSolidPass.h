#pragma once
// The floor of a solid archive's cover: one libarchive pass that skips to the named entry and reads it.

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <vector>

// Bytes read of the entry named name in the archive at path; 0 when there is none.
inline long long benchReadSolidEntry(const char* path, const char* name)
{
    static thread_local std::vector<char> buffer(1 << 20);
    archive* a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_open_filename(a, path, 64 * 1024);
    archive_entry* e = nullptr;
    long long read = 0;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        if (std::strcmp(archive_entry_pathname(e), name) != 0)
            continue;
        la_ssize_t got;
        while ((got = archive_read_data(a, buffer.data(), buffer.size())) > 0)
            read += got;
        break;
    }
    archive_read_free(a);
    return read;
}
