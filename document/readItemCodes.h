#pragma once

#include "document/ReadItemInterface.h"

// The small integer codes of a page, stored and archived as these integers. Image types are the
// readItemImageType values of ReadItemInterface.h plus the PDF-with-effects code below.

// Page kinds (`type`).
enum readItemKind : int {
    readItemKindMultiFormatArchiveEntry = 0, // carries the reader's entry record
    readItemKindArchiveEntry = 1, // zip or rar entry
    readItemKindOtherArchiveEntry = 2, // handled like 0 and 1; no initialiser makes it
    readItemKindPdfPage = 3,
    readItemKindFolderFile = 4,
    readItemKindFtpFile = 5,
};

// A PDF page shown through its effects bitmap.
constexpr int readItemPdfPageWithEffects = 5;

// Thumbnail kinds (`thumbType`).
enum readItemThumbType : int {
    readItemThumbArchiveEntry = 0,
    readItemThumbReadableImageFile = 1,
    readItemThumbPdfPage = 3,
    readItemThumbFtpFile = 4,
};

// Rotation and flip codes, numbered as image orientation metadata.
enum readItemTransformation : int {
    transformationAsStored = 1,
    transformationMirrorLeftRight = 2,
    transformationTurn180 = 3,
    transformationMirrorTopBottom = 4,
    transformationTransposed = 5, // top row becomes the left column
    transformationTurnClockwise = 6,
    transformationTransverse = 7, // top row becomes the right column, read upwards
    transformationTurnCounterClockwise = 8,
};

// What a data request is for.
enum readItemMakeType : int {
    readItemMakeImage = 0,
    readItemMakeThumbnail = 1,
    readItemMakeSaveData = 2,
    readItemMakeOriginalData = 3,
};

// Status handed to page completion callbacks.
enum readItemCallbackStatus : int {
    readItemCallbackUpdate = 0,
    readItemCallbackComplete = 1,
    readItemCallbackStopped = 2,
};

// Phases of a thumbnail completion handler.
enum thumbnailHandlerPhase : int {
    thumbnailPhaseAsk = 0, // asked at each step; the handler may set the stop flag
    thumbnailPhaseEnd = 1, // once, when work that has begun ends
};

// Trimming modes of a viewer.
enum readItemTrimmingMode : int {
    trimmingModeOff = 0,
    trimmingModeWhiteBorders = 1,
};

// Auto-trim insets: pixels of the decoded image from its top-left corner, or crop-box units of a
// PDF page; all zero when not trimmed.
struct edgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    bool isZero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
    bool operator==(const edgeInsets&) const = default;
};
