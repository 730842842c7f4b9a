#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The user's Trash folder for files of the home volume: "$XDG_DATA_HOME/Trash/files" (the data folder
// falls back to ~/.local/share when the variable is unset or relative).
QString homeTrashFilesPath();

// Whether path lies inside a trash folder: the home trash, or on a volume "<root>/.Trash-<uid>/files"
// or "<root>/.Trash/<uid>/files". Paths are compared component by component after removing ".",
// ".." and repeated slashes, so "/x/Trash/files2" is not inside "/x/Trash/files". The trash folders
// themselves do not count as inside.
bool isInTrash(const QString& path);

// The same against the given volume roots instead of the mounted volumes (tests use it).
bool isInTrashWithVolumeRoots(const QString& path, const QStringList& volumeRoots);

// Whether path equals folder or lies below it, compared component by component.
bool pathIsInsideFolder(const QString& path, const QString& folder);

} // namespace platform
