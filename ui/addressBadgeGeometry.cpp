/*
 * Sizes a box from the field height or the run, adjusts it for a bezeled field, and only then
 * derives the frame from it.
 */
#include "ui/addressBadgeGeometry.h"

std::optional<addressBadge> addressBadgeFor(
    const QRectF& run, double fieldHeight, double a, addressRunKind kind, bool bezeled, std::optional<double> storedEnd)
{
    const double h = fieldHeight;
    if (run.y() > h / 2)
        return std::nullopt;
    QRectF box = run;
    if (kind == addressRunKind::slideshow) {
        box.setWidth(3 * h / 5);
        box.setHeight(3 * h / 5);
    } else {
        box.setWidth(run.width() + 3 * h / 10);
        box.setHeight(run.height() + h / 10);
    }
    if (bezeled) {
        if (kind == addressRunKind::totalPages) {
            if (!storedEnd)
                return std::nullopt;
            // The current page's badge must be computed earlier, as its right edge is storedEnd.
            box.moveLeft(*storedEnd + a / 2);
        } else if (kind == addressRunKind::slideshow) {
            box.moveLeft(box.x() - 2);
        }
        box.setHeight(box.height() - 4);
        // With h 22, a 8 and a reduced height of 14, the top is 4 - 1 = 3.
        box.moveTop((h - box.height()) / 2 - a / 8);
    }
    if (kind == addressRunKind::slideshow) {
        const double side = double(float(box.width()));
        return addressBadge { QRectF(box.x(), (h - side) / 2 - 1, side, side), box };
    }
    // Only the left edge moves out: with a 8 it shifts by 1.2, and the right edge stays that of
    // box.
    return addressBadge { QRectF(box.x() - 0.15 * a, box.y(), box.width() + 0.15 * a, box.height()), box };
}
