#pragma once

#include "platform/UserDefaults.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>

// Reading one page at a time, left to right, at the window's size, with no history restored, no page
// transition and nothing done past the last page.
inline const QList<std::pair<QString, int>> plainReading = { { QStringLiteral("restoreHistory"), 0 },
    { QStringLiteral("transitionEffect"), 0 }, { QStringLiteral("viewerLoopEvent"), 0 },
    { QStringLiteral("isSpread"), 0 }, { QStringLiteral("isRTL"), 0 }, { QStringLiteral("scalingOption"), 0 } };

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
    void set(const QList<std::pair<QString, int>>& settings)
    {
        for (const auto& [key, value] : settings)
            set(key, value);
    }
    // A key the code under test writes itself.
    void touch(const QString& key) { m_touched.append(key); }

private:
    QStringList m_touched;
};
