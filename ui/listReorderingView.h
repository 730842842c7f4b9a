#pragma once

#include <QtGlobal>

// A list view as the reordering drives it: each call is one step applied to what the view shows
// after the previous step (rows from 0, one section). Defaults do nothing, so a view implements
// only what it animates.
template <class Item> class listReorderingView {
public:
    virtual ~listReorderingView() = default;

    // Bracket a run of steps (several item sets share one bracket).
    virtual void beginUpdates() { }
    virtual void endUpdates() { }
    // Redraws every column of a row in place.
    virtual void reloadRow(qint64 row) { (void)row; }
    // Inserts the item as row `row` (fading in from the left).
    virtual void insertRow(qint64 row, const Item& item) { (void)row, (void)item; }
    // Takes the row at `from` out and puts it back at `to`.
    virtual void moveRow(qint64 from, qint64 to) { (void)from, (void)to; }
    // Removes a row (fading out to the right).
    virtual void removeRow(qint64 row) { (void)row; }
    // The steps could not describe the change: show the new items as a whole.
    virtual void reloadAll() { }
};
