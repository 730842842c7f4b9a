#pragma once

#include "locations/viewerHistoryState.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtGlobal>

#include <optional>

// What the viewer applies of one reading-history record.
struct viewerHistoryRecord {
    QString fullPath;
    // Negative: no page recorded.
    qint64 currentIndex = 0;
    bool isSpread = false;
    bool isRtl = false;
    bool firstPageIsCover = false;
    bool openSubFolder = true;
    qint64 scalingOption = 0;
    float zoomFactor = 0;
    qint32 trimmingMargin = 0;
    float autoTrimTolerance = 0.1f;
    std::optional<QVariantMap> viewerOnlyEffectsDict;
    std::optional<QVariantMap> viewerItemEffectsDict;
    qint64 sortOrder = 0;
    std::optional<QVariantList> bookmarkedItems;
};

// The reading history as the viewer uses it. The application installs the real store behind it.
class viewerHistoryService {
public:
    virtual ~viewerHistoryService() = default;
    // The record of that path, or nothing.
    virtual std::optional<viewerHistoryRecord> historyItemAtPath(const QString& path) = 0;
    // Saves a viewer's state; called from the viewer's own queue and on the main thread.
    virtual void saveHistoryAtViewer(const viewerHistoryState& state) = 0;
    // Removal category 0 resets the read mark, 1 removes the record.
    virtual void removeHistoryItemAtPath(const QString& path, int removeCategory) = 0;
};
