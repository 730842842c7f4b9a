/*
 * Gives a window's content area a new size by working out a new geometry for the whole window.
 * resizeWindowForContentSize moves the call to the main thread, and doResizeWindowForContentSize
 * checks the size, adds what surrounds the content and then sets or animates the geometry.
 * resizedContentRect is separate arithmetic for y-up coordinates.
 */
#include "app/resizeWindowForContentSize.h"

#include "ui/performBlock.h"
#include "ui/tavoDefaultTypeWindow.h"
#include "ui/tavoDefaultTypeWindowController.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include <cmath>

QRectF resizedContentRect(const QRectF& content, const QSizeF& size)
{
    // Content at (100, 100) of 400 × 300 resized to 600 × 200 goes to (0, 200); its top edge stays
    // at 400.
    return QRectF(content.x() + (content.width() - size.width()) / 2, content.y() + content.height() - size.height(),
        size.width(), size.height());
}

void resizeWindowForContentSize(tavoDefaultTypeWindowController* controller, QSizeF size, double duration)
{
    QPointer<tavoDefaultTypeWindowController> weak(controller);
    performBlock::inMainThreadBlock([weak, size, duration] {
        if (weak)
            doResizeWindowForContentSize(weak, size, duration);
    });
}

void doResizeWindowForContentSize(tavoDefaultTypeWindowController* controller, QSizeF size, double duration)
{
    tavoDefaultTypeWindow* window = controller ? controller->window() : nullptr;
    // Rounding an infinite or NaN size to an integer has no defined result.
    if (!window || !std::isfinite(size.width()) || !std::isfinite(size.height()))
        return;
    size = size.expandedTo(QSizeF(0, 0)).boundedTo(QSizeF(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    const QRect frame = window->geometry();
    const QWidget* content = window->centralWidget();
    // Without a central widget the whole window counts as content, and nothing is added around it.
    const QSize contentSize = content ? content->size() : frame.size();
    // Screen y grows downwards here, so the top edge is kept by keeping y; the frame's extra
    // (menu bar, toolbars) stays as it is.
    const int width = int(std::lround(size.width()));
    const int height = int(std::lround(size.height()));
    // A window at (100, 50) of 800 × 600 whose content is 800 × 540, resized to 600 × 400, goes to
    // (200, 50) with 600 × 460: the 60 above the content are kept.
    const QRect target(frame.x() + (contentSize.width() - width) / 2, frame.y(),
        width + frame.width() - contentSize.width(), height + frame.height() - contentSize.height());
    if (duration > 0) {
        // The animation runs on after this function returns, so the window does not have its new
        // size yet. It belongs to the window and deletes itself at the end.
        auto* animation = new QPropertyAnimation(window, "geometry", window);
        animation->setDuration(int(std::lround(duration * 1000)));
        animation->setStartValue(frame);
        animation->setEndValue(target);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        window->setGeometry(target);
    }
}
