// The remote control's TCP side: which connections are open, and the two folder commands, answered
// only inside the folders the user granted.
#include "remote/remoconController.h"

#include "access/AppSandboxFileAccess.h"
#include "platform/Bookmark.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"
#include "remote/remoconMessage.h"
#include "ui/performBlock.h"

#include <QFile>
#include <QVariantMap>

#include <dirent.h>
#include <sys/stat.h>

namespace {

constexpr qint64 folderListingCommand = 20001;
constexpr qint64 pathTestCommand = 20002;

// Whether resolved lies in the folder granted (or is it), one whole component after another.
bool isInside(const QString& resolved, const QString& granted)
{
    if (granted == QLatin1String("/"))
        return true;
    return resolved == granted || (resolved.startsWith(granted) && resolved.at(granted.size()) == QLatin1Char('/'));
}

// The granted folders as the grant store keeps them ("tavo_" + path), each resolved.
bool isInsideStoredGrant(const QString& resolved)
{
    const QVariantMap grants = platform::UserDefaults::standard().dictionaryForKey(QStringLiteral("secureBookmarks"));
    const QString prefix = QStringLiteral("tavo_");
    for (auto it = grants.cbegin(); it != grants.cend(); ++it) {
        if (!it.key().startsWith(prefix) || it.value().toByteArray().isEmpty())
            continue;
        const QString folder = it.key().mid(prefix.size());
        if (folder.startsWith(QLatin1Char('/'))
            && isInside(resolved, platform::Bookmark::resolvingSymlinksInPath(folder)))
            return true;
    }
    return false;
}

bool exists(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

QString remoconController::grantedPath(const QString& path)
{
    // The companion names absolute paths; anything else is nowhere.
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return QString();
    // Links and ".." are resolved first, so a path that leads out of a grant is judged where it leads.
    const QString resolved = platform::Bookmark::resolvingSymlinksInPath(path);
    if (!resolved.startsWith(QLatin1Char('/')))
        return QString();
    const bool granted
        = AppSandboxFileAccess::fileAccess()->canAccessBookmarkDataAtPath(resolved) || isInsideStoredGrant(resolved);
    return granted ? resolved : QString();
}

QVariantList remoconController::folderListing(const QString& folder, int limit)
{
    QVariantList entries;
    const QByteArray encoded = QFile::encodeName(folder);
    DIR* listing = ::opendir(encoded.constData());
    if (!listing)
        return entries;
    qint64 number = 0;
    while (entries.size() < limit) {
        const dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info { };
        // An entry that cannot be examined is left out; a link is described as itself.
        if (::lstat(QByteArray(encoded + '/' + name).constData(), &info) != 0)
            continue;
        entries.append(QVariant(
            QStringList { QString::number(++number), QFile::decodeName(name), QString::number(qint64(info.st_size)),
                S_ISREG(info.st_mode) ? QStringLiteral("0") : QStringLiteral("1") }));
    }
    ::closedir(listing);
    return entries;
}

void remoconController::tcpConnected(remoconTcpServer::connectionId connection, const QString& address)
{
    if (!m_tcp)
        return;
    m_tcpPeers[connection] = address;
    peersChanged(address);
}

void remoconController::tcpDisconnected(remoconTcpServer::connectionId connection)
{
    if (m_tcpPeers.erase(connection) > 0)
        peersChanged(QString());
}

void remoconController::tcpRecvData(remoconTcpServer::connectionId connection, const QVariantList& message)
{
    if (!m_tcp)
        return;
    const std::optional<qint64> command = remoconMessage::commandNumber(message);
    const QString path = remoconMessage::stringElement(message, 1);
    if (!command || (*command != folderListingCommand && *command != pathTestCommand) || path.isNull()) {
        m_tcp->finish(connection);
        return;
    }
    const QString granted = grantedPath(path);
    if (*command == pathTestCommand) {
        const bool found = !granted.isEmpty() && exists(granted);
        tcpSendData(connection, { QStringLiteral("20002"), found ? QStringLiteral("1") : QStringLiteral("0") });
        return;
    }
    if (granted.isEmpty()) {
        tcpSendData(connection, { QStringLiteral("20001"), QVariantList() });
        return;
    }
    // A large folder is listed away from the windows; the reply leaves from the main thread.
    QPointer<remoconController> self(this);
    remoconTcpServer* server = m_tcp.get();
    m_listingQueue->async([self, server, connection, granted] {
        QVariantList entries = folderListing(granted);
        performBlock::inMainThreadBlock([self, server, connection, entries = std::move(entries)] {
            // A reply for a server switched off since is dropped.
            if (self && self->m_tcp.get() == server)
                self->tcpSendData(connection, { QStringLiteral("20001"), entries });
        });
    });
}

void remoconController::tcpSendData(remoconTcpServer::connectionId connection, const QVariantList& reply)
{
    if (!m_tcp)
        return;
    const QByteArray archive = remoconMessage::encode(reply);
    if (archive.isEmpty())
        m_tcp->finish(connection);
    else
        m_tcp->reply(connection, archive);
}
