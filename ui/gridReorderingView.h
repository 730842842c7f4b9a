#pragma once

#include "ui/IndexPath.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QSet>

#include <functional>

// A single-section grid as the reordering drives it. A batch runs its body at once; the steps of
// the body apply, in call order, to what the grid shows after the previous step. The completion
// runs later on the main thread's event loop, after the batch. Defaults change nothing.
template <class Item> class gridReorderingView {
public:
    virtual ~gridReorderingView() = default;

    virtual void performBatch(const std::function<void()>& body, std::function<void()> completion)
    {
        if (body)
            body();
        if (completion && QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(completion), Qt::QueuedConnection);
    }
    // Removes the items at these paths (positions before the removal).
    virtual void deleteItems(const QSet<IndexPath>& indexPaths) { (void)indexPaths; }
    // Inserts items at these paths (positions after the insertion); itemsAfter is what the grid
    // shows once they are in, so itemsAfter[path.item] is the item to insert at each path.
    virtual void insertItems(const QSet<IndexPath>& indexPaths, const QList<Item>& itemsAfter)
    {
        (void)indexPaths, (void)itemsAfter;
    }
    // Takes the item at `from` out and puts it back at `to`.
    virtual void moveItem(const IndexPath& from, const IndexPath& to) { (void)from, (void)to; }
    // Redraws the cells at these paths in place.
    virtual void reloadItems(const QSet<IndexPath>& indexPaths) { (void)indexPaths; }
    // The steps could not describe the change: show the new items as a whole.
    virtual void reloadAll() { }
};
