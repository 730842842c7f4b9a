#pragma once

#include "platform/desktop/BlePeripheral.h"

#include <QString>

#include <memory>

namespace platform {

// The peripheral through BlueZ on the system bus (D-Bus only: no raw HCI socket, no privilege).
//
// The service is an object tree under one path with an object manager: a GattService1, its
// GattCharacteristic1s (notifications are PropertiesChanged of "Value") and their GattDescriptor1s
// (2901, the user description), registered with GattManager1.RegisterApplication on the first adapter
// that is powered and offers LE advertising; the advertisement is an LEAdvertisement1 ("peripheral",
// the local name, the service UUIDs) given to LEAdvertisingManager1. Without BlueZ or such an adapter,
// powerChanged answers NO and nothing is published. A central is known by its device object, named by
// the device's Alias, from its first write on (BlueZ does not say who subscribes).
class BluezPeripheral final : public BlePeripheral {
public:
    // busAddress: the bus to use; empty for the system bus (which DBUS_SYSTEM_BUS_ADDRESS may name).
    explicit BluezPeripheral(const QString& busAddress = QString());
    ~BluezPeripheral() override;

    void start() override;
    void publish(const BleServiceDefinition& service) override;
    void startAdvertising(const QString& localName, const QStringList& serviceUuids) override;
    void stopAdvertising() override;
    bool isAdvertising() const override;
    // D-Bus queues every notification: an update is never refused.
    bool updateValue(const QString& characteristic, const QByteArray& value) override;

    // The object path of the application (the object manager) and of the advertisement.
    QString applicationPath() const;
    QString advertisementPath() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace platform
