/*
 * Answers the D-Bus calls a GATT peripheral makes to register itself, and calls back into the
 * peripheral's own objects as a connected phone would. serve() puts one virtual object over the
 * whole path tree, and handleMessage sorts what arrives by interface, member and path. A
 * registration is answered only after an asynchronous read from the caller, whose result fills the
 * public fields. The phone's methods address the owner stored there, so they need a finished
 * RegisterApplication first. Replies come through watch() and the event loop, and report()
 * announces a change once the fields hold it.
 */
#pragma once
// A stand-in for BlueZ on a bus of the test's own: it owns "org.bluez" with one adapter (powered or
// not) and one device, takes GATT applications and advertisements as BlueZ does (reading them back
// from their owner), and plays the phone: it subscribes to a characteristic, writes to one and hears
// the notifications. Shared by the peripheral's tests and the end-to-end check's fakeBluezMain.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

using fakeBluezInterfaces = QMap<QString, QVariantMap>;
using fakeBluezObjects = QMap<QDBusObjectPath, fakeBluezInterfaces>;

// A virtual object receives raw messages for a tree of paths, so the adapter and the device need
// no objects of their own. It is also the parent of the pending-call watchers, so calls still open
// when it is destroyed never run their callbacks.
class fakeBluez : public QDBusVirtualObject {
    Q_OBJECT
public:
    static constexpr const char* adapterPath = "/org/bluez/hci0";
    static constexpr const char* devicePath = "/org/bluez/hci0/dev_11_22_33_44_55_66";

    // What the peripheral gave: its application's objects and the advertisement's properties.
    QString applicationOwner;
    // Empty while no application is registered; hasApplication() rests on this alone.
    QString applicationPath;
    // Object path to interface to properties, as read once at registration. Later property changes
    // in the application do not update it.
    fakeBluezObjects applicationObjects;
    QStringList unregisteredApplications;
    // Replaced by each successful registration and kept after unregistering, so the last
    // properties can still be examined; the two counters tell whether one is active.
    QVariantMap advertisement;
    // Counts only registrations whose properties could be read back; a failed read leaves it as it
    // was.
    int advertisementsRegistered = 0;
    int advertisementsUnregistered = 0;
    // The notifications heard, oldest first.
    QList<QByteArray> notifications;
    // Each change of what the peripheral did, for a caller that reports it (fakeBluezMain).
    std::function<void(const QString& event)> onEvent;

    fakeBluez(const QDBusConnection& bus, bool powered, const QString& deviceName)
        : m_bus(bus)
        , m_powered(powered)
        , m_deviceName(deviceName)
    {
        // QtDBus can marshal these nested maps only once their types are registered; without this
        // the GetManagedObjects reply could not be sent.
        qDBusRegisterMetaType<fakeBluezInterfaces>();
        qDBusRegisterMetaType<fakeBluezObjects>();
    }

    // Takes "org.bluez" on the bus; false when it cannot.
    bool serve()
    {
        // The object goes up before the name, so a client that reacts to "org.bluez" appearing
        // already finds something to answer it. SubPath hands every path below "/" to
        // handleMessage.
        return m_bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath)
            && m_bus.registerService(QStringLiteral("org.bluez"));
    }

    bool hasApplication() const { return !applicationPath.isEmpty(); }

    // The object path of the characteristic with uuid in the registered application, or "".
    QString characteristicPath(const QString& uuid) const
    {
        // Services and other objects lack the characteristic interface; value() then gives an
        // empty map and an empty UUID, which matches no real uuid. Case is ignored because the hex
        // digits of a UUID may be written either way.
        for (auto it = applicationObjects.cbegin(); it != applicationObjects.cend(); ++it) {
            const QVariantMap properties = it.value().value(QStringLiteral("org.bluez.GattCharacteristic1"));
            if (properties.value(QStringLiteral("UUID")).toString().compare(uuid, Qt::CaseInsensitive) == 0)
                return it.key().path();
        }
        return QString();
    }

    // The phone's acts; done gets BlueZ's answer (true for success).
    void startNotify(const QString& characteristic, std::function<void(bool)> done = {})
    {
        // Subscribing before StartNotify is sent means that a notification emitted right after the
        // call cannot be missed. The match is limited to this owner and this characteristic's
        // path.
        m_bus.connect(applicationOwner, characteristic, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"), this, SLOT(propertiesChanged(QDBusMessage)));
        callApplication(characteristic, QStringLiteral("StartNotify"), {}, std::move(done));
    }
    void stopNotify(const QString& characteristic, std::function<void(bool)> done = {})
    {
        // The signal subscription stays in place, so a value the peripheral still sends after
        // StopNotify lands in notifications, where a test can notice it.
        callApplication(characteristic, QStringLiteral("StopNotify"), {}, std::move(done));
    }
    void writeValue(const QString& characteristic, const QByteArray& value, std::function<void(bool)> done = {})
    {
        // The device is wrapped as an object path because D-Bus distinguishes that type from a
        // plain string.
        const QVariantMap options { { QStringLiteral("device"),
            QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(devicePath))) } };
        callApplication(characteristic, QStringLiteral("WriteValue"), { value, options }, std::move(done));
    }
    // The interface is a parameter, so descriptors can be read as well as characteristics. done
    // must be callable, as it is invoked unchecked, and it gets an empty array both for a failed
    // call and for an empty value.
    void readValue(const QString& object, const QString& interface, std::function<void(const QByteArray&)> done)
    {
        QDBusMessage call
            = QDBusMessage::createMethodCall(applicationOwner, object, interface, QStringLiteral("ReadValue"));
        call.setArguments({ QVariantMap() });
        watch(call, [done = std::move(done)](const QDBusMessage& reply) {
            done(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                    ? reply.arguments().constFirst().toByteArray()
                    : QByteArray());
        });
    }

    QString introspect(const QString&) const override { return QString(); }

    // Returns true for a message that has been answered or will be once a read returns, and false
    // for one it does not handle. The checks run from the general to the adapter's own, so their
    // order matters: the path test in the middle turns away everything not meant for the adapter.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString interface = message.interface();
        const QString member = message.member();
        const QString path = message.path();
        if (interface == QLatin1String("org.freedesktop.DBus.ObjectManager")
            && member == QLatin1String("GetManagedObjects")) {
            fakeBluezObjects objects;
            // The two manager interfaces have no properties here; their presence alone tells a
            // client that this adapter accepts applications and advertisements.
            objects[QDBusObjectPath(QString::fromLatin1(adapterPath))]
                = { { QStringLiteral("org.bluez.Adapter1"), { { QStringLiteral("Powered"), m_powered } } },
                      { QStringLiteral("org.bluez.GattManager1"), {} },
                      { QStringLiteral("org.bluez.LEAdvertisingManager1"), {} } };
            objects[QDBusObjectPath(QString::fromLatin1(devicePath))]
                = { { QStringLiteral("org.bluez.Device1"), { { QStringLiteral("Alias"), m_deviceName } } } };
            connection.send(message.createReply(QVariant::fromValue(objects)));
            return true;
        }
        if (interface == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")
            && path == QLatin1String(devicePath)) {
            // Properties.Get returns a variant, so the name is wrapped in QDBusVariant; a bare
            // string would go out with another signature. The requested property's name is not
            // looked at.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_deviceName))));
            return true;
        }
        if (path != QLatin1String(adapterPath))
            return false;
        // value(0) yields an invalid variant when there are no arguments, so the path becomes
        // empty instead of the access running out of range.
        const QString object = message.arguments().value(0).value<QDBusObjectPath>().path();
        if (member == QLatin1String("RegisterApplication")) {
            // BlueZ reads the application's objects before it answers.
            message.setDelayedReply(true);
            // For a received call, service() is the sender's unique bus name, so the read goes
            // back to exactly the connection that registered.
            const QString owner = message.service();
            QDBusMessage read = QDBusMessage::createMethodCall(owner, object,
                QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
            // The message is captured by copy because the answer is made after handleMessage has
            // returned.
            watch(read, [this, message, owner, object](const QDBusMessage& reply) {
                if (reply.type() != QDBusMessage::ReplyMessage) {
                    m_bus.send(
                        message.createErrorReply(QStringLiteral("org.bluez.Error.Failed"), reply.errorMessage()));
                    return;
                }
                // The fields are set before the reply and the report, so whoever acts on either
                // finds them filled. A failed read returned above and left the former application
                // untouched.
                applicationOwner = owner;
                applicationPath = object;
                applicationObjects = qdbus_cast<fakeBluezObjects>(reply.arguments().constFirst());
                m_bus.send(message.createReply());
                report(QStringLiteral("RegisterApplication %1").arg(object));
            });
            return true;
        }
        if (member == QLatin1String("UnregisterApplication")) {
            unregisteredApplications << object;
            // Unregistering some other path is recorded and answered with success, but does not
            // drop the current application.
            if (object == applicationPath)
                applicationPath.clear();
            connection.send(message.createReply());
            report(QStringLiteral("UnregisterApplication %1").arg(object));
            return true;
        }
        if (member == QLatin1String("RegisterAdvertisement")) {
            // As with an application, the answer waits for the read: the lambda replies with its
            // copy of the message, or passes on the read's error.
            message.setDelayedReply(true);
            QDBusMessage read = QDBusMessage::createMethodCall(
                message.service(), object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
            read.setArguments({ QStringLiteral("org.bluez.LEAdvertisement1") });
            watch(read, [this, message](const QDBusMessage& reply) {
                if (reply.type() != QDBusMessage::ReplyMessage) {
                    m_bus.send(
                        message.createErrorReply(QStringLiteral("org.bluez.Error.Failed"), reply.errorMessage()));
                    return;
                }
                advertisement = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
                ++advertisementsRegistered;
                m_bus.send(message.createReply());
                // Both placeholders are filled in a single arg() call, so a "%2" inside the
                // advertised name is not taken for a placeholder. Two UUIDs a and b give
                // "ServiceUUIDs=a,b".
                report(
                    QStringLiteral("RegisterAdvertisement LocalName=%1 ServiceUUIDs=%2")
                        .arg(advertisement.value(QStringLiteral("LocalName")).toString(),
                            advertisement.value(QStringLiteral("ServiceUUIDs")).toStringList().join(QLatin1Char(','))));
            });
            return true;
        }
        if (member == QLatin1String("UnregisterAdvertisement")) {
            ++advertisementsUnregistered;
            connection.send(message.createReply());
            report(QStringLiteral("UnregisterAdvertisement"));
            return true;
        }
        return false;
    }

public Q_SLOTS:
    // The signal carries the interface, the changed properties and the invalidated names, hence
    // argument 1. Changes without "Value", such as a switch of the notifying state, are not
    // notifications and are passed over.
    void propertiesChanged(const QDBusMessage& message)
    {
        const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().value(1));
        if (!changed.contains(QStringLiteral("Value")))
            return;
        notifications << changed.value(QStringLiteral("Value")).toByteArray();
        report(QStringLiteral("notification"));
    }

private:
    void report(const QString& event)
    {
        if (onEvent)
            onEvent(event);
    }

    void callApplication(
        const QString& object, const QString& member, const QVariantList& arguments, std::function<void(bool)> done)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            applicationOwner, object, QStringLiteral("org.bluez.GattCharacteristic1"), member);
        call.setArguments(arguments);
        // An empty done is allowed here. An error reply and a timeout both count as false.
        watch(call, [done = std::move(done)](const QDBusMessage& reply) {
            if (done)
                done(reply.type() == QDBusMessage::ReplyMessage);
        });
    }

    void watch(const QDBusMessage& call, std::function<void(const QDBusMessage&)> done)
    {
        // The call gives up after 10000 ms, which finishes the watcher with an error reply, so
        // done runs even if the peripheral never answers.
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 10000), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
            // The watcher is in the middle of emitting its own signal, so it may not be deleted at
            // once. deleteLater() waits for the event loop, which keeps reply() valid on the next
            // line.
            watcher->deleteLater();
            done(watcher->reply());
        });
    }

    QDBusConnection m_bus;
    bool m_powered;
    QString m_deviceName;
};
