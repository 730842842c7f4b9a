// The archive-listing classes of tavoArchivedFile join this library with the thumbnailer.
namespace {
[[maybe_unused]] constexpr int archivedFileLibrary = 1;
}
