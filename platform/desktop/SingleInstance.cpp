#include "platform/desktop/SingleInstance.h"
#include "platform/XdgFolders.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

bool peerIsSameUser(int fd)
{
    struct ucred cred { };
    socklen_t length = sizeof(cred);
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred))
        return false;
    return cred.uid == ::geteuid();
}

// The address of the socket at path; false when the path does not fit one.
bool socketAddress(const QString& path, sockaddr_un* address)
{
    const QByteArray bytes = QFile::encodeName(path);
    *address = sockaddr_un {};
    address->sun_family = AF_UNIX;
    if (bytes.isEmpty() || size_t(bytes.size()) >= sizeof(address->sun_path))
        return false;
    std::memcpy(address->sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether the other end of a connection has closed it (it stopped waiting for an answer).
bool senderHasGone(int fd)
{
    pollfd p { fd, short(POLLRDHUP), 0 };
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Waits until fd is ready for events or the deadline passes; false on the deadline or an error.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd entry { fd, events, 0 };
        const int ready = ::poll(&entry, 1, int(qBound(qint64(0), deadline.remainingTime(), qint64(60000))));
        if (ready > 0)
            return true;
        if (ready == 0 ? deadline.hasExpired() : errno != EINTR)
            return false;
    }
}

// Sends all of bytes, waiting for room in the socket's buffer until the deadline: 0 when all went, else the
// error that stopped it (EAGAIN when the deadline passed first).
int sendAll(int fd, const QByteArray& bytes, const QDeadlineTimer& deadline)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t wrote = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (wrote > 0) {
            done += wrote;
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        const int error = errno;
        if (wrote < 0 && (error == EAGAIN || error == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadline))
            continue;
        return error;
    }
    return 0;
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

// One connection of a later start: its socket, what it has sent so far, and the time it has left.
class SingleInstance::Peer : public QObject {
public:
    Peer(int fd, QObject* parent)
        : QObject(parent)
        , fd(fd)
        , reading(new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this))
        , idle(new QTimer(this))
    {
        idle->setSingleShot(true);
    }
    ~Peer() override
    {
        // The notifier must not watch a closed descriptor.
        delete reading;
        ::close(fd);
    }

    // Writes all of bytes, waiting a moment where the socket's buffer is full; false when it cannot.
    bool writeAll(const QByteArray& bytes) { return sendAll(fd, bytes, QDeadlineTimer(peerIdleTimeoutMs)) == 0; }

    // Ends the connection: the peer still reads what was written, then sees its end.
    void drop()
    {
        reading->setEnabled(false);
        idle->stop();
        deleteLater();
    }

    const int fd;
    QSocketNotifier* const reading;
    QTimer* const idle;
    QByteArray buffer;
    bool answered = false;
};

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_folder(QDir::cleanPath(folder))
{ }

SingleInstance::~SingleInstance()
{
    if (m_listener >= 0) {
        delete m_accepting;
        ::close(m_listener);
        // Nobody listens there any more; the lock goes with this object, its file first.
        QFile::remove(socketPath());
        QFile::remove(lockPath());
        ::close(m_lockFile);
    }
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
    return m_listener >= 0;
}

bool SingleInstance::becomeInstance()
{
    if (isInstance())
        return true;
    if (!makePrivateFolder(m_folder, &m_error))
        return false;
    // Nothing is written into the lock file, so taking it costs no wait for the disk.
    const QByteArray lockName = QFile::encodeName(lockPath());
    const int lock = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        m_error = QStringLiteral("cannot open %1: %2").arg(lockPath(), systemError(errno));
        return false;
    }
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        m_error = why == EWOULDBLOCK ? QStringLiteral("another instance holds %1").arg(lockPath())
                                     : QStringLiteral("cannot lock %1: %2").arg(lockPath(), systemError(why));
        ::close(lock);
        return false;
    }
    // A failure from here on gives the lock up, file and all, as if it had never been taken.
    const auto giveUpLock = [&] {
        ::unlink(lockName.constData());
        ::close(lock);
    };
    sockaddr_un address;
    if (!socketAddress(socketPath(), &address)) {
        m_error = QStringLiteral("the socket path %1 is too long").arg(socketPath());
        giveUpLock();
        return false;
    }
    // With the lock held, a socket left there belongs to a dead instance.
    QFile::remove(socketPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The folder is the user's alone already; the socket is made so too before anyone may connect.
    const bool listening = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0
        && ::chmod(address.sun_path, 0600) == 0 && ::listen(fd, SOMAXCONN) == 0;
    if (!listening) {
        m_error = QStringLiteral("cannot listen on %1: %2").arg(socketPath(), systemError(errno));
        if (fd >= 0)
            ::close(fd);
        giveUpLock();
        return false;
    }
    m_lockFile = lock;
    m_listener = fd;
    m_accepting = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_accepting, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::setHandler(Handler handler)
{
    m_handler = std::move(handler);
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto& [peer, json] : waiting) {
        if (!peer)
            continue;
        if (senderHasGone(peer->fd)) {
            peer->drop();
            continue;
        }
        QString error;
        const auto request = parseRequest(json, &error);
        answer(peer, request ? m_handler(*request) : SingleInstanceReply { false, error });
    }
}

void SingleInstance::acceptConnections()
{
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // none left (or none to take now): the notifier calls again
        }
        if (!peerIsSameUser(fd)) {
            ::close(fd);
            continue;
        }
        auto* peer = new Peer(fd, this);
        connect(peer->idle, &QTimer::timeout, peer, [peer] { peer->drop(); });
        peer->idle->start(peerIdleTimeoutMs);
        connect(peer->reading, &QSocketNotifier::activated, this, [this, peer] { readFrom(peer); });
        readFrom(peer);
    }
}

void SingleInstance::readFrom(Peer* peer)
{
    // Never read beyond one frame, whatever the peer sends; once answered, what comes is dropped.
    const qint64 room = peer->answered ? 4096 : lengthBytes + maxFrameBytes - peer->buffer.size();
    QByteArray chunk(qsizetype(qMax<qint64>(room, 1)), Qt::Uninitialized);
    const ssize_t got = ::recv(peer->fd, chunk.data(), size_t(chunk.size()), 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (got <= 0) {
        // The peer has gone (or its socket failed). One still waiting for the handler keeps its place
        // until then: its answer has nobody to reach and is dropped.
        if (!peer->answered)
            peer->drop();
        else
            peer->reading->setEnabled(false);
        return;
    }
    if (peer->answered)
        return;
    peer->buffer += chunk.left(qsizetype(got));
    if (peer->buffer.size() < lengthBytes)
        return;
    const qint64 length = announcedLength(peer->buffer);
    if (length < 0) {
        answer(peer, { false, QStringLiteral("malformed or over-long frame") });
        return;
    }
    if (peer->buffer.size() < lengthBytes + length)
        return;
    if (peer->buffer.size() > lengthBytes + length) {
        answer(peer, { false, QStringLiteral("bytes after the frame") });
        return;
    }
    const QByteArray json = peer->buffer.mid(lengthBytes);
    peer->buffer.clear();
    // The whole request is in: from here the peer waits on us (a starting instance may take seconds
    // before its handler is set), so the idle limit on the peer no longer applies.
    peer->idle->stop();
    if (!m_handler) {
        peer->answered = true;
        m_waiting.append({ QPointer<Peer>(peer), json });
        return;
    }
    // A sender that stopped waiting opens its files itself: its request is withdrawn.
    if (senderHasGone(peer->fd)) {
        peer->drop();
        return;
    }
    QString error;
    const auto request = parseRequest(json, &error);
    answer(peer, request ? m_handler(*request) : SingleInstanceReply { false, error });
}

void SingleInstance::answer(Peer* peer, const SingleInstanceReply& reply)
{
    peer->answered = true;
    peer->writeAll(frame(QJsonDocument::fromJson(replyJson(reply)).object()));
    peer->drop();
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
    sockaddr_un address;
    if (!socketAddress(path, &address))
        return { false, QStringLiteral("the socket path %1 is too long").arg(path) };
    // Closes the socket however the exchange ends.
    struct socketHolder {
        int fd = -1;
        ~socketHolder()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } socket;
    // The instance may still be starting: it holds its lock before it listens.
    const QDeadlineTimer connectDeadline(connectTimeout);
    for (;;) {
        socket.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket.fd < 0)
            return { false, QStringLiteral("cannot make a socket (%1)").arg(systemError(errno)) };
        if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
            break;
        const int error = errno;
        ::close(socket.fd);
        socket.fd = -1;
        if (connectDeadline.hasExpired())
            return { false, QStringLiteral("the running instance does not answer (%1)").arg(systemError(error)) };
        QThread::msleep(connectRetryDelayMs);
    }
    const QDeadlineTimer replyDeadline(replyTimeout);
    if (const int error = sendAll(socket.fd, out, replyDeadline))
        return { false, QStringLiteral("cannot send the request (%1)").arg(systemError(error)) };
    QByteArray in;
    bool ended = false;
    while (true) {
        if (in.size() >= lengthBytes) {
            const qint64 length = announcedLength(in);
            if (length < 0)
                return { false, QStringLiteral("malformed answer") };
            if (in.size() >= lengthBytes + length) {
                const QJsonObject answer = QJsonDocument::fromJson(in.mid(lengthBytes, length)).object();
                if (answer.value(QStringLiteral("ok")).toBool())
                    return { true, QString(), true };
                const QString error = answer.value(QStringLiteral("error")).toString();
                return { false, error.isEmpty() ? QStringLiteral("the running instance refused the request") : error,
                    true };
            }
        }
        if (ended || !waitFor(socket.fd, POLLIN, replyDeadline))
            return { false, QStringLiteral("no answer from the running instance") };
        QByteArray chunk(qsizetype(lengthBytes + maxFrameBytes - in.size()), Qt::Uninitialized);
        const ssize_t got = ::recv(socket.fd, chunk.data(), size_t(chunk.size()), 0);
        if (got > 0)
            in += chunk.left(qsizetype(got));
        else if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            ended = true;
    }
}

} // namespace platform
