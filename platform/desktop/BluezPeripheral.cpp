/*
 * Publishes one GATT service and an advertisement to BlueZ over D-Bus and turns BlueZ's calls into
 * the callbacks of BlePeripheral. The public methods send requests without waiting; Private holds
 * the state, serves the exported objects and receives the replies. start() finds the adapter,
 * publish() needs that adapter and registers the object tree, and startAdvertising() needs both.
 * From then on BlueZ reads the objects' properties and calls their methods, which arrive in
 * handleMessage. Writes pass through a queue, since each is delivered together with its device's
 * name, which may have to be asked for first.
 */
#include "platform/desktop/BluezPeripheral.h"

#include <QAtomicInteger>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QVariantMap>

#include <map>

namespace platform {

namespace {

// The object manager's answer: objects by path, each with its interfaces' properties.
using interfaceProperties = QMap<QString, QVariantMap>;
using managedObjectMap = QMap<QDBusObjectPath, interfaceProperties>;

const QString bluezService = QStringLiteral("org.bluez");
const QString objectManagerInterface = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString adapterInterface = QStringLiteral("org.bluez.Adapter1");
const QString gattManagerInterface = QStringLiteral("org.bluez.GattManager1");
const QString advertisingManagerInterface = QStringLiteral("org.bluez.LEAdvertisingManager1");
const QString serviceInterface = QStringLiteral("org.bluez.GattService1");
const QString characteristicInterface = QStringLiteral("org.bluez.GattCharacteristic1");
const QString descriptorInterface = QStringLiteral("org.bluez.GattDescriptor1");
const QString advertisementInterface = QStringLiteral("org.bluez.LEAdvertisement1");
const QString deviceInterface = QStringLiteral("org.bluez.Device1");
// Characteristic User Description.
const QString userDescriptionUuid = QStringLiteral("00002901-0000-1000-8000-00805f9b34fb");
// BlueZ answers in well under a second; one that does not is taken as absent.
constexpr int bluezTimeoutMs = 5000;

// The maps can be put into and read from D-Bus messages only once their types are registered; the
// static makes that happen once for the process.
void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<interfaceProperties>();
        qDBusRegisterMetaType<managedObjectMap>();
        return true;
    }();
    Q_UNUSED(registered);
}

QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

// The state behind BluezPeripheral and, as a virtual object, the one handler for root and the
// paths under it. It is a QObject, so replies still on their way are dropped when it is destroyed.
// owner holds it through d and therefore outlives it.
struct BluezPeripheral::Private : public QDBusVirtualObject {
    struct characteristic {
        BleCharacteristicDefinition definition;
        QString path;
        // The last value written by a central or set by updateValue; a read is answered from it.
        QByteArray value;
        bool notifying = false;
    };
    struct pendingWrite {
        QString device;
        QString characteristic;
        QByteArray value;
    };

    BluezPeripheral* owner = nullptr;
    QDBusConnection bus;
    // Empty on the shared system bus; otherwise the name of a connection this object opened and
    // must close.
    QString privateBusName;
    QString root;
    QString adapter;
    BleServiceDefinition service;
    QList<characteristic> characteristics;
    bool registered = false;
    bool advertising = false;
    QString localName;
    QStringList serviceUuids;
    // Device paths and their names, and writes that wait for their device's name, in order.
    std::map<QString, QString> deviceNames;
    QList<pendingWrite> pendingWrites;
    bool askingName = false;

    Private(BluezPeripheral* peripheral, const QString& busAddress)
        : owner(peripheral)
        , bus(QStringLiteral("none"))
    {
        registerTypes();
        static QAtomicInteger<quint64> counter;
        // Each instance has its own number, so that two of them on the shared system bus do not
        // claim the same path: the first gets ".../app1", the second ".../app2".
        const quint64 number = ++counter;
        root = QStringLiteral("/org/tavrin/remocon/app%1").arg(number);
        if (busAddress.isEmpty()) {
            bus = QDBusConnection::systemBus();
        } else {
            privateBusName = QStringLiteral("tavrinBle%1").arg(number);
            bus = QDBusConnection::connectToBus(busAddress, privateBusName);
        }
    }

    ~Private() override
    {
        if (!privateBusName.isEmpty())
            QDBusConnection::disconnectFromBus(privateBusName);
    }

    QString servicePath() const { return root + QStringLiteral("/service0"); }
    QString advertisementPath() const { return root + QStringLiteral("/advertisement0"); }
    static QString descriptorPath(const QString& characteristicPath)
    {
        return characteristicPath + QStringLiteral("/desc0");
    }

    QDBusMessage call(
        const QString& path, const QString& interface, const QString& member, const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(bluezService, path, interface, member);
        message.setArguments(arguments);
        return message;
    }

    // Calls BlueZ without waiting; done gets the reply on the main thread while this object lives.
    void callAsync(const QDBusMessage& message, std::function<void(const QDBusMessage&)> done)
    {
        // The watcher is a child of this object, which is the connection's context too, so
        // destroying the object ends both and done is not called afterwards. done may be empty
        // when the outcome does not matter.
        QDBusPendingCallWatcher* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, bluezTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
            watcher->deleteLater();
            if (done)
                done(watcher->reply());
        });
    }

    // The first adapter that is on and can take a GATT application and an advertisement.
    static QString poweredAdapter(const QDBusMessage& reply)
    {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QString();
        const managedObjectMap objects = qdbus_cast<managedObjectMap>(reply.arguments().constFirst());
        // The map is ordered by path, so with hci0 off and hci1 on the answer is hci1's path, and
        // with both on hci0's. An adapter without a Powered value counts as off.
        for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
            const interfaceProperties& interfaces = it.value();
            if (interfaces.contains(adapterInterface) && interfaces.contains(gattManagerInterface)
                && interfaces.contains(advertisingManagerInterface)
                && interfaces.value(adapterInterface).value(QStringLiteral("Powered")).toBool())
                return it.key().path();
        }
        return QString();
    }

    characteristic* characteristicAt(const QString& path)
    {
        for (characteristic& entry : characteristics) {
            if (entry.path == path)
                return &entry;
        }
        return nullptr;
    }

    characteristic* characteristicOf(const QString& descriptor)
    {
        for (characteristic& entry : characteristics) {
            if (descriptorPath(entry.path) == descriptor)
                return &entry;
        }
        return nullptr;
    }

    // BlueZ learns from these words what a central may do: canRead and canNotify give "read" and
    // "notify". handleMessage checks the same booleans again when a call comes in.
    static QStringList flagsOf(const BleCharacteristicDefinition& definition)
    {
        QStringList flags;
        if (definition.canRead)
            flags << QStringLiteral("read");
        if (definition.canWrite)
            flags << QStringLiteral("write");
        if (definition.canNotify)
            flags << QStringLiteral("notify");
        return flags;
    }

    // The single source for GetManagedObjects, Get, GetAll and introspection, so they cannot
    // disagree. A path that names no exported object gives an empty map, which property calls turn
    // into an error.
    interfaceProperties propertiesAt(const QString& path) const
    {
        interfaceProperties interfaces;
        if (path == servicePath()) {
            interfaces[serviceInterface]
                = { { QStringLiteral("UUID"), service.uuid.toLower() }, { QStringLiteral("Primary"), true } };
            return interfaces;
        }
        if (path == advertisementPath()) {
            interfaces[advertisementInterface] = { { QStringLiteral("Type"), QStringLiteral("peripheral") },
                { QStringLiteral("LocalName"), localName }, { QStringLiteral("ServiceUUIDs"), serviceUuids } };
            return interfaces;
        }
        for (const characteristic& entry : characteristics) {
            if (path == entry.path) {
                interfaces[characteristicInterface] = { { QStringLiteral("UUID"), entry.definition.uuid.toLower() },
                    { QStringLiteral("Service"), QVariant::fromValue(QDBusObjectPath(servicePath())) },
                    { QStringLiteral("Flags"), flagsOf(entry.definition) },
                    { QStringLiteral("Notifying"), entry.notifying } };
                return interfaces;
            }
            if (path == descriptorPath(entry.path)) {
                interfaces[descriptorInterface] = { { QStringLiteral("UUID"), userDescriptionUuid },
                    { QStringLiteral("Characteristic"), QVariant::fromValue(QDBusObjectPath(entry.path)) },
                    { QStringLiteral("Flags"), QStringList { QStringLiteral("read") } } };
                return interfaces;
            }
        }
        return interfaces;
    }

    // The service's objects, in the order BlueZ lists them: the service, then each characteristic
    // with its descriptor.
    QStringList gattPaths() const
    {
        // The advertisement is left out: BlueZ gets its path separately, in RegisterAdvertisement.
        QStringList paths { servicePath() };
        for (const characteristic& entry : characteristics)
            paths << entry.path << descriptorPath(entry.path);
        return paths;
    }

    // Lists interface names without their methods. The root has no entry in propertiesAt, so its
    // object manager is added by hand.
    QString introspect(const QString& path) const override
    {
        QString xml;
        const interfaceProperties interfaces = propertiesAt(path);
        for (auto it = interfaces.cbegin(); it != interfaces.cend(); ++it)
            xml += QStringLiteral("<interface name=\"%1\"/>").arg(it.key());
        if (path == root)
            xml += QStringLiteral("<interface name=\"%1\"/>").arg(objectManagerInterface);
        return xml;
    }

    // Sorts a call by interface first, then by member and path. answer and fail send the reply and
    // return true, so their result can be returned directly; false means not handled, and Qt then
    // replies with an error itself. State is changed and the reply sent before a callback runs,
    // because the callback may end this peripheral.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString path = message.path();
        const QString interface = message.interface();
        const QString member = message.member();
        const QVariantList arguments = message.arguments();
        auto answer = [&](const QVariantList& values) {
            QDBusMessage reply = message.createReply(values);
            connection.send(reply);
            return true;
        };
        auto fail = [&](const QString& name, const QString& text) {
            connection.send(message.createErrorReply(name, text));
            return true;
        };

        if (interface == objectManagerInterface && member == QLatin1String("GetManagedObjects") && path == root) {
            managedObjectMap objects;
            for (const QString& object : gattPaths())
                objects[QDBusObjectPath(object)] = propertiesAt(object);
            return answer({ QVariant::fromValue(objects) });
        }
        if (interface == propertiesInterface) {
            const interfaceProperties interfaces = propertiesAt(path);
            const QString asked = arguments.value(0).toString();
            if (!interfaces.contains(asked))
                return fail(
                    QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), QStringLiteral("no such interface"));
            if (member == QLatin1String("GetAll"))
                return answer({ QVariant::fromValue(interfaces.value(asked)) });
            if (member == QLatin1String("Get") && interfaces.value(asked).contains(arguments.value(1).toString()))
                return answer({ QVariant::fromValue(
                    QDBusVariant(interfaces.value(asked).value(arguments.value(1).toString()))) });
            // Set ends here as well, so the properties cannot be changed over the bus.
            return fail(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), QStringLiteral("no such property"));
        }
        if (interface == descriptorInterface && member == QLatin1String("ReadValue")) {
            if (const characteristic* entry = characteristicOf(path))
                return answer({ entry->definition.userDescription.toUtf8() });
            return false;
        }
        // BlueZ calls this when it drops the advertisement by itself; with the flag cleared,
        // startAdvertising() may register it again and no needless unregistering follows.
        if (interface == advertisementInterface && member == QLatin1String("Release")) {
            advertising = false;
            return answer({});
        }
        if (interface != characteristicInterface)
            return false;
        characteristic* entry = characteristicAt(path);
        if (!entry)
            return false;
        const QString uuid = entry->definition.uuid;
        if (member == QLatin1String("ReadValue")) {
            if (!entry->definition.canRead)
                return fail(QStringLiteral("org.bluez.Error.NotPermitted"), QStringLiteral("not readable"));
            // The central gets the value as it stands now; a callback that calls updateValue()
            // changes only later reads. The callback is given an empty BleCentral, as it is for
            // subscriptions.
            const QByteArray value = entry->value;
            answer({ value });
            if (const auto fn = owner->callbacks().readRequested)
                fn(BleCentral(), uuid);
            return true;
        }
        if (member == QLatin1String("WriteValue")) {
            if (!entry->definition.canWrite)
                return fail(QStringLiteral("org.bluez.Error.NotPermitted"), QStringLiteral("not writable"));
            const QByteArray value = arguments.value(0).toByteArray();
            // The options come as an undecoded D-Bus map. Without a "device" entry the path below
            // is empty, and the write is handed on without asking for a name.
            QVariantMap options;
            if (arguments.size() > 1 && arguments.at(1).canConvert<QDBusArgument>())
                options = qdbus_cast<QVariantMap>(arguments.at(1));
            // Kept at once for later reads; the queue gets its own copy, so a second write
            // arriving while the name is asked for does not change the first.
            entry->value = value;
            answer({});
            pendingWrites.append(
                { options.value(QStringLiteral("device")).value<QDBusObjectPath>().path(), uuid, value });
            deliverWrites();
            return true;
        }
        if (member == QLatin1String("StartNotify") || member == QLatin1String("StopNotify")) {
            if (!entry->definition.canNotify)
                return fail(QStringLiteral("org.bluez.Error.NotSupported"), QStringLiteral("no notifications"));
            const bool start = member == QLatin1String("StartNotify");
            // A repeated StartNotify is answered but not reported, so subscribed and unsubscribed
            // come in turn.
            const bool changed = entry->notifying != start;
            entry->notifying = start;
            answer({});
            if (changed) {
                const auto fn = start ? owner->callbacks().subscribed : owner->callbacks().unsubscribed;
                if (fn)
                    fn(BleCentral(), uuid);
            }
            return true;
        }
        return false;
    }

    // Hands the waiting writes on in order, asking each new device for its name first.
    void deliverWrites()
    {
        // The written callback may destroy this object. self then becomes null and is tested
        // before pendingWrites is touched again.
        QPointer<Private> self(this);
        while (self && !pendingWrites.isEmpty()) {
            const pendingWrite next = pendingWrites.constFirst();
            // A write from an unknown device stops the whole queue, even if later ones come from
            // known devices; that keeps the order. The reply to askName calls this method again.
            if (!next.device.isEmpty() && deviceNames.count(next.device) == 0) {
                askName(next.device);
                return;
            }
            // Removed before the callback, so that a nested call of this method does not deliver
            // the same write twice.
            pendingWrites.removeFirst();
            const BleCentral central { next.device, next.device.isEmpty() ? QString() : deviceNames[next.device] };
            if (const auto fn = owner->callbacks().written)
                fn(central, next.characteristic, next.value);
        }
    }

    // Asks one question at a time: more writes may come in while the first waits, and each calls
    // deliverWrites again with the same head of the queue. The answer, or the lack of one, is kept
    // in deviceNames, so a device is asked once; a silent one holds up the queue until
    // bluezTimeoutMs has passed.
    void askName(const QString& device)
    {
        if (askingName)
            return;
        askingName = true;
        callAsync(
            call(device, propertiesInterface, QStringLiteral("Get"), { deviceInterface, QStringLiteral("Alias") }),
            [this, device](const QDBusMessage& reply) {
                // Cleared before deliverWrites, which may have to ask for the next device's name;
                // the name must be stored by then too, or the same device would be asked again.
                askingName = false;
                QString name;
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                    name = qdbus_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toString();
                // A device that does not answer goes by its address, the last part of its path.
                deviceNames[device] = name.isEmpty() ? lastComponent(device) : name;
                deliverWrites();
            });
    }
};

BluezPeripheral::BluezPeripheral(const QString& busAddress)
    : d(std::make_unique<Private>(this, busAddress))
{ }

BluezPeripheral::~BluezPeripheral()
{
    // Both are withdrawn with calls that do not wait for an answer, since a reply handler would go
    // away with d. The advertisement goes first, then the application, the reverse of how they
    // were set up.
    if (d->advertising)
        d->bus.call(d->call(d->adapter, advertisingManagerInterface, QStringLiteral("UnregisterAdvertisement"),
                        { QVariant::fromValue(QDBusObjectPath(d->advertisementPath())) }),
            QDBus::NoBlock);
    if (d->registered)
        d->bus.call(d->call(d->adapter, gattManagerInterface, QStringLiteral("UnregisterApplication"),
                        { QVariant::fromValue(QDBusObjectPath(d->root)) }),
            QDBus::NoBlock);
    // Taken off the bus while d still exists, so no call reaches a destroyed handler.
    d->bus.unregisterObject(d->root, QDBusConnection::UnregisterTree);
}

QString BluezPeripheral::applicationPath() const
{
    return d->root;
}

QString BluezPeripheral::advertisementPath() const
{
    return d->advertisementPath();
}

void BluezPeripheral::start()
{
    if (!d->bus.isConnected()) {
        if (const auto fn = callbacks().powerChanged)
            fn(false);
        return;
    }
    d->callAsync(QDBusMessage::createMethodCall(
                     bluezService, QStringLiteral("/"), objectManagerInterface, QStringLiteral("GetManagedObjects")),
        [this](const QDBusMessage& reply) {
            d->adapter = Private::poweredAdapter(reply);
            if (const auto fn = callbacks().powerChanged)
                fn(!d->adapter.isEmpty());
        });
}

void BluezPeripheral::publish(const BleServiceDefinition& service)
{
    if (d->adapter.isEmpty() || d->registered) {
        if (const auto fn = callbacks().serviceAdded)
            fn(false);
        return;
    }
    d->service = service;
    d->characteristics.clear();
    // Paths count from 0: two characteristics become "/service0/char0" and "/service0/char1" below
    // root, each with a "/desc0" under it.
    for (qsizetype i = 0; i < service.characteristics.size(); ++i)
        d->characteristics.append(
            { service.characteristics.at(i), d->servicePath() + QStringLiteral("/char%1").arg(i) });
    // SubPath sends calls for the paths below root to handleMessage as well. It must be in place,
    // with the characteristics filled, before RegisterApplication, because BlueZ then calls
    // GetManagedObjects on root.
    if (!d->bus.registerVirtualObject(d->root, d.get(), QDBusConnection::SubPath)) {
        if (const auto fn = callbacks().serviceAdded)
            fn(false);
        return;
    }
    d->registered = true;
    d->callAsync(d->call(d->adapter, gattManagerInterface, QStringLiteral("RegisterApplication"),
                     { QVariant::fromValue(QDBusObjectPath(d->root)), QVariantMap() }),
        [this](const QDBusMessage& reply) {
            if (const auto fn = callbacks().serviceAdded)
                fn(reply.type() == QDBusMessage::ReplyMessage);
        });
}

void BluezPeripheral::startAdvertising(const QString& localName, const QStringList& serviceUuids)
{
    if (d->adapter.isEmpty() || !d->registered || d->advertising)
        return;
    // Name and UUIDs are set before the registration is sent, because BlueZ reads them back from
    // the advertisement object in answer to it.
    d->localName = localName;
    d->serviceUuids.clear();
    for (const QString& uuid : serviceUuids)
        d->serviceUuids << uuid.toLower();
    d->advertising = true;
    d->callAsync(d->call(d->adapter, advertisingManagerInterface, QStringLiteral("RegisterAdvertisement"),
                     { QVariant::fromValue(QDBusObjectPath(d->advertisementPath())), QVariantMap() }),
        {});
}

void BluezPeripheral::stopAdvertising()
{
    if (!d->advertising)
        return;
    d->advertising = false;
    d->callAsync(d->call(d->adapter, advertisingManagerInterface, QStringLiteral("UnregisterAdvertisement"),
                     { QVariant::fromValue(QDBusObjectPath(d->advertisementPath())) }),
        {});
}

bool BluezPeripheral::isAdvertising() const
{
    return d->advertising;
}

// Stores the value for reads whether or not a central listens, and signals it if one does. Both
// ways out return true, so this implementation never refuses an update and does not use
// readyToUpdate.
bool BluezPeripheral::updateValue(const QString& characteristic, const QByteArray& value)
{
    for (Private::characteristic& entry : d->characteristics) {
        if (entry.definition.uuid.compare(characteristic, Qt::CaseInsensitive) != 0)
            continue;
        entry.value = value;
        if (entry.notifying) {
            QDBusMessage changed
                = QDBusMessage::createSignal(entry.path, propertiesInterface, QStringLiteral("PropertiesChanged"));
            // The signal's arguments are the interface, the changed properties with their values,
            // and the names of invalidated ones, here none. BlueZ sends a changed Value on as a
            // notification.
            changed << characteristicInterface << QVariantMap { { QStringLiteral("Value"), value } } << QStringList();
            d->bus.send(changed);
        }
        return true;
    }
    return true;
}

} // namespace platform
