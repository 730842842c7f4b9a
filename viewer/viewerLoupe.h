#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

#include <functional>

class QWidget;

// The magnifier window as the viewer drives it: it floats above the viewer's window while shown,
// is centred on a screen point and draws the picture it is handed. The window's look, its size and
// zoom gestures are the loupe's own. Main thread.
class viewerLoupe {
public:
    virtual ~viewerLoupe() = default;
    // Shows the loupe above window (made its child where the platform allows) and raises it.
    virtual void attach(QWidget* window) = 0;
    // Takes the loupe off its window and hides it.
    virtual void detach() = 0;
    virtual bool isShown() const = 0;
    // Centres the loupe on a point of the screen.
    virtual void loupeAtPoint(const QPoint& globalPoint) = 0;
    virtual void renderImage(const QImage& image) = 0;
    // The picture size the loupe shows now, in its device pixels.
    virtual QSize imageSize() const = 0;
    virtual void setIsOptionDown(bool down) = 0;
    // Pointer moves the loupe's own window receives (it lies under the pointer), in global
    // coordinates.
    virtual void setPointerMoved(std::function<void(const QPoint&)> moved) = 0;
};
