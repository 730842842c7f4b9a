#pragma once

#include "ui/tavoClickEventView.h"

// The root view of a thumbnail cell. Presses in the collection's resize strips and wheel turns go
// on to the views behind (the scroll view, the viewer's main view), which handle them.
class thumbnailBackgroundView : public tavoClickEventView {
    Q_OBJECT
public:
    explicit thumbnailBackgroundView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool isInResizeStrip(const QPointF& localPoint) const;
};
