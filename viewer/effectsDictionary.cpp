/*
 * Keeps the values in one map behind a mutex and announces real changes by key. Writers alter the
 * map inside an inner scope and emit only once the lock is released: the mutex is not recursive,
 * so a directly connected slot that reads the new value would otherwise deadlock.
 */
#include "viewer/effectsDictionary.h"

#include <QMutexLocker>

effectsDictionary::effectsDictionary(QObject* parent)
    : QObject(parent)
{ }

QVariant effectsDictionary::value(const QString& key) const
{
    QMutexLocker locker(&m_lock);
    return m_values.value(key);
}

bool effectsDictionary::boolValue(const QString& key) const
{
    return value(key).toBool();
}

void effectsDictionary::setValue(const QString& key, const QVariant& value)
{
    {
        QMutexLocker locker(&m_lock);
        const auto found = m_values.constFind(key);
        // Variants of different numeric types can compare equal, so the type is checked too: int 1
        // replaced by double 1.0 is stored and reported, int 1 by int 1 is not.
        if (found != m_values.constEnd() && *found == value && found->metaType() == value.metaType())
            return;
        m_values.insert(key, value);
    }
    Q_EMIT valueChanged(key);
}

void effectsDictionary::removeValue(const QString& key)
{
    {
        QMutexLocker locker(&m_lock);
        if (m_values.remove(key) == 0)
            return;
    }
    Q_EMIT valueChanged(key);
}

bool effectsDictionary::contains(const QString& key) const
{
    QMutexLocker locker(&m_lock);
    return m_values.contains(key);
}

QStringList effectsDictionary::keys() const
{
    QMutexLocker locker(&m_lock);
    return m_values.keys();
}

QVariantMap effectsDictionary::values() const
{
    QMutexLocker locker(&m_lock);
    return m_values;
}

void effectsDictionary::resetValues(const QVariantMap& values)
{
    QMutexLocker locker(&m_lock);
    m_values = values;
}
