#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <functional>

namespace platform {

// The one way the program reads and writes a file it keeps whole (settings, the reading history,
// memo and cache files): bounded reads of regular files, and writes that never leave a file half
// written.

enum class wholeFileStatus : int {
    read, // the file's bytes are in bytes
    absent, // nothing at the path
    folder, // a folder (a link is followed to what it names)
    notRegular, // a device, a pipe or a socket, or a link that is not to be followed
    tooLarge, // more bytes than the caller's limit, whatever the file's size claims
    unreadable, // the system refused (permission, I/O error); reason says why
};

struct wholeFileContents {
    wholeFileStatus status = wholeFileStatus::unreadable;
    QByteArray bytes;
    // Why the file was not read, in plain words (empty when read or absent).
    QString reason;
};

enum class wholeFileLinks : int { follow, refuse };

// Reads the file at path whole when it is a regular file of at most maxBytes bytes. Never reads more
// than maxBytes + 1 bytes, and never waits on a pipe or a device. With wholeFileLinks::refuse a link at
// path is not followed (it reads as notRegular).
wholeFileContents readWholeFile(const QString& path, qint64 maxBytes, wholeFileLinks links = wholeFileLinks::follow);

struct wholeFileWritten {
    bool ok = false;
    // The system's error number and its plain words when not ok.
    int error = 0;
    QString reason;
};

// Writes bytes as the whole content of path: into a new temporary file in the same folder (made when
// missing), flushed to the disk, then renamed over path. A link at path is replaced, never followed.
// On any failure the old file stays as it was and the temporary file is removed. A new file gets
// newFileMode; a file that exists keeps its permissions.
wholeFileWritten writeWholeFile(const QString& path, const QByteArray& bytes, mode_t newFileMode = 0644);

// The name writeWholeFile's temporary files of a file named fileName match: fileName, a dot and six
// letters or digits (the pattern other writers of the same files used too).
bool isWholeFileTemporaryName(const QString& name, const QString& fileName);

// Removes from path's folder the temporary files of path left by writers that died before renaming
// them: regular files of that pattern last changed before this process started. Answers how many went.
int removeStaleWholeFileTemporaries(const QString& path);

// For tests: every write of a file's bytes goes through write instead of the system (it answers as
// ::write does, setting errno). An empty function restores the system's.
using wholeFileWriteFunction = std::function<ssize_t(int fd, const char* data, size_t size)>;
void setWholeFileWriteFunction(wholeFileWriteFunction write);

} // namespace platform
