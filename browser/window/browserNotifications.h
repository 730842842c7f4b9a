#pragma once

#include <QString>

// Display-option notifications of a browser window. Each is posted on the main thread with the window's
// controller as object: the browserController* itself, cast to const void* (compare with
// static_cast<const void*>(browserCtr), never with a base-class pointer). The panes observe them here,
// without the window's own header.
inline const QString browserFileSortOrderIsChangedNotification = QStringLiteral("browserFileSortOrderIsChanged");
inline const QString browserFolderIsTopIsChangedNotification = QStringLiteral("browserFolderIsTopIsChanged");
inline const QString browserDisplayShortNameIsChangedNotification
    = QStringLiteral("browserDisplayShortNameIsChanged");
inline const QString browserDisplayOnlyMediaFileIsChangedNotification
    = QStringLiteral("browserDisplayOnlyMediaFileIsChanged");
inline const QString browserThumbnailIconSizeIsChangedNotification
    = QStringLiteral("browserThumbnailIconSizeIsChanged");
// Showing thumbnails as list icons was switched on or off.
inline const QString browserDisplayThumbnailIconIsChangedNotification
    = QStringLiteral("browserDisplayThumbnailIconIsChanged");
