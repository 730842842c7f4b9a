/*
 * Turns command-line arguments into a verb with cleaned paths, and carries out such requests on
 * the application delegate. parseCommandLine() only fills a result and opens nothing;
 * handleInstanceRequest() does the work, both for this process's own arguments and for requests
 * sent by another start. It checks the paths again itself, since a request need not have come
 * through the parser. "open" reports a reason for each refused path, while the service verbs drop
 * unusable paths silently and let the delegate supply the error.
 */
#include "app/instanceRequests.h"

#include "app/AppDelegate.h"
#include "kindra.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

bool looksLikeUri(const QString& argument)
{
    // The "://" is required, so a file name that merely contains a colon, such as "a:b.zip", stays
    // a path.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(argument).hasMatch();
}

// Why path cannot be opened, or a null string when it can; *canonical receives the path to open.
QString refusalOf(const QString& path, QString* canonical)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return QStringLiteral("not an absolute path");
    // "/a/../b" and "/a/" are refused here, because cleaning changes them to "/b" and "/a". Paths
    // from parseCommandLine() are already clean.
    if (QDir::cleanPath(path) != path)
        return QStringLiteral("not a clean path");
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("no such file or folder");
    *canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a missing file, which can still happen if the file vanishes
    // after the exists() check.
    if (canonical->isEmpty())
        return QStringLiteral("cannot be resolved");
    // The remaining checks look at the resolved target, so a link is judged by what it points to
    // and not by its own name.
    const QFileInfo target(*canonical);
    // A pipe or a device named like a book would hold its reader in open() for ever.
    if (!target.isDir() && !target.isFile())
        return QStringLiteral("not a file or folder (a device, a pipe or a socket)");
    if (!target.isDir() && !kindra::isComicsFormats(*canonical))
        return QStringLiteral("not a book, image or folder");
    if (!target.isReadable())
        return QStringLiteral("cannot be read: permission denied");
    // The null string is the sign of acceptance the caller tests for. A refusal may also leave
    // *canonical filled, so it counts only together with a null result.
    return QString();
}

void raiseFrontWindow(const QString& activationToken)
{
    // There is no active window while another application has the focus; the first visible
    // top-level window then stands in.
    QWidget* front = QApplication::activeWindow();
    if (!front) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isWindow() && widget->isVisible()) {
                front = widget;
                break;
            }
        }
    }
    if (!front)
        return;
    // The Wayland activation protocol reads the token from the environment when it is honoured.
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    front->show();
    front->raise();
    front->activateWindow();
}

bool hasVisibleWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget->isVisible())
            return true;
    }
    return false;
}

} // namespace

namespace {

// The options that say what the named files are for, and the verb each sends.
struct verbOption {
    const char* option;
    const char* verb;
};
constexpr verbOption verbOptions[] = {
    { "--open-in-viewer", "openFiles" },
    { "--reveal-in-browser", "revealFiles" },
    { "--toggle-page-information", "toggleDockBadge" },
};

// Must stay equal to the verb in the table above: the parser's check for named files and the
// request handler both compare with this string.
const QString toggleDockBadgeVerb = QStringLiteral("toggleDockBadge");

} // namespace

QString commandLineUsage()
{
    return QStringLiteral(
        "usage: tavrin [--help | --version] [--open-in-viewer | --reveal-in-browser] [--] [FILE|FOLDER]...\n"
        "       tavrin --toggle-page-information\n"
        "Opens each book, image or folder in a viewer; with none, shows the start window.\n"
        "  -h, --help                   show this text and exit\n"
        "      --version                show the version and exit\n"
        "      --open-in-viewer         open the books and folders together in one new viewer tab\n"
        "      --reveal-in-browser      show the first book or folder in the browser\n"
        "      --toggle-page-information  switch the page shown on the launcher icon\n");
}

bool isServiceVerb(const QString& verb)
{
    return verb == QLatin1String("openFiles") || verb == QLatin1String("revealFiles");
}

void toggleDockBadge()
{
    // The new value is not synchronized here; main() does that itself when it flips the setting
    // and exits at once.
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QString key = QStringLiteral("displayDockBadge");
    defaults.setBool(!defaults.boolForKey(key), key);
}

commandLine parseCommandLine(const QStringList& arguments, const QString& workingFolder)
{
    commandLine result;
    bool optionsEnd = false;
    // Help, version and usage errors end the parse at once, so the first of them decides: "--help
    // --bogus" shows the help, "--bogus --help" is a usage error. A refused URI only adds to the
    // message and the loop goes on.
    for (const QString& argument : arguments) {
        if (!optionsEnd && argument == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        if (!optionsEnd && (argument == QLatin1String("--help") || argument == QLatin1String("-h"))) {
            result.showHelp = true;
            return result;
        }
        if (!optionsEnd && argument == QLatin1String("--version")) {
            result.showVersion = true;
            return result;
        }
        const auto option = std::find_if(std::begin(verbOptions), std::end(verbOptions),
            [&argument](const verbOption& entry) { return argument == QLatin1String(entry.option); });
        // After "--" a match in the table is ignored, so a file named "--open-in-viewer" can still
        // be given.
        if (!optionsEnd && option != std::end(verbOptions)) {
            // One purpose per start: a second one is as wrong as an unknown option.
            if (result.verb != QLatin1String("open")) {
                // The same option given twice also lands here, since the first one has already
                // replaced the default "open".
                result.usageError = true;
                result.message = QStringLiteral("tavrin: %1 cannot be combined with another action\n").arg(argument)
                    + commandLineUsage();
                return result;
            }
            result.verb = QString::fromLatin1(option->verb);
            continue;
        }
        // A lone "-" is taken as a file name.
        if (!optionsEnd && argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("-")) {
            result.usageError = true;
            result.message = QStringLiteral("tavrin: unknown option %1\n").arg(argument) + commandLineUsage();
            return result;
        }
        QString path = argument;
        if (looksLikeUri(argument)) {
            const QUrl url(argument);
            // A host other than "localhost" names another machine, so such a file URI is refused
            // like any other scheme.
            if (!url.isValid() || !url.isLocalFile()
                || (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))) {
                result.refused.append(argument);
                result.refusals.append(QStringLiteral("%1: only local files can be opened").arg(argument));
                result.message += QStringLiteral("tavrin: %1\n").arg(result.refusals.last());
                continue;
            }
            path = url.toLocalFile();
        }
        // An absolute path ignores the working folder. A relative one is joined and cleaned:
        // "../b/./c.zip" in "/x/a" becomes "/x/b/c.zip", the form that refusalOf() and
        // serviceData() insist on.
        result.paths.append(QDir::cleanPath(QDir(workingFolder).absoluteFilePath(path)));
    }
    // Checked after the loop because files may come before the option. A refused argument counts
    // as a named file: it makes the toggle a usage error, but spares a service verb the "name at
    // least one" error, so the refusal message is kept.
    if (result.verb == toggleDockBadgeVerb && (!result.paths.isEmpty() || !result.refused.isEmpty())) {
        result.usageError = true;
        result.message = QStringLiteral("tavrin: --toggle-page-information names no file\n") + commandLineUsage();
    } else if (isServiceVerb(result.verb) && result.paths.isEmpty() && result.refused.isEmpty()) {
        result.usageError = true;
        result.message = QStringLiteral("tavrin: name at least one file or folder\n") + commandLineUsage();
    }
    return result;
}

namespace {

// A service request's data: the existing paths among the request's, canonical, as file URLs in order.
// Relative or unclean paths (the sender makes them absolute) and missing ones are left out, as a
// service skips what it cannot use.
std::unique_ptr<QMimeData> serviceData(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths) {
        if (path.isEmpty() || !QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path)
            continue;
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty())
            urls.append(QUrl::fromLocalFile(canonical));
    }
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

} // namespace

platform::SingleInstanceReply handleInstanceRequest(
    AppDelegate& delegate, const platform::SingleInstanceRequest& request, QStringList* refusedOut)
{
    if (request.verb == QLatin1String("reopen")) {
        raiseFrontWindow(request.activationToken);
        // The flag is worked out after the raise; it is false when no top-level window is visible.
        delegate.applicationShouldHandleReopen(hasVisibleWindow());
        return { true, QString() };
    }
    if (isServiceVerb(request.verb)) {
        if (!request.activationToken.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", request.activationToken.toUtf8());
        const std::unique_ptr<QMimeData> data = serviceData(request.paths);
        QString error;
        const bool done = request.verb == QLatin1String("openFiles")
            ? delegate.openFilesUserDataError(*data, QString(), &error)
            : delegate.revealFiles(*data, QString(), &error);
        return { done, done ? QString() : error, true };
    }
    if (request.verb == toggleDockBadgeVerb) {
        if (!request.paths.isEmpty())
            return { false, QStringLiteral("the verb \"%1\" takes no path").arg(request.verb), true };
        toggleDockBadge();
        return { true, QString(), true };
    }
    if (request.verb != QLatin1String("open"))
        return { false, QStringLiteral("unknown verb \"%1\"").arg(request.verb.left(64)) };
    QStringList refusals;
    QStringList accepted;
    // Every path is checked before the first is opened, and a refused one does not hold back the
    // others.
    for (const QString& path : request.paths) {
        QString canonical;
        const QString refusal = refusalOf(path, &canonical);
        if (refusal.isNull())
            accepted.append(canonical);
        else
            refusals.append(QStringLiteral("%1: %2").arg(path.left(4096), refusal));
    }
    for (const QString& path : std::as_const(accepted))
        delegate.applicationOpenFile(path);
    if (refusals.isEmpty())
        return { true, QString() };
    // Appended, not assigned: main() passes a list that already holds the parser's refusals and
    // later subtracts their number.
    if (refusedOut)
        *refusedOut += refusals;
    else
        delegate.showRefusedPaths(refusals, false);
    // A partly successful request also answers false: with one good and one missing path, the good
    // one has been opened and the reply names only the other.
    return { false, QStringLiteral("refused ") + refusals.join(QStringLiteral("; ")) };
}
