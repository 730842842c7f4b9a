// A browser item made from a sidebar entry. It is defined beside the sidebar's entries, which the item
// model lies below and so does not include.
#include "items/FileListItem.h"
#include "locations/SidebarItem.h"

std::shared_ptr<FileListItem> FileListItem::initWithItem(const SidebarItem& source)
{
    auto item = std::make_shared<FileListItem>();
    item->setUpWithItem(source);
    return item;
}

void FileListItem::setUpWithItem(const SidebarItem& source)
{
    if (source.isOnline()) {
        setUpOnlineFrom(source.fullPath, source.networkType, source.idString, source.passwordString,
            qint32(source.portNumber), source.passiveMode, source.encoding);
    } else {
        setUpLocalFrom(source.fullPath, source.networkType);
    }
}
