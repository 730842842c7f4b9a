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

// Moves the item at path (a link as the link) to the freedesktop Trash: the home Trash for the home
// volume, else the volume's ".Trash/<uid>" or ".Trash-<uid>". The path the item now has in the
// Trash, or a null string when it could not be trashed (no usable Trash on its volume, say); then
// the item is where it was.
QString moveToTrash(const QString& path);

// The record the Trash keeps beside a trashed item: "<trash>/info/<name>.trashinfo" for
// "<trash>/files/<name>"; null when trashPath does not lie directly in a "files" folder.
QString trashInfoPathFor(const QString& trashPath);

// The original path an info record names (percent-decoded; absolute, or relative to the volume the
// Trash belongs to), or a null string when the record is missing, too large or not a Trash record.
QString originalPathInTrashInfo(const QString& infoPath);

// Puts a trashed item back at originalPath and removes its info record. Only the item whose record
// names originalPath is restored, and it never replaces an entry there (a file made since stays).
// Answers 0 on success, else an errno value: ENOENT when the item is gone from the Trash or the
// original folder is gone, EEXIST when the original path is taken, EINVAL when the record is
// missing or names another path; nothing changed then.
int restoreFromTrash(const QString& trashPath, const QString& originalPath);

} // namespace platform
