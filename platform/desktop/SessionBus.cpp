#include "platform/desktop/SessionBus.h"

#include "platform/MainThread.h"

#include <QDBusConnection>
#include <QThreadPool>

#include <sys/stat.h>

namespace {

constexpr char addressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// A transport no bus library knows: a connection to it fails at once, and no bus is started for it.
constexpr char refusingAddress[] = "disabled:";

bool autolaunchRefused = false;

// The socket a user session's bus listens on when the environment names none.
bool userBusSocketExists()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return false;
    struct stat status {};
    const QByteArray socket = runtime + "/bus";
    return ::stat(socket.constData(), &status) == 0 && S_ISSOCK(status.st_mode);
}

} // namespace

bool platform::SessionBus::refuseAutolaunch()
{
    if (!qEnvironmentVariableIsEmpty(addressVariable) || userBusSocketExists())
        return false;
    autolaunchRefused = qputenv(addressVariable, refusingAddress);
    return autolaunchRefused;
}

bool platform::SessionBus::isAutolaunchRefused()
{
    return autolaunchRefused;
}

QProcessEnvironment platform::SessionBus::childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (autolaunchRefused && environment.value(QString::fromLatin1(addressVariable)) == QLatin1String(refusingAddress))
        environment.remove(QString::fromLatin1(addressVariable));
    return environment;
}

void platform::SessionBus::connectInBackground()
{
    // The toolkit keeps one connection per bus behind a lock: a request made while this one is under
    // way waits for it and then shares it.
    platform::sharedThreadPool()->start([] { (void)QDBusConnection::sessionBus().isConnected(); });
}
