#include "platform/desktop/SingleInstance.h"
#include "platform/XdgFolders.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int lengthBytes = 4;
// A peer that sends nothing for this long is dropped.
constexpr int connectRetryDelayMs = 50;

// Makes folder (with parents) and checks it is a real folder of ours, then makes it private.
bool makePrivateFolder(const QString& folder, QString* error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make %1").arg(folder);
        return false;
    }
    const QByteArray bytes = QFile::encodeName(folder);
    const int fd = ::open(bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("%1 is not a folder").arg(folder);
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 07777) != 0700)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!ok)
        *error = QStringLiteral("%1 is not a private folder of this user").arg(folder);
    return ok;
}

bool peerIsSameUser(QLocalSocket* socket)
{
    struct ucred cred { };
    socklen_t length = sizeof(cred);
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred))
        return false;
    return cred.uid == ::geteuid();
}

// The payload length announced by a frame's head, or -1 when it is out of bounds.
qint64 announcedLength(const QByteArray& buffer)
{
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    return length == 0 || length > SingleInstance::maxFrameBytes ? -1 : qint64(length);
}

QByteArray replyJson(const SingleInstanceReply& reply)
{
    QJsonObject object { { QStringLiteral("ok"), reply.ok } };
    if (!reply.ok)
        object.insert(QStringLiteral("error"), reply.error);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_folder(QDir::cleanPath(folder))
{ }

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::defaultFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return QDir::cleanPath(runtime + QStringLiteral("/tavrin"));
    return xdgCacheHome() + QStringLiteral("/tavrin");
}

QString SingleInstance::folder() const
{
    return m_folder;
}

QString SingleInstance::socketPath() const
{
    return m_folder + QStringLiteral("/instance.sock");
}

QString SingleInstance::lockPath() const
{
    return m_folder + QStringLiteral("/instance.lock");
}

QString SingleInstance::error() const
{
    return m_error;
}

bool SingleInstance::isInstance() const
{
    return m_server && m_server->isListening();
}

bool SingleInstance::becomeInstance()
{
    if (isInstance())
        return true;
    if (!makePrivateFolder(m_folder, &m_error))
        return false;
    auto lock = std::make_unique<QLockFile>(lockPath());
    // Only a dead holder's lock is stale, however old it is.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        m_error = QStringLiteral("another instance holds %1").arg(lockPath());
        return false;
    }
    // With the lock held, a socket left there belongs to a dead instance.
    QLocalServer::removeServer(socketPath());
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath())) {
        m_error = server->errorString();
        delete server;
        return false;
    }
    m_lock = std::move(lock);
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::setHandler(Handler handler)
{
    m_handler = std::move(handler);
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto& [socket, json] : waiting) {
        QString error;
        const auto request = parseRequest(json, &error);
        answer(socket, request ? m_handler(*request) : SingleInstanceReply { false, error });
    }
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        idle->start(peerIdleTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    if (socket->property("tavrinAnswered").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property("tavrinBuffer").toByteArray();
    // Never read beyond one frame, whatever the peer sends.
    const qint64 room = lengthBytes + maxFrameBytes - buffer.size();
    buffer += socket->read(room);
    socket->setProperty("tavrinBuffer", buffer);
    if (buffer.size() < lengthBytes)
        return;
    const qint64 length = announcedLength(buffer);
    if (length < 0) {
        answer(socket, { false, QStringLiteral("malformed or over-long frame") });
        return;
    }
    if (buffer.size() < lengthBytes + length)
        return;
    if (buffer.size() > lengthBytes + length) {
        answer(socket, { false, QStringLiteral("bytes after the frame") });
        return;
    }
    const QByteArray json = buffer.mid(lengthBytes);
    socket->setProperty("tavrinBuffer", QVariant());
    // The whole request is in: from here the peer waits on us (a starting instance may take seconds
    // before its handler is set), so the idle limit on the peer no longer applies.
    if (auto* idle = socket->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        idle->stop();
    if (!m_handler) {
        socket->setProperty("tavrinAnswered", true);
        m_waiting.append({ socket, json });
        return;
    }
    QString error;
    const auto request = parseRequest(json, &error);
    answer(socket, request ? m_handler(*request) : SingleInstanceReply { false, error });
}

void SingleInstance::answer(QLocalSocket* socket, const SingleInstanceReply& reply)
{
    socket->setProperty("tavrinAnswered", true);
    socket->write(frame(QJsonDocument::fromJson(replyJson(reply)).object()));
    socket->flush();
    socket->disconnectFromServer();
}

QByteArray SingleInstance::frame(const QJsonObject& object)
{
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (json.size() > maxFrameBytes)
        return {};
    QByteArray out(lengthBytes, '\0');
    qToBigEndian<quint32>(quint32(json.size()), out.data());
    return out + json;
}

QJsonObject SingleInstance::requestObject(const SingleInstanceRequest& request)
{
    QJsonObject object {
        { QStringLiteral("version"), protocolVersion },
        { QStringLiteral("verb"), request.verb },
        { QStringLiteral("paths"), QJsonArray::fromStringList(request.paths) },
    };
    if (!request.activationToken.isEmpty())
        object.insert(QStringLiteral("activationToken"), request.activationToken);
    return object;
}

std::optional<SingleInstanceRequest> SingleInstance::parseRequest(const QByteArray& json, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("the request is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("version")) != QJsonValue(protocolVersion)) {
        *error = QStringLiteral("unsupported protocol version");
        return std::nullopt;
    }
    const QJsonValue verb = object.value(QStringLiteral("verb"));
    const QJsonValue paths = object.value(QStringLiteral("paths"));
    const QJsonValue token = object.value(QStringLiteral("activationToken"));
    if (!verb.isString() || verb.toString().isEmpty()) {
        *error = QStringLiteral("the request names no verb");
        return std::nullopt;
    }
    if (!paths.isUndefined() && !paths.isArray()) {
        *error = QStringLiteral("\"paths\" is not a list");
        return std::nullopt;
    }
    if (!token.isUndefined() && !token.isString()) {
        *error = QStringLiteral("\"activationToken\" is not text");
        return std::nullopt;
    }
    const QJsonArray list = paths.toArray();
    if (list.size() > maxPaths) {
        *error = QStringLiteral("more than %1 paths").arg(maxPaths);
        return std::nullopt;
    }
    SingleInstanceRequest request { verb.toString(), {}, token.toString() };
    for (const QJsonValue& path : list) {
        if (!path.isString()) {
            *error = QStringLiteral("a path is not text");
            return std::nullopt;
        }
        request.paths.append(path.toString());
    }
    return request;
}

SingleInstanceReply SingleInstance::send(
    const QString& folder, const SingleInstanceRequest& request, int connectTimeout, int replyTimeout)
{
    const QByteArray out = frame(requestObject(request));
    if (out.isEmpty())
        return { false, QStringLiteral("the request is too large") };
    const QString path = QDir::cleanPath(folder) + QStringLiteral("/instance.sock");
    QLocalSocket socket;
    // The instance may still be starting: it holds its lock before it listens.
    const QDeadlineTimer connectDeadline(connectTimeout);
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(int(qMax<qint64>(1, connectDeadline.remainingTime()))))
            break;
        if (connectDeadline.hasExpired())
            return { false, QStringLiteral("the running instance does not answer (%1)").arg(socket.errorString()) };
        socket.abort();
        QThread::msleep(connectRetryDelayMs);
    }
    const QDeadlineTimer replyDeadline(replyTimeout);
    socket.write(out);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(qMax<qint64>(1, replyDeadline.remainingTime()))))
            return { false, QStringLiteral("cannot send the request (%1)").arg(socket.errorString()) };
    }
    QByteArray in;
    while (true) {
        in += socket.read(lengthBytes + maxFrameBytes - in.size());
        if (in.size() >= lengthBytes) {
            const qint64 length = announcedLength(in);
            if (length < 0)
                return { false, QStringLiteral("malformed answer") };
            if (in.size() >= lengthBytes + length) {
                const QJsonObject answer = QJsonDocument::fromJson(in.mid(lengthBytes, length)).object();
                if (answer.value(QStringLiteral("ok")).toBool())
                    return { true, QString() };
                const QString error = answer.value(QStringLiteral("error")).toString();
                return { false, error.isEmpty() ? QStringLiteral("the running instance refused the request") : error };
            }
        }
        if (replyDeadline.hasExpired()
            || (socket.state() == QLocalSocket::UnconnectedState && socket.bytesAvailable() == 0))
            return { false, QStringLiteral("no answer from the running instance") };
        socket.waitForReadyRead(int(qMax<qint64>(1, replyDeadline.remainingTime())));
    }
}

} // namespace platform
