/*
 * Takes a list of items from their manager and asks that manager for the file information of one
 * item after another. The list is copied, and sorted if an order was given, before the first
 * request. The manager is held only weakly between steps, so the pass does not keep it alive.
 */
#include "items/waitingInitialInfoOperation.h"

#include "items/FileListItem.h"
#include "items/fileItemSourceManager.h"
#include "items/tavoSortDescriptor.h"

#include <QList>

std::shared_ptr<waitingInitialInfoOperation> waitingInitialInfoOperation::initWithItemManager(
    const std::weak_ptr<fileItemSourceManager>& itemManager, bool withFolder, std::optional<int> fileSortOrder)
{
    return std::shared_ptr<waitingInitialInfoOperation>(
        new waitingInitialInfoOperation(itemManager, withFolder, fileSortOrder));
}

waitingInitialInfoOperation::waitingInitialInfoOperation(
    const std::weak_ptr<fileItemSourceManager>& itemManager, bool withFolder, std::optional<int> fileSortOrder)
    : m_itemManager(itemManager)
    , m_withFolder(withFolder)
    , m_fileSortOrder(fileSortOrder)
{ }

void waitingInitialInfoOperation::main()
{
    QList<std::shared_ptr<FileListItem>> items;
    {
        const std::shared_ptr<fileItemSourceManager> manager = m_itemManager.lock();
        if (!manager)
            return;
        const fileItemSourceManager::itemListSnapshot listed = manager->fileItems();
        if (!listed)
            return;
        // A copy of its own, so sorting does not disturb the manager's snapshot and the loop is
        // unaffected if the manager lists anew.
        items = QList<std::shared_ptr<FileListItem>>(listed->begin(), listed->end());
        if (m_fileSortOrder)
            sortUsingDescriptors(items, tavoSortDescriptor::makeDescriptorsWithFolderIsBottom(*m_fileSortOrder));
    }

    for (const std::shared_ptr<FileListItem>& item : std::as_const(items)) {
        if (isCancelled())
            return;
        // Held only for one item, so a released manager ends the pass at the next step.
        const std::shared_ptr<fileItemSourceManager> manager = m_itemManager.lock();
        if (!manager || manager->isProgressMaking() || manager->numberOfItems() == 0)
            return;
        // A folder is passed over without ending the pass, so files listed after it are still
        // requested.
        if (!m_withFolder && item->isFolder())
            continue;
        manager->updateFileInfoAtItem(item, true, false);
    }
}
