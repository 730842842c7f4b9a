#pragma once

#include "document/ReadItem.h"
#include "document/archives/nestedEntryWriter.h"
#include "document/archives/tavoArchiverDelegate.h"
#include "document/archives/tavoDefaultARCArchiver.h"
#include "platform/MainThread.h"
#include "viewer/inertViewerController.h"

#include "testHelpers.h"

#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace archivetest {

// The fixture folder, made once per run by the fixture script into the build tree.
QString fixturesDir();
inline QString fixture(const QString& name)
{
    return fixturesDir() + u'/' + name;
}
QByteArray fileBytes(const QString& path);

// A viewer with nothing on screen: pages need a live viewer to be made.
class testViewer : public QObject, public inertViewerController {
public:
    QWidget* window() const override { return nullptr; }
    void showWindow() override { }
    void openFile(const QVariantList&, int) override { }
    viewerControllerInterface* newTabViewer() override { return nullptr; }
    void newWindowForTab(const QVariant&) override { }
};

// How the recording delegate answers a password question, on the main thread.
// wrong gives a wrong password, then cancels when asked again (a user who gives up); wrongThenOk
// gives the right one when asked again.
enum class answer { ok, wrong, wrongThenOk, cancel, drop, keep };

// Records what a reader reports and answers its password questions as told.
class recordingDelegate : public tavoArchiverDelegate {
public:
    answer passwordAnswer = answer::ok;
    QString goodPassword = QStringLiteral("SECRET");

    void completeMakeArchiverWithSuccess(bool success) override;
    void saveTempDataFile(const archiveEntryStreamer& data, qint64 declaredSize, const QString& savePath) override;
    void showPasswordAlertOfArchiver(tavoDefaultARCArchiver* archiver, const archiverPasswordHandler& handler) override;
    void addReadItem(const std::shared_ptr<ReadItem>& item) override;
    qint64 numberOfItems() const override;
    std::shared_ptr<ReadItem> itemAtIndex(qint64 index) const override;
    void archiverFailedWithReason(const QString& reason) override;

    int completions() const;
    bool success() const;
    int questions() const;
    bool askedOnMainThread() const;
    QStringList pageNames() const;
    QList<std::shared_ptr<ReadItem>> pages() const;
    QStringList nestedNames() const; // names inside the archive
    QStringList nestedFiles() const; // written temporary files (null when refused)
    QStringList reasons() const;
    archiverPasswordHandler keptHandler;

private:
    mutable std::mutex m_mutex;
    int m_completions = 0;
    bool m_success = false;
    int m_questions = 0;
    bool m_mainThread = true;
    QList<std::shared_ptr<ReadItem>> m_pages;
    QStringList m_nestedNames;
    QStringList m_nestedFiles;
    QStringList m_reasons;
};

// Runs reader->start() on a worker thread, spinning the main loop until completion arrives.
void listOnWorker(
    const std::shared_ptr<tavoDefaultARCArchiver>& reader, const std::shared_ptr<recordingDelegate>& delegate);

} // namespace archivetest
