/*
 * Asks the file manager over D-Bus to show a file and opens the parent folder if that fails. A
 * disconnected bus and an error reply both end in revealParentFolder, which uses the opener given
 * to setFolderOpener or else QDesktopServices. The call is asynchronous, so reveal() returns
 * before the outcome is known.
 */
#include "platform/desktop/FileManagerReveal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace platform {

namespace {

FileManagerReveal::folderOpener& revealOpenerSlot()
{
    static FileManagerReveal::folderOpener opener;
    return opener;
}

void revealParentFolder(const QString& path)
{
    // For /tmp/a/b.txt this is the folder /tmp/a; the file itself need not exist.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    if (revealOpenerSlot())
        revealOpenerSlot()(folder);
    else
        QDesktopServices::openUrl(folder);
}

} // namespace

void FileManagerReveal::reveal(const QString& path)
{
    reveal(path, QDBusConnection::sessionBus());
}

void FileManagerReveal::reveal(const QString& path, const QDBusConnection& bus)
{
    if (path.isEmpty())
        return;
    if (!bus.isConnected()) {
        revealParentFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList { fileUri(path) } << QString();
    // A missing service answers at once with an error; a stuck one is given up after the time-out.
    const QDBusPendingCall pending = bus.asyncCall(call, replyTimeoutMs);
    // The application object owns the watcher, so it outlives this function; the lambda copies
    // path for the same reason.
    auto* watcher = new QDBusPendingCallWatcher(pending, QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [path](QDBusPendingCallWatcher* done) {
        if (done->isError())
            revealParentFolder(path);
        // Deletion waits for the event loop because the watcher is still emitting its signal here.
        done->deleteLater();
    });
}

void FileManagerReveal::setFolderOpener(folderOpener opener)
{
    revealOpenerSlot() = std::move(opener);
}

QString FileManagerReveal::fileUri(const QString& path)
{
    return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded(QUrl::FullyEncoded));
}

} // namespace platform
