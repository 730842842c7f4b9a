#pragma once

#include <QString>

#include <memory>

namespace platform {

// The plain permission tests made before any stored grant is consulted, by permission level:
// 0 read, 1 write, 2 delete. The checks use the effective ids, as the kernel does for a real access.
class PermissionTester {
public:
    enum Level : int { readLevel = 0, writeLevel = 1, deleteLevel = 2 };

    virtual ~PermissionTester() = default;

    virtual bool isReadableFileAtPath(const QString& path) = 0;
    virtual bool isWritableFileAtPath(const QString& path) = 0;
    virtual bool isDeletableFileAtPath(const QString& path) = 0;

    // The test of a level; any other level has no plain test and fails.
    bool passes(const QString& path, int level);

    // The tester every caller uses; tests install a fake (null restores the system's).
    static std::shared_ptr<PermissionTester> shared();
    static void setShared(std::shared_ptr<PermissionTester> tester);
};

// The tester that asks the system.
class SystemPermissionTester final : public PermissionTester {
public:
    bool isReadableFileAtPath(const QString& path) override;
    bool isWritableFileAtPath(const QString& path) override;
    // The item exists, its folder lets us remove entries, and a sticky folder lets us remove this one.
    bool isDeletableFileAtPath(const QString& path) override;
};

} // namespace platform
