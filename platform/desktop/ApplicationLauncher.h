#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Starts another program with files or URLs: a desktop entry (".desktop") through GIO, which
// expands its Exec line with the URIs given, or an executable started detached with the arguments
// given. No shell ever sees the arguments, so nothing in a file name or a URL can change the command.
class ApplicationLauncher {
public:
    // Whether path names a desktop entry (by its ".desktop" extension, any case).
    static bool isDesktopEntry(const QString& path);
    // Whether path names something this class can start: a desktop entry GIO can read, or an
    // executable regular file.
    static bool isLaunchable(const QString& path);
    // Starts the program at path with one item: for a desktop entry, item is passed as a URI (a
    // local path becomes its file URI); for an executable, as the single argument, as it is. True
    // when the program was started; what it does afterwards is not observed.
    static bool launch(const QString& path, const QString& item);
};

} // namespace platform
