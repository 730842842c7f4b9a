#pragma once

#include <QString>

// Answers whether the user gave a file or folder its own icon: the custom-icon bit of its Finder flags.
// Stateless; any thread may call it.
class fileHandler {
public:
    // The custom-icon bit of the Finder flags.
    static constexpr quint16 kHasCustomIcon = 0x0400;

    // YES when the item at path (a local path) has the custom-icon bit set; NO for a missing path,
    // an empty string, or an item without a whole FinderInfo record.
    static bool hasCustomIconAtPath(const QString& path);
};
