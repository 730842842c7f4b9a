/*
 * Compares the window colour's HSL lightness: 127 is dark, 128 is not.
 */
#include "ui/isDarkAppearance.h"

#include <QColor>
#include <QPalette>

bool isDarkAppearance(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}
