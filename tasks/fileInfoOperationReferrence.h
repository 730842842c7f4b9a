#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>

// One browser window's interest in a measurement: the window (held weakly, compared by identity)
// and how many of its requests wait for it.
class fileInfoOperationReferrence {
public:
    // The browser, count 1.
    explicit fileInfoOperationReferrence(QObject* browser);
    // A copy carries browser and count.
    fileInfoOperationReferrence(const fileInfoOperationReferrence& other);
    fileInfoOperationReferrence& operator=(const fileInfoOperationReferrence&) = delete;

    qint64 count() const { return m_count.load(); }
    void setCount(qint64 count) { m_count.store(count); }
    // Null once the window has gone.
    QObject* browserCtr() const { return m_browserCtr.data(); }
    bool isBrowser(const QObject* browser) const;

    void increaseCount() { ++m_count; }
    void decreaseCount() { --m_count; }

private:
    std::atomic<qint64> m_count { 1 };
    QPointer<QObject> m_browserCtr;
    const QObject* m_identity = nullptr;
};
