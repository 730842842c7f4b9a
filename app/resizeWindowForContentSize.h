#pragma once

#include <QRectF>
#include <QSizeF>

class tavoDefaultTypeWindowController;

// Resizing a window so that its content area gets a new size while its top border stays where it
// is and the area grows equally to both sides. The content area of a main window is its central
// widget: menu bar, toolbars and status line keep their sizes.

// The new content rectangle in y-up screen terms: x = C.x + (C.w − W)/2, y = C.y + C.h − H, W × H.
QRectF resizedContentRect(const QRectF& content, const QSizeF& size);

// From any thread: the resize runs on the main thread when the controller still exists then (at
// once when called on the main thread).
void resizeWindowForContentSize(tavoDefaultTypeWindowController* controller, QSizeF size, double duration);

// On the main thread: animates the window's geometry over duration seconds when it is above 0, else
// sets it at once. A controller without a window changes nothing.
void doResizeWindowForContentSize(tavoDefaultTypeWindowController* controller, QSizeF size, double duration);
