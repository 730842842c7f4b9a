/*
 * Reads, writes and removes single extended attributes by path, keeping no state between calls,
 * and writes to error only when a call fails, so its earlier value stands after a success.
 */
#include "platform/Xattr.h"

#include <QFile>

#include <cerrno>
#include <sys/xattr.h>

namespace platform {

std::optional<QByteArray> Xattr::get(const QString& path, const char* name, qsizetype maxSize, int* error)
{
    const QByteArray p = QFile::encodeName(path);
    int err = 0;
    // The value may change between the size probe and the read; a few rounds settle it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(p.constData(), name, nullptr, 0);
        if (size < 0) {
            err = errno;
            break;
        }
        if (size > maxSize) {
            err = E2BIG;
            break;
        }
        // An empty value comes back as a non-null empty array; going on would pass size 0, which
        // getxattr takes as another size probe.
        if (size == 0)
            return QByteArray("");
        QByteArray value(qsizetype(size), Qt::Uninitialized);
        const ssize_t got = ::getxattr(p.constData(), name, value.data(), size_t(size));
        if (got >= 0) {
            // The value may have shrunk since the probe: 10 bytes allocated and 6 read leave 6.
            value.truncate(qsizetype(got));
            return value;
        }
        // ERANGE means the value outgrew the buffer, so the next round measures it again; other
        // errors end the loop.
        err = errno;
        if (err != ERANGE)
            break;
    }
    if (error)
        *error = err;
    return std::nullopt;
}

bool Xattr::set(const QString& path, const char* name, const QByteArray& value, int* error)
{
    const QByteArray p = QFile::encodeName(path);
    if (::setxattr(p.constData(), name, value.constData(), size_t(value.size()), 0) == 0)
        return true;
    if (error)
        *error = errno;
    return false;
}

bool Xattr::remove(const QString& path, const char* name, int* error)
{
    const QByteArray p = QFile::encodeName(path);
    if (::removexattr(p.constData(), name) == 0 || errno == ENODATA)
        return true;
    if (error)
        *error = errno;
    return false;
}

} // namespace platform
