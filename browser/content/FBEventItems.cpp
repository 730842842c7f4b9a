/*
 * Gathers change events into one shared list in arrival order and answers questions about them.
 * The specialised add methods build a record for one kind of change and pass it to addEventItem,
 * which appends it; the queries copy matching events out and leave the list as it is.
 * getParentSetFromItems can then reduce such a result to the folders it touches.
 */
#include "browser/content/FBEventItems.h"

#include <QSet>

FBEventItems::FBEventItems()
    : m_items(std::make_shared<eventList>())
{ }

void FBEventItems::addEventItem(FBEventItem event)
{
    // setItems may have left no list. The new one belongs to this object alone, so copies made
    // before do not see what is added from here on.
    if (!m_items)
        m_items = std::make_shared<eventList>();
    m_items->push_back(std::move(event));
}

void FBEventItems::addItemWithEventCategory(int category, const QString& path, std::shared_ptr<FileSystemItem> parent)
{
    addEventItem(FBEventItem(category, path, {}, FBEventItem::noIndex, std::move(parent), QString(), nullptr));
}

void FBEventItems::addItemWithMoveEventItem(FBEventItem::object item, std::shared_ptr<FileSystemItem> parent,
    const QString& destPath, std::shared_ptr<FileSystemItem> destParent)
{
    addEventItem(FBEventItem(FBEventItem::moveCategory, QString(), std::move(item), FBEventItem::noIndex,
        std::move(parent), destPath, std::move(destParent)));
}

void FBEventItems::addItemWithMoveEventInRootItem(FBEventItem::object item, const QString& destPath)
{
    addEventItem(FBEventItem(
        FBEventItem::rootMovedCategory, QString(), std::move(item), FBEventItem::noIndex, nullptr, destPath, nullptr));
}

void FBEventItems::addItemWithWillUpdateInformationEventItem(FBEventItem::object item)
{
    addEventItem(FBEventItem(FBEventItem::informationWillUpdateCategory, QString(), std::move(item),
        FBEventItem::noIndex, nullptr, QString(), nullptr));
}

void FBEventItems::addItemWithWasUpdatedInformationEventItem(
    FBEventItem::object item, qint64 index, std::shared_ptr<FileSystemItem> parent)
{
    addEventItem(FBEventItem(FBEventItem::informationWasUpdatedCategory, QString(), std::move(item), index,
        std::move(parent), QString(), nullptr));
}

qint64 FBEventItems::numberOfItems() const
{
    return m_items ? qint64(m_items->size()) : 0;
}

QList<FBEventItem> FBEventItems::filteredUsingPredicate(const predicate& test) const
{
    QList<FBEventItem> matching;
    // Calling an empty std::function throws, so a missing predicate is answered with no events
    // rather than tried.
    if (!test || !m_items)
        return matching;
    for (const FBEventItem& event : *m_items) {
        if (test(event))
            matching.append(event);
    }
    return matching;
}

QList<FBEventItem> FBEventItems::eventsOfCategory(int category) const
{
    return filteredUsingPredicate([category](const FBEventItem& event) { return event.eventCategory() == category; });
}

bool FBEventItems::containsEventOfCategoryForItem(int category, const void* itemIdentity) const
{
    // An event without an item has a null identity too, so a null argument would match the first
    // such event of the category.
    if (!m_items || !itemIdentity)
        return false;
    for (const FBEventItem& event : *m_items) {
        if (event.eventCategory() == category && event.itemIdentity() == itemIdentity)
            return true;
    }
    return false;
}

FBEventItems::parentSet FBEventItems::getParentSetFromItems(const QList<FBEventItem>& events, const QString& key)
{
    parentSet result;
    const bool origin = key == QLatin1String("eventParent");
    if (!origin && key != QLatin1String("eventDestParent"))
        return result;
    QSet<const FileSystemItem*> seen;
    for (const FBEventItem& event : events) {
        const auto& parent = origin ? event.eventParent() : event.eventDestParent();
        // Nodes are told apart by address, not by path: events with parents A, none, B and A give
        // A, B.
        if (parent && !seen.contains(parent.get())) {
            seen.insert(parent.get());
            result.parents.append(parent);
        }
    }
    result.found = !result.parents.isEmpty();
    return result;
}
