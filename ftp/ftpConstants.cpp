/*
 * Defines the values that ftpConstants.h declares: the FTP code's limits and type codes, and the
 * keys of listing entries.
 */
#include "ftpConstants.h"

// Namespace-scope constants are private to their file by default; the extern declarations in the
// included header give these external linkage.
const long defaultRetryCount = 10;
const double delayTimeForRetry = 0.5;
const int32_t connectionLostSeconds = 3;
const int32_t checkingCompletionHandlerSeconds = 0;
const double delayTimeForFtpStream = 0.05;
const int32_t normalFileType = -2;
const long archiveFileType = -1;

const double checkingCompletionHandlerInterval = 0.05;
const double stalledStreamSeconds = 30;

const QString tavoFtpFileName = QStringLiteral("ftpFileName");
const QString tavoFtpFileSize = QStringLiteral("ftpFileSize");
const QString tavoFtpFileModDate = QStringLiteral("ftpFileModDate");
const QString tavoFtpFileType = QStringLiteral("ftpFileType");
const QString ftpServerAddress = QStringLiteral("serverAddress");
const QString ftpListTitle = QStringLiteral("title");
const QString ftpListType = QStringLiteral("type");
const QString ftpListDate = QStringLiteral("date");
const QString ftpListSize = QStringLiteral("size");
const QString ftpAnonymous = QStringLiteral("anonymous");
