/*
 * Hands work to the application's thread through its event loop and keeps one pool, made on first
 * use, for background work.
 */
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

namespace platform {

bool isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app ? QThread::currentThread() == app->thread() : false;
}

void postToMainThread(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object, or with an empty function, the call is dropped silently.
    if (!app || !fn)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

QThreadPool* sharedThreadPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("platform.shared"));
        // With 4 cores this gives 64 threads, with 16 it gives 128.
        p->setMaxThreadCount(qMax(64, QThread::idealThreadCount() * 8));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

void endSharedWork(int waitMilliseconds)
{
    sharedThreadPool()->clear();
    sharedThreadPool()->waitForDone(waitMilliseconds);
}

} // namespace platform
