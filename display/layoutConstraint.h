#pragma once

#include <QList>
#include <QRectF>

// One placement rule of a view inside the viewer's main view, as a kind and a constant: the viewer
// keeps the list it was given and may change a constant later (the bar's height after a pinch).
struct layoutConstraint {
    enum kind : int {
        leadingToMainLeading, // view left = main view left + constant
        trailingToMainTrailing, // view right = main view right + constant
        height, // view height = constant
        topToMainTop, // view top = main view top + constant
        bottomToMainBottom, // view bottom = main view bottom - constant
        topToProgressBarBottom, // view top = position bar bottom + constant
        bottomToProgressBarTop, // view bottom = position bar top - constant
    };
    int type = leadingToMainLeading;
    double constant = 0;

    bool operator==(const layoutConstraint&) const = default;

    // The frame the rules give, in the main view's widget coordinates (y down); the position bar's
    // frame is in the same coordinates. Sides without a rule keep the main view's.
    static QRectF frameFromConstraints(
        const QList<layoutConstraint>& constraints, const QRectF& mainBounds, const QRectF& progressBarFrame);
    // A y-up origin (the main view's own numbers) as the y-down top of a view of that height.
    static double topFromUpOrigin(double upY, double viewHeight, double mainHeight)
    {
        return mainHeight - upY - viewHeight;
    }
};
