#pragma once

#include "browser/content/FBEventItem.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The change events of one batch, in the order they arrived. A copy shares the event list with the
// original (appending through either is seen by both), so an owner that hands a batch on drops its
// own copy at once, leaving the copy the only holder while it is processed. No lock: the owner
// appends and takes the list under its own lock.
class FBEventItems {
public:
    using eventList = std::vector<FBEventItem>;
    using predicate = std::function<bool(const FBEventItem&)>;

    // An empty list.
    FBEventItems();

    void addEventItem(FBEventItem event);
    // Each makes one event with the general initialiser (index 0 unless given) and appends it.
    void addItemWithEventCategory(int category, const QString& path, std::shared_ptr<FileSystemItem> parent);
    void addItemWithMoveEventItem(FBEventItem::object item, std::shared_ptr<FileSystemItem> parent,
        const QString& destPath, std::shared_ptr<FileSystemItem> destParent);
    void addItemWithMoveEventInRootItem(FBEventItem::object item, const QString& destPath);
    void addItemWithWillUpdateInformationEventItem(FBEventItem::object item);
    void addItemWithWasUpdatedInformationEventItem(
        FBEventItem::object item, qint64 index, std::shared_ptr<FileSystemItem> parent);

    // 0 without a list.
    qint64 numberOfItems() const;
    // The events that match, in list order; empty without a predicate or a list.
    QList<FBEventItem> filteredUsingPredicate(const predicate& test) const;
    QList<FBEventItem> eventsOfCategory(int category) const;
    // Whether an event of the category about that item is in the list.
    bool containsEventOfCategoryForItem(int category, const void* itemIdentity) const;

    const std::shared_ptr<eventList>& items() const { return m_items; }
    void setItems(std::shared_ptr<eventList> items) { m_items = std::move(items); }

    // The distinct tree nodes that the events name under key ("eventParent" or "eventDestParent"),
    // in first-seen order. found is false (and parents empty) when there is none or the key is any
    // other.
    struct parentSet {
        bool found = false;
        QList<std::shared_ptr<FileSystemItem>> parents;
    };
    static parentSet getParentSetFromItems(const QList<FBEventItem>& events, const QString& key);

private:
    std::shared_ptr<eventList> m_items;
};
