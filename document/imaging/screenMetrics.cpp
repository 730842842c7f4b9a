/*
 * Keeps one shared snapshot of the screens behind a mutex. The GUI thread reads the screens and
 * stores the result, at first on demand and afterwards from the screen signals, while other
 * threads get a copy of what is stored. An injected snapshot takes precedence over what the
 * screens report until it is cleared.
 */
#include "document/imaging/screenMetrics.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

screenMetrics& screenMetrics::shared()
{
    static screenMetrics instance;
    return instance;
}

screenMetrics::snapshot screenMetrics::readScreens() const
{
    snapshot s;
    if (QScreen* main = QGuiApplication::primaryScreen())
        s.mainScreenSize = QSizeF(main->geometry().size());
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->devicePixelRatio() > 1.0) {
            s.highResolutionScale = screen->devicePixelRatio();
            break;
        }
    }
    return s;
}

screenMetrics::snapshot screenMetrics::current()
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_value)
            return *m_value;
    }
    auto* app = QGuiApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // Called with the mutex released, since storing the snapshot locks it again and QMutex is
        // not recursive.
        refreshFromScreens();
        QMutexLocker locker(&m_mutex);
        if (m_value)
            return *m_value;
    }
    // A worker asking before anything was stored gets a zero size and scale 1.
    return {};
}

void screenMetrics::setSnapshot(const snapshot& value)
{
    QMutexLocker locker(&m_mutex);
    // Screen signals keep arriving while a snapshot is injected and must not overwrite it.
    if (!m_injected)
        m_value = value;
}

void screenMetrics::refreshFromScreens()
{
    auto* app = qobject_cast<QGuiApplication*>(QGuiApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return;
    setSnapshot(readScreens());
    trackScreens();
}

void screenMetrics::trackScreens()
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_tracking)
            return;
        // Set under the lock before connecting, so later refreshes do not connect the signals a
        // second time.
        m_tracking = true;
    }
    auto* app = qobject_cast<QGuiApplication*>(QGuiApplication::instance());
    auto refresh = [this] { setSnapshot(readScreens()); };
    auto watch = [refresh, app](QScreen* screen) {
        // With app as the context object, the screens are read again on its thread.
        QObject::connect(screen, &QScreen::geometryChanged, app, refresh);
        QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, app, refresh);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    QObject::connect(app, &QGuiApplication::screenAdded, app, [refresh, watch](QScreen* screen) {
        watch(screen);
        refresh();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, app, refresh);
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, app, refresh);
}

void screenMetrics::inject(const snapshot& value)
{
    QMutexLocker locker(&m_mutex);
    m_injected = true;
    m_value = value;
}

void screenMetrics::clearInjected()
{
    QMutexLocker locker(&m_mutex);
    m_injected = false;
    // Emptied rather than read again, as the caller may be on any thread; the next refresh or
    // GUI-thread request fills it.
    m_value.reset();
}
