/*
 * Compares paths and adds enclosing folder names to a title that several entries share.
 * Normalizing and the test for being inside a folder are left to the platform functions; equality
 * and titles build on the normalized form.
 */
#include "browser/window/sidebarPaths.h"

#include "platform/VolumePresence.h"

#include <algorithm>

QString sidebarNormalizedPath(const QString& path)
{
    return platform::normalizedPath(path);
}

bool sidebarPathIsInside(const QString& path, const QString& folder)
{
    return platform::pathIsInside(path, folder);
}

bool sidebarPathsEqual(const QString& a, const QString& b)
{
    // An empty path names nothing, so it equals nothing.
    if (a.isEmpty() || b.isEmpty())
        return false;
    return sidebarNormalizedPath(a) == sidebarNormalizedPath(b);
}

namespace {

// The names of the folders that enclose path, nearest first.
QStringList enclosingNames(const QString& path)
{
    // "/home/a/books" gives a, home: the last name is the entry's own and is dropped.
    QStringList parts = sidebarNormalizedPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        parts.removeLast();
    std::reverse(parts.begin(), parts.end());
    return parts;
}

} // namespace

QString sidebarDistinguishedTitle(const QString& title, const QString& path, const QStringList& sameTitledPaths)
{
    QStringList others;
    for (const QString& other : sameTitledPaths) {
        // The same place under the same title cannot be told apart by folders, so it is ignored.
        if (!sidebarPathsEqual(other, path))
            others.append(other);
    }
    if (others.isEmpty())
        return title;
    const QStringList own = enclosingNames(path);
    QList<QStringList> theirs;
    for (const QString& other : std::as_const(others))
        theirs.append(enclosingNames(other));
    // The fewest enclosing names, nearest first, that no other entry of that title also has.
    qsizetype count = 1;
    // For /home/a/books against /home/b/books one name suffices: "a". Against /mnt/a/books it does
    // not, and the loop ends with both names, shown as "home/a".
    for (; count < own.size(); ++count) {
        const QStringList mine = own.mid(0, count);
        const bool unique = std::none_of(theirs.cbegin(), theirs.cend(),
            [&](const QStringList& names) { return names.mid(0, count) == mine; });
        if (unique)
            break;
    }
    QStringList shown = own.mid(0, count);
    // A path with no enclosing folder has nothing to add.
    if (shown.isEmpty())
        return title;
    std::reverse(shown.begin(), shown.end());
    return QStringLiteral("%1 \u2014 %2").arg(title, shown.join(QLatin1Char('/')));
}
