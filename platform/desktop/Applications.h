#pragma once

#include <QList>
#include <QString>

namespace platform {

// The desktop's applications, as its application database (desktop files) lists them.
class Applications {
public:
    struct Entry {
        // The desktop id ("org.example.Player.desktop").
        QString desktopId;
        // The name the desktop shows for it (the desktop file's Name, localised).
        QString name;
        // The theme icon name; empty when the entry names none or names a file.
        QString iconName;
        // The desktop file the entry was read from; empty when the database has none for it.
        QString desktopFilePath;
        bool operator==(const Entry&) const = default;
    };

    // Every application that declares it opens files of the MIME type, recommended ones first, in
    // the desktop database's order. Empty for an empty or unknown type.
    static QList<Entry> applicationsForMimeType(const QString& mimeType);
    // The applications for a local file's MIME type (by its name and contents). Empty for an empty
    // path or a file of no known type.
    static QList<Entry> applicationsForFile(const QString& path);
};

} // namespace platform
