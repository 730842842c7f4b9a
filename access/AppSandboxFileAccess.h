#pragma once

#include "access/AppSandboxFileAccessPersist.h"
#include "access/AppSandboxFileAccessProtocol.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace platform {
class FileChooser;
}

// The one way to a user path that may need a grant: finds a stored grant for the path or a folder
// above it, renews a stale one, asks the user with a chooser when nothing usable is stored and the
// plain permission test failed, stores what the user gives, and runs work with access started.
// Take a new service for each use (fileAccess); only the stored grants outlive it.
class AppSandboxFileAccess {
public:
    // Permission levels of a request; any other value skips the plain test.
    enum Permission : int { readPermission = 0, writePermission = 1, deletePermission = 2 };

    // (allowed URL or empty, bookmark data in hand or empty, access allowed by plain permissions)
    using GrantBlock = std::function<void(const QUrl& url, const QByteArray& bookmarkData, bool plainAccess)>;

    AppSandboxFileAccess();
    virtual ~AppSandboxFileAccess();

    // A new, independent service (through the installed factory, which tests replace).
    static std::shared_ptr<AppSandboxFileAccess> fileAccess();
    // Null restores the plain factory.
    static void setFileAccessFactory(std::function<std::shared_ptr<AppSandboxFileAccess>()> factory);
    // The widget chooser of one file or folder (message above the file list), which the application
    // installs as the shared chooser at start.
    static std::shared_ptr<platform::FileChooser> widgetFileChooser();

    QString message() const { return m_message; }
    void setMessage(const QString& message) { m_message = message; }
    QString prompt() const { return m_prompt; }
    void setPrompt(const QString& prompt) { m_prompt = prompt; }

    // Never null: the store set last while it lives, else the service's own.
    std::shared_ptr<AppSandboxFileAccessProtocol> bookmarkPersistanceDelegate() const;
    // Held weakly; null selects defaultDelegate().
    void setBookmarkPersistanceDelegate(const std::shared_ptr<AppSandboxFileAccessProtocol>& delegate);
    std::shared_ptr<AppSandboxFileAccessPersist> defaultDelegate() const { return m_defaultDelegate; }

    // Runs block on this thread with access to path; true when it ran. An exception from block
    // still stops the access and then reaches the caller.
    virtual bool accessFilePath(const QString& path, bool persistPermission, int permission, bool useDefault,
        const std::function<void()>& block);
    virtual bool accessFileURL(
        const QUrl& url, bool persistPermission, int permission, bool useDefault, const std::function<void()>& block);
    // Finds or asks for access and calls block once; true when access was obtained. The user is
    // asked only when persistPermission (may ask) is set.
    virtual bool requestAccessPermissionsForFileURL(
        const QUrl& url, bool persistPermission, int permission, bool useDefault, const GrantBlock& block);
    // The granted URL to start, or an empty URL; starts nothing. persistPermission: store a grant the
    // user gives; askPermission: the user may be asked.
    virtual QUrl allowedURL(const QUrl& url, bool persistPermission, bool askPermission, bool useDefault);
    // The stored grant for url (folders above included), else a new one stored; empty on failure.
    virtual QByteArray persistPermissionURL(const QUrl& url);
    virtual QByteArray persistPermissionPath(const QString& path);
    // Whether a grant is stored for path, a folder above it or the root; nothing is resolved.
    virtual bool canAccessBookmarkDataAtPath(const QString& path);
    virtual bool canAccessBookmarkDataAtURL(const QUrl& url);
    // Shows the chooser (on the main thread; another thread waits); the chosen URL or an empty one.
    virtual QUrl askPermissionForURL(const QUrl& url, bool useDefault);
    void makeMessageStrings(const QString& path);

    // The folder the chooser opens in for path.
    static QString startFolderForPath(const QString& path, bool useDefault);

private:
    QString m_message;
    QString m_prompt;
    std::weak_ptr<AppSandboxFileAccessProtocol> m_bookmarkPersistanceDelegate;
    std::shared_ptr<AppSandboxFileAccessPersist> m_defaultDelegate;
};
