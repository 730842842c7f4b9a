#pragma once

class QAbstractScrollArea;

// The browser panes' scroll areas scroll vertically only: no horizontal scroll bar, no sideways
// scrolling.
class browserScrollView {
public:
    static void install(QAbstractScrollArea* area);
};
