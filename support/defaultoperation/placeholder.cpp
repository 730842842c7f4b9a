/*
 * Holds one file-local constant that is allowed to go unused.
 */
namespace {
[[maybe_unused]] constexpr int platformLibrary = 1;
}
