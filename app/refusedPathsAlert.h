#pragma once

#include <QString>
#include <QStringList>

// The alert that names the files a start could not open ("path: reason" lines), so that a start from
// a file manager, whose error output nobody reads, still says why nothing opened.
class refusedPathsAlert {
public:
    // At most this many lines are listed; the rest are counted.
    static constexpr qsizetype maxListedPaths = 20;

    // The alert's title, main line and list.
    static QString windowTitle();
    static QString messageText(const QStringList& refusals);
    static QString listText(const QStringList& refusals);
    // Shows one alert for all refusals: waiting until it is closed when wait is set (the program's
    // own start, which then goes on), else left open beside the windows (a hand-over from another
    // start, answered at once). Nothing for an empty list.
    static void show(const QStringList& refusals, bool wait);
};
