#pragma once

#include <memory>

class FileListItem;

// Hears how a thumbnail operation ended; the item-source manager is the one receiver.
class makeThumbOperationDelegate {
public:
    virtual ~makeThumbOperationDelegate() = default;
    // The item's thumbnail is ready. Main thread.
    virtual void reloadIconAtItem(const std::shared_ptr<FileListItem>& item) = 0;
    // Making failed and a later try may succeed. The operation's thread.
    virtual void failedToMakeThumbnailAtItem(const std::shared_ptr<FileListItem>& item) = 0;
};
