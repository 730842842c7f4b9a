// Shared main of every test executable: a QApplication on the offscreen platform, so the
// main queue, timers and widgets work headless, and private XDG folders, so no test
// touches the user's settings, data or cache.
#include "testHelpers.h"

#include "platform/MainThread.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv)
{
    std::setlocale(LC_CTYPE, "C.UTF-8");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tavrin-test-XXXXXX"));
    if (!home.isValid())
        return 3;
    for (const char* var : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
        const QString dir = home.path() + QLatin1Char('/') + QString::fromLatin1(var).toLower();
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(var, QFile::encodeName(dir));
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrin"));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // As the program ends: work the tests left on the shared pool (a thumbnail drawing a broken page's
    // label, say) ends while the application still exists.
    platform::endSharedWork(2000);
    return status;
}
