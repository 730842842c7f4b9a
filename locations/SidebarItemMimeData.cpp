#include "locations/SidebarItemMimeData.h"

#include "locations/SidebarItem.h"

SidebarItemMimeData::SidebarItemMimeData(std::shared_ptr<SidebarItem> item)
    : m_item(std::move(item))
{ }

SidebarItemMimeData::~SidebarItemMimeData() = default;

QStringList SidebarItemMimeData::formats() const
{
    if (!m_item || m_item->category() == sidebarHistoryCategory || m_item->category() == sidebarAddItemsCategory)
        return {};
    return { sidebarItemPasteboardType };
}

bool SidebarItemMimeData::hasFormat(const QString& mimeType) const
{
    return formats().contains(mimeType);
}

QVariant SidebarItemMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    Q_UNUSED(type);
    if (!hasFormat(mimeType))
        return QVariant();
    return m_item->provideDataForType(mimeType);
}
