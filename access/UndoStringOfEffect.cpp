/*
 * Maps the file-system type of a path's volume to a small network code, and separately reads bytes
 * out of hexadecimal text.
 */
#include "access/UndoStringOfEffect.h"

#include "platform/Volumes.h"
#include "support/textcontroller/textController.h"

namespace {

int hexValue(uchar c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QString UndoStringOfEffect::networkType(const QString& path)
{
    if (path.isEmpty())
        return QString();
    return platform::Volumes::fileSystemTypeName(path);
}

// Types are compared exactly, so an empty path, whose type is null, falls through to
// networkTypeOther.
int UndoStringOfEffect::getNetworkType(const QString& path)
{
    const QString type = networkType(path);
    if (type == tavoAfp)
        return networkTypeAfp;
    if (type == tavoSmb)
        return networkTypeSmb;
    return networkTypeOther;
}

QByteArray UndoStringOfEffect::CreateDataWithHexString(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2 + 1);
    int high = 0;
    // A digit's index in the text decides its role: even is high, odd is low, so "1F" gives 1 * 16
    // + 15 = 31. A last high digit without a partner adds no byte.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only the low eight bits of each character are looked at.
        const int digit = hexValue(uchar(text.at(i).unicode() & 0xff));
        if (digit < 0) {
            // Other characters are skipped before the first byte and end the reading after it.
            if (!bytes.isEmpty())
                break;
            continue;
        }
        if (i % 2 == 0) {
            high = digit;
        } else {
            bytes.append(char(high * 16 + digit));
            high = 0;
        }
    }
    return bytes;
}
