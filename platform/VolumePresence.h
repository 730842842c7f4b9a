#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Paths compared as the file system names them to the user: in NFC (a name typed in NFD is the same
// folder) and by whole components (/a/b does not hold /a/bc).

// NFC form without a trailing slash ("/" stays "/").
QString normalizedPath(const QString& path);
// path equals folder or lies below it; an empty path or folder holds nothing.
bool pathIsInside(const QString& path, const QString& folder);

// Whether the volume that holds path is here. Below one of mountRoots (the folders in which removable
// and network volumes appear, one folder per volume) a path lives on the volume named by its first
// component there, which must be one of mountedVolumes; a mount root itself, and every path outside
// them, is on a volume that is always here.
bool volumeOfPathIsPresent(const QString& path, const QStringList& mountRoots, const QStringList& mountedVolumes);

// The mount points of the user's volumes now: the kernel's mount table and the GVfs shares. Reads
// the table each call; callable from any thread.
QStringList mountedVolumePaths();

} // namespace platform
