#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <functional>
#include <memory>

class ReadItem;
class ftpManager;
class viewerItemSettings;

// What the document model asks of the viewer that owns a document and what it calls back on it.
// The viewer is a QObject; the document model holds it weakly and calls it on the main thread
// only. Every operation has an inert default so that a viewer overrides only what it does.
class documentViewerInterface {
public:
    virtual ~documentViewerInterface() = default;

    // ---- state the viewer answers ----
    // Sub-folders of opened folders are listed too (setting "isOpenSubFolders").
    virtual bool isOpenSubFolders() const { return true; }
    // The opening has finished and the viewer has shown its first page.
    virtual bool isCompleteLoading() const { return false; }
    virtual bool isSpread() const { return false; }
    virtual bool isDisplaySpreadAtView() const { return false; }
    virtual bool isRtl() const { return false; }
    virtual bool hasPageView() const { return false; }
    virtual bool hasFlowView() const { return false; }
    virtual bool hasThumbnails() const { return false; }
    // Indexes of the pages the continuous strip shows; empty without a strip.
    virtual QList<qint64> displayedIndexSetInFlowView() const { return {}; }
    // Interpolation quality for drawing pages (2 low, 3 high, 4 medium).
    virtual int interpolation() const { return 3; }
    // 0 no trimming, 1 trim white borders; tolerance fraction 0 to 1.
    virtual int trimmingMargin() const { return 0; }
    virtual float autoTrimTolerance() const { return 0.1f; }
    // What this viewer's pages read on worker threads; none for a viewer without pages.
    virtual std::shared_ptr<viewerItemSettings> itemSettings() const { return nullptr; }
    // The viewer's FTP client, which runs the listings and downloads of its FTP sources and pages;
    // null for a viewer without one. Asked on the main thread, when a source is made.
    virtual std::shared_ptr<ftpManager> ftpQueueManager() const { return nullptr; }
    // 1 when the loading view's progress indicator is determinate, else 0.
    virtual int progressIndicatorType() const { return 0; }

    // ---- callbacks of the read group and its sources (main thread) ----
    // Loading ended: -1 loading, 0 ready, 1 nothing to show or failed, 2 aborted, 5 network failure.
    virtual void completeMakeSourceGroup(int loadingStatus) { Q_UNUSED(loadingStatus); }
    virtual void setViewerWithIndex(
        qint64 index, bool spread, int event, int transition, bool isInitialSetting, bool isQuickLoading)
    {
        Q_UNUSED(index);
        Q_UNUSED(spread);
        Q_UNUSED(event);
        Q_UNUSED(transition);
        Q_UNUSED(isInitialSetting);
        Q_UNUSED(isQuickLoading);
    }
    virtual void setLoopPosition(int position, int direction)
    {
        Q_UNUSED(position);
        Q_UNUSED(direction);
    }
    // Shows "Please wait until contents is loaded".
    virtual void waitUntilCompleteMessage() { }
    virtual void completeLoadingProcessWithDelay() { }
    // 0 hides, 1 shows the address box's progress spinner.
    virtual void toggleIndicator(int state) { Q_UNUSED(state); }
    virtual void addImageLoadingIndicator() { }
    virtual void removeImageLoadingIndicator() { }
    virtual bool hasImageLoadingIndicator() const { return false; }
    virtual void displayAddressBox(const QString& text) { Q_UNUSED(text); }
    // 0 indeterminate, 1 determinate.
    virtual void setupProgressIndicatorType(int type) { Q_UNUSED(type); }
    virtual void updateProgressIndicator(double percentage) { Q_UNUSED(percentage); }
    // Asks for an archive's password about the file at path; the handler gets (confirmed, text).
    // The default answers at once as cancelled, so a waiting reader is released.
    virtual void showPasswordAlert(const QString& path, const std::function<void(bool, const QString&)>& handler)
    {
        Q_UNUSED(path);
        if (handler)
            handler(false, QString());
    }
    virtual void updateInformation() { }
    virtual void validateToolbar() { }
    virtual void didFinishUpdatePreloadData() { }
    virtual void insertItemAtIndex(qint64 index) { Q_UNUSED(index); }
    virtual void deleteItemAtIndex(qint64 index) { Q_UNUSED(index); }
    virtual void moveItemAtIndex(qint64 from, qint64 to)
    {
        Q_UNUSED(from);
        Q_UNUSED(to);
    }
    // The book on screen has gone (reason 0): the viewer asks whether to close or to open the
    // previous or next book (invalid QVariants when there is none).
    virtual void shouldCloseViewerForReason(int reason, const QVariant& previousItem, const QVariant& nextItem)
    {
        Q_UNUSED(reason);
        Q_UNUSED(previousItem);
        Q_UNUSED(nextItem);
    }
    // A page's file changed on disk.
    virtual void updateItem(const std::shared_ptr<ReadItem>& item) { Q_UNUSED(item); }
    virtual void reloadAndUpdateInformationAtFlowView() { }
    virtual void reloadThumbnails() { }
    virtual void updateThumbnailsWithScrollToCurrentIndex() { }
    virtual void renewThumbnailsWithLayouts() { }
    // The thumbnail maker changed what it makes (quick loading off, or only the preload window):
    // the thumbnail bar renews its cells.
    virtual void renewThumbnails() { }

    // ---- page model ----
    // The first page stands alone in spread mode.
    virtual bool firstPageIsCover() const { return false; }
    // During a swipe: puts the page(s) into the incoming page view.
    virtual void setNewViewerWithIndex(qint64 index, bool spread, int direction, bool isQuickLoading)
    {
        Q_UNUSED(index);
        Q_UNUSED(spread);
        Q_UNUSED(direction);
        Q_UNUSED(isQuickLoading);
    }
    // The continuous strip redraws that page's cell.
    virtual void updateFlowViewItem(const std::shared_ptr<ReadItem>& item) { Q_UNUSED(item); }
    // Sends a page request for index (transition -1: the "transitionEffect" setting).
    virtual void moveTo(qint64 index, int event, int transition)
    {
        Q_UNUSED(index);
        Q_UNUSED(event);
        Q_UNUSED(transition);
    }
};
