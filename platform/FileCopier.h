#pragma once

#include <QString>

#include <atomic>
#include <functional>

#include <sys/types.h>

namespace platform {

// Copies one regular file into a folder under a new name. The bytes go to a private temporary
// file in that folder, which is renamed to the name only when the whole file is there, so a stop
// or a failure never leaves a partial file under the name, and an entry already at the name is
// never replaced. Links, FIFOs, devices and sockets are refused without being opened for reading
// (a FIFO would block the copy for ever). The kernel copies in place where it can
// (copy_file_range); otherwise a read/write loop with a fixed buffer does, so memory stays flat.
class FileCopier {
public:
    // Bytes per step: the stop flag is looked at and progress reported between steps.
    static constexpr qint64 chunkBytes = qint64(1) << 20;

    // Called after each step with the bytes it copied.
    using Progress = std::function<void(qint64 bytes)>;

    // The path of the copy, or null with error set when the source is not a regular file, the
    // name is taken or unusable, the copy failed, or stop became true.
    static QString copyRegularFile(const QString& source, const QString& folder, const QString& name,
        const Progress& progress, const std::atomic<bool>* stop, QString* error = nullptr);

    // ---- One item of a file task: any kind, with its metadata.

    // What copyItem did.
    enum class Outcome {
        copied, // the item is at the target
        exists, // something is at the target and replacing was not asked for: nothing was changed
        skipped, // a socket or a device, which is not copied
        stopped, // the progress callback asked to stop: nothing is at the target
        failed, // nothing is at the target (error tells why)
    };

    // Called before each data step of a regular file and once at its end, with the bytes of the
    // item copied so far; false stops the copy.
    using ItemProgress = std::function<bool(qint64 copied)>;
    // Called before each data step with the bytes written so far: an errno value fails the step
    // (tests give ENOSPC), and the hook may take its time (tests throttle a copy this way).
    using WriteHook = std::function<int(qint64 written)>;

    struct ItemOptions {
        // Put the copy in the place of the item already at the target, which stays whole until the
        // finished copy replaces it. A folder onto a folder is never replaced: callers merge.
        bool replace = false;
        // Regular files are written to an unnamed O_TMPFILE and linked in when whole; false (or a file
        // system without it) writes a hidden ".tavoCopy-<hex>.part" file instead.
        bool unnamedTemporaryFile = true;
        qint64 chunkBytes = FileCopier::chunkBytes;
        WriteHook writeHook;
    };

    // Copies the item at source (a link is copied as a link, never followed) to target, a full path
    // whose folder exists. A regular file comes with its bytes, mode, owner where allowed, extended
    // attributes (access lists included, where the file system takes them) and times, and appears
    // under its name only when whole; a link and a FIFO are made anew; a folder is made empty and
    // private (0700) for its caller to fill, then given its metadata by finishFolder. Nothing already
    // at target is replaced unless options.replace, and never an item by itself.
    static Outcome copyItem(const QString& source, const QString& target, const ItemOptions& options,
        const ItemProgress& progress, int* error = nullptr);
    // Gives the folder copyItem made at target the mode, owner, extended attributes and times of
    // the folder at source; called after its contents, so their arrival does not change its time.
    static bool finishFolder(const QString& source, const QString& target, int* error = nullptr);

    // The hidden name prefix of the temporary items a copy leaves nowhere once it ends.
    static QString temporaryPrefix() { return QStringLiteral(".tavoCopy-"); }
};

} // namespace platform
