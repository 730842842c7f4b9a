/*
 * Defines the text constants that path and file-name code shares; the header's extern declarations
 * give them external linkage, which a namespace-scope const otherwise lacks.
 */
#include "textController.h"

// The three network headers must stay equally long: stripHeaderFromPath cuts tavoFtpHeader.size(),
// six characters, whichever one it finds.
const QString tavoAfpHeader = QStringLiteral("afp://");
const QString tavoSmbHeader = QStringLiteral("smb://");
const QString tavoFtpHeader = QStringLiteral("ftp://");
const QString tavoAfp = QStringLiteral("afpfs");
const QString tavoSmb = QStringLiteral("smbfs");
const QString roundBracketHeader = QStringLiteral("(");
const QString roundBracketFooter = QStringLiteral(")");
const QString squareBracketHeader = QStringLiteral("[");
const QString squareBracketFooter = QStringLiteral("]");
const QString hiddenFilePrefix = QStringLiteral(".");
const QString customIconResourceName = QStringLiteral("Icon\r");
// Folder names keep both slashes because they are compared whole with
// getFirstPathComponentFromPath, which turns "/var/log" into "/var/".
const QString volumesDiskInVolume = QStringLiteral("/Volumes/");
const QString systemDirectoryInVolume = QStringLiteral("/System/");
const QString usersDirectoryInVolume = QStringLiteral("/Users/");
const QString libraryDirectoryInVolume = QStringLiteral("/Library/");
const QString varDirectoryInVolume = QStringLiteral("/var/");
const QString privateDirectoryInVolume = QStringLiteral("/private/");
const QString tmpDirectoryInVolume = QStringLiteral("/tmp/");
const QString tavoDateFormat = QStringLiteral("yyyy-MM-dd");
