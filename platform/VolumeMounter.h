#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace platform {

// Mounts network shares (smb://, afp://) for the browser's sidebar and unmounts volumes. The
// system's form runs GIO's command-line tool with argument lists; the user name and password go to
// its prompts on standard input only, never into its arguments, its environment, a log or a message.
// One mount at a time per mounter; everything runs on the main thread and completions arrive there.
class VolumeMounter {
public:
    // Statuses a mount completion reports.
    static constexpr int mountSucceeded = 0; // mounted now, or it already was
    static constexpr int mountFailed = 1; // the tool refused or could not start; the message says why
    static constexpr int mountCancelled = -128; // the user cancelled a prompt of ours

    // status and a one-line message (empty on success). Never carries the password.
    using Completion = std::function<void(int status, const QString& message)>;
    using UnmountCompletion = std::function<void(bool unmounted, const QString& message)>;

    struct Options {
        QString gioProgram = QStringLiteral("gio"); // looked up on PATH when it has no slash
        int infoTimeoutMs = 3000; // bound of one "gio info" question
        // The folders below which mounted volumes of this user live; empty: the system's
        // (/media/$USER, /run/media/$USER, $XDG_RUNTIME_DIR/gvfs or /run/user/$UID/gvfs).
        QStringList mountRoots;
        // Whether the volume holding a path reports itself removable; null: the system's (sysfs).
        std::function<bool(const QString& path)> ejectable;
    };

    VolumeMounter();
    explicit VolumeMounter(Options options);
    virtual ~VolumeMounter();
    VolumeMounter(const VolumeMounter&) = delete;
    VolumeMounter& operator=(const VolumeMounter&) = delete;

    // Mounts url, answering the tool's "User", "Domain" and "Password" prompts at most once each
    // (user, the URL's domain or an empty line, password). A mount already running is killed first
    // and its completion is never called. done runs once, later, on the main thread.
    virtual void mount(const QUrl& url, const QString& user, const QString& password, Completion done);
    // Kills the mount in progress; its completion is never called. Nothing when none runs.
    virtual void cancel();
    virtual bool isMounting() const;
    // Unmounts the volume mounted at path; done (may be null) runs once, later, on the main thread.
    virtual void unmount(const QString& path, UnmountCompletion done = {});
    // The local folder at which url's share is mounted ("local path:" of "gio info"); empty when
    // it is not mounted or the tool does not answer in time.
    virtual QString mountPathFor(const QUrl& url);
    // Whether the volume holding path reports itself removable (a USB disk, a card).
    virtual bool isEjectable(const QString& path);
    // The folders below which this user's mounted volumes live.
    virtual QStringList mountRoots();

    // The mounter the browser uses; a system one is made on first use. Tests install a fake.
    static std::shared_ptr<VolumeMounter> shared();
    static void setShared(std::shared_ptr<VolumeMounter> mounter);
    // The mounter installed with setShared, else a new system one: each browser window mounts with
    // its own, so one window's mount never replaces or cancels another's.
    static std::shared_ptr<VolumeMounter> installedOrNew();

    // The first line of the tool's error output worth showing, with password (when not empty)
    // blanked out; "Failed to mount." when there is none.
    static QString failureMessage(const QByteArray& errorOutput, const QString& password);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
