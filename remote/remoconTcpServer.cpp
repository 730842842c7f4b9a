/*
 * Runs a one-port TCP listener that takes one message from each connection and sends at most one
 * answer back. The public object opens the port and passes every later request to a worker on a
 * second thread, which alone reads, writes and closes the accepted sockets. A connection goes from
 * reading to delivered to answered, and its single timer is first the read deadline and later the
 * linger limit. Connections are named by number, so a queued call for one that has since closed
 * finds nothing and does nothing.
 */
#include "remote/remoconTcpServer.h"

#include "remote/remoconMessage.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <map>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int listenBacklog = 16;

// Connections are numbered across servers, so that a late reply meant for a server switched off
// since never reaches a connection of the next one.
std::atomic<quint64> lastConnectionId { 0 };

// Writes the peer's IPv4 address in dotted form; a peer that is already gone makes getpeername
// fail, which gives the fallback text instead of an error.
QString peerAddress(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof(address);
    char text[INET_ADDRSTRLEN] = {};
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET
        || !::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text)))
        return QStringLiteral("");
    return QString::fromLatin1(text);
}

} // namespace

// Lives on the "socketQueue" thread: the listener's and the connections' notifiers and timers.
class remoconTcpServer::worker : public QObject {
public:
    worker(remoconTcpServer* server, settings values)
        : m_server(server)
        , m_settings(values)
    { }

    // Called through listen() on the worker's thread, because a QSocketNotifier must be created in
    // the thread whose event loop serves it.
    void startAccepting(int listener)
    {
        m_listener = listener;
        m_accepting = new QSocketNotifier(qintptr(listener), QSocketNotifier::Read, this);
        connect(m_accepting, &QSocketNotifier::activated, this, [this] { acceptConnections(); });
    }

    // Has to run on the worker's thread too, as notifiers and timers may not be destroyed from
    // another one. The loop asks for begin() afresh each time because closeConnection erases the
    // entry.
    void stop()
    {
        delete m_accepting;
        m_accepting = nullptr;
        while (!m_connections.empty())
            closeConnection(m_connections.begin()->first);
    }

    // Only the first answer to a delivered message counts: once reply() or finish() has set
    // answered, a second call of either returns early.
    void reply(connectionId id, const QByteArray& bytes)
    {
        connection* peer = find(id);
        if (!peer || !peer->delivered || peer->answered)
            return;
        peer->answered = true;
        peer->outgoing = bytes;
        // Must come before flush, which may close the connection and leave peer dangling. The
        // limit therefore also covers the time spent sending.
        linger(*peer);
        flush(id);
    }

    void finish(connectionId id)
    {
        connection* peer = find(id);
        if (!peer || !peer->delivered || peer->answered)
            return;
        peer->answered = true;
        linger(*peer);
    }

private:
    // State of one accepted socket. std::map never moves its entries, so a pointer from find()
    // survives other connections coming and going, but not closeConnection for its own id.
    struct connection {
        int fd = -1;
        QSocketNotifier* reading = nullptr;
        QSocketNotifier* writing = nullptr;
        QTimer* timer = nullptr;
        QByteArray buffer;
        // Bytes of buffer that earlier searches for CR LF have already covered.
        qsizetype scanned = 0;
        QByteArray outgoing;
        bool extended = false;
        bool delivered = false;
        bool answered = false;
    };

    connection* find(connectionId id)
    {
        const auto it = m_connections.find(id);
        return it == m_connections.end() ? nullptr : &it->second;
    }

    void acceptConnections()
    {
        // One activation may stand for several waiting peers, so the queue is drained until
        // accept4 fails, normally because nobody is left.
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // One peer may not hold the server: past the limit a connection is closed at once.
            if (m_connections.size() >= size_t(maximumConnections)) {
                ::close(fd);
                continue;
            }
            // The callbacks below capture this number and not the entry's address, so each looks
            // its connection up again when it runs.
            const connectionId id = ++lastConnectionId;
            connection& peer = m_connections[id];
            peer.fd = fd;
            peer.reading = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
            connect(peer.reading, &QSocketNotifier::activated, this, [this, id] { readFrom(id); });
            peer.timer = new QTimer(this);
            peer.timer->setSingleShot(true);
            connect(peer.timer, &QTimer::timeout, this, [this, id] { timedOut(id); });
            peer.timer->start(m_settings.readDeadlineMs);
            Q_EMIT m_server->connected(id, peerAddress(fd));
        }
    }

    // Serves both phases. With the default settings a silent peer is closed after 15000 + 10000 =
    // 25000 ms. Once a message is delivered the timer stays stopped until an answer starts it
    // again, so a timeout then means the linger time is over.
    void timedOut(connectionId id)
    {
        connection* peer = find(id);
        if (!peer)
            return;
        // A slow peer gets one extension before its silence ends the connection.
        if (!peer->delivered && !peer->extended) {
            peer->extended = true;
            peer->timer->start(m_settings.readExtensionMs);
            return;
        }
        closeConnection(id);
    }

    void readFrom(connectionId id)
    {
        connection* peer = find(id);
        if (!peer)
            return;
        char chunk[16 * 1024];
        for (;;) {
            // Past the message, bytes are only read to learn when the peer goes.
            const qsizetype room = peer->delivered
                ? qsizetype(sizeof(chunk))
                : std::min<qsizetype>(sizeof(chunk), maximumMessageBytes - peer->buffer.size());
            // A recv with no room would return 0 and look like the peer's close. The room shrinks
            // as the buffer fills: with 60000 bytes held, 65536 - 60000 = 5536 are asked for
            // instead of 16384.
            if (room <= 0) {
                closeConnection(id);
                return;
            }
            const ssize_t count = ::recv(peer->fd, chunk, size_t(room), 0);
            // Zero means the peer has ended its sending side; the connection goes at once, along
            // with any part of a reply still unsent.
            if (count == 0) {
                closeConnection(id);
                return;
            }
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                // An empty socket is the normal end of the loop, and the notifier calls again when
                // more arrives. Other errors end the connection.
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    closeConnection(id);
                return;
            }
            if (peer->delivered)
                continue;
            peer->buffer.append(chunk, count);
            // After delivery the loop keeps going in its discarding mode, so bytes already queued
            // behind the message are drained and a close is noticed.
            if (deliverMessage(id, *peer))
                continue;
            if (peer->buffer.size() >= maximumMessageBytes) {
                closeConnection(id);
                return;
            }
        }
    }

    // At each new CR LF, everything read so far is tried as the message; true once it is one.
    bool deliverMessage(connectionId id, connection& peer)
    {
        const QByteArray separator("\r\n");
        // Steps back one byte, as the last read may have ended on the CR whose LF comes first in
        // this one: with 10 bytes scanned, the search resumes at index 9.
        qsizetype from = std::max<qsizetype>(0, peer.scanned - 1);
        for (;;) {
            const qsizetype at = peer.buffer.indexOf(separator, from);
            if (at < 0)
                break;
            // Each attempt starts at byte 0, so a CR LF inside an archive only yields a prefix
            // that fails to decode, and the search moves on to the next.
            if (std::optional<QVariantList> message = remoconMessage::decodeLine(peer.buffer.left(at + 2))) {
                peer.delivered = true;
                peer.buffer.clear();
                // The read deadline ends here; how long the receiver takes to answer is not
                // limited.
                peer.timer->stop();
                Q_EMIT m_server->messageReceived(id, *message);
                return true;
            }
            from = at + 1;
        }
        peer.scanned = peer.buffer.size();
        return false;
    }

    void linger(connection& peer) { peer.timer->start(m_settings.lingerMs); }

    // Sends what the socket accepts and keeps the rest in outgoing. reply() makes the first call,
    // and the write notifier the later ones.
    void flush(connectionId id)
    {
        connection* peer = find(id);
        if (!peer)
            return;
        while (!peer->outgoing.isEmpty()) {
            // MSG_NOSIGNAL turns a write to a vanished peer into an error return; otherwise
            // SIGPIPE would by default end the process.
            const ssize_t sent
                = ::send(peer->fd, peer->outgoing.constData(), size_t(peer->outgoing.size()), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    if (!peer->writing) {
                        peer->writing = new QSocketNotifier(qintptr(peer->fd), QSocketNotifier::Write, this);
                        connect(peer->writing, &QSocketNotifier::activated, this, [this, id] { flush(id); });
                    }
                    peer->writing->setEnabled(true);
                    return;
                }
                closeConnection(id);
                return;
            }
            // A send may be partial: if 2000 of 5000 bytes were taken, 3000 stay for the next
            // round.
            peer->outgoing.remove(0, sent);
        }
        // A socket with free space is always writable, so an enabled notifier would fire without
        // pause.
        if (peer->writing)
            peer->writing->setEnabled(false);
    }

    void closeConnection(connectionId id)
    {
        const auto it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        connection& peer = it->second;
        // The notifiers go before the descriptor is closed, because the system may give the same
        // number to the next socket.
        delete peer.reading;
        delete peer.writing;
        delete peer.timer;
        ::close(peer.fd);
        // Erased before the signal, so the id is already unknown when receivers hear of it.
        m_connections.erase(it);
        Q_EMIT m_server->disconnected(id);
    }

    remoconTcpServer* const m_server;
    const settings m_settings;
    int m_listener = -1;
    QSocketNotifier* m_accepting = nullptr;
    std::map<connectionId, connection> m_connections;
};

remoconTcpServer::remoconTcpServer(settings values, QObject* parent)
    : QObject(parent)
    , m_settings(values)
{
    qRegisterMetaType<remoconTcpServer::connectionId>("remoconTcpServer::connectionId");
}

remoconTcpServer::~remoconTcpServer()
{
    close();
}

// The socket is opened on the calling thread so that failure can be returned directly, and the
// thread starts only once the port is held. While already listening, it returns true and keeps the
// current port, whatever port is passed.
bool remoconTcpServer::listen(quint16 port)
{
    if (m_listener >= 0)
        return true;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A port left in TIME_WAIT by the previous switch-on opens again; one still listened on does not.
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(m_settings.loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(fd, listenBacklog) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return false;
    }
    m_listener = fd;
    m_port = ntohs(address.sin_port);
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("socketQueue"));
    // Made without a parent, since Qt does not move an object that has one to another thread.
    m_worker = new worker(this, m_settings);
    m_worker->moveToThread(m_thread);
    m_thread->start();
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, fd] { w->startAccepting(fd); }, Qt::BlockingQueuedConnection);
    return true;
}

// Must not be called on the worker's thread, where the blocking call would wait for itself. A
// second call finds no thread and returns.
void remoconTcpServer::close()
{
    if (!m_thread)
        return;
    // The worker lets go of every socket before the listener closes, so the port refuses at once.
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->stop(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // Deleting the worker from this thread is allowed only because wait() has seen its own thread
    // end.
    delete m_worker;
    delete m_thread;
    m_thread = nullptr;
    m_worker = nullptr;
    ::close(m_listener);
    m_listener = -1;
    m_port = 0;
}

// Returns before anything is sent: the call is queued to the worker's thread with its own copy of
// bytes. After close() there is no worker and the reply is dropped.
void remoconTcpServer::reply(connectionId connection, const QByteArray& bytes)
{
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, [w = m_worker, connection, bytes] { w->reply(connection, bytes); });
}

void remoconTcpServer::finish(connectionId connection)
{
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, [w = m_worker, connection] { w->finish(connection); });
}
