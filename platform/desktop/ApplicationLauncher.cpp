#include "platform/desktop/ApplicationLauncher.h"

#include "platform/desktop/SessionBus.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace platform {

namespace {

// Owns a GObject reference for the length of a call.
struct gobjectRef {
    explicit gobjectRef(gpointer object)
        : object(object)
    { }
    ~gobjectRef()
    {
        if (object)
            g_object_unref(object);
    }
    gobjectRef(const gobjectRef&) = delete;
    gobjectRef& operator=(const gobjectRef&) = delete;
    gpointer object;
};

GDesktopAppInfo* desktopEntryAt(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    return g_desktop_app_info_new_from_filename(file.constData());
}

// A URI for GIO: an absolute local path becomes its file URI; anything else is taken as a URI already.
QByteArray uriOfItem(const QString& item)
{
    if (item.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(item).toEncoded();
    return item.toUtf8();
}

} // namespace

bool ApplicationLauncher::isDesktopEntry(const QString& path)
{
    return path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive);
}

bool ApplicationLauncher::isLaunchable(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return false;
    if (isDesktopEntry(path)) {
        const gobjectRef entry(desktopEntryAt(path));
        return entry.object != nullptr;
    }
    return info.isFile() && info.isExecutable();
}

bool ApplicationLauncher::launch(const QString& path, const QString& item)
{
    if (path.isEmpty() || item.isEmpty() || !isLaunchable(path))
        return false;
    if (!isDesktopEntry(path)) {
        QProcess process;
        process.setProgram(path);
        process.setArguments({ item });
        process.setProcessEnvironment(SessionBus::childEnvironment());
        return process.startDetached();
    }
    const gobjectRef entry(desktopEntryAt(path));
    if (!entry.object)
        return false;
    // The application finds its session bus as it would have without us.
    const gobjectRef context(g_app_launch_context_new());
    auto* launchContext = static_cast<GAppLaunchContext*>(context.object);
    if (SessionBus::isAutolaunchRefused())
        g_app_launch_context_unsetenv(launchContext, "DBUS_SESSION_BUS_ADDRESS");
    const QByteArray uri = uriOfItem(item);
    GList* uris = g_list_append(nullptr, const_cast<char*>(uri.constData()));
    GError* error = nullptr;
    const gboolean started
        = g_app_info_launch_uris(G_APP_INFO(entry.object), uris, launchContext, &error);
    g_list_free(uris);
    // The message may quote the URI (and so a password in it): it is dropped unread.
    if (error)
        g_error_free(error);
    return started != FALSE;
}

} // namespace platform
