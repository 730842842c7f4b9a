// The classes of this library are added with the support-library work.
namespace {
[[maybe_unused]] constexpr int supportLibrary = 1;
}
