#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>

class QThread;

// The TCP server's times, in milliseconds, and where it listens.
struct remoconTcpServerSettings {
    int readDeadlineMs = 15000;
    int readExtensionMs = 10000;
    int lingerMs = 30000;
    // Tests listen on 127.0.0.1 alone; the program on every interface, where the companion looks.
    bool loopbackOnly = false;
};

// The remote control's TCP side: a listener on one port and the connections it accepts, served on a
// thread of their own ("socketQueue"), with plain system calls (no network module is loaded).
//
// Each connection carries one message: the bytes up to a CR LF that decode as a message
// (remoconMessage::decodeLine; a CR LF inside a binary archive is read past). The peer has
// readDeadlineMs, extended once by readExtensionMs, to send it. A connection that sends more than
// maximumMessageBytes without a message, or that would be one more than maximumConnections, is closed
// without a reply. After the message the connection waits for reply() or finish(), sends the reply
// alone (no terminator) and closes lingerMs later or when the peer closes, whichever comes first.
//
// Signals come on the main thread (the object's own).
class remoconTcpServer : public QObject {
    Q_OBJECT
public:
    using connectionId = quint64;

    static constexpr qsizetype maximumMessageBytes = 64 * 1024;
    static constexpr int maximumConnections = 8;

    using settings = remoconTcpServerSettings;

    explicit remoconTcpServer(settings values = settings(), QObject* parent = nullptr);
    // Closes everything and ends the thread.
    ~remoconTcpServer() override;

    // Listens on port (0: any free port); false when the port cannot be opened.
    bool listen(quint16 port);
    bool isListening() const { return m_listener >= 0; }
    // The port listened on, or 0.
    quint16 port() const { return m_port; }
    // Stops listening and closes every connection; nothing is accepted or read once it returns.
    void close();

    // Sends bytes as the reply of connection's message (a closed connection drops them).
    void reply(connectionId connection, const QByteArray& bytes);
    // The message gets no reply: the connection only waits for its peer to go.
    void finish(connectionId connection);

Q_SIGNALS:
    void connected(remoconTcpServer::connectionId connection, const QString& address);
    void disconnected(remoconTcpServer::connectionId connection);
    void messageReceived(remoconTcpServer::connectionId connection, const QVariantList& message);

private:
    class worker;

    settings m_settings;
    int m_listener = -1;
    quint16 m_port = 0;
    QThread* m_thread = nullptr;
    worker* m_worker = nullptr;
};
