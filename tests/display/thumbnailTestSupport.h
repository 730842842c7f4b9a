/*
 * Stands in for the viewer in thumbnail tests: settings are plain public fields, and requests are
 * written down for the test to check. Getters read the fields at each call, so a changed field
 * counts from the next query, but nothing is notified. Bookmark toggles also change the page
 * itself.
 */
#pragma once

#include "flowTestSupport.h"

#include "display/thumbnailsController.h"

#include <QStringList>

namespace displaytest {

// The viewer of the thumbnails: the strip's fake with the thumbnail settings and requests.
class fakeThumbnailViewer : public fakeFlowViewer {
public:
    // Kept as given, without limits, so tests can store 1e9 or NaN and check how the controller
    // bounds it.
    double size = 256;
    int style = 0;
    // 0 puts the position bar at the top, 1 at the bottom; tests use 7 as an unknown value.
    int position = 1;
    float barHeight = 12;
    bool animating = false;
    bool access = true;
    QList<qint64> pageMoves;
    QList<qint64> reveals;
    // Raw pointers for comparison only: they don't keep the pages alive.
    QList<ReadItem*> toggles;
    int hides = 0;

    int thumbnailsStyle() const override { return style; }
    double thumbnailSize() const override { return size; }
    void setThumbnailSize(double value) override { size = value; }
    int progressBarPosition() const override { return position; }
    float progressBarHeight() const override { return barHeight; }
    bool isProgressAnimationOfThumbnails() const override { return animating; }
    void moveAtThumbnailsTo(qint64 index) override
    {
        pageMoves.append(index);
        record(QStringLiteral("moveAtThumbnailsTo(%1)").arg(index));
    }
    void hideThumbnails(QObject*) override { ++hides; }
    bool canAccessReadGroup() const override { return access; }
    void toggleBookmarkAtItem(const std::shared_ptr<ReadItem>& item) override
    {
        toggles.append(item.get());
        item->setIsBookmarked(!item->isBookmarked());
    }
    QString getToggleBookmarkTitleAtIndex(qint64 index) const override
    {
        const std::shared_ptr<ReadItem> page = group->itemAtIndex(index);
        // A null page gets the "Add" title.
        return page && page->isBookmarked() ? QStringLiteral("Delete Bookmark") : QStringLiteral("Add Bookmark");
    }
    void revealInFinderAtIndex(qint64 index) override { reveals.append(index); }

    void setPages(int count)
    {
        // Replaces the old pages; a controller already showing them needs a reload afterwards.
        group->pages.clear();
        for (int i = 0; i < count; ++i)
            group->pages.push_back(makePage(QSize(8, 8), Qt::white, QStringLiteral("p%1.png").arg(i)));
    }
};

} // namespace displaytest
