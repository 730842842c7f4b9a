#pragma once

#include "access/AppSandboxFileAccessProtocol.h"

#include <QString>

namespace platform {
class UserDefaults;
}

// The grant store in the settings: the dictionary "secureBookmarks" maps "tavo_" + a path (no final
// "/"; the root's key is "tavo_/") to that path's bookmark data. The settings come from a file on
// disk, so a value of the wrong type or size counts as no grant.
class AppSandboxFileAccessPersist : public AppSandboxFileAccessProtocol {
public:
    // defaults: the settings to use (tests pass their own); null selects the application's.
    explicit AppSandboxFileAccessPersist(platform::UserDefaults* defaults = nullptr);

    static QString keyForBookmarkDataForURL(const QUrl& url);

    QByteArray bookmarkDataForURL(const QUrl& url) override;
    // Saves the settings at once.
    void setBookmarkData(const QByteArray& data, const QUrl& url) override;
    // Leaves the saving to the settings' own schedule.
    void clearBookmarkDataForURL(const QUrl& url) override;

private:
    platform::UserDefaults& m_defaults;
};
