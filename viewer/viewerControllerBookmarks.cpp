// Bookmarks: marking pages of the open book, and the menu actions of bookmarks and the status line.
// The records belong to the book's sources; the viewer decides add or remove, refreshes what shows
// the marks and has the reading history saved, so a mark made just before quitting is kept.
#include "viewer/viewerController.h"

#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"
#include "viewer/viewerReadGroupQueries.h"
#include "viewer/viewerRules.h"

#include <QAction>
#include <QCoreApplication>

namespace {

using performer = void (viewerController::*)(QObject*);
using validator = bool (*)(viewerController&, QAction*);

// Tells whether a mark lies strictly before or after the current page, so a mark on that page
// itself does not count. With marks at 3 and 7 and page 3 current, after is true because of 7, and
// before is false.
bool hasBookmarkBeside(const viewerController& viewer, bool after)
{
    const std::shared_ptr<readItemSourceGroupInterface> group = viewer.readGroup();
    if (!group)
        return false;
    const qint64 current = group->currentIndex();
    for (qint64 index : viewerReadGroupQueries::bookmarkedIndexes(*group)) {
        if (after ? index > current : index < current)
            return true;
    }
    return false;
}

// The perform member may be null for an entry that is only validated, but validate is called
// without a check, so each new entry must supply one.
struct ownMenuEntry {
    const char* name;
    performer perform;
    validator validate;
};

// The menu actions these concerns answer, with their enabling and titles.
const ownMenuEntry ownMenuEntries[] = {
    { "toggleBookmark:", &viewerController::toggleBookmark,
        [](viewerController& viewer, QAction* item) {
            // The title line below uses readGroup() without a null check and depends on this test
            // having passed.
            if (!viewer.canAccessReadGroupWithoutSheets())
                return false;
            item->setText(viewer.getToggleBookmarkTitleAtIndex(viewer.readGroup()->currentIndex()));
            return true;
        } },
    { "movePreviousBookmark:", &viewerController::movePreviousBookmark,
        [](viewerController& viewer, QAction*) { return viewer.canMovePage() && hasBookmarkBeside(viewer, false); } },
    { "moveNextBookmark:", &viewerController::moveNextBookmark,
        [](viewerController& viewer, QAction*) { return viewer.canMovePage() && hasBookmarkBeside(viewer, true); } },
    { "toggleStatusBar:", static_cast<performer>(&viewerController::toggleStatusBar),
        [](viewerController& viewer, QAction* item) {
            item->setText(QCoreApplication::translate(
                "viewerController", viewer.hasStatusBar() ? "Hide Status Bar" : "Show Status Bar"));
            // Only the title depends on the state; the item itself stays enabled.
            return true;
        } },
    { "toggleVellomirConnection:", &viewerController::toggleVellomirConnection,
        [](viewerController&, QAction* item) { return viewerController::validateVellomirConnectionItem(item); } },
    { "remoconPeers:", nullptr,
        [](viewerController&, QAction* item) { return viewerController::validateRemoconPeersItem(item); } },
};

// Matches the whole name, colon included, and gives null for an unknown one. The result points
// into the constant table, so it stays valid.
const ownMenuEntry* ownMenuEntryNamed(const QString& name)
{
    for (const ownMenuEntry& entry : ownMenuEntries) {
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

} // namespace

bool viewerController::isOwnMenuAction(const QString& name)
{
    return ownMenuEntryNamed(name) != nullptr;
}

void viewerController::performOwnMenuAction(const QString& name, QAction* sender)
{
    // An entry without a perform method, such as remoconPeers:, is known to isOwnMenuAction yet
    // does nothing here.
    if (const ownMenuEntry* entry = ownMenuEntryNamed(name); entry && entry->perform)
        (this->*(entry->perform))(sender);
}

// An empty result means the action is not in this table, while false means it is and should be
// disabled. Callers must keep the two apart.
std::optional<bool> viewerController::validateOwnMenuItem(QAction* item)
{
    const ownMenuEntry* entry
        = item ? ownMenuEntryNamed(item->property(responderChain::actionNameProperty).toString()) : nullptr;
    if (!entry)
        return std::nullopt;
    return entry->validate(*this, item);
}

void viewerController::toggleBookmark(QObject*)
{
    if (!canAccessReadGroup())
        return;
    toggleBookmarkAtItem(m_readGroup->itemAtIndex(m_readGroup->currentIndex()));
}

// Adds or removes according to the page's present state, and does so by index, since the book's
// sources are found that way. The strip is updated here only, so a direct call to
// addBookmarkAtIndex or removeBookmarkAtIndex leaves the thumbnail as it was.
void viewerController::toggleBookmarkAtItem(const std::shared_ptr<ReadItem>& item)
{
    if (!item || !m_readGroup)
        return;
    const qint64 index = m_readGroup->indexOfItem(item.get());
    // A page that is not one of this book's is left alone.
    if (index == viewerNotFound || index < 0)
        return;
    if (item->isBookmarked())
        removeBookmarkAtIndex(index);
    else
        addBookmarkAtIndex(index);
    if (hasThumbnails())
        updateThumbnailsItem(item);
}

// Goes through the page rather than straight to add or remove, so the thumbnail is refreshed too.
// An index that yields no page is ignored.
void viewerController::toggleBookmarkAtIndex(qint64 index)
{
    if (!m_readGroup)
        return;
    if (const std::shared_ptr<ReadItem> item = m_readGroup->itemAtIndex(index))
        toggleBookmarkAtItem(item);
}

// Accepts indexes from 0 up to one less than the number of pages, so 0 to 9 in a book of ten. A
// page already marked is left alone, which keeps a second call from recording it twice.
void viewerController::addBookmarkAtIndex(qint64 index)
{
    if (!m_readGroup || index < 0 || index >= m_readGroup->numberOfItems())
        return;
    const std::shared_ptr<readItemSourceInterface> source = m_readGroup->itemSourceAtIndex(index);
    const std::shared_ptr<ReadItem> item = m_readGroup->itemAtIndex(index);
    if (!source || !item || item->isBookmarked())
        return;
    // The source can refuse the mark; then nothing has changed, and the refresh and the save are
    // both skipped.
    if (source->addBookmarkItem(item, QString()) == viewerNotFound)
        return;
    // The group's list of marked indexes is renewed before the progress bar is updated, so a bar
    // that draws from it does not show the old marks.
    m_readGroup->renewBookmarkedIndexes();
    updateProgressBar();
    // Quitting writes only the saves that are waiting: the new mark has to be one of them.
    saveCurrentStatusAsHistoryWithDelay();
}

// The counterpart of addBookmarkAtIndex, with the same range check and the same order of
// refreshing. It acts only on a page that is marked, and a removal the source reports as not found
// ends without a save.
void viewerController::removeBookmarkAtIndex(qint64 index)
{
    if (!m_readGroup || index < 0 || index >= m_readGroup->numberOfItems())
        return;
    const std::shared_ptr<readItemSourceInterface> source = m_readGroup->itemSourceAtIndex(index);
    const std::shared_ptr<ReadItem> item = m_readGroup->itemAtIndex(index);
    if (!source || !item || !item->isBookmarked())
        return;
    if (source->removeBookmarkItem(item) == viewerNotFound)
        return;
    m_readGroup->renewBookmarkedIndexes();
    updateProgressBar();
    // A removal has to wait among the pending saves as an added mark does, or quitting at once
    // would bring the mark back.
    saveCurrentStatusAsHistoryWithDelay();
}

// Without a book, or at an index with no page, the title falls back to Add Bookmark.
QString viewerController::getToggleBookmarkTitleAtIndex(qint64 index) const
{
    const std::shared_ptr<ReadItem> item = m_readGroup ? m_readGroup->itemAtIndex(index) : nullptr;
    return QCoreApplication::translate(
        "viewerController", item && item->isBookmarked() ? "Delete Bookmark" : "Add Bookmark");
}
