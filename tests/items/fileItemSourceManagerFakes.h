/*
 * Lets a manager run without a window: its questions about settings and visible items are answered
 * from plain fields, and what it reports is stored for the test to read. fakeBrowser joins its own
 * content area to its own front view, and managerWithDelegate joins one manager to one
 * recordingDelegate. Calls may arrive on worker threads, so the recorders lock a mutex and hand
 * out copies. The manager is given the browser's address, so the browser is declared first and
 * outlives it.
 */
#pragma once
// Recording stand-ins for the browser window, its content area and front view, and the manager's
// delegate, shared by the item-source manager's tests.

#include "items/FileListItem.h"
#include "items/browserControllerInterface.h"
#include "items/commonItemViewControllerInterface.h"
#include "items/contentViewControllerInterface.h"
#include "items/fileItemSourceManager.h"
#include "items/itemSourceManagerDelegate.h"
#include "platform/MainThread.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace managertest {

// The front view: answers the visible indexes, size and category it is given and records reloads and
// failures with the thread they arrived on.
class fakeFrontView : public commonItemViewControllerInterface {
public:
    platform::IndexSet displayedIndexSet() const override
    {
        std::lock_guard lock(mutex);
        // Counting inside a const getter is why this field and the mutex are mutable.
        ++displayedAsked;
        return displayed;
    }
    QSizeF targetThumbnailSize() const override
    {
        std::lock_guard lock(mutex);
        return size;
    }
    int currentItemViewCategory() const override
    {
        std::lock_guard lock(mutex);
        return category;
    }
    void reloadItem(const std::shared_ptr<FileListItem>& item) override
    {
        std::lock_guard lock(mutex);
        reloaded.append(item);
        // One call off the main thread turns this false, and later calls cannot turn it back.
        allOnMainThread = allOnMainThread && platform::isMainThread();
    }
    void failedToMakeThumbnailAtItem(const std::shared_ptr<FileListItem>& item) override
    {
        std::lock_guard lock(mutex);
        failed.append(item);
        allOnMainThread = allOnMainThread && platform::isMainThread();
    }
    // Returns a copy made under the lock, so a test can walk it while more reloads arrive.
    QList<std::shared_ptr<FileListItem>> reloadedItems() const
    {
        std::lock_guard lock(mutex);
        return reloaded;
    }
    QList<std::shared_ptr<FileListItem>> failedItems() const
    {
        std::lock_guard lock(mutex);
        return failed;
    }
    // Changes the three values under one lock. The getters lock one by one, so a reader that asks
    // for all three may still get some from before and some from after this call.
    void show(const platform::IndexSet& indexes, const QSizeF& thumbnailSize, int viewCategory)
    {
        std::lock_guard lock(mutex);
        displayed = indexes;
        size = thumbnailSize;
        category = viewCategory;
    }

    mutable std::mutex mutex;
    platform::IndexSet displayed;
    QSizeF size { 64, 64 };
    int category = listViewCategory;
    mutable int displayedAsked = 0;
    QList<std::shared_ptr<FileListItem>> reloaded;
    QList<std::shared_ptr<FileListItem>> failed;
    bool allOnMainThread = true;
};

// It is a QObject because fakeBrowser hands it out as a QObject pointer; the view interface is
// reached from there by a cast.
class fakeContentArea : public QObject, public contentViewControllerInterface {
public:
    commonItemViewControllerInterface* currentViewCtr() const override { return front; }
    // Not owned. It stays null until a fakeBrowser points it at its own front view.
    commonItemViewControllerInterface* front = nullptr;
};

// The browser window as the manager and its sources read it.
class fakeBrowser : public QObject, public browserControllerInterface {
public:
    // The pointer leads to a member of the same object. That holds because a QObject cannot be
    // copied, so neither can the browser.
    fakeBrowser() { content.front = &front; }

    // The interface wants a non-const pointer from a const method, so the const of the member is
    // cast away.
    QObject* contentViewCtr() const override { return const_cast<fakeContentArea*>(&content); }
    std::shared_ptr<ftpManager> contentFtpManager() const override { return client; }
    qint64 fileSortOrder() const override { return sortOrder.load(); }
    void setFileSortOrder(qint64 order) override { sortOrder = order; }
    bool folderIsTop() const override { return folderTop.load(); }
    void setFolderIsTop(bool value) override { folderTop = value; }
    bool displayOnlyMediaFile() const override { return onlyMedia.load(); }
    bool displayThumbnailIcon() const override { return thumbnails.load(); }

    // The settings are atomic so that a test can change them while a worker reads them.
    std::atomic<qint64> sortOrder { 0 };
    std::atomic<bool> folderTop { true };
    std::atomic<bool> onlyMedia { false };
    std::atomic<bool> thumbnails { true };
    // Unlike the settings above this is a plain pointer, so set it before a listing starts.
    std::shared_ptr<ftpManager> client;
    fakeFrontView front;
    fakeContentArea content;
};

// The content area as the manager's delegate: records each report with the list it saw then.
class recordingDelegate : public itemSourceManagerDelegate {
public:
    struct report {
        qint32 result = -1;
        bool resetViewPoint = false;
        QPointF scrollPoint;
        std::optional<QList<std::shared_ptr<FileListItem>>> selectedItemArray;
        QString selectedItemTitle;
        // The length of the manager's list at the time of the report, or -1 when the delegate has
        // no living manager.
        qint64 numberOfItems = 0;
    };
    struct failure {
        qint32 code = 0;
        std::shared_ptr<FileSystemItem> item;
    };
    struct information {
        std::shared_ptr<FileListItem> item;
        bool isInitialization = false;
        bool onMainThread = false;
    };

    // Weak, because the manager is made with a shared pointer to this delegate and two shared
    // pointers could keep each other alive. It can be filled in only after the manager exists.
    std::weak_ptr<fileItemSourceManager> manager;

    void processWithResult(qint32 result, bool resetViewPoint, const QPointF& scrollPoint,
        const std::optional<QList<std::shared_ptr<FileListItem>>>& selectedItemArray,
        const QString& selectedItemTitle) override
    {
        // The manager is asked before the mutex is taken, so no lock of this delegate is held
        // during a call into the manager.
        const auto owner = manager.lock();
        const qint64 count = owner ? owner->numberOfItems() : -1;
        std::lock_guard lock(mutex);
        m_reports.append({ result, resetViewPoint, scrollPoint, selectedItemArray, selectedItemTitle, count });
    }
    void processFailed(qint32 code, const std::shared_ptr<FileSystemItem>& item) override
    {
        std::lock_guard lock(mutex);
        m_failures.append({ code, item });
    }
    void informationWasUpdatedAtItem(const std::shared_ptr<FileListItem>& item, bool isInitialization) override
    {
        std::lock_guard lock(mutex);
        m_informations.append({ item, isInitialization, platform::isMainThread() });
    }

    QList<report> reports() const
    {
        std::lock_guard lock(mutex);
        return m_reports;
    }
    QList<qint32> results() const
    {
        QList<qint32> values;
        // reports() takes the lock and returns a copy. Holding the mutex here as well would
        // deadlock, since it is not recursive.
        for (const report& r : reports())
            values.append(r.result);
        return values;
    }
    bool finished() const
    {
        const QList<report> all = reports();
        // Looks at the last report alone: false while there is none, and false again when a later
        // report carries another result.
        return !all.isEmpty() && all.last().result == 0;
    }
    QList<failure> failures() const
    {
        std::lock_guard lock(mutex);
        return m_failures;
    }
    QList<information> informations() const
    {
        std::lock_guard lock(mutex);
        return m_informations;
    }
    // Call this before a new listing, or finished() goes on answering for the one before.
    void clear()
    {
        std::lock_guard lock(mutex);
        m_reports.clear();
        m_failures.clear();
        m_informations.clear();
    }

private:
    mutable std::mutex mutex;
    QList<report> m_reports;
    QList<failure> m_failures;
    QList<information> m_informations;
};

// A manager with its delegate, as a content area makes them.
struct managerWithDelegate {
    explicit managerWithDelegate(fakeBrowser& browser)
        : delegate(std::make_shared<recordingDelegate>())
        , manager(fileItemSourceManager::initWithBrowser(&browser, delegate))
    {
        delegate->manager = manager;
    }
    ~managerWithDelegate()
    {
        // The manager is told to go first, then its three queues are waited out, so their
        // operations are done before the delegate, the manager and the test's browser are
        // destroyed.
        manager->prepareRemove();
        manager->makingQueue().waitUntilAllOperationsAreFinished();
        manager->thumbQueue().waitUntilAllOperationsAreFinished();
        manager->waitingInfoQueue().waitUntilAllOperationsAreFinished();
    }
    // Keep this above manager: members are initialised in the order of declaration, and the
    // manager is made from the delegate.
    std::shared_ptr<recordingDelegate> delegate;
    std::shared_ptr<fileItemSourceManager> manager;
};

// The paths of a list, for comparisons.
inline QStringList pathsOf(const fileItemSourceManager::itemListSnapshot& items)
{
    QStringList paths;
    // A null snapshot gives an empty list, so the result does not tell a missing list from an
    // empty one.
    if (items) {
        for (const std::shared_ptr<FileListItem>& item : *items)
            paths.append(item->fullPath());
    }
    return paths;
}

} // namespace managertest
