#pragma once

#include <QString>

// The two halves of a path the content area's renames and commands split at its last slash: the
// folder (null for a bare name) and the name.
inline QString contentFolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

inline QString contentLastComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}
