#pragma once

#include "access/VolumeURL.h"
#include "items/fileItemSource.h"
#include "items/fileItemSourceSorting.h"
#include "items/listedFolderEntries.h"

#include <QSet>
#include <QString>

#include <new>
#include <optional>
#include <vector>

#include <sys/mman.h>

// The sort keys of a run's items, kept in chunks mapped straight from the system: they live as long as
// the run lists and are let go at its end, and mapped chunks go back to the system then instead of
// staying behind as holes in the heap among the items they sorted. An entry never moves.
class itemSourceKeyStore {
public:
    using entry = itemSourceSortKeys::entry;

    itemSourceKeyStore() = default;
    ~itemSourceKeyStore() { clear(); }
    itemSourceKeyStore(const itemSourceKeyStore&) = delete;
    itemSourceKeyStore& operator=(const itemSourceKeyStore&) = delete;

    const entry* add(entry&& made)
    {
        if (m_chunks.empty() || m_usedInLast == entriesPerChunk) {
            void* chunk = ::mmap(nullptr, chunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (chunk == MAP_FAILED)
                throw std::bad_alloc();
            m_chunks.push_back(static_cast<entry*>(chunk));
            m_usedInLast = 0;
        }
        entry* slot = m_chunks.back() + m_usedInLast;
        new (slot) entry(std::move(made));
        ++m_usedInLast;
        return slot;
    }

    void clear()
    {
        for (size_t c = 0; c < m_chunks.size(); ++c) {
            const size_t used = c + 1 == m_chunks.size() ? m_usedInLast : entriesPerChunk;
            for (size_t i = 0; i < used; ++i)
                m_chunks[c][i].~entry();
            ::munmap(m_chunks[c], chunkBytes);
        }
        m_chunks = {};
        m_usedInLast = 0;
    }

private:
    static constexpr size_t entriesPerChunk = 4096;
    static constexpr size_t chunkBytes = entriesPerChunk * sizeof(entry);
    std::vector<entry*> m_chunks;
    size_t m_usedInLast = 0;
};

// What one run of an item source keeps while it lists: touched only by the run's steps, which
// follow one another on the making queue (never two at once), so it needs no lock of its own.
struct fileItemSource::RunState {
    quint64 runId = 0;
    bool spotLight = false;
    bool searchInDirectory = false;
    browserValues browser;
    // The sort of the run; while merging is possible, the keys of every listed item, read once and
    // never moved (the key store keeps their places), and the list's order as pointers to them, so sorting
    // a batch and merging it move plain pointers instead of copying keys.
    std::optional<itemSourceSortKeys> sortKeys;
    itemSourceKeyStore keyedRecords;
    std::vector<const itemSourceSortKeys::entry*> keyedList;
    // Distinct values met so far, for the sub-lists.
    QSet<QString> categories;
    QSet<QString> writers;
    // FTP: the folder paths listed or queued in this run, and the items of the folder being listed.
    QSet<QString> ftpFolders;
    itemList ftpBatch;
    // Category and writer texts shared among the run's items.
    itemTextPool texts;
};

// Turns walked entries into items one at a time and hands the list over in batches. An entry is
// made once the next one is known (or the walk ended), so the last entry never starts a batch.
struct fileItemSource::localItemMaking {
    std::shared_ptr<FileListItem> item;
    qint64 networkType = localNetworkType;
    bool mediaOnly = false;
    std::shared_ptr<VolumeURL::AliasResolver> resolver;
    itemList batch;
    qint64 batchNumber = 1;
    qint64 index = 0;
    std::optional<itemSourceWalkEntry> pending;
    // The run was stopped or ended while making; nothing more is taken.
    bool ended = false;
};
