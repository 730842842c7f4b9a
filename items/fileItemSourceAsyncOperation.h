#pragma once

#include "items/fileItemSource.h"
#include "items/itemSourceAsyncOperationDelegate.h"
#include "items/operationQueueLookups.h"
#include "support/defaultoperation/defaultAsyncBlockOperation.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class FileListItem;
class FileSystemItem;
class browserControllerInterface;

// Lists one location for the item-source manager's one-at-a-time queue: makes a fresh item source
// when created, runs it when the queue starts the operation, relays the source's reports to its
// delegate and finishes on the final or failed report, or when a report finds it cancelled. It
// also finishes on the final report when the delegate has gone, so every started listing ends.
class fileItemSourceAsyncOperation : public defaultAsyncBlockOperation, public itemOperation {
public:
    using itemArray = fileItemSource::itemArray;

    static std::shared_ptr<fileItemSourceAsyncOperation> initByFileItem(const std::shared_ptr<FileSystemItem>& item,
        browserControllerInterface* browserCtr, bool resetViewPoint, const QPointF& scrollPoint,
        const std::optional<itemArray>& selectedItemArray, const QString& selectedItemTitle, const QString& searchText,
        const std::optional<sortDescriptor>& descriptor,
        const std::weak_ptr<itemSourceAsyncOperationDelegate>& delegate);
    ~fileItemSourceAsyncOperation() override;

    // Clears the delegate, stops the source's query and releases the source and the view state.
    void completeJob() override;

    std::shared_ptr<itemSourceAsyncOperationDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<itemSourceAsyncOperationDelegate>& delegate);
    // Null once the operation has finished.
    std::shared_ptr<fileItemSource> itemSource() const;
    void setItemSource(const std::shared_ptr<fileItemSource>& source);
    bool isResetViewPoint() const;
    void setIsResetViewPoint(bool value);
    QPointF scrollPoint() const;
    void setScrollPoint(const QPointF& point);
    std::optional<itemArray> selectedItems() const;
    void setSelectedItems(const std::optional<itemArray>& items);
    QString selectedTitle() const;
    void setSelectedTitle(const QString& title);
    QString searchText() const;
    void setSearchText(const QString& text);

    // The listed location, for the queue lookups.
    std::shared_ptr<void> item() const override;
    std::shared_ptr<FileListItem> fileListItem() const override;

private:
    fileItemSourceAsyncOperation() = default;
    void prepareItemSourceBlockWthSortDescriptor(const std::optional<sortDescriptor>& descriptor);
    void handleReport(qint32 result, bool wasStopped, qint32 code, bool* stop, const doneBlock& done);

    mutable std::mutex m_fieldsLock;
    std::weak_ptr<itemSourceAsyncOperationDelegate> m_delegate;
    std::shared_ptr<fileItemSource> m_itemSource;
    std::weak_ptr<FileSystemItem> m_item;
    bool m_isResetViewPoint = false;
    QPointF m_scrollPoint;
    std::optional<itemArray> m_selectedItems;
    QString m_selectedTitle;
    QString m_searchText;
};
