#pragma once

#include <QUrl>

#include <memory>

namespace platform {

// Start and stop of access to a granted location. Linux has no sandbox that needs opening, so the
// system's form does nothing; the calls stay so the grant logic keeps its shape and tests can record them.
class ScopedAccess {
public:
    virtual ~ScopedAccess() = default;

    virtual bool startAccessingSecurityScopedResource(const QUrl& url) = 0;
    virtual void stopAccessingSecurityScopedResource(const QUrl& url) = 0;

    // The access every caller uses; tests install a recording double (null restores the system's).
    static std::shared_ptr<ScopedAccess> shared();
    static void setShared(std::shared_ptr<ScopedAccess> access);
};

class SystemScopedAccess final : public ScopedAccess {
public:
    bool startAccessingSecurityScopedResource(const QUrl&) override { return true; }
    void stopAccessingSecurityScopedResource(const QUrl&) override { }
};

} // namespace platform
