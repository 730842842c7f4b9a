/*
 * Loads shared libraries at run time and looks up functions in them, so a feature can be reported
 * as unavailable when its library is absent. System libraries are found by the loader's own
 * search, modules by file name in a short list of folders. Both kinds go through one resolving
 * routine, which fills the caller's array completely or leaves it all null, and logs why it
 * failed.
 */
#include "platform/OnDemandLibrary.h"

#include "platform/SystemLog.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

#include <dlfcn.h>
#include <unistd.h>

namespace platform {

namespace {

QString lastError()
{
    // Reading the error also clears it, so this is called once, directly after the failed load.
    const char* text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

// The folders a module of ours may lie in: the one of the object holding this code (the library in a build
// tree or an installation, or the program when it is linked in), and lib/ beside the program's folder.
QStringList moduleFolders()
{
    QStringList folders;
    Dl_info info {};
    // The address of a function in this file tells which loaded object contains it, and so where
    // that object lies.
    if (dladdr(reinterpret_cast<const void*>(&lastError), &info) != 0 && info.dli_fname)
        folders.append(QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath());
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // A program at /opt/app/bin/tool gives /opt/app/lib. The link was resolved first, so the
    // folder is that of the real executable.
    if (!program.isEmpty())
        folders.append(QDir::cleanPath(QFileInfo(program).absolutePath() + QStringLiteral("/../lib")));
    folders.removeDuplicates();
    return folders;
}

} // namespace

void* OnDemandLibrary::openSystem(const char* soname, QString* error)
{
    // Bound lazily: a feature calls few of the functions the library and its own libraries import.
    void* library = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!library && error)
        *error = lastError();
    return library;
}

void* OnDemandLibrary::openModule(const char* fileName, QString* error)
{
    const QString name = QString::fromUtf8(fileName);
    // A slash would let the name lead out of the module folders.
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
        if (error)
            *error = QStringLiteral("%1 is not a module's file name").arg(name);
        return nullptr;
    }
    QString failure = QStringLiteral("%1 is not installed").arg(name);
    for (const QString& folder : moduleFolders()) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        // A missing or unreadable file is passed over without touching the message, so a load
        // error from an earlier folder is not replaced by "not installed".
        if (access(path.constData(), R_OK) != 0)
            continue;
        // The full path makes the loader take this very file instead of searching its own folders
        // by name.
        if (void* module = dlopen(path.constData(), RTLD_LAZY | RTLD_LOCAL))
            return module;
        // A file that is there but fails to load does not end the search; the next folder may hold
        // a usable one.
        failure = lastError();
    }
    if (error)
        *error = failure;
    return nullptr;
}

bool OnDemandLibrary::resolveSystem(
    const char* soname, std::span<const char* const> names, std::span<void*> addresses, QString* error)
{
    return resolve(&openSystem, soname, names, addresses, error);
}

bool OnDemandLibrary::resolveModule(
    const char* fileName, std::span<const char* const> names, std::span<void*> addresses, QString* error)
{
    return resolve(&openModule, fileName, names, addresses, error);
}

bool OnDemandLibrary::resolve(void* (*open)(const char*, QString*), const char* name,
    std::span<const char* const> names, std::span<void*> addresses, QString* error)
{
    // Cleared at the start, so a failed open also leaves nulls and no stale pointers.
    std::fill(addresses.begin(), addresses.end(), nullptr);
    QString failure;
    if (names.size() != addresses.size()) {
        failure = QStringLiteral("%1: %2 functions asked for %3 places")
                      .arg(QString::fromUtf8(name))
                      .arg(names.size())
                      .arg(addresses.size());
    } else if (void* library = open(name, &failure)) {
        // The failure text doubles as the loop's stop signal: the first missing function ends the
        // lookups and is the one named.
        for (std::size_t i = 0; i < names.size() && failure.isEmpty(); ++i) {
            addresses[i] = dlsym(library, names[i]);
            if (!addresses[i])
                failure = QStringLiteral("%1 has no function %2")
                              .arg(QString::fromUtf8(name), QString::fromUtf8(names[i]));
        }
    }
    if (failure.isEmpty())
        return true;
    // If the second of three functions is missing, the first address is already stored; clearing
    // it keeps callers from using half a library.
    std::fill(addresses.begin(), addresses.end(), nullptr);
    platform::systemLog(QStringLiteral("OnDemandLibrary"), QStringLiteral("resolve"), failure);
    if (error)
        *error = failure;
    return false;
}

void* OnDemandLibrary::symbol(void* library, const char* name)
{
    // A null handle must not reach dlsym, which on Linux takes it as a request to search the
    // libraries already loaded.
    return library ? dlsym(library, name) : nullptr;
}

} // namespace platform
