#pragma once
// A file held in memory (memfd) for readers that open paths: each input replaces its content, and the path
// ("/proc/PID/fd/N") opens it again for as many handles as the reader wants, in this process and in the
// programs it starts (unar, lsar), where "/proc/self" would name their own table. Nothing but a link in a
// private temporary folder touches the disk.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

class fuzzMemoryFile {
public:
    fuzzMemoryFile()
        : m_fd(::memfd_create("fuzz-input", MFD_CLOEXEC))
    { }
    ~fuzzMemoryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    fuzzMemoryFile(const fuzzMemoryFile&) = delete;
    fuzzMemoryFile& operator=(const fuzzMemoryFile&) = delete;

    // Replaces the content; false when the memory file could not take it.
    bool write(const uint8_t* data, size_t size)
    {
        if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0)
            return false;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(m_fd, data + done, size - done, off_t(done));
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    QString path() const { return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(m_fd); }

    // A path ending in ".extension" that opens the same file, for readers that choose a format by the name:
    // a link made once per extension.
    QString pathWithExtension(const QString& extension)
    {
        const QString link = m_links.filePath(QStringLiteral("input.") + extension);
        if (!QFile::exists(link))
            QFile::link(path(), link);
        return link;
    }

private:
    int m_fd;
    QTemporaryDir m_links;
};
