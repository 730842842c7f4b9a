#pragma once

#include <cstddef>
#include <memory>

// A block of fresh memory asked for in huge pages. Memory a process has not touched yet costs a page
// fault for every 4 KiB page the first time it is written: for a block of several megabytes filled
// by a decoder or an archive reader that is thousands of faults, which on some machines cost more
// than the filling itself. In huge pages the same block takes a few dozen. Where the system grants
// none, it is plain memory of the same size. It goes back to the system when the block is destroyed.
class hugePageBlock {
public:
    // Room for size bytes, uninitialised; null when size is 0 or there is no memory.
    static std::unique_ptr<hugePageBlock> make(std::size_t size);
    ~hugePageBlock();
    hugePageBlock(const hugePageBlock&) = delete;
    hugePageBlock& operator=(const hugePageBlock&) = delete;

    char* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    hugePageBlock(void* mapping, std::size_t mappedLength, char* data, std::size_t size);
    void* m_mapping;
    std::size_t m_mappedLength;
    char* m_data;
    std::size_t m_size;
};
