#pragma once

#include "platform/Trash.h"
#include "support/textcontroller/textController.h"

#include <QString>
#include <QStringView>

// Path forms the file presenters of the content list and the folder tree compare by.

// The folder holding path ("/" for a top-level entry, empty for a bare name); trailing slashes
// are ignored.
inline QString presenterParentOf(const QString& path)
{
    QString stripped = path;
    while (stripped.size() > 1 && stripped.endsWith(QLatin1Char('/')))
        stripped.chop(1);
    const qsizetype slash = stripped.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : stripped.left(slash);
}

// path normalised (as names are compared) and without trailing slashes.
inline QString presenterComparable(const QString& path)
{
    QString normalized = textController::normalizeString(path);
    while (normalized.size() > 1 && normalized.endsWith(QLatin1Char('/')))
        normalized.chop(1);
    return normalized;
}

// Hidden below the root: a component under the root that starts with ".". The root's own place
// (a folder under /tmp or ~/.local, say) does not hide what the user chose to show.
inline bool presenterIsHiddenBelow(const QString& path, const QString& rootPath)
{
    const QString normalized = presenterComparable(path);
    const QString root = presenterComparable(rootPath);
    QStringView rest(normalized);
    if (!root.isEmpty() && platform::pathIsInsideFolder(normalized, root))
        rest = rest.mid(root.size());
    for (QStringView part : rest.split(QLatin1Char('/'))) {
        if (part.startsWith(QLatin1Char('.')))
            return true;
    }
    return false;
}
