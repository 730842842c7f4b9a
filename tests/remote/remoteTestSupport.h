#pragma once
// The remote control's test parts: a controller made of the loopback central, a stepped clock and a
// free port of 127.0.0.1, and a companion's TCP side, a client socket that sends a message and reads
// the reply, letting the program's main loop run while it waits.

#include "platform/Coalescer.h"
#include "platform/desktop/LoopbackPeripheral.h"
#include "remote/remoconController.h"
#include "remote/remoconMessage.h"
#include "testHelpers.h"

#include <memory>

#include <QByteArray>
#include <QVariantList>

#include <optional>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Parts of a remote control for a test: its peripheral is a loopback (powered or not) whose central
// *central is set to when it is made, its clock is clock, and it listens on 127.0.0.1 on any free port.
inline remoconController::environment loopbackParts(
    std::shared_ptr<platform::ManualClock> clock, platform::LoopbackPeripheral** central, bool powered = true)
{
    remoconController::environment parts;
    parts.makePeripheral = [central, powered] {
        auto made = std::make_unique<platform::LoopbackPeripheral>(powered);
        if (central)
            *central = made.get();
        return made;
    };
    parts.clock = std::move(clock);
    parts.tcpPort = 0;
    parts.tcp.loopbackOnly = true;
    return parts;
}

class remoteTestClient {
public:
    remoteTestClient() = default;
    remoteTestClient(const remoteTestClient&) = delete;
    remoteTestClient& operator=(const remoteTestClient&) = delete;
    ~remoteTestClient() { close(); }

    // Connects to port on 127.0.0.1; false when nothing listens there.
    bool connectTo(quint16 port)
    {
        close();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            close();
            return false;
        }
        m_received.clear();
        m_closed = false;
        return true;
    }

    bool send(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t sent = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            done += sent;
        }
        return true;
    }

    bool sendMessage(const QVariantList& message) { return send(remoconMessage::encode(message) + "\r\n"); }

    // The reply once its bytes decode; nothing when the server closed first or nothing came in time.
    std::optional<QVariantList> reply(int timeoutMs = 30000)
    {
        std::optional<QVariantList> decoded;
        tavrintest::waitUntil(
            [&] {
                pump();
                decoded = remoconMessage::decode(m_received);
                return decoded.has_value() || m_closed;
            },
            timeoutMs);
        return decoded;
    }

    // Whether the server closed the connection in time; bytes sent before are kept in received().
    bool waitClosed(int timeoutMs = 30000)
    {
        return tavrintest::waitUntil(
            [&] {
                pump();
                return m_closed;
            },
            timeoutMs);
    }

    const QByteArray& received() const { return m_received; }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    void pump()
    {
        char chunk[16 * 1024];
        for (;;) {
            const ssize_t count = ::recv(m_fd, chunk, sizeof(chunk), MSG_DONTWAIT);
            if (count > 0) {
                m_received.append(chunk, count);
                continue;
            }
            if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                m_closed = true;
            return;
        }
    }

    int m_fd = -1;
    QByteArray m_received;
    bool m_closed = false;
};
