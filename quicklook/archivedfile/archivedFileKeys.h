#pragma once

#include <QString>
#include <QtGlobal>

// Keys of an archive entry's info dictionary (a QVariantMap) and the list preview's constants,
// shared by the archive reader, the tree and the list preview so they agree on them.
extern const QString archivedFilePath; // QString, components separated by "/", a trailing "/" allowed
extern const QString archivedIndexNumber; // qint64, the entry's position in its reader's own list
extern const QString archivedFileIsDirectory; // bool
extern const QString archivedFileModifiedDate; // UTC QDateTime
extern const QString archivedFileOriginalSize; // qint64, uncompressed bytes
extern const QString archivedFileCompressedSize; // reserved for the format; nobody fills it yet
extern const QString tavoArchiveDict; // QVariantMap, the multi-format reader's own entry properties

// Most entries turned into the tree.
extern const qint64 qlFileListMaxLimit;
// Side length, in points, of the per-extension icon images.
extern const float qlIconSize;
// Attachment names of the folder icon and of the icon of files without an extension.
extern const QString qlFolderIcon;
extern const QString qlGenericDocument;
