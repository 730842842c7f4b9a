/*
 * Builds the change records that a batch is made of, either through the general constructor or
 * through factories that fill only the fields their category needs. Fields left out keep their
 * defaults, so a reader has to go by the category before using a path, parent or index.
 */
#include "browser/content/FBEventItem.h"

#include "items/FileSystemItem.h"

FBEventItem::FBEventItem(int category, const QString& path, object item, qint64 index,
    std::shared_ptr<FileSystemItem> parent, const QString& destPath, std::shared_ptr<FileSystemItem> destParent)
    : m_category(category)
    , m_path(path)
    , m_destPath(destPath)
    , m_item(std::move(item))
    , m_parent(std::move(parent))
    , m_destParent(std::move(destParent))
{
    // Skipping noIndex keeps the member's 0; the factories below store it unchanged, so the two
    // ways differ for an event without a position.
    if (index != noIndex)
        m_index = index;
}

FBEventItem FBEventItem::withCategoryPathIndex(int category, const QString& path, qint64 index)
{
    FBEventItem event;
    event.m_category = category;
    event.m_path = path;
    event.m_index = index;
    return event;
}

FBEventItem FBEventItem::informationEvent(object item, qint64 index)
{
    FBEventItem event;
    event.m_category = informationWasUpdatedCategory;
    event.m_item = std::move(item);
    event.m_index = index;
    return event;
}

FBEventItem FBEventItem::moveEvent(object item, qint64 index, const QString& destPath)
{
    FBEventItem event;
    event.m_category = moveCategory;
    event.m_item = std::move(item);
    event.m_index = index;
    event.m_destPath = destPath;
    return event;
}

std::shared_ptr<FileSystemItem> FBEventItem::fileSystemItem() const
{
    return std::dynamic_pointer_cast<FileSystemItem>(m_item);
}
