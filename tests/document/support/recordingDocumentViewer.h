#pragma once

#include "document/documentViewerInterface.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class viewerItemSettings;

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

    // What it heard.
    QList<int> completeStatuses;
    QStringList addressBoxTexts;
    QList<int> progressTypes;
    QList<double> progressValues;
    int waitMessages = 0;
    int toolbarValidations = 0;
    int informationUpdates = 0;
    bool calledOffMainThread = false;

    // Waits (spinning the event loop) until completeMakeSourceGroup has arrived; false on time-out.
    bool waitForCompletion(int timeoutMs = 20000);

    bool isOpenSubFolders() const override { return openSubFolders; }
    bool isCompleteLoading() const override { return completeLoading; }
    std::shared_ptr<viewerItemSettings> itemSettings() const override { return settings; }
    void completeMakeSourceGroup(int loadingStatus) override;
    void waitUntilCompleteMessage() override;
    void displayAddressBox(const QString& text) override;
    void setupProgressIndicatorType(int type) override;
    void updateProgressIndicator(double percentage) override;
    void validateToolbar() override;
    void updateInformation() override;

Q_SIGNALS:
    void sourceGroupCompleted(int loadingStatus);

private:
    void noteThread();
};
