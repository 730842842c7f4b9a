#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// One of a viewer's effect dictionaries (the whole-window effects or the page effects). It lives as
// long as its viewer, so that the effects panel's bindings stay attached while books come and go.
// Written on the main thread only; values() may be read from any thread and always sees whole values.
// A write that stores the value a key already has is not reported.
class effectsDictionary : public QObject {
    Q_OBJECT
public:
    explicit effectsDictionary(QObject* parent = nullptr);

    QVariant value(const QString& key) const;
    // The boolean value of key; a missing key reads as NO.
    bool boolValue(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void removeValue(const QString& key);
    bool contains(const QString& key) const;
    QStringList keys() const;
    // A copy of every entry.
    QVariantMap values() const;
    // Replaces every entry at once without reporting single keys (installing a dictionary).
    void resetValues(const QVariantMap& values);

Q_SIGNALS:
    // key changed value (or was removed); main thread.
    void valueChanged(const QString& key);

private:
    mutable QMutex m_lock;
    QVariantMap m_values;
};
