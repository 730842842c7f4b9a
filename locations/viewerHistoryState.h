#pragma once

#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtGlobal>

#include <memory>
#include <optional>

class ftpServer;

// What the reading history reads of one read source when it saves a viewer.
struct viewerHistorySourceState {
    QString fullPath;
    // -1 unreadable, 0 multi-format archive, 1 zip, 2 rar, 3 PDF, 4 folder, 5 FTP folder, 6 FTP archive.
    int type = -1;
    bool isFolder = false;
    // The server of an FTP source (types 5 and 6); null for local sources.
    std::shared_ptr<::ftpServer> ftpServer;
    // -1 local, 0 AFP, 1 SMB, 2 FTP; taken from the outermost source when nested.
    int networkType = -1;
    // The network volume the source lies on; empty for local sources.
    QUrl volumeUrl;
};

// A viewer's state at one moment on the main thread, taken when a history save is scheduled to run,
// so that the save itself needs neither the viewer nor its document alive.
struct viewerHistoryState {
    // --- The document ---
    // false when the viewer had no document at all.
    bool hasReadGroup = false;
    bool isProgressLoading = false;
    qint64 numberOfItems = 0;
    // The group's currentItemSourcePath (the current source's full path).
    QString currentItemSourcePath;
    // The current source, and its outermost enclosing source when it lies inside another.
    std::optional<viewerHistorySourceState> currentSource;
    std::optional<viewerHistorySourceState> outermostSource;
    // The page to store and the page count, as the group counts them for the history.
    qint64 currentIndexForHistory = 0;
    qint64 totalPageNumberForHistory = 0;
    // The current source's bookmark records (dictionaries of strings); empty when it has none.
    QVariantList bookmarkedItems;

    // --- The viewer's reading settings ---
    bool isSpread = false;
    bool isRtl = false;
    bool firstPageIsCover = false;
    bool isOpenSubFolders = true;
    qint64 scalingOption = 0;
    float zoomFactor = 1.0f;
    // Copies of the viewer's effect dictionaries at that moment (never the live ones).
    QVariantMap viewerEffects;
    QVariantMap itemEffects;
    qint64 sortOrder = 0;
    qint32 trimmingMargin = 0;
    float autoTrimTolerance = 0.1f;
    // The single image the user opened, or null.
    QString keyItemPath;
};
