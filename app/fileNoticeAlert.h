#pragma once

#include <QString>

// The alert that tells the user what happened to the program's own files (settings or history that
// could not be saved, a damaged file set aside): shown beside the windows, one per notice.
class fileNoticeAlert {
public:
    static QString windowTitle();
    // Shows text in an alert left open beside the windows; nothing without a widget application.
    static void show(const QString& text);
    // Has the platform's notices shown through show() from now on (those told before included).
    static void install();
};
