#pragma once

#include <QString>

#include <cstdint>

// The constants the FTP library exports to the application.
#define TAVO_FTP_EXPORT __attribute__((visibility("default")))

TAVO_FTP_EXPORT extern const long defaultRetryCount;
TAVO_FTP_EXPORT extern const double delayTimeForRetry;
TAVO_FTP_EXPORT extern const int32_t connectionLostSeconds;
TAVO_FTP_EXPORT extern const int32_t checkingCompletionHandlerSeconds;
TAVO_FTP_EXPORT extern const double delayTimeForFtpStream;
TAVO_FTP_EXPORT extern const int32_t normalFileType;
TAVO_FTP_EXPORT extern const long archiveFileType;

// The completion check runs this often (seconds): a 0-second repeating timer would spin the main
// thread for the whole request.
TAVO_FTP_EXPORT extern const double checkingCompletionHandlerInterval;
// An open transfer that moves no byte for this long (seconds) ends its attempt, so a stalled server
// cannot hold a serial request queue for ever.
TAVO_FTP_EXPORT extern const double stalledStreamSeconds;

TAVO_FTP_EXPORT extern const QString tavoFtpFileName;
TAVO_FTP_EXPORT extern const QString tavoFtpFileSize;
TAVO_FTP_EXPORT extern const QString tavoFtpFileModDate;
TAVO_FTP_EXPORT extern const QString tavoFtpFileType;
TAVO_FTP_EXPORT extern const QString ftpServerAddress;
TAVO_FTP_EXPORT extern const QString ftpListTitle;
TAVO_FTP_EXPORT extern const QString ftpListType;
TAVO_FTP_EXPORT extern const QString ftpListDate;
TAVO_FTP_EXPORT extern const QString ftpListSize;
TAVO_FTP_EXPORT extern const QString ftpAnonymous;

// The action categories of requests.
enum ftpActionCategory : int32_t {
    ftpActionNone = 0,
    ftpActionListForTree = 1,
    ftpActionListForItemSource = 2,
    ftpActionDownloadToFolder = 3,
    ftpActionDownloadToData = 4,
    ftpActionListRecursive = 8,
    ftpActionListFull = 9,
};

// How an attempt ended (the status of requestFtp::streamWasEndWithSuccess) and why a request was
// aborted (requestFtp::abortWithReason).
enum ftpStreamStatus : int32_t {
    ftpStatusNormalEnd = 0,
    ftpStatusReadError = 1,
    ftpStatusWriteError = 2,
    ftpStatusStreamError = 3,
    ftpStatusUserStop = 4,
    ftpStatusRetriesUsedUp = 5,
};
enum ftpAbortReason : int32_t {
    ftpAbortNoFolder = 2,
    ftpAbortInvalidURL = 3,
    ftpAbortUserStop = 4,
    ftpAbortRetriesUsedUp = 5,
};

// The byte count of a progress call that carries none.
inline constexpr quint64 ftpNoByteCount = 9223372036854775807ULL;
