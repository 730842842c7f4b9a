#pragma once

#include <QString>

#include <functional>
#include <optional>

// One entry a local walk took: its path and, when the walk read them, its own attributes.
struct itemSourceWalkEntry {
    QString path;
    bool known = false; // the walk read the attributes below
    bool isLink = false;
    bool isDir = false;
    // The entry's size and modification time (ms since the epoch), read with the type above when
    // the walk stats entries.
    bool hasAttributes = false;
    qint64 size = 0;
    qint64 modificationMSecs = 0;
    // False for an entry the name filter dropped (only its progress report is left).
    bool taken = true;
    // The rating tag, when the walk read it (a null string for none).
    std::optional<QString> rates;
};

// Reads one folder level the way the item listings need it: each entry's own attributes from one
// stat relative to the open folder, and its rating tag from the attribute, so making an item from
// an entry reads nothing of it again.
class listedFolderEntries {
public:
    // Gets each entry with its name, the open folder and the entry's raw name; false ends the reading.
    using Taker = std::function<bool(itemSourceWalkEntry&& entry, const QString& name, int fd, const char* rawName)>;

    // The folder's direct entries with their own attributes (a link is not followed); hidden names
    // skipped, an unreadable folder gives none. False when the taker ended the reading.
    static bool read(const QString& folder, const Taker& take);
    // The rating tag of the entry name in the open folder fd, read as Rates::getRatesTagFrom reads it
    // by path (following a final link) but without walking the full path again for every entry;
    // nothing when this kernel cannot read relative to a folder or the value is too long for a quick
    // read, and the item then reads the tag by its path.
    static std::optional<QString> readRatesTag(int fd, const char* name);
    // Whether rating tags may be read straight from the attribute: only the default tag store keeps
    // them there (tests install stores of their own).
    static bool ratesTagsAreAttributes();
};
