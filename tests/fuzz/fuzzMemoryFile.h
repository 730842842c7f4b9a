#pragma once
// A file held in memory (memfd) for readers that open paths: each input replaces its content, and the path
// ("/proc/self/fd/N") opens it again for as many handles as the reader wants. Nothing touches the disk and
// nothing is left behind when the process ends, however it ends.

#include <QString>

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

    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }

private:
    int m_fd;
};
