// The opener the history pane and the intro panel share: records resolved on a background queue,
// each kind of record led to its file, its removal, its alert or its mount (a fake mounter), and a
// newer request taking the place of one still resolving. The real history on a temporary file.
#include "historyTestSupport.h"

#include "fakeVolumeMounter.h"
#include "locations/defaultHistory.h"
#include "locations/defaultHistoryItem.h"
#include "locations/historyItemOpener.h"
#include "platform/VolumeMounter.h"
#include "testHelpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <mutex>

using historytest::makeBook;

namespace {

class historyItemOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(books);
        QDir().mkpath(media);
        mounter->roots = { media };
        history = std::make_unique<defaultHistory>(dir.filePath(QStringLiteral("support/history.plist")));
        window.resize(300, 200);
        window.show();
    }
    std::unique_ptr<historyItemOpener> makeOpener(historyItemOpener::Resolver resolver = nullptr)
    {
        historyItemOpener::Options options;
        options.history = history.get();
        options.mounter = mounter;
        options.window = [this] { return &window; };
        options.openFiles = [this](const QVariantList& files, int openEvent) {
            opened.append(files.value(0).toUrl().toLocalFile());
            events.append(openEvent);
        };
        options.busyChanged = [this](bool busy) { busyChanges.append(busy); };
        options.resolver = resolver
            ? std::move(resolver)
            : [this](defaultHistory& store, const std::shared_ptr<defaultHistoryItem>& item, const QStringList& roots) {
                  {
                      std::lock_guard<std::mutex> guard(threads->mutex);
                      threads->list.append(QThread::currentThread());
                  }
                  return historyItemOpener::resolve(store, item, roots);
              };
        return std::make_unique<historyItemOpener>(std::move(options));
    }
    std::shared_ptr<defaultHistoryItem> record(int networkType, const QString& path, const QUrl& url = {})
    {
        return historytest::saveRecord(*history, networkType, path, url);
    }
    void answered(historyItemOpener& opener)
    {
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !opener.isBusy() || opener.isMounting(); }));
        history->waitUntilAllEventsApplied();
        tavrintest::processEvents();
    }
    bool listed(const std::shared_ptr<defaultHistoryItem>& item) const
    {
        return history->getHistoryData().contains(item);
    }
    QMessageBox* shownAlert() const
    {
        for (QMessageBox* box : window.findChildren<QMessageBox*>()) {
            if (box->isVisible())
                return box;
        }
        return nullptr;
    }

    tavrintest::BuildTreeTempDir dir;
    QString books = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/books");
    QString media = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/media");
    std::unique_ptr<defaultHistory> history;
    std::shared_ptr<fakes::fakeVolumeMounter> mounter = std::make_shared<fakes::fakeVolumeMounter>();
    QWidget window;
    QStringList opened;
    QList<int> events;
    QList<bool> busyChanges;
    struct threadList {
        std::mutex mutex;
        QList<QThread*> list;
    };
    std::shared_ptr<threadList> threads = std::make_shared<threadList>();
};

TEST_F(historyItemOpenerTest, eachKindOfLocalRecordIsResolvedOffTheMainThread)
{
    QDir().mkpath(books + QStringLiteral("/album"));
    QDir().mkpath(books + QStringLiteral("/album2"));
    const QString page = makeBook(books + QStringLiteral("/album/p4.png"));
    const struct {
        const char* name;
        int networkType;
        QString path;
        QString keyPath;
        QString opens; // empty: nothing opens
        bool kept;
        bool alert;
    } cases[] = {
        { "here", -1, makeBook(books + QStringLiteral("/here.cbz")), QString(), books + QStringLiteral("/here.cbz"),
            true, false },
        { "at its page", -1, books + QStringLiteral("/album"), page, page, true, false },
        { "page gone", -1, books + QStringLiteral("/album2"), books + QStringLiteral("/album2/gone.png"),
            books + QStringLiteral("/album2"), true, false },
        { "deleted", -1, books + QStringLiteral("/gone.cbz"), QString(), QString(), false, false },
        { "unplugged", -1, media + QStringLiteral("/USB/away.cbz"), QString(), QString(), true, true },
        { "type 9, missing", 9, books + QStringLiteral("/missing.cbz"), QString(), QString(), true, false },
    };
    auto opener = makeOpener();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        const auto item = record(c.networkType, c.path);
        item->setKeyItemPath(c.keyPath);
        opener->openHistoryItem(item);
        answered(*opener);
        EXPECT_EQ(opened, c.opens.isEmpty() ? QStringList() : QStringList { c.opens });
        EXPECT_EQ(listed(item), c.kept);
        QMessageBox* alert = shownAlert();
        EXPECT_EQ(alert != nullptr, c.alert);
        if (alert) {
            EXPECT_EQ(alert->text(), QStringLiteral("Failed to Find Volume"));
            EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
            alert->close();
            tavrintest::processEvents();
        }
    }
    EXPECT_TRUE(std::all_of(events.cbegin(), events.cend(), [](int e) { return e == 0; }));
    std::lock_guard<std::mutex> guard(threads->mutex);
    ASSERT_FALSE(threads->list.isEmpty());
    for (QThread* thread : threads->list)
        EXPECT_NE(thread, QApplication::instance()->thread());
}

TEST_F(historyItemOpenerTest, aNewerRequestTakesThePlaceOfOneStillResolving)
{
    const QString first = makeBook(books + QStringLiteral("/first.cbz"));
    const QString second = makeBook(books + QStringLiteral("/second.cbz"));
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Let go however the test ends.
    const std::unique_ptr<void, std::function<void(void*)>> letGo(this, [release](void*) { *release = true; });
    auto opener = makeOpener([release, first](defaultHistory& store, const std::shared_ptr<defaultHistoryItem>& item,
                                 const QStringList& roots) {
        if (item->fullPath() == first) {
            for (int waited = 0; waited < 10000 && !*release; waited += 10)
                QThread::msleep(10);
        }
        return historyItemOpener::resolve(store, item, roots);
    });
    opener->openHistoryItem(record(-1, first));
    EXPECT_TRUE(opener->isBusy());
    opener->openHistoryItem(record(-1, second));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !opened.isEmpty(); }));
    *release = true;
    tavrintest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(opened, QStringList { second });
    EXPECT_FALSE(opener->isBusy());
}

TEST_F(historyItemOpenerTest, goingAwayCancelsTheMountAndOpensNothing)
{
    auto opener = makeOpener();
    opener->openHistoryItem(
        record(1, media + QStringLiteral("/s/book.cbz"), QUrl(QStringLiteral("smb://nas/s/book.cbz"))));
    answered(*opener);
    ASSERT_TRUE(opener->isMounting());
    EXPECT_EQ(busyChanges, QList<bool> { true });
    opener.reset();
    EXPECT_EQ(mounter->cancels, 1);
    mounter->finish(platform::VolumeMounter::mountSucceeded);
    tavrintest::processEvents();
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace
