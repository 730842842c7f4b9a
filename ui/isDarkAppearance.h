#pragma once

class QPalette;

// Whether a palette is a dark one: its window colour is darker than the middle grey. Read when
// drawing, so a palette change shows at the next paint.
bool isDarkAppearance(const QPalette& palette);
