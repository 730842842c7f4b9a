// A source's bookmarks, as far as the read group needs them before the source keeps its own: the
// records restored from the reading history are kept and handed back unchanged, so the next save
// of the history loses nothing, and no page is reported as bookmarked.
#include "document/readItemSource.h"

QVariantList readItemSource::bookmarkedItems() const
{
    return platform::synchronized(this, [&] { return m_bookmarkedItems; });
}

void readItemSource::setBookmarkedItems(const QVariantList& items)
{
    platform::synchronized(this, [&] { m_bookmarkedItems = items; });
}

std::optional<platform::IndexSet> readItemSource::bookmarkedIndexes() const
{
    return std::nullopt;
}

void readItemSource::renewBookmarkedIndexes() { }
