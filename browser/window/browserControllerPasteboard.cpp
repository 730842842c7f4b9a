// The browser window's Copy and Paste of files, in the formats drags use.
#include "browser/window/browserController.h"

#include "browser/content/baseViewController.h"
#include "browser/content/contentViewController.h"
#include "browser/content/paneDrops.h"
#include "browser/window/treeViewControllerInterface.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/fileItemSourceManager.h"
#include "tasks/FBFileManagerInterface.h"

#include <QClipboard>
#include <QGuiApplication>

// The item view comes first. Once it has an item source, its selection decides alone and the tree
// is not asked, even if nothing is selected.
void browserController::copy(const QVariant&)
{
    contentViewController* content = contentViewCtrl();
    if (!content)
        return;
    baseViewController* itemView = content->currentBaseViewCtr();
    const std::shared_ptr<fileItemSourceManager> manager = itemView ? itemView->itemSourceManager() : nullptr;
    if (manager && manager->itemSource()) {
        // An empty selection leaves the clipboard as it was.
        paneDrops::copyItemsToClipboard(itemView->currentSelectedItems());
        return;
    }
    treeViewControllerInterface* tree = content->treeViewCtr();
    // Reached when the item view has no source: the folder selected in the tree is copied as a
    // list of one.
    if (const std::shared_ptr<FileSystemItem> folder = tree ? tree->currentSelectedTreeItem() : nullptr)
        paneDrops::copyItemsToClipboard({ folder });
}

// The target is the folder selected in the tree, whatever is selected in the item view. Without
// such a folder nothing is pasted.
void browserController::paste(const QVariant&)
{
    contentViewController* content = contentViewCtrl();
    treeViewControllerInterface* tree = content ? content->treeViewCtr() : nullptr;
    const std::shared_ptr<FileSystemItem> folder = tree ? tree->currentSelectedTreeItem() : nullptr;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!folder || !clipboard)
        return;
    // The clipboard keeps ownership of the mime data, so the pointer is passed on at once and not
    // stored.
    paneDrops::pasteIntoFolder(folder, clipboard->mimeData(), FBFileManagerInterface::sharedInstance());
}
