// The group's page-index space: the sources in list order, each contributing its pages in its own
// order. Every lookup works on one copy of the source list, so it never sees a half-changed list.
#include "document/readItemSourceGroup.h"

#include "document/documentViewerInterface.h"
#include "items/tavoSortDescriptor.h"
#include "kindra.h"
#include "platform/MainThread.h"
#include "textController.h"

// The sum is taken afresh on every call, so two calls can differ when a source joins the list or
// changes its page count in between.
qint64 readItemSourceGroup::numberOfItems() const
{
    qint64 total = 0;
    for (const std::shared_ptr<readItemSource>& source : readSources())
        total += source->numberOfItems();
    return total;
}

qint64 readItemSourceGroup::lastIndex() const
{
    const qint64 count = numberOfItems();
    // Without this test an empty group would answer -1; callers have to check for readItemNotFound
    // before using the result as an index.
    return count == 0 ? readItemNotFound : count - 1;
}

// Turns a group index into a source and an index inside it. With page counts 3, 0 and 4, index 3
// gives internal index 0 of the third source, and index 9 gives 2 with a null source. The result
// is not range-checked: a negative index comes back with the first source and stays negative.
std::optional<readItemInternalIndex> readItemSourceGroup::getItemSourceWithInternalIndex(qint64 index) const
{
    const QList<std::shared_ptr<readItemSource>> sources = readSources();
    if (sources.isEmpty())
        return std::nullopt;
    // A lone source gets the index unchanged and uncounted, even one beyond its last page.
    if (sources.size() == 1)
        return readItemInternalIndex { index, sources.first() };
    // Each count is read once, so the total and the walk below agree even if a source's page count
    // changes meanwhile.
    QList<qint64> counts;
    qint64 total = 0;
    for (const std::shared_ptr<readItemSource>& source : sources) {
        counts.append(source->numberOfItems());
        total += counts.last();
    }
    // When no source has pages yet, the first one still stands for the group; the walk below would
    // end with a null source for index 0.
    if (total == 0)
        return readItemInternalIndex { index, sources.first() };
    qint64 before = 0;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        // The strict comparison steps over empty sources, since adding a count of 0 never gets
        // past the index.
        if (before + counts.at(i) > index)
            return readItemInternalIndex { index - before, sources.at(i) };
        before += counts.at(i);
    }
    return readItemInternalIndex { index - total, nullptr };
}

std::shared_ptr<readItemSource> readItemSourceGroup::readSourceAtIndex(qint64 index) const
{
    const std::optional<readItemInternalIndex> found = getItemSourceWithInternalIndex(index);
    // The range is tested here because the lookup lets negative indexes, a lone source and an
    // all-empty group through with a source set.
    if (!found || !found->source || found->internalIndex < 0 || found->internalIndex >= found->source->numberOfItems())
        return nullptr;
    return found->source;
}

std::shared_ptr<readItemSourceInterface> readItemSourceGroup::itemSourceAtIndex(qint64 index) const
{
    return readSourceAtIndex(index);
}

std::shared_ptr<ReadItem> readItemSourceGroup::itemAtIndex(qint64 index) const
{
    const std::optional<readItemInternalIndex> found = getItemSourceWithInternalIndex(index);
    if (!found || !found->source)
        return nullptr;
    // The internal index can still be out of range here, so the source's own itemAtIndex decides
    // what such an index gives.
    return found->source->itemAtIndex(found->internalIndex);
}

qint64 readItemSourceGroup::indexOfItem(const ReadItem* item) const
{
    if (!item)
        return readItemNotFound;
    qint64 before = 0;
    for (const std::shared_ptr<readItemSource>& source : readSources()) {
        const qint64 index = source->indexOfItem(item);
        if (index != readItemNotFound)
            return before + index;
        // The offset grows by the pages of each source passed over: local index 2 in the second
        // source, after a first one with 3 pages, becomes 5.
        before += source->numberOfItems();
    }
    return readItemNotFound;
}

// When several sources know the path, the first in list order gives the index.
qint64 readItemSourceGroup::indexOfPath(const QString& path) const
{
    qint64 before = 0;
    for (const std::shared_ptr<readItemSource>& source : readSources()) {
        const qint64 index = source->indexOfPath(path);
        if (index != readItemNotFound)
            return before + index;
        before += source->numberOfItems();
    }
    return readItemNotFound;
}

std::shared_ptr<ReadItem> readItemSourceGroup::itemOfPath(const QString& path) const
{
    for (const std::shared_ptr<readItemSource>& source : readSources()) {
        if (std::shared_ptr<ReadItem> item = source->itemOfPath(path))
            return item;
    }
    return nullptr;
}

std::shared_ptr<ReadItem> readItemSourceGroup::itemHasImageUID(const QString& imageUID) const
{
    for (const std::shared_ptr<readItemSource>& source : readSources()) {
        if (std::shared_ptr<ReadItem> item = source->itemHasImageUID(imageUID))
            return item;
    }
    return nullptr;
}

bool readItemSourceGroup::isDisplayedIndex(qint64 index) const
{
    const qint64 current = currentIndex();
    if (index == current)
        return true;
    // The viewer is asked on the main thread only; elsewhere the state last copied from it answers.
    const bool spread = platform::isMainThread() ? (m_viewerObject && m_viewer->isDisplaySpreadAtView())
                                                 : viewerSnapshot().isDisplaySpreadAtView;
    // The second page of a spread is the one after the current page: with current index 4, pages 4
    // and 5 count as displayed.
    return spread && index == current + 1;
}

QList<qint64> readItemSourceGroup::currentDisplayedIndexes() const
{
    // Off the main thread the current index is read now, while the layout comes from the last
    // snapshot of the viewer.
    if (!platform::isMainThread())
        return viewerSnapshot().displayedIndexes(currentIndex());
    if (!m_viewerObject)
        return {};
    // The page view is asked before the flow view, so it decides when the viewer reports both.
    if (m_viewer->hasPageView()) {
        const qint64 current = currentIndex();
        if (m_viewer->isDisplaySpreadAtView())
            return { current, current + 1 };
        return { current };
    }
    if (m_viewer->hasFlowView())
        return m_viewer->displayedIndexSetInFlowView();
    return {};
}

bool readItemSourceGroup::sourceGroupHasPath(const QString& path) const
{
    const QString target = kindra::isImage(path) ? textController::deleteLastPathComponent(path) : path;
    const QString normalized = textController::normalizeString(target);
    for (const std::shared_ptr<readItemSource>& source : readSources()) {
        // A source with an enclosing source is matched by that outer path alone; its own full path
        // is not compared.
        if (std::shared_ptr<readItemSource> outer = source->originalEnclosingReadSource()) {
            if (outer->normalizedFullPath() == normalized)
                return true;
        } else if (source->fullPath() == target) {
            return true;
        }
    }
    // A source joins the list only once it is made, which for a book on a server means after its
    // download: until the loading ends, the entries the group was opened with answer for it.
    return m_loadingStatus.load() == loadingStatusLoading && isOpeningEntryAtPath(target);
}

// Compares each source's own path, with no step from an image to its folder, no enclosing path and
// no answer from entries still loading.
bool readItemSourceGroup::isExistItemSourceAtPath(const QString& path) const
{
    const QString normalized = textController::normalizeString(path);
    for (const std::shared_ptr<readItemSource>& source : readSources()) {
        if (source->normalizedFullPath() == normalized)
            return true;
    }
    return false;
}

// Sorts the pages inside each source, then the sources themselves. Group indexes taken before the
// call may name other pages afterwards, so a caller that must keep its place should hold the page
// and look its index up again.
bool readItemSourceGroup::reorderFiles()
{
    QList<std::shared_ptr<readItemSource>> sources = readSources();
    const int order = int(sortOrder());
    for (const std::shared_ptr<readItemSource>& source : std::as_const(sources)) {
        // An abort here leaves the sources already handled in their new order, while the list of
        // sources stays as it was.
        if (m_abort.load())
            return false;
        source->setSortOrder(order);
        source->reorderFiles();
        // Bookmarked indexes are positions, so they are rebuilt only after the pages have moved.
        source->renewBookmarkedIndexes();
    }
    // Kept to detect a list changed during the sort, which runs before the lock is taken; the lock
    // then covers just the comparison and the swap.
    const QList<std::shared_ptr<readItemSource>> unsorted = sources;
    sortWithTavoSortOrder(sources, order);
    platform::synchronized(this, [&] {
        // A list changed meanwhile (a nested source completed) keeps its own order.
        if (m_sourceGroup == unsorted)
            m_sourceGroup = sources;
    });
    // True means the run was not aborted, even when a changed list was left in place.
    return true;
}

// Null when the current index falls on no page, as in an empty group.
std::shared_ptr<readItemSource> readItemSourceGroup::currentReadSource() const
{
    return readSourceAtIndex(currentIndex());
}

std::shared_ptr<readItemSourceInterface> readItemSourceGroup::currentItemSource() const
{
    return currentReadSource();
}
