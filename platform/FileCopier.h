#pragma once

#include <QString>

#include <atomic>
#include <functional>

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
};

} // namespace platform
