/*
 * Reads an item's Finder record and tests the custom-icon bit in its big-endian flags; a missing
 * or short record answers false.
 */
#include "fileHandler.h"

#include "platform/FinderInfo.h"

#include <QtEndian>

bool fileHandler::hasCustomIconAtPath(const QString& path)
{
    const auto record = platform::finderInfo(path);
    if (!record || record->size() < platform::finderInfoSize)
        return false;
    const quint16 flags = qFromBigEndian<quint16>(record->constData() + platform::finderFlagsOffset);
    return (flags & kHasCustomIcon) != 0;
}
