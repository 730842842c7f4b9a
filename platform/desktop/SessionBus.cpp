#include "platform/desktop/SessionBus.h"

#include "platform/MainThread.h"

#include <QDBusConnection>
#include <QThreadPool>

void platform::SessionBus::connectInBackground()
{
    // The toolkit keeps one connection per bus behind a lock: a request made while this one is under
    // way waits for it and then shares it.
    platform::sharedThreadPool()->start([] { (void)QDBusConnection::sessionBus().isConnected(); });
}
