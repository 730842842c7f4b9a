// The FTP classes of tavoFTP join this library with the FTP issue.
namespace {
[[maybe_unused]] constexpr int ftpLibrary = 1;
}
