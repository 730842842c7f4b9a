#pragma once

#include "platform/IndexSet.h"

#include <QtGlobal>

// Results of an item source's reports.
enum itemSourceResult : qint32 {
    itemSourceResultProgress = -1,
    itemSourceResultFinished = 0,
    itemSourceResultMoreToList = 1,
    itemSourceResultBatch = 2,
};

// Failure codes of a stopped run: cancellation, no foundation, then one per network type.
enum itemSourceFailureCode : qint32 {
    itemSourceFailureNone = 0,
    itemSourceFailureProgress = -1,
    itemSourceFailureCancelled = -2,
    itemSourceFailureNoFoundation = -3,
    itemSourceFailureLocal = 11,
    itemSourceFailureAfp = 12,
    itemSourceFailureSmb = 13,
    itemSourceFailureFtp = 14,
    itemSourceFailureOther = 16,
};

// Listing kinds of a run.
enum itemSourceListingKind : qint32 {
    itemSourceKindNameSearch = 0,
    itemSourceKindThisFolder = 1,
    itemSourceKindMetadataSearch = 2,
};

// Post-processing kinds after an arranged batch.
enum itemSourcePostProcess : qint32 {
    itemSourcePostFinished = 0,
    itemSourcePostMoreToList = 1,
    itemSourcePostBatch = 2,
};

// What the change and lookup operations answer when nothing was done or found.
inline constexpr qint64 itemSourceNotFound = platform::IndexSet::NotFound;
// What a rename answers when the renamed entry no longer belongs in the list.
inline constexpr qint64 itemSourceRenamedOut = -2;
// Entries handed over per batch of a long listing.
inline constexpr qint64 itemSourceBatchSize = 5000;
// How many folder levels below the listed folder an FTP name search descends.
inline constexpr int itemSourceMaxFtpDepth = 64;
