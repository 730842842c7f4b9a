#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// Size of a FinderInfo record; the Finder flags are the big-endian 16-bit word at finderFlagsOffset.
constexpr int finderInfoSize = 32;
constexpr int finderFlagsOffset = 8;

// The 32-byte FinderInfo record of the item at path (links followed), read from the first of the
// extended attributes "osx.com.apple.FinderInfo" (HFS+ as the kernel shows it),
// "user.com.apple.FinderInfo" and a file server's "user.DosStream.AFP_AfpInfo:$DATA" (AfpInfo:
// magic "AFP\0", FinderInfo at offset 16) that holds a whole record. Nothing when none does.
// Nothing is cached: every call reads the file system again.
std::optional<QByteArray> finderInfo(const QString& path);

} // namespace platform
