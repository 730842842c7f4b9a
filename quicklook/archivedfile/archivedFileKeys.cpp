/*
 * Defines the info dictionary keys and preview constants once; the header must stay included,
 * because its extern declarations give these const objects the external linkage that const at
 * namespace scope would otherwise lack.
 */
#include "archivedFileKeys.h"

const QString archivedFilePath = QStringLiteral("filePath");
const QString archivedIndexNumber = QStringLiteral("indexNumber");
const QString archivedFileIsDirectory = QStringLiteral("isDirectory");
const QString archivedFileModifiedDate = QStringLiteral("modifiedDate");
const QString archivedFileOriginalSize = QStringLiteral("originalSize");
const QString archivedFileCompressedSize = QStringLiteral("compressedSize");
const QString tavoArchiveDict = QStringLiteral("archiveDict");

const qint64 qlFileListMaxLimit = 700;
const float qlIconSize = 32.0f;
const QString qlFolderIcon = QStringLiteral("folderIcon");
const QString qlGenericDocument = QStringLiteral("genericDocument");
