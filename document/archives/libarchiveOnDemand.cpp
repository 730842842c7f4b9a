// The libarchive functions the archive wrappers call, loaded from libarchive the first time an archive is opened
// through them. Most books are zip files, which libzip reads: loading libarchive and the libraries it needs (a
// cryptography library, libxml2, the ACL library and compressors) at every start of the reader, and of the
// thumbnailer that a file manager starts once per file, cost more than the reading they were there for. These
// definitions take the place of libarchive's in the library that holds the wrappers only (they are hidden
// there, and local to the thumbnailer's module), so it needs libarchive only when it opens a 7z, RAR, tar or
// other archive with it.
#include "platform/OnDemandLibrary.h"

#include <archive.h>
#include <archive_entry.h>

static_assert(
    ARCHIVE_VERSION_NUMBER >= 3000000 && ARCHIVE_VERSION_NUMBER < 4000000, "libarchive 3 is libarchive.so.13");

namespace {

#define TAVRIN_LIBARCHIVE_FUNCTIONS(X)                                                                                 \
    X(archive_read_new)                                                                                                \
    X(archive_read_free)                                                                                               \
    X(archive_read_support_format_all)                                                                                 \
    X(archive_read_support_format_rar)                                                                                 \
    X(archive_read_support_format_rar5)                                                                                \
    X(archive_read_support_filter_all)                                                                                 \
    X(archive_read_set_passphrase_callback)                                                                            \
    X(archive_read_open_filename)                                                                                      \
    X(archive_read_next_header)                                                                                        \
    X(archive_read_data)                                                                                               \
    X(archive_error_string)                                                                                            \
    X(archive_format)                                                                                                  \
    X(archive_entry_filetype)                                                                                          \
    X(archive_entry_is_encrypted)                                                                                      \
    X(archive_entry_mtime)                                                                                             \
    X(archive_entry_mtime_is_set)                                                                                      \
    X(archive_entry_pathname)                                                                                          \
    X(archive_entry_pathname_utf8)                                                                                     \
    X(archive_entry_size)                                                                                              \
    X(archive_entry_size_is_set)

struct libarchiveTable {
    TAVRIN_ON_DEMAND_FUNCTIONS(TAVRIN_LIBARCHIVE_FUNCTIONS)
};
using libarchiveFunctions = platform::OnDemandFunctions<libarchiveTable>;

// Loaded once, on the first call; complete only when the library and every function were found.
const libarchiveFunctions& functions()
{
    static const libarchiveFunctions loaded = libarchiveFunctions::loadSystem("libarchive.so.13");
    return loaded;
}

} // namespace

// Every use of libarchive starts with a reader from archive_read_new, which gives none when libarchive cannot be
// loaded whole (as when it is out of memory): the other functions are only reached with what that reader gave.
struct archive* archive_read_new(void)
{
    const libarchiveFunctions& f = functions();
    return f.complete ? f.archive_read_new() : nullptr;
}

#define TAVRIN_LIBARCHIVE_FORWARD(result, name, parameters, arguments)                                                 \
    result name parameters                                                                                             \
    {                                                                                                                  \
        return functions().name arguments;                                                                             \
    }

TAVRIN_LIBARCHIVE_FORWARD(int, archive_read_free, (struct archive * a), (a))
TAVRIN_LIBARCHIVE_FORWARD(int, archive_read_support_format_all, (struct archive * a), (a))
TAVRIN_LIBARCHIVE_FORWARD(int, archive_read_support_format_rar, (struct archive * a), (a))
TAVRIN_LIBARCHIVE_FORWARD(int, archive_read_support_format_rar5, (struct archive * a), (a))
TAVRIN_LIBARCHIVE_FORWARD(int, archive_read_support_filter_all, (struct archive * a), (a))
TAVRIN_LIBARCHIVE_FORWARD(int, archive_read_set_passphrase_callback,
    (struct archive * a, void* data, archive_passphrase_callback* callback), (a, data, callback))
TAVRIN_LIBARCHIVE_FORWARD(
    int, archive_read_open_filename, (struct archive * a, const char* name, size_t blockSize), (a, name, blockSize))
TAVRIN_LIBARCHIVE_FORWARD(int, archive_read_next_header, (struct archive * a, struct archive_entry** entry), (a, entry))
TAVRIN_LIBARCHIVE_FORWARD(
    la_ssize_t, archive_read_data, (struct archive * a, void* buffer, size_t size), (a, buffer, size))
TAVRIN_LIBARCHIVE_FORWARD(const char*, archive_error_string, (struct archive * a), (a))
TAVRIN_LIBARCHIVE_FORWARD(int, archive_format, (struct archive * a), (a))
TAVRIN_LIBARCHIVE_FORWARD(__LA_MODE_T, archive_entry_filetype, (struct archive_entry * e), (e))
TAVRIN_LIBARCHIVE_FORWARD(int, archive_entry_is_encrypted, (struct archive_entry * e), (e))
TAVRIN_LIBARCHIVE_FORWARD(time_t, archive_entry_mtime, (struct archive_entry * e), (e))
TAVRIN_LIBARCHIVE_FORWARD(int, archive_entry_mtime_is_set, (struct archive_entry * e), (e))
TAVRIN_LIBARCHIVE_FORWARD(const char*, archive_entry_pathname, (struct archive_entry * e), (e))
TAVRIN_LIBARCHIVE_FORWARD(const char*, archive_entry_pathname_utf8, (struct archive_entry * e), (e))
TAVRIN_LIBARCHIVE_FORWARD(la_int64_t, archive_entry_size, (struct archive_entry * e), (e))
TAVRIN_LIBARCHIVE_FORWARD(int, archive_entry_size_is_set, (struct archive_entry * e), (e))

#undef TAVRIN_LIBARCHIVE_FORWARD
