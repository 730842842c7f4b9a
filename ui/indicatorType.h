#pragma once

#include <QColor>

class QProgressBar;
class progressIndicator;

// Switching a progress control between its two uses: 0 busy (indeterminate, threaded animation
// where the control has it) and 1 percentages (determinate, 0 to 100). For 0 and 1 the control is
// shown and started; any other type changes nothing.
class indicatorType {
public:
    static constexpr int indeterminateType = 0;
    static constexpr int percentType = 1;

    static void setIndicatorType(QProgressBar* bar, int type);
    static void setIndicatorType(progressIndicator* indicator, int type);
    // Tints the indicator with color (each pixel takes it, keeping its alpha); the clear colour
    // removes the tint.
    static void setCustomColor(progressIndicator* indicator, const QColor& color);
};
