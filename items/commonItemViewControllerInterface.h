#pragma once

#include "platform/IndexSet.h"

#include <QSizeF>

#include <memory>

class FileListItem;

// The front item view of a browser window (the thumbnail grid or the list), as the item-source
// manager asks it about visible items and tells it about thumbnails. Every default answers as a view
// that does not take part: nothing displayed, no size, the grid, and reports ignored.
class commonItemViewControllerInterface {
public:
    // The categories currentItemViewCategory answers.
    static constexpr int gridViewCategory = 0;
    static constexpr int listViewCategory = 1;

    virtual ~commonItemViewControllerInterface() = default;

    // Indexes of the items visible now. Main thread.
    virtual platform::IndexSet displayedIndexSet() const { return {}; }
    // The thumbnail size the view draws, in points. Main thread.
    virtual QSizeF targetThumbnailSize() const { return {}; }
    // gridViewCategory or listViewCategory. Main thread.
    virtual int currentItemViewCategory() const { return gridViewCategory; }
    // The item's thumbnail is ready. Main thread.
    virtual void reloadItem(const std::shared_ptr<FileListItem>& item) { (void)item; }
    // Making the item's thumbnail failed and a later try may succeed; the view decides on a retry.
    virtual void failedToMakeThumbnailAtItem(const std::shared_ptr<FileListItem>& item) { (void)item; }
};
