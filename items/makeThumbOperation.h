#pragma once

#include "items/makeThumbOperationDelegate.h"
#include "platform/Operation.h"

#include <QSizeF>

#include <memory>
#include <mutex>

class FileListItem;

// Makes the thumbnail of one browser item on the thumbnail queue, unless the item already holds one at
// least as large as asked, and tells its delegate. Holds the item weakly: an item released meanwhile
// gets nothing made.
class makeThumbOperation : public platform::Operation {
public:
    static std::shared_ptr<makeThumbOperation> initWithItem(
        const std::shared_ptr<FileListItem>& item, const QSizeF& size, bool asIcon);

    // Null once the item has gone.
    std::shared_ptr<FileListItem> item() const { return m_item.lock(); }
    // Whether the operation was made for exactly this item object (even once it has gone, no later
    // object matches).
    bool isForItem(const std::shared_ptr<FileListItem>& item) const;
    QSizeF thumbnailSize() const { return m_thumbnailSize; }
    bool asIcon() const { return m_asIcon; }
    std::shared_ptr<makeThumbOperationDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<makeThumbOperationDelegate>& delegate);

    void main() override;

private:
    makeThumbOperation(const std::shared_ptr<FileListItem>& item, const QSizeF& size, bool asIcon);
    // Tells the delegate on the main thread, without waiting, that the item's thumbnail is ready.
    void postReloadIcon(const std::shared_ptr<FileListItem>& item) const;

    const std::weak_ptr<FileListItem> m_item;
    const QSizeF m_thumbnailSize;
    const bool m_asIcon;
    mutable std::mutex m_lock;
    std::weak_ptr<makeThumbOperationDelegate> m_delegate;
};
