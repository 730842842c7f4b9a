#pragma once

#include "platform/desktop/BlePeripheral.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace platform {

// A peripheral whose central lives in the same process: tests play the phone through it. Nothing
// leaves the process; every call of the central side runs the peripheral's callbacks at once.
class LoopbackPeripheral final : public BlePeripheral {
public:
    struct notification {
        QString characteristic;
        QByteArray value;
    };

    explicit LoopbackPeripheral(bool poweredOn = true);

    void start() override;
    void publish(const BleServiceDefinition& service) override;
    void startAdvertising(const QString& localName, const QStringList& serviceUuids) override;
    void stopAdvertising() override;
    bool isAdvertising() const override { return m_isAdvertising; }
    bool updateValue(const QString& characteristic, const QByteArray& value) override;

    // The peripheral side as the central sees it.
    bool isStarted() const { return m_isStarted; }
    bool isPublished() const { return m_isPublished; }
    const BleServiceDefinition& service() const { return m_service; }
    QString advertisedName() const { return m_localName; }
    QStringList advertisedServices() const { return m_serviceUuids; }
    // How often advertising was started.
    int advertisingStarts() const { return m_advertisingStarts; }
    // The values notified so far, oldest first.
    const QList<notification>& notifications() const { return m_notifications; }

    // The central's acts.
    void subscribe(const BleCentral& central, const QString& characteristic);
    void unsubscribe(const BleCentral& central, const QString& characteristic);
    void write(const BleCentral& central, const QString& characteristic, const QByteArray& value);
    QByteArray read(const BleCentral& central, const QString& characteristic);
    // The next count updates are refused as by a full queue.
    void refuseUpdates(int count) { m_refusals = count; }
    // Room again: runs readyToUpdate.
    void fireReady();

private:
    bool m_poweredOn = true;
    bool m_isStarted = false;
    bool m_isPublished = false;
    bool m_isAdvertising = false;
    int m_advertisingStarts = 0;
    int m_refusals = 0;
    BleServiceDefinition m_service;
    QString m_localName;
    QStringList m_serviceUuids;
    QMap<QString, QByteArray> m_values;
    QList<notification> m_notifications;
};

} // namespace platform
