/*
 * Acts as a BLE peripheral in memory, with no radio. The peripheral's own calls record what they
 * are given, while subscribe, unsubscribe, write, read and fireReady play the other side and run
 * the matching callback, if set, before they return. updateValue and write share m_values, which
 * read answers from.
 */
#include "platform/desktop/LoopbackPeripheral.h"

namespace platform {

LoopbackPeripheral::LoopbackPeripheral(bool poweredOn)
    : m_poweredOn(poweredOn)
{ }

void LoopbackPeripheral::start()
{
    m_isStarted = true;
    if (callbacks().powerChanged)
        callbacks().powerChanged(m_poweredOn);
}

void LoopbackPeripheral::publish(const BleServiceDefinition& service)
{
    m_service = service;
    // Publishing while powered off keeps the definition but reports failure through the callback.
    m_isPublished = m_poweredOn;
    if (callbacks().serviceAdded)
        callbacks().serviceAdded(m_isPublished);
}

void LoopbackPeripheral::startAdvertising(const QString& localName, const QStringList& serviceUuids)
{
    m_localName = localName;
    m_serviceUuids = serviceUuids;
    m_isAdvertising = true;
    ++m_advertisingStarts;
}

void LoopbackPeripheral::stopAdvertising()
{
    m_isAdvertising = false;
}

bool LoopbackPeripheral::updateValue(const QString& characteristic, const QByteArray& value)
{
    // Each pending refusal fails one update and records nothing: with two, the third call is the
    // first to succeed.
    if (m_refusals > 0) {
        --m_refusals;
        return false;
    }
    m_values[characteristic] = value;
    m_notifications.append({ characteristic, value });
    return true;
}

void LoopbackPeripheral::subscribe(const BleCentral& central, const QString& characteristic)
{
    if (callbacks().subscribed)
        callbacks().subscribed(central, characteristic);
}

void LoopbackPeripheral::unsubscribe(const BleCentral& central, const QString& characteristic)
{
    if (callbacks().unsubscribed)
        callbacks().unsubscribed(central, characteristic);
}

void LoopbackPeripheral::write(const BleCentral& central, const QString& characteristic, const QByteArray& value)
{
    // Stored before the callback runs, so a value the handler sets with updateValue wins.
    m_values[characteristic] = value;
    if (callbacks().written)
        callbacks().written(central, characteristic, value);
}

QByteArray LoopbackPeripheral::read(const BleCentral& central, const QString& characteristic)
{
    // The handler runs first and may call updateValue, so the lookup below sees its value; an
    // unknown characteristic gives an empty array.
    if (callbacks().readRequested)
        callbacks().readRequested(central, characteristic);
    return m_values.value(characteristic);
}

void LoopbackPeripheral::fireReady()
{
    if (callbacks().readyToUpdate)
        callbacks().readyToUpdate();
}

} // namespace platform
