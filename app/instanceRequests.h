#pragma once

#include "platform/desktop/SingleInstance.h"

#include <QString>
#include <QStringList>

class AppDelegate;

// The command line: tavrin [--help | --version] [--] [FILE|FOLDER]...
struct commandLine {
    bool usageError = false;
    // "--help" or "-h", "--version": print the usage or the version to stdout and end with status 0.
    bool showHelp = false;
    bool showVersion = false;
    QString message; // the usage text or the refusals, for stderr
    QStringList paths; // absolute, cleaned
    QStringList refused; // arguments that name no local path
    QStringList refusals; // "argument: reason" for each refused argument
};

// Parses the arguments after the program name against workingFolder: relative paths become
// absolute, "file://" URIs become paths, other URI schemes are refused; an unknown option is a
// usage error.
commandLine parseCommandLine(const QStringList& arguments, const QString& workingFolder);
QString commandLineUsage();

// Answers a request of another start (or of this process's own command line): "open" routes each
// acceptable path as one open-file event, in order, and names the refused ones; "reopen" brings the
// application forward. Acceptable paths are absolute, clean, existing, and folders or readable
// book and image formats. The refused ones ("path: reason") go to refusals when it is given; without
// it (a hand-over from another start) the delegate shows them in one alert at once.
platform::SingleInstanceReply handleInstanceRequest(
    AppDelegate& delegate, const platform::SingleInstanceRequest& request, QStringList* refusals = nullptr);
