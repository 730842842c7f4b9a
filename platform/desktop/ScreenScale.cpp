#include "platform/desktop/ScreenScale.h"

#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>

#include <atomic>

namespace platform {

namespace {

// The request side, written on the main thread and read by workers.
std::atomic<double> requestSide { thumbnailBaseSide };
bool tracking = false;

void readScreens()
{
    QList<qreal> factors;
    for (QScreen* screen : QGuiApplication::screens())
        factors.append(screen->devicePixelRatio());
    requestSide.store(thumbnailRequestSizeForScaleFactors(factors).width());
}

void watchScreen(QScreen* screen)
{
    QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, qGuiApp, [] { readScreens(); });
    QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, qGuiApp, [] { readScreens(); });
    QObject::connect(screen, &QScreen::geometryChanged, qGuiApp, [] { readScreens(); });
}

// Starts the tracking once the event loop runs, so the program needs no call of its own.
void trackAtStart()
{
    postToMainThread([] { trackThumbnailRequestSize(); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(trackAtStart)

QSizeF thumbnailRequestSizeForScaleFactors(const QList<qreal>& factors)
{
    for (qreal factor : factors) {
        if (factor > 1.0)
            return QSizeF(thumbnailBaseSide * factor, thumbnailBaseSide * factor);
    }
    return QSizeF(thumbnailBaseSide, thumbnailBaseSide);
}

QSizeF thumbnailRequestSize()
{
    const double side = requestSide.load();
    return QSizeF(side, side);
}

void trackThumbnailRequestSize()
{
    if (!isMainThread() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    readScreens();
    if (tracking)
        return;
    tracking = true;
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp, [](QScreen* screen) {
        watchScreen(screen);
        readScreens();
    });
    // The removed screen may still be listed while the signal is delivered.
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, qGuiApp, [] { postToMainThread(readScreens); });
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, qGuiApp, [] { readScreens(); });
}

} // namespace platform
