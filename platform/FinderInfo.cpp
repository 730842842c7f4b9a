/*
 * Reads a 32-byte record from the extended attributes of a file, trying three names in turn and
 * going on to the next when one is absent, unreadable or too short.
 */
#include "platform/FinderInfo.h"

#include <QFile>

#include <array>
#include <cerrno>

#include <sys/xattr.h>

namespace platform {
namespace {

// Anything longer than this is no FinderInfo or AfpInfo record; it is not read.
constexpr size_t maxRecordSize = 256;
constexpr int afpInfoFinderInfoOffset = 16;

std::optional<QByteArray> attribute(const QByteArray& path, const char* name)
{
    std::array<char, maxRecordSize> buffer;
    ssize_t size;
    do {
        // A value larger than the buffer makes getxattr fail with ERANGE, so it counts as absent
        // rather than being cut short.
        size = ::getxattr(path.constData(), name, buffer.data(), buffer.size());
    } while (size < 0 && errno == EINTR);
    if (size < 0)
        return std::nullopt;
    return QByteArray(buffer.data(), qsizetype(size));
}

} // namespace

std::optional<QByteArray> finderInfo(const QString& path)
{
    // An embedded null would end the C string early and read a different file.
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    const QByteArray file = QFile::encodeName(path);

    for (const char* name : { "osx.com.apple.FinderInfo", "user.com.apple.FinderInfo" }) {
        const auto value = attribute(file, name);
        if (value && value->size() >= finderInfoSize)
            return value->left(finderInfoSize);
    }
    const auto afpInfo = attribute(file, "user.DosStream.AFP_AfpInfo:$DATA");
    // At least 48 bytes are needed: 16 before the record and 32 of it.
    if (afpInfo && afpInfo->size() >= afpInfoFinderInfoOffset + finderInfoSize
        && afpInfo->startsWith(QByteArrayView("AFP\0", 4)))
        return afpInfo->mid(afpInfoFinderInfoOffset, finderInfoSize);
    return std::nullopt;
}

} // namespace platform
