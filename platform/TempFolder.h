#pragma once

#include <QFile>
#include <QString>

#include <memory>

namespace platform {

// The per-user temporary folder "tavoTemp" under $XDG_CACHE_HOME/tavrin/ (~/.cache when unset).
// Nested archives, slow-network copies and downloads are written there, each use in a fresh
// sub-folder. The root is private to the user (mode 0700), and nothing here follows a symbolic
// link or reaches outside the root, whatever names the data brings.
//
// Two instances of one user may run at once (two graphical logins), so each running application
// works in a run folder of its own, "tavoTemp/run-XXXXXX", marked by a lock file it holds for its
// life. While a run is started, fresh sub-folders are made inside it; at start only the run folders
// of instances that are gone are removed, and at quit only the own one. When the root cannot be made
// safe (a link or another user's folder stands there) a fresh private folder beside it serves the
// run instead, and the root is left alone.
class TempFolder {
public:
    // The longest file name, in UTF-8 bytes, the usual Linux file systems accept.
    static constexpr int maxNameBytes = 255;

    // The root's path; nothing is created.
    static QString rootPath();

    // Creates the root when missing and makes sure it is a real folder of ours with mode 0700.
    // Returns the root's path, or null when it cannot be made safe (for instance a link stands there).
    static QString ensureRoot();

    // A new, empty sub-folder (mode 0700) that no earlier call returned: inside the run folder while
    // a run is started, else inside the root. Null on failure.
    static QString makeUniqueFolder();

    // The name of the lock file inside each run folder.
    static QString runLockFileName() { return QStringLiteral("run.lock"); }

    // Starts this process's run: removes the run folders whose lock no live process holds, then makes
    // a run folder and takes its lock. Returns the run folder (the same one when already started), or
    // null when no private folder could be made.
    static QString startRun();
    // startRun on a worker: taking the run's lock writes its file through to the disk, and the program's
    // start does not wait for that. startRun, runPath, makeUniqueFolder, endRun and removeAbandonedRuns
    // wait for the worker.
    static void startRunMeanwhile();
    // The started run's folder, or null.
    static QString runPath();
    // Removes the own run folder (links inside removed as links) and drops its lock. True when it went
    // or no run was started.
    static bool endRun();
    // Removes every run folder under the root whose lock is free; returns how many went.
    static int removeAbandonedRuns();

    // A name that can be used as one file name: separators, NUL and control characters become "_",
    // "", "." and ".." become "_", "_" and "__", and a name longer than maxNameBytes is shortened
    // in its base so that its extension stays.
    static QString sanitizedFileName(const QString& name);

    // A file made by createFile: its full path and the file, open for writing (null on failure).
    struct CreatedFile {
        QString path;
        std::unique_ptr<QFile> file;
        explicit operator bool() const { return file != nullptr; }
    };

    // Creates the file sanitizedFileName(name) in folder, which must be the root (or the run folder)
    // or lie inside it.
    // The file must not exist yet and no link is followed on the way (O_CREAT|O_EXCL|O_NOFOLLOW).
    static CreatedFile createFile(const QString& folder, const QString& name);

    // True when path names something strictly inside the root or the run folder (neither itself).
    static bool isInsideRoot(const QString& path);

    // Removes the file, link or whole folder at path, which must lie strictly inside the root (or the
    // run folder made beside it).
    // Links are removed as links; their targets are never touched. False when anything stays.
    static bool remove(const QString& path);

    // Removes everything inside the root and leaves the root itself, empty. The application calls
    // it at start and at quit. False when something could not be removed.
    static bool emptyRoot();
};

} // namespace platform
