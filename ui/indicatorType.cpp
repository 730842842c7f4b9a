/*
 * Configures progress controls for busy or percentage use and sets their tint. A null control or
 * unknown type is turned away before anything is touched, so a control is never left half
 * switched.
 */
#include "ui/indicatorType.h"

#include "ui/progressDrawing.h"
#include "ui/progressIndicator.h"

#include <QProgressBar>

void indicatorType::setIndicatorType(QProgressBar* bar, int type)
{
    if (!bar || (type != indeterminateType && type != percentType))
        return;
    // Qt's bar is indeterminate (busy) with an empty range.
    if (type == indeterminateType)
        bar->setRange(0, 0);
    else
        bar->setRange(0, 100);
    bar->show();
}

void indicatorType::setIndicatorType(progressIndicator* indicator, int type)
{
    if (!indicator || (type != indeterminateType && type != percentType))
        return;
    if (type == indeterminateType) {
        indicator->setIndeterminate(true);
        indicator->setUsesThreadedAnimation(true);
    } else {
        indicator->setIndeterminate(false);
        indicator->setUsesThreadedAnimation(false);
        indicator->setMinValue(0);
        indicator->setMaxValue(100);
    }
    indicator->show();
    // With percentages this starts no timer; it only marks the indicator as animating, so a later
    // switch to indeterminate moves at once.
    indicator->startAnimation();
}

void indicatorType::setCustomColor(progressIndicator* indicator, const QColor& color)
{
    if (!indicator)
        return;
    // A clear tint would make the whole drawing invisible, so it means no tint. All four
    // components must be zero: a red with alpha 0 does not match.
    if (isEqualToColor(color, QColor(Qt::transparent)))
        indicator->setCustomColor(std::nullopt);
    else
        indicator->setCustomColor(color);
}
