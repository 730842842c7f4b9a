#pragma once

#include <QString>
#include <QStringList>

// Path comparisons of the sidebar. Paths are compared in NFC (a name typed in NFD is the same
// folder) and by whole components: /a/b does not hold /a/bc, /x/share is not /x/share-1.

// NFC form without a trailing slash ("/" stays "/").
QString sidebarNormalizedPath(const QString& path);
// path equals folder or lies below it.
bool sidebarPathIsInside(const QString& path, const QString& folder);
bool sidebarPathsEqual(const QString& a, const QString& b);


// The row title of an entry whose title others share: the title and as many of the enclosing folders'
// names as tell the paths apart ("books — Comics", "books — Manga"). An entry whose title is its own
// keeps it as it is.
QString sidebarDistinguishedTitle(const QString& title, const QString& path, const QStringList& sameTitledPaths);
