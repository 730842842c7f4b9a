#pragma once

#include <QList>
#include <QPointF>
#include <QString>

#include <memory>
#include <optional>

class FileListItem;
class FileSystemItem;

// The content area of a browser window, as the item-source manager reports to it. Listing reports
// arrive on whatever thread the listing reached them (the content area moves its work to the main
// thread); information updates arrive on the main thread. The defaults ignore every report.
class itemSourceManagerDelegate {
public:
    virtual ~itemSourceManagerDelegate() = default;

    // The list has new content: result 0 finished, 1 more locations to list, 2 a batch was added; the
    // view values are those given when the listing was queued.
    virtual void processWithResult(qint32 result, bool resetViewPoint, const QPointF& scrollPoint,
        const std::optional<QList<std::shared_ptr<FileListItem>>>& selectedItemArray, const QString& selectedItemTitle)
    {
        (void)result;
        (void)resetViewPoint;
        (void)scrollPoint;
        (void)selectedItemArray;
        (void)selectedItemTitle;
    }

    // A listing failed with a code of the item source; the foundation of the failed source or null.
    virtual void processFailed(qint32 code, const std::shared_ptr<FileSystemItem>& item)
    {
        (void)code;
        (void)item;
    }

    // The item's file information is available or changed; isInitialization when it was asked for by
    // the initial pass over a new list.
    virtual void informationWasUpdatedAtItem(const std::shared_ptr<FileListItem>& item, bool isInitialization)
    {
        (void)item;
        (void)isInitialization;
    }
};
