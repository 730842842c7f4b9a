#pragma once

#include <QByteArray>

#include <cstddef>
#include <memory>

// Memory for one cover read out of a compressed archive, sized at the entry's declared length and filled in place
// by the archive library. Memory a process has not touched yet costs a page fault for every 4 KiB page the first
// time it is written, which for a cover of several megabytes costs more than copying its bytes; this buffer asks
// for huge pages (granted on request where the system has them), so such a cover takes a few faults instead of
// over a thousand. Without huge pages it is plain memory of the same size.
class coverBuffer {
public:
    // Room for size bytes; null when size is not positive or there is no memory.
    static std::unique_ptr<coverBuffer> make(qint64 size);
    ~coverBuffer();
    coverBuffer(const coverBuffer&) = delete;
    coverBuffer& operator=(const coverBuffer&) = delete;

    char* data() const { return m_data; }
    qint64 capacity() const { return m_capacity; }
    // The first length bytes, without a copy: valid while this object lives.
    QByteArray bytes(qint64 length) const;

private:
    coverBuffer(void* mapping, std::size_t mappedLength, char* data, qint64 capacity);
    void* m_mapping;
    std::size_t m_mappedLength;
    char* m_data;
    qint64 m_capacity;
};
