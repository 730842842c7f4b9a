#pragma once

#include "platform/IndexSet.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtGlobal>

#include <limits>
#include <memory>

class ReadItem;
class readItemSourceInterface;

// A viewer's document: the sources it was made from and their pages, as its neighbours see it.
// Operations added after the first ones carry inert bodies, so that a document that does not load
// anything yet (a stand-in, a test double) need not answer them.
class readItemSourceGroupInterface {
public:
    virtual ~readItemSourceGroupInterface() = default;
    // YES when a source has path as its full path (an image file stands for its parent folder), or a
    // source taken from inside an enclosing source has that enclosing path. While the sources are
    // still being made (a book still downloading has none yet), the entries the document was opened
    // with answer as their sources will; after a loading that made none, NO.
    virtual bool sourceGroupHasPath(const QString& path) const = 0;
    // YES while the sources are still being made.
    virtual bool isProgressLoading() const = 0;
    // The page count, the sum of the page counts of the sources.
    virtual qint64 numberOfItems() const = 0;
    // Zero-based index of the current page.
    virtual qint64 currentIndex() const = 0;
    // The source that holds that page, or null when none does.
    virtual std::shared_ptr<readItemSourceInterface> itemSourceAtIndex(qint64 index) const = 0;

    // --- Making and loading ---
    // Starts loading in the background (open event 0 local, 1 FTP); the viewer's
    // completeMakeSourceGroup follows on the main thread with 0 (pages ready) or a failure status.
    virtual void makeSourceGroupWithEvent(int openEvent) { Q_UNUSED(openEvent); }
    // Whether the loading starts making the book's first page as soon as the listing has it, before
    // the viewer asks: set by a viewer that knows its first request will be for that page. Set after
    // a listing that found pages has ended (and before the viewer heard of that end), the page is made
    // at once; it is made once either way.
    virtual void setMakesFirstPageWhenListed(bool value) { Q_UNUSED(value); }
    // Gives the viewer, now, the end of a listing that has ended while its report is still on its way
    // to the main thread; that report then does nothing. False when there is no such report. Called
    // on the main thread, by a viewer about to show its window: its first frame then holds the page.
    virtual bool reportFinishedListingNow() { return false; }
    // The items the document was made from (file URLs or FTP items).
    virtual QVariantList sources() const { return {}; }
    // Its read sources, in order.
    virtual QList<std::shared_ptr<readItemSourceInterface>> sourceGroup() const { return {}; }
    virtual qint64 numberOfItemSources() const { return 0; }
    // 0 ready, 1 nothing readable, failed or password cancelled; other codes as the document sets.
    virtual int loadingStatus() const { return 0; }
    // Why loading failed, for the second line of the failure text; empty when not known.
    virtual QString loadingFailureReason() const { return QString(); }
    // The title of the book that failed (the window's title then); empty when not known.
    virtual QString loadingFailureTitle() const { return QString(); }
    // YES when loading was aborted.
    virtual bool abort() const { return false; }
    // YES stops the loading of the group and of all its sources.
    virtual void setAbort(bool value) { Q_UNUSED(value); }
    virtual void setIsProgressAbort(bool value) { Q_UNUSED(value); }
    // Tears the document down (while it is still loading it only sets the abort flag).
    virtual void prepareRemove() { }

    // --- The page model ---
    virtual qint64 lastIndex() const { return numberOfItems() - 1; }
    virtual void setCurrentIndex(qint64 index) { Q_UNUSED(index); }
    // The page, or null out of range.
    virtual std::shared_ptr<ReadItem> itemAtIndex(qint64 index) const
    {
        Q_UNUSED(index);
        return nullptr;
    }
    // The index of the page, or the largest qint64 when it is not one of this document's pages.
    virtual qint64 indexOfItem(const ReadItem* item) const
    {
        if (!item)
            return std::numeric_limits<qint64>::max();
        const qint64 count = numberOfItems();
        for (qint64 i = 0; i < count; ++i) {
            if (itemAtIndex(i).get() == item)
                return i;
        }
        return std::numeric_limits<qint64>::max();
    }
    // The index of the page with that path, or the largest qint64 (no such page).
    virtual qint64 indexOfPath(const QString& path) const
    {
        Q_UNUSED(path);
        return std::numeric_limits<qint64>::max();
    }
    virtual std::shared_ptr<readItemSourceInterface> currentItemSource() const { return nullptr; }
    virtual QString currentItemSourcePath() const { return QString(); }
    // The path of the current page, or null.
    virtual QString currentItemPath() const { return QString(); }
    // The page index and page count the reading history stores for the current source.
    virtual qint64 currentIndexForHistory() const { return 0; }
    virtual qint64 totalPageNumberForHistory() const { return 0; }
    // Entries of the list of sibling files around the current source (0 without a list), and the
    // neighbours in it (wrapping around) as open-file elements, or an invalid QVariant.
    virtual qint64 enclosingFileItemsCount() const { return 0; }
    virtual QVariant previousItem() const { return {}; }
    virtual QVariant nextItem() const { return {}; }
    // Rebuilds the bookmarked page indexes from the sources after one of them changed its marks.
    virtual void renewBookmarkedIndexes() { }
    // Re-applies stored bookmark records to the source with that path.
    virtual void restoreBookmarkedItems(const QVariantList& records, const QString& sourcePath)
    {
        Q_UNUSED(records);
        Q_UNUSED(sourcePath);
    }
    // Stores the order without re-sorting (used while loading).
    virtual void setSortOrder(qint64 order) { Q_UNUSED(order); }
    virtual qint64 sortOrder() const { return 0; }
    // Re-sorts the pages by the stored order; the new index of the page that was at index.
    virtual qint64 reorderFilesWithKeyIndex(qint64 index) { return index; }
    // Re-sorts by order keeping the current page, then shows it again (also when the order is the
    // same and forceReload is YES).
    virtual void changeSortOrder(qint64 order, bool forceReload)
    {
        Q_UNUSED(order);
        Q_UNUSED(forceReload);
    }
    // Makes the thumbnails of every page, starting at index.
    virtual void makeAllThumbnailsFromIndex(qint64 index) { Q_UNUSED(index); }
    // Drops every page's thumbnail (they are made again as they are needed).
    virtual void removeAllThumbnails() { }
    // Makes the thumbnail of one page; "completeMakingThumbnail" tells when it is done.
    virtual void makeThumbnailAtItem(const std::shared_ptr<ReadItem>& item) { Q_UNUSED(item); }

    // --- Showing pages ---
    // Resolves the page event at index (0 go to, 1 reload, 2 previous, 3 next, 4/5 shift, 6/7 skip)
    // and calls the viewer back on the main thread; transition 0 none, 1 push, 2 fade.
    virtual void prepareViewer(qint64 index, int event, int transition, int direction)
    {
        Q_UNUSED(index);
        Q_UNUSED(event);
        Q_UNUSED(transition);
        Q_UNUSED(direction);
    }
    // prepareViewer from the current index with the "transitionEffect" transition and direction 0.
    virtual void updateViewerWithEvent(int event) { Q_UNUSED(event); }
    // prepareViewer with transition 0 and the given direction.
    virtual void updateViewerWithEventWithIndexWithDirection(int event, qint64 index, int direction)
    {
        Q_UNUSED(event);
        Q_UNUSED(index);
        Q_UNUSED(direction);
    }
    // Queues decoding of the pages around index.
    virtual void makePreloadData(qint64 index, int event)
    {
        Q_UNUSED(index);
        Q_UNUSED(event);
    }
    // Records the page event being handled (12 before a zoom or a live resize).
    virtual void setCurrentEvent(int event) { Q_UNUSED(event); }
    // YES while the group sets the viewer's display up for an opening or a page event.
    virtual bool isProgressSetViewer() const { return false; }

    // ---- page model ----
    // The page event of the latest request.
    virtual int currentEvent() const { return 0; }
    // The spread chosen while a request was shown from quick-load images.
    virtual bool wasSpreadWhileQuickLoad() const { return false; }
    // Refresh after the page list changed: lastItem was current at lastIndex, otherItems were on
    // screen beside it. Answers lastItem's new index, or the largest qint64 when it is gone.
    virtual qint64 resetPageViewWithLastItem(const std::shared_ptr<ReadItem>& lastItem,
        const QList<std::shared_ptr<ReadItem>>& otherItems, qint64 lastIndex, bool forceReloadView)
    {
        Q_UNUSED(lastItem);
        Q_UNUSED(otherItems);
        Q_UNUSED(lastIndex);
        Q_UNUSED(forceReloadView);
        return std::numeric_limits<qint64>::max();
    }
    // Reloads the continuous strip after the page list changed.
    virtual void resetFlowView() { }

    // ---- image-data pipeline (group side) ----
    // The continuous strip needs this page: it is decoded and kept until the strip lets it go.
    virtual void makeImageDataAtItem(const std::shared_ptr<ReadItem>& item) { Q_UNUSED(item); }
    // The strip let the page go: its waiting decode is dropped, and its image is released at once (or
    // as soon as a running decode ends) unless the preload window, the current or the working page keeps it.
    virtual void releaseFlowImageDataAtItem(const std::shared_ptr<ReadItem>& item) { Q_UNUSED(item); }
    // Re-makes the effect-processed images of the decoded pages.
    virtual void UpdateEffectedData() { }
    // The page view's draw box changed: the preload window's still pages are made again at the new
    // size, the current page first, each drawn from its old bitmap until then.
    virtual void remakeKeptPages() { }
    // YES while effect-processed images are being re-made.
    virtual bool isProgressUpdateEffectedData() const { return false; }

    // ---- page transformations ----
    // Each answers YES when it changed a page. Directions 0 clockwise, 1 counter-clockwise; axis 0
    // horizontal, 1 vertical; batch option 0 even page numbers (indexes 1, 3 …), 1 odd page
    // numbers (indexes 0, 2 …), 2 every page, any other option nothing.
    virtual bool doRotateClockwiseImageAtIndex(qint64 index)
    {
        Q_UNUSED(index);
        return false;
    }
    virtual bool doRotateCounterClockwiseImageAtIndex(qint64 index)
    {
        Q_UNUSED(index);
        return false;
    }
    virtual bool doFlipImageAtIndex(qint64 index, int axis)
    {
        Q_UNUSED(index);
        Q_UNUSED(axis);
        return false;
    }
    virtual bool doRotateFilesWithDirection(int direction, qint32 option)
    {
        Q_UNUSED(direction);
        Q_UNUSED(option);
        return false;
    }
    virtual bool doFlipFilesWithAxis(int axis, qint32 option)
    {
        Q_UNUSED(axis);
        Q_UNUSED(option);
        return false;
    }
    // Gives the page the transformation its file's metadata gives; YES when that changed it.
    virtual bool resetTransformationAtIndex(qint64 index)
    {
        Q_UNUSED(index);
        return false;
    }
    // Resets every page; the indexes it changed.
    virtual platform::IndexSet resetTransformationAll() { return {}; }
};
