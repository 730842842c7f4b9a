#include "coverBuffer.h"

#include <algorithm>
#include <cstdint>

#include <sys/mman.h>

namespace {

constexpr std::size_t hugePage = std::size_t(2) * 1024 * 1024;

} // namespace

std::unique_ptr<coverBuffer> coverBuffer::make(qint64 size)
{
    if (size <= 0 || std::uint64_t(size) > std::uint64_t(SIZE_MAX / 2))
        return nullptr;
    // Whole huge pages, and one more so that they can start on a huge page's boundary.
    const std::size_t rounded = (std::size_t(size) + hugePage - 1) / hugePage * hugePage;
    const std::size_t mappedLength = rounded + hugePage;
    void* mapping = mmap(nullptr, mappedLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    char* data = reinterpret_cast<char*>((start + hugePage - 1) / hugePage * hugePage);
    // Only a hint: where the system grants no huge pages the memory stays as it is.
    madvise(data, rounded, MADV_HUGEPAGE);
    return std::unique_ptr<coverBuffer>(new coverBuffer(mapping, mappedLength, data, size));
}

coverBuffer::coverBuffer(void* mapping, std::size_t mappedLength, char* data, qint64 capacity)
    : m_mapping(mapping)
    , m_mappedLength(mappedLength)
    , m_data(data)
    , m_capacity(capacity)
{ }

coverBuffer::~coverBuffer()
{
    munmap(m_mapping, m_mappedLength);
}

QByteArray coverBuffer::bytes(qint64 length) const
{
    return QByteArray::fromRawData(m_data, qsizetype(std::clamp<qint64>(length, 0, m_capacity)));
}
