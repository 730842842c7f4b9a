#pragma once

#include "platform/UserDefaults.h"

#include <QString>
#include <QStringList>
#include <QVariant>

// Settings a test writes, removed again when it ends.
class settingsScope {
public:
    ~settingsScope()
    {
        for (const QString& key : m_touched)
            platform::UserDefaults::standard().removeObjectForKey(key);
    }
    void set(const QString& key, const QVariant& value)
    {
        m_touched.append(key);
        platform::UserDefaults::standard().setObject(value, key);
    }
    // A key the code under test writes itself.
    void touch(const QString& key) { m_touched.append(key); }

private:
    QStringList m_touched;
};
