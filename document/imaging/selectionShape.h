#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>

// The look and outline of a selection band as the drawing toolkit styles it: a plain record the
// page display paints (imaging holds no widget). The path is in y-up view coordinates.
struct selectionShape {
    double lineWidth = 0;
    QColor strokeColor;
    QColor fillColor;
    // Dash and gap lengths in points.
    QList<double> dashPattern;
    // The marching ants: the dash phase runs from dashPhaseFrom to dashPhaseTo over dashPhaseSeconds,
    // again and again.
    double dashPhaseFrom = 0;
    double dashPhaseTo = 0;
    double dashPhaseSeconds = 0;
    QPainterPath path;
    bool styled = false;
};
