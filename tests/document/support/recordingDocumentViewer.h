#pragma once

#include "document/documentViewerInterface.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

class ReadItem;
class ftpManager;
class readItemSourceGroupInterface;
class viewerItemSettings;

// One page update the viewer was given.
struct recordedViewerUpdate {
    qint64 index = 0;
    bool spread = false;
    int event = 0;
    int transition = 0;
    int direction = 0;
    bool isQuickLoading = false;
    bool duringSwipe = false; // setNewViewerWithIndex rather than setViewerWithIndex
    bool operator==(const recordedViewerUpdate&) const = default;
};

// A viewer that records what the document model calls on it, and on which thread.
class recordingDocumentViewer : public QObject, public documentViewerInterface {
    Q_OBJECT
public:
    explicit recordingDocumentViewer(QObject* parent = nullptr);
    ~recordingDocumentViewer() override;

    // What the viewer answers.
    bool openSubFolders = true;
    bool completeLoading = false;
    std::shared_ptr<viewerItemSettings> settings;
    // The FTP client its sources and pages use; none unless a test gives one.
    std::shared_ptr<ftpManager> ftpClient;

    // What it heard.
    QList<int> completeStatuses;
    QStringList addressBoxTexts;
    QList<int> progressTypes;
    QList<double> progressValues;
    int waitMessages = 0;
    int toolbarValidations = 0;
    int informationUpdates = 0;
    bool loadingIndicatorShown = false;
    int loadingIndicatorShows = 0; // times it came on
    bool calledOffMainThread = false;

    // What the page decisions read of it (the page area by default stays off).
    bool pageView = false;
    bool flowView = false;
    bool spreadMode = false;
    bool coverFirst = false;
    bool displaySpread = false;
    bool thumbnails = false;
    QList<qint64> flowIndexes;
    // Like the page area: the spread on screen follows each update.
    bool followUpdates = true;
    // When set, asks it to preload after each update that is neither quick nor during a swipe, as
    // the viewer does.
    std::weak_ptr<readItemSourceGroupInterface> preloadGroup;
    // Called after each recorded update (tests that react as a viewer would).
    std::function<void(const recordedViewerUpdate&)> onUpdate;

    // What the page model told it.
    QList<recordedViewerUpdate> updates;
    QList<int> loopPositions; // non-zero positions only
    int loopResets = 0; // position 0
    QList<std::shared_ptr<ReadItem>> flowItemUpdates;
    QList<qint64> moveToIndexes;
    int preloadDataFinishes = 0;
    int loadingCompletions = 0;
    // What file events told it.
    QList<qint64> insertedIndexes;
    QList<qint64> deletedIndexes;
    QList<QPair<qint64, qint64>> movedIndexes;
    QList<std::shared_ptr<ReadItem>> updatedItems;
    QList<QPair<QVariant, QVariant>> closeRequests; // previous, next
    // What the thumbnail maker told it.
    std::atomic<int> thumbnailRenewals { 0 };

    bool waitForUpdates(int count, int timeoutMs = 20000);
    bool waitForLoopPositions(int count, int timeoutMs = 20000);

    // Waits (spinning the event loop) until completeMakeSourceGroup has arrived; false on time-out.
    bool waitForCompletion(int timeoutMs = 20000);

    bool isOpenSubFolders() const override { return openSubFolders; }
    void renewThumbnails() override { ++thumbnailRenewals; }
    bool isCompleteLoading() const override { return completeLoading; }
    std::shared_ptr<viewerItemSettings> itemSettings() const override { return settings; }
    std::shared_ptr<ftpManager> ftpQueueManager() const override { return ftpClient; }
    void completeMakeSourceGroup(int loadingStatus) override;
    void waitUntilCompleteMessage() override;
    void displayAddressBox(const QString& text) override;
    void setupProgressIndicatorType(int type) override;
    void updateProgressIndicator(double percentage) override;
    void validateToolbar() override;
    void addImageLoadingIndicator() override;
    void removeImageLoadingIndicator() override;
    void updateInformation() override;
    bool hasPageView() const override { return pageView; }
    bool hasFlowView() const override { return flowView; }
    bool isSpread() const override { return spreadMode; }
    bool firstPageIsCover() const override { return coverFirst; }
    bool isDisplaySpreadAtView() const override { return displaySpread; }
    bool hasThumbnails() const override { return thumbnails; }
    QList<qint64> displayedIndexSetInFlowView() const override { return flowIndexes; }
    void setViewerWithIndex(
        qint64 index, bool spread, int event, int transition, bool isInitialSetting, bool isQuickLoading) override;
    void setNewViewerWithIndex(qint64 index, bool spread, int direction, bool isQuickLoading) override;
    void setLoopPosition(int position, int direction) override;
    void updateFlowViewItem(const std::shared_ptr<ReadItem>& item) override;
    void moveTo(qint64 index, int event, int transition) override;
    void didFinishUpdatePreloadData() override;
    void completeLoadingProcessWithDelay() override;
    void insertItemAtIndex(qint64 index) override { insertedIndexes.append(index); }
    void deleteItemAtIndex(qint64 index) override { deletedIndexes.append(index); }
    void moveItemAtIndex(qint64 from, qint64 to) override { movedIndexes.append({ from, to }); }
    void updateItem(const std::shared_ptr<ReadItem>& item) override { updatedItems.append(item); }
    void shouldCloseViewerForReason(int reason, const QVariant& previousItem, const QVariant& nextItem) override
    {
        Q_UNUSED(reason);
        closeRequests.append({ previousItem, nextItem });
    }

Q_SIGNALS:
    void sourceGroupCompleted(int loadingStatus);
    void viewerUpdated();

private:
    void noteThread();
    void record(const recordedViewerUpdate& update);
};
