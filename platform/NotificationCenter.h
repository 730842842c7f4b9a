#pragma once

#include <QString>
#include <QVariantMap>

#include <QtGlobal>

#include <functional>
#include <memory>

namespace platform {

// One posted notification: a name, the posting object's identity (may be null) and a payload.
class Notification {
public:
    Notification() = default;
    Notification(QString name, const void* object = nullptr, QVariantMap userInfo = {})
        : m_name(std::move(name))
        , m_object(object)
        , m_userInfo(std::move(userInfo))
    { }

    const QString& name() const { return m_name; }
    const void* object() const { return m_object; }
    const QVariantMap& userInfo() const { return m_userInfo; }

private:
    QString m_name;
    const void* m_object = nullptr;
    QVariantMap m_userInfo;
};

// A process-wide broadcast of named notifications.
//
// Delivery is synchronous, on the posting thread, to the observers registered when post() began,
// in the order they registered. Any thread may post, add or remove. An observer may add or remove
// observers (itself included) and post again from inside its callback: one removed before its turn
// is not called. Once removeObserver() returns no new call of that observer starts; a call already
// running on another thread finishes, so a callback that may outlive its target holds it weakly.
class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;
    // Identifies one registration; 0 never names one.
    using Token = quint64;

    static NotificationCenter& defaultCenter();

    // A private centre (tests use their own so they see no one else's notifications).
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Calls callback for each notification named name (a null name: every name) whose object is
    // object (null: any object). An empty callback registers nothing and returns 0.
    Token addObserver(const QString& name, const void* object, Callback callback);

    // Ends one registration; unknown or already removed tokens are ignored.
    void removeObserver(Token token);

    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});
    void post(const Notification& notification);

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace platform
