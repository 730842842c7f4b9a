/*
 * Answers a reader of a drag or of the clipboard on demand: a request is first checked against the
 * formats on offer, so an entry that offers nothing also gives no data.
 */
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
    if (m_row < 0)
        return { sidebarItemPasteboardType };
    return { sidebarItemPasteboardType, sidebarItemIndexPasteboardType };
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
    // The row travels as decimal text: row 7 gives "7".
    if (mimeType == sidebarItemIndexPasteboardType)
        return QByteArray::number(m_row);
    // hasFormat has passed, so m_item is not null here.
    return m_item->provideDataForType(mimeType);
}
