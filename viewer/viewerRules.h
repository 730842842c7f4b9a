#pragma once

#include <QString>
#include <QtGlobal>

#include <limits>
#include <optional>

// The page index that names no page, throughout the viewer.
inline constexpr qint64 viewerNotFound = std::numeric_limits<qint64>::max();

// Display kind of a scaling option: 0 the page view, 1 the continuous strip, -1 for an unknown option.
int displayKindForScalingOption(qint64 scalingOption);

// The reading direction that "defaultPageOrder" asks for: 0 follows isRtlSetting ("isRTL"), 1 left to
// right, 2 right to left; any other order leaves the direction as it was (nothing).
std::optional<bool> rtlForDefaultPageOrder(qint64 defaultPageOrder, bool isRtlSetting);

// The page an opening starts at without a history record: the index the document gives the path, or
// 0 when the path is empty or names no page.
qint64 keyIndexForPathIndex(const QString& path, qint64 indexOfPath);

// The start page once the history has answered, by "restoreHistory":
//  0 the key index;
//  1 the recorded page when it lies within the page list, else the key index;
//  2 the recorded page when the first button was the answer and it lies within the list, else the key index.
// recordedIndex is viewerNotFound without a record (or with a negative recorded page). Other settings
// show no page (nothing).
std::optional<qint64> startPageForRestoreHistory(
    qint64 restoreHistory, qint64 keyIndex, qint64 recordedIndex, qint64 pageCount, bool answeredFirstButton);

// The text of a status kind; empty for kinds that show nothing. sourceTitle names the source of the
// first page for kind 1 (may be empty).
QString statusTextForKind(int kind, const QString& sourceTitle = QString());
