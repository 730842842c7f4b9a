// The pane base's drags and drops for the list and the grid: the items written at a drag's start, the
// proposal of a hovering drag resolved against the view's snapshot, and the drop.
#include "browser/content/baseViewController.h"

#include "browser/content/FBDraggingInfos.h"
#include "browser/content/paneDrops.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "items/fileItemSourceManager.h"
#include "tasks/FBFileManagerInterface.h"

#include <QMimeData>
#include <QWidget>

namespace {

// Holds the one device lookup shared by all controllers. It is empty until setDropDeviceFunction
// fills it, and being a function-local static it exists from the first call on, whatever the
// initialization order.
paneDrops::deviceFunction& baseViewDropDeviceFunction()
{
    static paneDrops::deviceFunction deviceOf;
    return deviceOf;
}

// A manager without an item source counts as not listing FTP, so its network type is not asked.
bool listsFtpLocation(const std::shared_ptr<fileItemSourceManager>& manager)
{
    return manager && manager->itemSource() && manager->networkType() == ftpNetworkType;
}

} // namespace

// Replaces the lookup for every controller, not just this one; a drag picks up the new function at
// its next determineDragOperation.
void baseViewController::setDropDeviceFunction(std::function<std::optional<quint64>(const QString&)> deviceOf)
{
    baseViewDropDeviceFunction() = std::move(deviceOf);
}

// Null when there is no manager or snapshot to resolve against. An index without an item is
// skipped and the rest are still written, whereas actingItems stops at such an index.
std::unique_ptr<QMimeData> baseViewController::writeItemsAtIndexes(const platform::IndexSet& indexes)
{
    if (!itemSourceManager() || !snapshot())
        return nullptr;
    QList<std::shared_ptr<FileListItem>> items;
    for (const qint64 index : indexes) {
        if (const std::shared_ptr<FileListItem> item = itemAtIndex(index))
            items.append(item);
    }
    return paneDrops::writeItems(items);
}

// Gathers what the view knows about the drag into a context and leaves the decision to paneDrops.
// It returns that answer, 0 without a manager, and records the operation separately for acceptDrop
// to use.
int baseViewController::determineDragOperation(const FBDraggingInfos& infos, bool* canDropOnItem)
{
    // Cleared first, so that an early return does not leave the operation of a previous drag
    // behind for acceptDrop.
    setupLastDropOpeationToNone();
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    if (!manager)
        return 0;
    paneDrops::validationContext context;
    context.listedFolderPath = foundationPath();
    if (infos.category == FBDraggingInfos::outlineViewCategory) {
        // The drag info holds the item weakly; if it has gone meanwhile, the target path stays
        // empty.
        context.proposedItem = infos.proposedItem.lock();
        context.targetPath
            = context.proposedItem ? paneDrops::normalizedPath(context.proposedItem->fullPath()) : QString();
    } else {
        // Outside the listed items the proposal is the listed folder itself.
        context.proposedItem = itemAtIndex(infos.proposedIndex);
        if (!context.proposedItem)
            context.proposedItem = manager->foundation();
        context.targetPath = paneDrops::normalizedPath(context.listedFolderPath);
    }
    context.listsFtp = listsFtpLocation(manager);
    browserControllerInterface* browser = browserCtr();
    context.isSearchShown = browser && !browser->searchString().isEmpty();
    context.deviceOf = baseViewDropDeviceFunction();
    int operation = 0;
    const int answer = paneDrops::determineDragOperation(infos, context, canDropOnItem, &operation);
    // Must follow every evaluation, since acceptDrop reads the operation back through
    // lastDropOperation instead of working it out again.
    setLastDropOperation(operation);
    if (answer != 0) {
        if (QWidget* widget = view())
            widget->setFocus(Qt::OtherFocusReason);
    }
    return answer;
}

// Drops onto the item at index or, with no item there, into the listed folder. While a search is
// shown that fallback is refused, because the rows are then search results rather than the
// contents of one folder.
bool baseViewController::acceptDrop(const QMimeData* mimeData, qint64 index, bool isDropOn)
{
    (void)isDropOn;
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    if (!manager || !mimeData)
        return false;
    std::shared_ptr<FileListItem> target = index >= 0 ? itemAtIndex(index) : nullptr;
    if (!target) {
        browserControllerInterface* browser = browserCtr();
        if (browser && !browser->searchString().isEmpty())
            return false;
        target = manager->foundation();
    }
    return paneDrops::acceptDrop(
        mimeData, target, listsFtpLocation(manager), lastDropOperation(), FBFileManagerInterface::sharedInstance());
}

bool baseViewController::determineAcceptDrop(const QMimeData* mimeData, qint64 index, bool isDropOn)
{
    // Fetched before the drop, since the drop can change the listing and the index could then name
    // another item. Afterwards this item is selected, whether or not the drop was accepted.
    const std::shared_ptr<FileListItem> item = itemAtIndex(index);
    const bool accepted = acceptDrop(mimeData, index, isDropOn);
    if (item)
        selectItems({ item }, false);
    return accepted;
}
