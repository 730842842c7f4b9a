/*
 * Makes sure Qt Gui has an application object to work with: it accepts a running QGuiApplication,
 * or builds one that stays for later calls.
 */
#include "offscreenApplication.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

bool offscreenApplication::ensure()
{
    if (QCoreApplication::instance())
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    // QGuiApplication keeps referring to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "folwen-thumbnailer";
    static char* argv[] = { name, nullptr };
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    return application != nullptr;
}
