#pragma once

#include <QString>
#include <QUrl>

// The base of every record that may need a grant before it reads its path. It holds at most one
// started grant, opens one only when the plain permissions do not already allow reading, and
// closes it when asked or when the record goes. A record's owner starts and stops its access from
// one thread at a time.
class accessSandBoxItem {
public:
    accessSandBoxItem() = default;
    // A copy starts without a grant: a grant belongs to the record that opened it.
    accessSandBoxItem(const accessSandBoxItem&) { }
    accessSandBoxItem& operator=(const accessSandBoxItem&) { return *this; }
    virtual ~accessSandBoxItem();

    // The granted URL this record has started, or an empty URL.
    QUrl resolvedAccessUrl() const { return m_resolvedAccessUrl; }

    // True when path can now be read: plainly readable ("/" is tested instead with
    // isUsingDefaultPath), else through a grant obtained from the access service.
    bool startAccessPath(const QString& path, bool isUsingDefaultPath);
    // Replaces the held grant by a new one; true when one was obtained and started.
    bool processAccessPath(const QString& path, bool useDefault, bool withStart);
    // Ends the held grant; true when there was one.
    bool stopAccess();

private:
    QUrl m_resolvedAccessUrl;
};
