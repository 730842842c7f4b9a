/*
 * Stands in for the page area and keeps what the model tells it in plain lists and counters that a
 * test can read. Both page-update calls are turned into one record type and pass through record,
 * which also plays the viewer's part by following the spread and asking for preloading. The wait
 * methods poll those lists, so they also succeed for calls that arrived earlier.
 */
#include "recordingDocumentViewer.h"

#include "document/readItemSourceGroupInterface.h"
#include "platform/MainThread.h"
#include "testHelpers.h"

recordingDocumentViewer::recordingDocumentViewer(QObject* parent)
    : QObject(parent)
{ }

recordingDocumentViewer::~recordingDocumentViewer() = default;

void recordingDocumentViewer::noteThread()
{
    // The flag is only ever set here, so one call from another thread stays visible to the end of
    // the test.
    if (!platform::isMainThread())
        calledOffMainThread = true;
}

bool recordingDocumentViewer::waitForCompletion(int timeoutMs)
{
    return tavrintest::waitUntil([this] { return !completeStatuses.isEmpty(); }, timeoutMs);
}

void recordingDocumentViewer::completeMakeSourceGroup(int loadingStatus)
{
    noteThread();
    // Stored before the signal goes out, so a directly connected slot already finds the status in
    // the list.
    completeStatuses.append(loadingStatus);
    Q_EMIT sourceGroupCompleted(loadingStatus);
}

void recordingDocumentViewer::waitUntilCompleteMessage()
{
    noteThread();
    ++waitMessages;
}

void recordingDocumentViewer::displayAddressBox(const QString& text)
{
    noteThread();
    addressBoxTexts.append(text);
}

void recordingDocumentViewer::setupProgressIndicatorType(int type)
{
    noteThread();
    progressTypes.append(type);
}

void recordingDocumentViewer::updateProgressIndicator(double percentage)
{
    noteThread();
    progressValues.append(percentage);
}

void recordingDocumentViewer::validateToolbar()
{
    noteThread();
    ++toolbarValidations;
}

void recordingDocumentViewer::addImageLoadingIndicator()
{
    noteThread();
    // Counts changes from off to on, not calls: add, add, remove, add gives 2.
    if (!loadingIndicatorShown)
        ++loadingIndicatorShows;
    loadingIndicatorShown = true;
}

void recordingDocumentViewer::removeImageLoadingIndicator()
{
    noteThread();
    loadingIndicatorShown = false;
}

void recordingDocumentViewer::updateInformation()
{
    noteThread();
    ++informationUpdates;
}

bool recordingDocumentViewer::waitForUpdates(int count, int timeoutMs)
{
    // count is the length of the whole list, not the number of new updates; to wait for one more,
    // pass the current size plus one.
    return tavrintest::waitUntil([this, count] { return updates.size() >= count; }, timeoutMs);
}

bool recordingDocumentViewer::waitForLoopPositions(int count, int timeoutMs)
{
    return tavrintest::waitUntil([this, count] { return loopPositions.size() >= count; }, timeoutMs);
}

void recordingDocumentViewer::record(const recordedViewerUpdate& update)
{
    noteThread();
    updates.append(update);
    // Done before makePreloadData, so a group that asks isDisplaySpreadAtView while preloading
    // gets the new spread.
    if (followUpdates)
        displaySpread = update.spread;
    if (!update.isQuickLoading && !update.duringSwipe) {
        // With no group set, or one already destroyed, the update is still recorded and only the
        // preload is skipped.
        if (std::shared_ptr<readItemSourceGroupInterface> group = preloadGroup.lock())
            group->makePreloadData(update.index, update.event);
    }
    // Runs after the update is stored and preloading was requested. If the hook causes another
    // update directly, that one is recorded and signalled before this one's signal.
    if (onUpdate)
        onUpdate(update);
    Q_EMIT viewerUpdated();
}

void recordingDocumentViewer::setViewerWithIndex(
    qint64 index, bool spread, int event, int transition, bool isInitialSetting, bool isQuickLoading)
{
    Q_UNUSED(isInitialSetting);
    // The values follow the field order of the struct; direction stays 0 because this call has
    // none.
    record({ index, spread, event, transition, 0, isQuickLoading, false });
}

void recordingDocumentViewer::setNewViewerWithIndex(qint64 index, bool spread, int direction, bool isQuickLoading)
{
    // Event and transition stay 0, and the final true marks a swipe, which keeps record from
    // asking for a preload.
    record({ index, spread, 0, 0, direction, isQuickLoading, true });
}

void recordingDocumentViewer::setLoopPosition(int position, int direction)
{
    Q_UNUSED(direction);
    noteThread();
    // Positions 1, 0, 2 leave 1 and 2 in the list and one reset, so waitForLoopPositions does not
    // count resets.
    if (position == 0)
        ++loopResets;
    else
        loopPositions.append(position);
}

void recordingDocumentViewer::updateFlowViewItem(const std::shared_ptr<ReadItem>& item)
{
    noteThread();
    flowItemUpdates.append(item);
}

void recordingDocumentViewer::moveTo(qint64 index, int event, int transition)
{
    Q_UNUSED(event);
    Q_UNUSED(transition);
    noteThread();
    moveToIndexes.append(index);
}

void recordingDocumentViewer::didFinishUpdatePreloadData()
{
    noteThread();
    ++preloadDataFinishes;
}

void recordingDocumentViewer::completeLoadingProcessWithDelay()
{
    noteThread();
    ++loadingCompletions;
}
