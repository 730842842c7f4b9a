#pragma once

#include <QRectF>
#include <QtGlobal>

namespace platform {

// What a collection layout reads of the view it lays out. The view answers it; tests answer it with
// plain values, so a layout is computed without any widget.
class CollectionLayoutContext {
public:
    virtual ~CollectionLayoutContext() = default;
    // The view's bounds in document coordinates (y down): its origin is the scroll offset.
    virtual QRectF bounds() const = 0;
    virtual qint64 numberOfItems() const = 0;
    // The frame of the scroll view around the view, in its parent's coordinates.
    virtual QRectF enclosingFrame() const = 0;
    // A pinch is under way: the layout keeps its frames and the scroll view scales a snapshot.
    virtual bool isLiveMagnification() const = 0;
};

} // namespace platform
