#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace platform {

// One request of a starting process to the running instance.
struct SingleInstanceRequest {
    QString verb; // "open", "reopen"; "openFiles" and "revealFiles" are reserved
    QStringList paths;
    QString activationToken;
};

struct SingleInstanceReply {
    bool ok = false;
    QString error;
    // Whether the instance answered at all (ok or a refusal); false when it did not within the time
    // given, or went away.
    bool answered = false;
};

// Keeps one running instance per user and hands later starts' requests to it.
//
// In its folder ($XDG_RUNTIME_DIR/tavrin, mode 0700; the cache folder when there is no runtime folder)
// the running instance holds "instance.lock" for its life (only a dead holder's lock is taken over)
// and listens on "instance.sock" (user-only). A later start connects and sends one frame: a 4-byte
// big-endian length, then one JSON object of at most maxFrameBytes,
// {"version":1,"verb":…,"paths":[…],"activationToken":…}; the answer is {"ok":true} or
// {"ok":false,"error":…}. Only a peer of the instance's own user is heard; the request's shape is
// checked here (version, verb, at most maxPaths texts), its meaning by the handler.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<SingleInstanceReply(const SingleInstanceRequest&)>;

    static constexpr qint64 maxFrameBytes = 1024 * 1024;
    static constexpr int maxPaths = 4096;
    static constexpr int protocolVersion = 1;
    // A sender waits this long for the instance to listen, then this long for its answer: an instance
    // answers once it has started, which on a busy machine takes seconds.
    static constexpr int connectTimeoutMs = 3000;
    static constexpr int replyTimeoutMs = 30000;
    // How long a start waits for a running instance to take its files before it opens them itself: an
    // instance that is stopped or hung must not keep the user waiting. The instance drops a request
    // whose sender has gone, so the files never open twice.
    static constexpr int handOffReplyTimeoutMs = 2000;
    // A peer that sends no whole request within this time is dropped.
    static constexpr int peerIdleTimeoutMs = 5000;

    explicit SingleInstance(const QString& folder = defaultFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultFolder();
    QString folder() const;
    QString socketPath() const;
    QString lockPath() const;

    // Takes the instance lock and listens; true when this process is now the running instance.
    // False when another live process holds the lock or the folder cannot be made private (error()).
    bool becomeInstance();
    bool isInstance() const;
    QString error() const;

    // Answers requests (on the main thread); until it is set, requests wait in the event loop.
    void setHandler(Handler handler);

    // Sends request to the instance listening in folder and waits for its answer.
    static SingleInstanceReply send(const QString& folder, const SingleInstanceRequest& request,
        int connectTimeout = connectTimeoutMs, int replyTimeout = replyTimeoutMs);

    // The frame of a JSON object (empty when the object is too large), and a frame's object.
    static QByteArray frame(const QJsonObject& object);
    static QJsonObject requestObject(const SingleInstanceRequest& request);
    // The request in a JSON object, or nothing with *error set.
    static std::optional<SingleInstanceRequest> parseRequest(const QByteArray& json, QString* error);

private:
    class Peer;

    void acceptConnections();
    void readFrom(Peer* peer);
    void answer(Peer* peer, const SingleInstanceReply& reply);

    QString m_folder;
    QString m_error;
    // "instance.lock" open and locked with the system's exclusive file lock, which goes with the process
    // however it ends: a dead holder's lock is never in the way. -1 while this is not the instance.
    int m_lockFile = -1;
    // The listening socket, a plain local socket of the system: every start makes this channel, and
    // the toolkit's network library would be loaded for it alone.
    int m_listener = -1;
    QSocketNotifier* m_accepting = nullptr;
    Handler m_handler;
    QList<std::pair<QPointer<Peer>, QByteArray>> m_waiting;
};

} // namespace platform
