#pragma once

#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"
#include "viewer/viewerController.h"
#include "viewer/viewerDisplayMaker.h"
#include "viewer/viewerHistoryService.h"

#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

// A read source with the values a test gives it.
class fakeSource : public readItemSourceInterface {
public:
    QString m_title;
    QString m_fullPath;
    int m_networkType = -1;
    QVariantList m_bookmarks;

    QString title() const override { return m_title; }
    QString fullPath() const override { return m_fullPath; }
    int type() const override { return 4; }
    bool isFolder() const override { return true; }
    int sourceNetworkType() const override { return m_networkType; }
    QVariantList bookmarkedItems() const override { return m_bookmarks; }
};

// A document whose loading result, pages and answers are scripted. It answers on the next turn of
// the main loop, as the real one answers from its workers: a page event reports loop position 0 and
// then shows the page (1 or 2 at an end for moves), and the first page shown reports its image ready.
class fakeReadGroup : public readItemSourceGroupInterface, public std::enable_shared_from_this<fakeReadGroup> {
public:
    // What the script says.
    int status = 0;
    qint64 pageCount = 5;
    QStringList pagePaths;
    QString failureReason;
    bool reportsFirstImage = true;
    std::shared_ptr<fakeSource> source = std::make_shared<fakeSource>();
    QVariantList items;

    // What it was asked.
    QPointer<viewerController> viewer;
    qint64 current = 0;
    qint64 storedSortOrder = 0;
    QList<qint64> shownIndexes;
    int makeCalls = 0;
    int abortCalls = 0;
    int prepareRemoveCalls = 0;
    bool progressAbortCleared = false;
    QVariantList restoredBookmarks;
    bool released = false;

    bool sourceGroupHasPath(const QString& path) const override { return path == source->m_fullPath; }
    bool isProgressLoading() const override { return loading; }
    qint64 numberOfItems() const override { return status == 0 ? pageCount : 0; }
    qint64 currentIndex() const override { return current; }
    std::shared_ptr<readItemSourceInterface> itemSourceAtIndex(qint64 index) const override
    {
        return index >= 0 && index < numberOfItems() ? source : nullptr;
    }
    void makeSourceGroupWithEvent(int) override;
    QVariantList sources() const override { return items; }
    QList<std::shared_ptr<readItemSourceInterface>> sourceGroup() const override { return { source }; }
    int loadingStatus() const override { return status; }
    QString loadingFailureReason() const override { return failureReason; }
    bool abort() const override { return status == 2; }
    void setAbort(bool value) override { abortCalls += value ? 1 : 0; }
    void setIsProgressAbort(bool value) override { progressAbortCleared = !value; }
    void prepareRemove() override
    {
        ++prepareRemoveCalls;
        released = true;
    }
    void setCurrentIndex(qint64 index) override { current = index; }
    qint64 indexOfPath(const QString& path) const override
    {
        const qsizetype index = pagePaths.indexOf(path);
        return index < 0 ? std::numeric_limits<qint64>::max() : index;
    }
    std::shared_ptr<readItemSourceInterface> currentItemSource() const override
    {
        return numberOfItems() > 0 ? source : nullptr;
    }
    QString currentItemSourcePath() const override { return source->m_fullPath; }
    QString currentItemPath() const override { return pagePaths.value(current); }
    qint64 currentIndexForHistory() const override { return current; }
    qint64 totalPageNumberForHistory() const override { return numberOfItems(); }
    void restoreBookmarkedItems(const QVariantList& records, const QString&) override { restoredBookmarks = records; }
    void setSortOrder(qint64 order) override { storedSortOrder = order; }
    qint64 sortOrder() const override { return storedSortOrder; }
    void prepareViewer(qint64 index, int event, int transition, int direction) override;
    void updateViewerWithEvent(int event) override { reloads += event == 1 ? 1 : 0; }
    int reloads = 0;

private:
    bool loading = false;
    bool firstImageReported = false;
};

// A page view that records what it was asked to draw.
class fakePageView : public pageViewControllerInterface {
public:
    fakePageView();
    ~fakePageView() override;
    QWidget* view() const override { return m_view; }
    void renderImageAtCenter(const std::shared_ptr<ReadItem>&, bool, bool, bool) override { ++renders; }
    void renderImageAtLeft(
        const std::shared_ptr<ReadItem>&, const std::shared_ptr<ReadItem>&, bool, bool, bool) override
    {
        ++renders;
    }
    int renders = 0;

private:
    QPointer<QWidget> m_view;
};

// Makes fake page views, or none when told to.
class fakeDisplayMaker : public viewerDisplayMaker {
public:
    bool makesPageView = true;
    std::unique_ptr<pageViewControllerInterface> makePageView(viewerController&, const QRect&) override
    {
        return makesPageView ? std::make_unique<fakePageView>() : nullptr;
    }
};

// A reading history in memory that records what the viewer asked of it.
class fakeHistory : public viewerHistoryService {
public:
    std::optional<viewerHistoryRecord> historyItemAtPath(const QString& path) override
    {
        QMutexLocker locker(&lock);
        if (!records.contains(path))
            return std::nullopt;
        return records.value(path);
    }
    void saveHistoryAtViewer(const viewerHistoryState& state) override
    {
        QMutexLocker locker(&lock);
        saved.append(state);
    }
    void removeHistoryItemAtPath(const QString& path, int category) override
    {
        QMutexLocker locker(&lock);
        if (category == 1)
            removed.append(path);
    }
    QList<viewerHistoryState> savedStates()
    {
        QMutexLocker locker(&lock);
        return saved;
    }

    QMutex lock;
    QMap<QString, viewerHistoryRecord> records;
    QList<viewerHistoryState> saved;
    QStringList removed;
};
