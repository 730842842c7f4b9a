#include "recordingDocumentViewer.h"

#include "platform/MainThread.h"
#include "testHelpers.h"

recordingDocumentViewer::recordingDocumentViewer(QObject* parent)
    : QObject(parent)
{ }

recordingDocumentViewer::~recordingDocumentViewer() = default;

void recordingDocumentViewer::noteThread()
{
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

void recordingDocumentViewer::updateInformation()
{
    noteThread();
    ++informationUpdates;
}
