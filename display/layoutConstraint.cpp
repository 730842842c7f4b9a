/*
 * Resolves a list of constraints into one rectangle with y growing downward: the loop gathers
 * edges and height, the last constraint for an edge winning, and the main bounds supply whatever
 * is left unset.
 */
#include "display/layoutConstraint.h"

#include <optional>

QRectF layoutConstraint::frameFromConstraints(
    const QList<layoutConstraint>& constraints, const QRectF& mainBounds, const QRectF& progressBarFrame)
{
    double left = mainBounds.left();
    double right = mainBounds.right();
    std::optional<double> top;
    std::optional<double> bottom;
    std::optional<double> fixedHeight;
    for (const layoutConstraint& c : constraints) {
        switch (c.type) {
        case leadingToMainLeading:
            left = mainBounds.left() + c.constant;
            break;
        case trailingToMainTrailing:
            // Added, so an inset is negative (right 800, constant -10 gives 790), whereas the
            // bottom cases subtract theirs.
            right = mainBounds.right() + c.constant;
            break;
        case height:
            fixedHeight = c.constant;
            break;
        case topToMainTop:
            top = mainBounds.top() + c.constant;
            break;
        case bottomToMainBottom:
            bottom = mainBounds.bottom() - c.constant;
            break;
        case topToProgressBarBottom:
            top = progressBarFrame.bottom() + c.constant;
            break;
        case bottomToProgressBarTop:
            bottom = progressBarFrame.top() - c.constant;
            break;
        default:
            break;
        }
    }
    double y = top.value_or(mainBounds.top());
    double h = 0;
    if (fixedHeight) {
        h = *fixedHeight;
        // A fixed height hangs from the bottom only when no top is set: bottom 600 and height 12
        // give y 588.
        if (!top && bottom)
            y = *bottom - h;
    } else {
        h = bottom.value_or(mainBounds.bottom()) - y;
    }
    // Edges that cross give a size of zero, not a negative one.
    return QRectF(left, y, std::max(0.0, right - left), std::max(0.0, h));
}
