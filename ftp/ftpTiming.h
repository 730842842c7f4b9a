#pragma once

#include "ftpConstants.h"

// The intervals every request reads when it schedules its timers, in seconds. One record for the
// process: tests replace it with short values so that retries and time-outs pass quickly.
struct TAVO_FTP_EXPORT ftpTiming {
    double connectionLost = connectionLostSeconds;
    double retryDelay = delayTimeForRetry;
    double completionCheck = checkingCompletionHandlerInterval;
    double stalledStream = stalledStreamSeconds;

    static ftpTiming current();
    static void setCurrent(const ftpTiming& timing);
    // Back to the exported defaults.
    static void reset();
};
