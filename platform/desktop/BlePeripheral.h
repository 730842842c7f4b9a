#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// One characteristic of a published service, with the text of its user description (descriptor 2901).
struct BleCharacteristicDefinition {
    QString uuid;
    bool canRead = false;
    bool canNotify = false;
    bool canWrite = false;
    QString userDescription;
};

// A primary service and its characteristics, in the order they are listed.
struct BleServiceDefinition {
    QString uuid;
    QList<BleCharacteristicDefinition> characteristics;
};

// A central (a phone) as far as the peripheral knows it: id names the connection the peripheral
// tells it by, name is what the device calls itself; either may be empty where the stack keeps it back.
struct BleCentral {
    QString id;
    QString name;
};

// This machine as a Bluetooth LE peripheral: one published service, an advertisement, and the
// centrals that read, write and subscribe. Main thread; every callback comes on the main thread.
//
// The life of one: made when the remote control starts; powerChanged tells whether the stack can
// publish (an adapter that is on); publish() adds the service and serviceAdded answers; then
// startAdvertising(). Destroying it withdraws the service and the advertisement.
class BlePeripheral {
public:
    struct Callbacks {
        std::function<void(bool poweredOn)> powerChanged;
        std::function<void(bool succeeded)> serviceAdded;
        std::function<void(const BleCentral& central, const QString& characteristic)> subscribed;
        std::function<void(const BleCentral& central, const QString& characteristic)> unsubscribed;
        // A read answered with the characteristic's current value.
        std::function<void(const BleCentral& central, const QString& characteristic)> readRequested;
        std::function<void(const BleCentral& central, const QString& characteristic, const QByteArray& value)> written;
        // Room again after an update was refused.
        std::function<void()> readyToUpdate;
    };

    virtual ~BlePeripheral() = default;

    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }
    // Starts asking the stack whether it can publish; powerChanged answers (at once or later).
    virtual void start() = 0;
    virtual void publish(const BleServiceDefinition& service) = 0;
    virtual void startAdvertising(const QString& localName, const QStringList& serviceUuids) = 0;
    virtual void stopAdvertising() = 0;
    virtual bool isAdvertising() const = 0;
    // Sets the characteristic's value and notifies every subscribed central; false when the stack's
    // queue is full (readyToUpdate follows when there is room again).
    virtual bool updateValue(const QString& characteristic, const QByteArray& value) = 0;

protected:
    // A copy, so that a callback may end this peripheral (or replace its callbacks) while it runs.
    Callbacks callbacks() const { return m_callbacks; }

private:
    Callbacks m_callbacks;
};

} // namespace platform
