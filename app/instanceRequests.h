#pragma once

#include "platform/desktop/SingleInstance.h"

#include <QString>
#include <QStringList>

class AppDelegate;

// The command line: tavrin [--help | --version] [--open-in-viewer | --reveal-in-browser]
// [--] [FILE|FOLDER]..., or tavrin --toggle-page-information
struct commandLine {
    // What the files are for: "open" (each in a viewer), "openFiles" (--open-in-viewer: together in
    // one tab), "revealFiles" (--reveal-in-browser) or "toggleDockBadge" (--toggle-page-information,
    // which names no file).
    QString verb = QStringLiteral("open");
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

// Whether verb is one of the services' verbs ("openFiles", "revealFiles"), whose files are filtered
// silently and answered with one error when none is left.
bool isServiceVerb(const QString& verb);

// Flips the "displayDockBadge" setting (the launcher menu's "Display Page Information").
void toggleDockBadge();

// Answers a request of another start (or of this process's own command line): "open" routes each
// acceptable path as one open-file event, in order, and names the refused ones; "reopen" brings the
// application forward. Acceptable paths are absolute, clean, existing, and folders or readable
// book and image formats. The refused ones ("path: reason") go to refusals when it is given; without
// it (a hand-over from another start) the delegate shows them in one alert at once. "openFiles" and
// "revealFiles" hand the existing paths, made canonical, to the delegate's services as file URLs; with
// none accepted the answer is the services' error text. "toggleDockBadge" flips the badge setting.
// Every other verb is refused.
platform::SingleInstanceReply handleInstanceRequest(
    AppDelegate& delegate, const platform::SingleInstanceRequest& request, QStringList* refusals = nullptr);
