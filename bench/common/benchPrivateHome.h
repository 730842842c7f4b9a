#pragma once
// Points the settings, data, cache and runtime folders of this process at a private temporary folder, so a
// benchmark that opens real windows or documents keeps its settings and history out of the user's folders.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// Sets the XDG variables to folders under home; false when home could not be made.
inline bool benchUsePrivateHome(const QTemporaryDir& home)
{
    if (!home.isValid())
        return false;
    for (const char* var : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
        const QString dir = home.path() + QLatin1Char('/') + QString::fromLatin1(var).toLower();
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(var, QFile::encodeName(dir));
    }
    return true;
}
