#pragma once

#include <QList>
#include <QtGlobal>

#include <memory>

class FileListItem;
class QMimeData;
class treeItemManager;
struct FBDraggingInfos;

// The pane base's drag and drop rules, as a pane that is not an item view (the folder tree) calls
// them: writing dragged items, validating a proposed drop, carrying a drop out. The bodies here
// drag nothing out and take no drop. Main thread.
class paneDragOperations {
public:
    // Drag operations, as the rules answer them.
    static constexpr int dragOperationNone = 0;
    static constexpr int dragOperationCopy = 1;
    static constexpr int dragOperationMove = 16;

    virtual ~paneDragOperations() = default;

    // Writes the items to the drag data; NO when nothing was written.
    virtual bool writeItems(const QList<std::shared_ptr<FileListItem>>& items, QMimeData* mimeData)
    {
        (void)items;
        (void)mimeData;
        return false;
    }
    // The operation for a proposed drop; canDropOnItem comes back NO when the drop may not land on
    // the proposed item itself.
    virtual int determineDragOperation(const FBDraggingInfos& infos, bool* canDropOnItem)
    {
        (void)infos;
        (void)canDropOnItem;
        return dragOperationNone;
    }
    // Carries out a drop on the item (isDropOn) or at childIndex in it, for the tree's manager.
    virtual bool acceptDrop(const QMimeData* mimeData, const std::shared_ptr<FileListItem>& item, qint64 childIndex,
        const std::shared_ptr<treeItemManager>& manager, bool isDropOn)
    {
        (void)mimeData;
        (void)item;
        (void)childIndex;
        (void)manager;
        (void)isDropOn;
        return false;
    }
};
