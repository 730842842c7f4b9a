#include "document/imaging/hugePageBlock.h"

#include <cstdint>

#include <sys/mman.h>

namespace {

constexpr std::size_t hugePage = std::size_t(2) << 20;

} // namespace

std::unique_ptr<hugePageBlock> hugePageBlock::make(std::size_t size)
{
    if (size == 0 || size > SIZE_MAX / 2)
        return nullptr;
    // Whole huge pages, and one more so that they can start on a huge page's boundary.
    const std::size_t rounded = (size + hugePage - 1) / hugePage * hugePage;
    const std::size_t mappedLength = rounded + hugePage;
    void* mapping = mmap(nullptr, mappedLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    char* data = reinterpret_cast<char*>((start + hugePage - 1) / hugePage * hugePage);
    // Only advice: where the system grants no huge pages the memory stays as it is.
    madvise(data, rounded, MADV_HUGEPAGE);
    return std::unique_ptr<hugePageBlock>(new hugePageBlock(mapping, mappedLength, data, size));
}

hugePageBlock::hugePageBlock(void* mapping, std::size_t mappedLength, char* data, std::size_t size)
    : m_mapping(mapping)
    , m_mappedLength(mappedLength)
    , m_data(data)
    , m_size(size)
{ }

hugePageBlock::~hugePageBlock()
{
    munmap(m_mapping, m_mappedLength);
}
