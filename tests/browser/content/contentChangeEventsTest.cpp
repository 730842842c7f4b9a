// Outside changes under the shown folder: the presenter's reports become change events, a batch is
// applied after its quiet period, and the list follows. Real folders, a real listing, a manual
// clock for the quiet period, and the real presenter where the kernel's reports are the subject.

#include "contentTestFakes.h"

#include "browser/content/FBEventItem.h"
#include "browser/content/FBEventItems.h"
#include "browser/content/baseViewController.h"
#include "browser/content/browserListModel.h"
#include "browser/content/browserListView.h"
#include "browser/content/contentEventCore.h"
#include "browser/content/contentViewController.h"
#include "browser/content/listViewController.h"
#include "browser/presenterPaths.h"
#include "items/FileListItem.h"
#include "items/fileItemSourceManager.h"
#include "platform/Coalescer.h"
#include "platform/DispatchQueue.h"
#include "platform/FilePresenter.h"
#include "platform/IndexSet.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QSplitter>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <random>
#include <thread>

using namespace contenttest;

namespace {

bool changeTestWrite(const QString& path, const QByteArray& content = QByteArray("x"))
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The categories and paths (or destination paths of moves) of the pending batch, in order.
QStringList changeTestDescribe(const std::optional<FBEventItems>& batch, const QString& folder)
{
    QStringList described;
    if (!batch || !batch->items())
        return described;
    for (const FBEventItem& event : *batch->items()) {
        QString path = event.eventCategory() == FBEventItem::moveCategory
            ? event.fileListItem()->fullPath() + QStringLiteral(">") + event.eventDestPath()
            : event.eventPath();
        path.replace(folder + QLatin1Char('/'), QString());
        described.append(QStringLiteral("%1 %2").arg(event.eventCategory()).arg(path));
    }
    return described;
}

class contentChangeEventsTest : public contentAreaFixture<> {
protected:
    void SetUp() override
    {
        listViewController::setClock(clock);
        makeContentArea();
        ASSERT_TRUE(tree);
    }

    void TearDown() override
    {
        dropContentArea();
        listViewController::setClock(nullptr);
    }

    // Makes the entries (a name ending in "/" is a folder) and lists the folder.
    bool listWith(const QStringList& names)
    {
        for (const QString& name : names) {
            const bool made = name.endsWith(QLatin1Char('/')) ? QDir().mkpath(dir.filePath(name))
                                                              : changeTestWrite(dir.filePath(name));
            if (!made)
                return false;
        }
        selectFolder(dir.path());
        return listSelected() && tavrintest::waitUntil([&] { return !content->isProgressContentsSetting(); });
    }

    // Steps past the quiet period and waits until the batch taken then is arranged and shown.
    void stepPastTheBatch()
    {
        clock->advance(qint64(contentViewController::processEventsDelay * 1000));
        EXPECT_TRUE(tavrintest::waitUntil([&] { return !content->isApplyingEventBatch(); }));
    }
    // Steps past quiet periods until no batch is pending (a report of the real presenter may be
    // being appended when one ends, which puts the batch off to the next).
    void settleBatches()
    {
        const auto core = content->eventCore();
        for (int turn = 0; turn < 50; ++turn) {
            stepPastTheBatch();
            if (!core->hasProcessItems())
                return;
            tavrintest::processEvents();
        }
    }

    QStringList managerTitles() const
    {
        QStringList titles;
        if (const auto items = content->itemSourceManager()->fileItems()) {
            for (const auto& item : *items)
                titles.append(item->title());
        }
        return titles;
    }

    QStringList selectedTitles() const
    {
        QStringList titles;
        for (const auto& item : list()->currentSelectedItems())
            titles.append(item->title());
        return titles;
    }

    void selectTitle(const QString& title)
    {
        for (qint64 row = 0; row < list()->numberOfItems(); ++row) {
            if (list()->itemAtIndex(row)->title() == title)
                list()->chooseFileWithIndexSet(platform::IndexSet(row), -1);
        }
    }

    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    tavrintest::ListedTempDir dir;
};

} // namespace

// ---- The callbacks, called directly (no presenter, so only these reports count)

TEST_F(contentChangeEventsTest, moveReportsBecomeTheirEvents)
{
    ASSERT_TRUE(listWith({ QStringLiteral("a.cbz"), QStringLiteral("b.cbz"), QStringLiteral("sub/") }));
    content->removeFilePresenter();
    const auto core = content->eventCore();
    const QString here = dir.path();
    const QString sub = dir.filePath(QStringLiteral("sub"));
    struct Case {
        const char* name;
        QString oldPath;
        QString newPath;
        QStringList events;
    };
    const Case cases[] = {
        { "renamed inside the folder", here + "/a.cbz", here + "/c.cbz", { "5 a.cbz>c.cbz" } },
        { "an unlisted entry renamed in", here + "/x.cbz", here + "/y.cbz", { "1 y.cbz" } },
        { "moved out", here + "/a.cbz", sub + "/a.cbz", { "3 a.cbz" } },
        { "moved in", sub + "/z.cbz", here + "/z.cbz", { "1 z.cbz" } },
        { "moved in from an unwatched place", QString(), here + "/w.cbz", { "1 w.cbz" } },
        { "a hidden entry renamed", here + "/.a.cbz", here + "/q.cbz", {} },
        { "renamed to a hidden name", here + "/b.cbz", here + "/.b.cbz", { "3 b.cbz" } },
        { "elsewhere, no search", sub + "/m.cbz", sub + "/n.cbz", {} },
        // A folder whose name only starts like the shown one's is elsewhere.
        { "a sibling folder", here + "2/a.cbz", here + "2/b.cbz", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core->takeProcessItems();
        core->presentedSubitemAtURLDidMoveToURL(c.oldPath, c.newPath);
        EXPECT_EQ(changeTestDescribe(core->takeProcessItems(), here), c.events);
    }
}

// Only what lies hidden below the listed folder is left out: a folder the user lists under /tmp or a
// dot-folder still follows its changes.
TEST(contentPresenterPaths, hiddenCountsOnlyBelowTheListedFolder)
{
    const struct {
        const char* path;
        const char* root;
        bool hidden;
    } cases[] = {
        { "/tmp/books/a.cbz", "/tmp/books", false },
        { "/home/u/.local/share/books/a.cbz", "/home/u/.local/share/books", false },
        { "/tmp/books/.cache", "/tmp/books", true },
        { "/tmp/books/sub/.part/a.cbz", "/tmp/books", true },
        { "/tmp/booksX/a.cbz", "/tmp/books", false },
        { "/home/u/.hidden/a.cbz", "", true },
        { "/home/u/books/a.cbz", "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(presenterIsHiddenBelow(QString::fromUtf8(c.path), QString::fromUtf8(c.root)), c.hidden) << c.path;
}

TEST_F(contentChangeEventsTest, changeReportsFollowTheDisk)
{
    ASSERT_TRUE(listWith({ QStringLiteral("a.cbz"), QStringLiteral("gone.cbz"), QStringLiteral("sub/") }));
    content->removeFilePresenter();
    const auto core = content->eventCore();
    const QString here = dir.path();
    ASSERT_TRUE(changeTestWrite(dir.filePath(QStringLiteral("new.cbz"))));
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("gone.cbz"))));
    ASSERT_TRUE(changeTestWrite(dir.filePath(QStringLiteral("sub/deep.cbz"))));
    struct Case {
        const char* name;
        QString path;
        QStringList events;
    };
    const Case cases[] = {
        { "a listed entry written", here + "/a.cbz", { "2 a.cbz" } },
        { "a new entry", here + "/new.cbz", { "1 new.cbz" } },
        { "a listed entry deleted", here + "/gone.cbz", { "3 gone.cbz" } },
        { "an unlisted entry gone", here + "/never.cbz", {} },
        // A book in a sub-folder asks for the sub-folder's facts.
        { "a book in a sub-folder", here + "/sub/deep.cbz", { "6 sub/deep.cbz" } },
        { "a hidden entry", here + "/.cache", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core->takeProcessItems();
        core->presentedSubitemDidChangeAtURL(c.path);
        EXPECT_EQ(changeTestDescribe(core->takeProcessItems(), here), c.events);
    }
    // The area's own rename: its change report makes nothing.
    core->isRenameItem = true;
    core->presentedSubitemDidChangeAtURL(here + "/a.cbz");
    core->isRenameItem = false;
    EXPECT_TRUE(changeTestDescribe(core->takeProcessItems(), here).isEmpty());
    // A new entry that appears over a listed one's path refreshes it.
    core->presentedSubitemDidAppearAtURL(here + "/a.cbz");
    EXPECT_EQ(changeTestDescribe(core->takeProcessItems(), here), QStringList { "2 a.cbz" });
    // While the folder is being listed nothing is reported.
    core->isProgressContentsSetting = true;
    core->presentedSubitemDidAppearAtURL(here + "/new.cbz");
    core->isProgressContentsSetting = false;
    EXPECT_FALSE(core->hasProcessItems());
}

// ---- Applying a batch

TEST_F(contentChangeEventsTest, aBurstIsOneBatchAfterItsQuietPeriod)
{
    ASSERT_TRUE(listWith({ QStringLiteral("a1.cbz") }));
    content->removeFilePresenter();
    QAbstractItemModelTester tester(list()->listModel());
    QSignalSpy resets(list()->listModel(), &QAbstractItemModel::modelReset);
    const auto core = content->eventCore();
    for (int i = 0; i < 50; ++i) {
        const QString path = dir.filePath(QStringLiteral("b%1.cbz").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(changeTestWrite(path));
        core->presentedSubitemDidAppearAtURL(path);
        clock->advance(50);
    }
    EXPECT_EQ(list()->numberOfItems(), 1);
    EXPECT_EQ(resets.count(), 0);
    stepPastTheBatch();
    EXPECT_EQ(list()->numberOfItems(), 51);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(list()->snapshot(), content->itemSourceManager()->fileItems());
}

TEST_F(contentChangeEventsTest, removalsHandTheSelectionOn)
{
    ASSERT_TRUE(listWith({ "a.cbz", "b.cbz", "c.cbz", "d.cbz" }));
    content->removeFilePresenter();
    const auto core = content->eventCore();
    struct Case {
        const char* name;
        QString selected;
        QString removed;
        QStringList selectedAfter;
    };
    const Case cases[] = {
        { "the next row takes its place", "b.cbz", "b.cbz", { "c.cbz" } },
        { "the last row: the new last one", "d.cbz", "d.cbz", { "c.cbz" } },
        { "another row: the selection stays", "a.cbz", "c.cbz", { "a.cbz" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selectTitle(c.selected);
        ASSERT_TRUE(QFile::remove(dir.filePath(c.removed)));
        core->presentedSubitemDidChangeAtURL(dir.filePath(c.removed));
        stepPastTheBatch();
        EXPECT_FALSE(managerTitles().contains(c.removed));
        EXPECT_EQ(selectedTitles(), c.selectedAfter);
        EXPECT_EQ(list()->snapshot(), content->itemSourceManager()->fileItems());
    }
}

TEST_F(contentChangeEventsTest, batchesThatOnceLostOrDoubledRows)
{
    ASSERT_TRUE(listWith({ "a.cbz", "b.cbz", "c.cbz" }));
    content->removeFilePresenter();
    const auto core = content->eventCore();
    // Deleted and made again within one batch: the add is applied before the remove, which must
    // then leave the file's row.
    ASSERT_TRUE(QFile::remove(dir.filePath("c.cbz")));
    core->presentedSubitemDidChangeAtURL(dir.filePath("c.cbz"));
    ASSERT_TRUE(changeTestWrite(dir.filePath("c.cbz"), "again"));
    core->addPathToItemView(dir.filePath("c.cbz"));
    stepPastTheBatch();
    EXPECT_EQ(managerTitles(), (QStringList { "a.cbz", "b.cbz", "c.cbz" }));

    // A file made and gone again within one batch is not added; the batch's other adds are.
    ASSERT_TRUE(changeTestWrite(dir.filePath("brief.cbz")));
    core->presentedSubitemDidAppearAtURL(dir.filePath("brief.cbz"));
    ASSERT_TRUE(QFile::remove(dir.filePath("brief.cbz")));
    ASSERT_TRUE(changeTestWrite(dir.filePath("d.cbz")));
    core->presentedSubitemDidAppearAtURL(dir.filePath("d.cbz"));
    stepPastTheBatch();
    EXPECT_EQ(managerTitles(), (QStringList { "a.cbz", "b.cbz", "c.cbz", "d.cbz" }));
    ASSERT_TRUE(QFile::remove(dir.filePath("d.cbz")));
    core->presentedSubitemDidChangeAtURL(dir.filePath("d.cbz"));
    stepPastTheBatch();

    // Renamed over another listed entry: one row, the moved one.
    const auto movedItem = content->itemSourceManager()->itemAtPath(dir.filePath("a.cbz"));
    ASSERT_TRUE(QFile::remove(dir.filePath("b.cbz")));
    ASSERT_TRUE(QFile::rename(dir.filePath("a.cbz"), dir.filePath("b.cbz")));
    core->presentedSubitemAtURLDidMoveToURL(dir.filePath("a.cbz"), dir.filePath("b.cbz"));
    stepPastTheBatch();
    EXPECT_EQ(managerTitles(), (QStringList { "b.cbz", "c.cbz" }));
    EXPECT_EQ(content->itemSourceManager()->itemAtPath(dir.filePath("b.cbz")), movedItem);
    EXPECT_EQ(list()->snapshot(), content->itemSourceManager()->fileItems());
}

// A book renamed twice before its batch runs (a to x, then x to y): the second report names a path
// no row has yet, the first move's destination. One row, the book's own, ends under the last name.
TEST_F(contentChangeEventsTest, aBookRenamedTwiceWithinOneBatchKeepsItsRow)
{
    ASSERT_TRUE(listWith({ "a.cbz", "b.cbz" }));
    content->removeFilePresenter();
    const auto core = content->eventCore();
    const auto book = content->itemSourceManager()->itemAtPath(dir.filePath("a.cbz"));
    ASSERT_TRUE(book);
    ASSERT_TRUE(QFile::rename(dir.filePath("a.cbz"), dir.filePath("x.cbz")));
    core->presentedSubitemAtURLDidMoveToURL(dir.filePath("a.cbz"), dir.filePath("x.cbz"));
    ASSERT_TRUE(QFile::rename(dir.filePath("x.cbz"), dir.filePath("y.cbz")));
    core->presentedSubitemAtURLDidMoveToURL(dir.filePath("x.cbz"), dir.filePath("y.cbz"));
    stepPastTheBatch();
    EXPECT_EQ(managerTitles(), (QStringList { "b.cbz", "y.cbz" }));
    EXPECT_EQ(content->itemSourceManager()->itemAtPath(dir.filePath("y.cbz")), book);
    EXPECT_EQ(list()->snapshot(), content->itemSourceManager()->fileItems());
}

TEST_F(contentChangeEventsTest, aNewFolderIsSelectedAndPutIntoRename)
{
    ASSERT_TRUE(listWith({ "a.cbz" }));
    content->removeFilePresenter();
    content->view()->resize(900, 500);
    content->view()->show();
    ASSERT_TRUE(QDir().mkpath(dir.filePath("New Folder 2")));
    content->eventCore()->presentedSubitemDidAppearAtURL(dir.filePath("New Folder 2"));
    stepPastTheBatch();
    EXPECT_EQ(selectedTitles(), QStringList { "New Folder 2" });
    EXPECT_EQ(list()->listView()->openEditor(), nullptr);
    clock->advance(qint64(contentViewController::newFolderRenameDelay * 1000));
    auto* field = qobject_cast<QLineEdit*>(list()->listView()->openEditor());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("New Folder 2"));
    content->view()->hide();
}

TEST_F(contentChangeEventsTest, stoppingDropsThePendingBatchAndListingDropsEvents)
{
    ASSERT_TRUE(listWith({ "a.cbz" }));
    content->removeFilePresenter();
    const auto core = content->eventCore();
    ASSERT_TRUE(changeTestWrite(dir.filePath("b.cbz")));
    core->addPathToItemView(dir.filePath("b.cbz"));
    content->stopAnimation();
    stepPastTheBatch();
    EXPECT_EQ(managerTitles(), QStringList { "a.cbz" });
    // The view changes nothing it did not list: a switch to the grid and back forgets nothing else.
    EXPECT_FALSE(core->hasProcessItems());
}

TEST_F(contentChangeEventsTest, aBatchBeingArrangedHoldsTheNextUntilItIsShown)
{
    ASSERT_TRUE(listWith({ "a.cbz", "m.cbz" }));
    content->removeFilePresenter();
    QAbstractItemModelTester tester(list()->listModel());
    selectTitle("m.cbz");
    const auto core = content->eventCore();
    ASSERT_TRUE(changeTestWrite(dir.filePath("b.cbz")));
    core->addPathToItemView(dir.filePath("b.cbz"));
    // The quiet period ends: the batch is taken and arranged off the main thread, and nothing is
    // shown or published before the main thread swaps it in.
    clock->advance(qint64(contentViewController::processEventsDelay * 1000));
    ASSERT_TRUE(content->isApplyingEventBatch());
    ASSERT_TRUE(changeTestWrite(dir.filePath("c.cbz")));
    core->addPathToItemView(dir.filePath("c.cbz"));
    // The second quiet period ends while the first batch is out: the second waits for it.
    content->endUpdateProcessEvents();
    EXPECT_TRUE(core->hasProcessItems());
    EXPECT_EQ(managerTitles(), QStringList({ "a.cbz", "m.cbz" }));
    EXPECT_EQ(list()->numberOfItems(), 2);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !content->isApplyingEventBatch(); }));
    EXPECT_EQ(managerTitles(), QStringList({ "a.cbz", "b.cbz", "c.cbz", "m.cbz" }));
    EXPECT_EQ(list()->snapshot(), content->itemSourceManager()->fileItems());
    EXPECT_EQ(selectedTitles(), QStringList { "m.cbz" });
}

TEST_F(contentChangeEventsTest, anAreaTakenDownWhileABatchIsArrangedIsNeverTouched)
{
    ASSERT_TRUE(listWith({ "a.cbz" }));
    content->removeFilePresenter();
    const auto core = content->eventCore();
    ASSERT_TRUE(changeTestWrite(dir.filePath("b.cbz")));
    core->addPathToItemView(dir.filePath("b.cbz"));
    clock->advance(qint64(contentViewController::processEventsDelay * 1000));
    ASSERT_TRUE(content->isApplyingEventBatch());
    dropContentArea();
    // The batch queue ends its part and hands the batch back to a main thread with no area left.
    core->batchQueue()->sync([] { });
    tavrintest::processEvents();
    EXPECT_FALSE(core->hasProcessItems());
    makeContentArea();
}

// ---- The real presenter

TEST_F(contentChangeEventsTest, theListFollowsTheDisk)
{
    ASSERT_TRUE(listWith({ "a.cbz", "b.cbz" }));
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        const auto presenter = content->filePresenter();
        return presenter && presenter->isWatching();
    }));
    QSignalSpy resets(list()->listModel(), &QAbstractItemModel::modelReset);
    // Applies whatever arrived, as often as the quiet period passes, until pred holds.
    const auto settle = [&](const std::function<bool()>& pred) {
        return tavrintest::waitUntil([&] {
            stepPastTheBatch();
            return pred();
        });
    };
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(changeTestWrite(dir.filePath(QStringLiteral("n%1.cbz").arg(i))));
    ASSERT_TRUE(settle([&] { return list()->numberOfItems() == 52; }));

    // A save through a temporary file leaves one row.
    ASSERT_TRUE(changeTestWrite(dir.filePath("a.cbz.tmp"), "saved"));
    ASSERT_TRUE(QFile::remove(dir.filePath("a.cbz")));
    ASSERT_TRUE(QFile::rename(dir.filePath("a.cbz.tmp"), dir.filePath("a.cbz")));
    ASSERT_TRUE(settle([&] {
        return managerTitles().count("a.cbz") == 1 && !managerTitles().contains("a.cbz.tmp")
            && list()->numberOfItems() == 52;
    })) << managerTitles().join(QLatin1Char(',')).toStdString();

    // An outside rename moves the row; deleting removes it.
    ASSERT_TRUE(QFile::rename(dir.filePath("b.cbz"), dir.filePath("zz.cbz")));
    ASSERT_TRUE(settle([&] { return list()->itemAtIndex(list()->numberOfItems() - 1)->title() == "zz.cbz"; }))
        << managerTitles().join(QLatin1Char(',')).toStdString();
    ASSERT_TRUE(QFile::remove(dir.filePath("zz.cbz")));
    ASSERT_TRUE(settle([&] { return list()->numberOfItems() == 51; }));
    EXPECT_EQ(list()->snapshot(), content->itemSourceManager()->fileItems());
}

// With no watch to be had (the system's limit reached), the folder is read again every 2 s and the
// list still follows it.
TEST_F(contentChangeEventsTest, theListFollowsAFolderItCannotWatch)
{
    platform::FilePresenter::setWatchLimitReached(true);
    const auto restore = qScopeGuard([] { platform::FilePresenter::setWatchLimitReached(false); });
    ASSERT_TRUE(listWith({ "a.cbz", "b.cbz", "sub/" }));
    std::shared_ptr<platform::FilePresenter> presenter;
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        presenter = content->filePresenter();
        return presenter && presenter->isWatching();
    }));
    EXPECT_GT(presenter->polledFolderCount(), 0);
    ASSERT_TRUE(changeTestWrite(dir.filePath("c.cbz")));
    ASSERT_TRUE(QFile::remove(dir.filePath("a.cbz")));
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] {
            stepPastTheBatch();
            return managerTitles() == QStringList { "b.cbz", "c.cbz", "sub" };
        },
        15000))
        << managerTitles().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(list()->snapshot(), content->itemSourceManager()->fileItems());
}

// A removed presenter stops on its own queue a moment later; what it read before that belongs to no
// listing and must not reach the area. Its queue is held while a second presenter on the folder
// shows that the rename has been read and handed to both.
TEST_F(contentChangeEventsTest, reportsOfARemovedPresenterAreDropped)
{
    ASSERT_TRUE(listWith({ "a.cbz", "b.cbz" }));
    std::shared_ptr<platform::FilePresenter> presenter;
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        presenter = content->filePresenter();
        return presenter && presenter->isWatching();
    }));
    const auto witness = platform::FilePresenter::create(dir.path());
    std::atomic<bool> witnessed { false };
    witness->setSubitemMovedHandler([&](const QString&, const QString&) { witnessed = true; });
    witness->queue()->async([witness, path = dir.path()] {
        witness->addContentScope(path, false);
        witness->start();
    });
    ASSERT_TRUE(tavrintest::waitUntil([&] { return witness->isWatching(); }));

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    presenter->queue()->async([released] { released.wait(); });
    ASSERT_TRUE(QFile::rename(dir.filePath("a.cbz"), dir.filePath("c.cbz")));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return witnessed.load(); }));
    content->removeFilePresenter();
    release.set_value();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !presenter->isWatching(); }));
    presenter->queue()->sync([] {});
    tavrintest::processEvents();
    stepPastTheBatch();
    EXPECT_EQ(managerTitles(), (QStringList { "a.cbz", "b.cbz" }));
    witness->queue()->sync([witness] { witness->stop(); });
}

// A worker makes a few hundred creates, row-moving renames and deletes without any pause, as a
// copy, a tidy-up and a clean-out running at once would: once the reports are applied, the list is
// what a fresh listing of the folder shows, row for row.
TEST_F(contentChangeEventsTest, aMixedBurstWithoutPauseEndsAsAFreshListing)
{
    constexpr int books = 1200, creates = 480, renames = 360, deletes = 360;
    QStringList names;
    for (int i = 0; i < books; ++i)
        names.append(QStringLiteral("Book %1.cbz").arg(i, 4, 10, QLatin1Char('0')));
    ASSERT_TRUE(listWith(names));
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        const auto presenter = content->filePresenter();
        return presenter && presenter->isWatching();
    }));
    QAbstractItemModelTester tester(list()->listModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    std::thread worker([&] {
        int created = 0, renamed = 0, deleted = 0;
        for (int step = 0; created < creates || renamed < renames || deleted < deletes; ++step) {
            const int kind = step % 10;
            if (kind < 4 && created < creates) {
                const QByteArray path = folder + QByteArray("Arrival ") + QByteArray::number(created++) + ".cbz";
                if (FILE* file = ::fopen(path.constData(), "w")) {
                    ::fputc('x', file);
                    ::fclose(file);
                }
            } else if (kind < 7 && renamed < renames) {
                // Even books, renamed to sort at the other end of the list.
                const QByteArray from = QFile::encodeName(dir.filePath(names[renamed * 2]));
                const QByteArray to = folder + QByteArray("zz Moved ") + QByteArray::number(renamed++) + ".cbz";
                ::rename(from.constData(), to.constData());
            } else if (deleted < deletes) {
                ::unlink(QFile::encodeName(dir.filePath(names[deleted++ * 2 + 1])).constData());
            }
        }
    });
    worker.join();
    QStringList fresh = QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(fresh.size(), books + creates - deletes);
    fresh.sort();
    const auto shownSorted = [&] {
        QStringList titles = managerTitles();
        titles.sort();
        return titles;
    };
    const bool caughtUp = tavrintest::waitUntil(
        [&] {
            stepPastTheBatch();
            return shownSorted() == fresh && list()->snapshot() == content->itemSourceManager()->fileItems();
        },
        60000);
    const QStringList shown = shownSorted();
    const QSet<QString> shownSet(shown.begin(), shown.end()), freshSet(fresh.begin(), fresh.end());
    EXPECT_TRUE(caughtUp) << "listed but gone: " << QStringList((shownSet - freshSet).values()).join(", ").toStdString()
                          << "\nmissing: " << QStringList((freshSet - shownSet).values()).join(", ").toStdString();
}

TEST_F(contentChangeEventsTest, theAreasOwnRenameMovesOneRowOnce)
{
    ASSERT_TRUE(listWith({ "a.cbz", "b.cbz" }));
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        const auto presenter = content->filePresenter();
        return presenter && presenter->isWatching();
    }));
    const auto item = content->itemSourceManager()->itemAtPath(dir.filePath("a.cbz"));
    selectTitle("a.cbz");
    list()->setClickedRenameColumn(browserListModel::columnWithIdentifier(QStringLiteral("FileName")));
    content->processRenameItem(
        item, QStringLiteral("a.cbz"), QStringLiteral("c.cbz"), contentViewController::renameInList);
    settleBatches();
    EXPECT_EQ(managerTitles(), (QStringList { "b.cbz", "c.cbz" }));
    // The system's report of the same rename comes later and changes nothing.
    tavrintest::waitUntil(
        [&] {
            stepPastTheBatch();
            return false;
        },
        500);
    EXPECT_EQ(managerTitles(), (QStringList { "b.cbz", "c.cbz" }));
    EXPECT_EQ(item->fullPath(), dir.filePath("c.cbz"));
    EXPECT_EQ(selectedTitles(), QStringList { "c.cbz" });
}

// With a name search below the shown folder the list holds matches from every level. A folder
// that goes and is made again before the batch runs is a new folder: what was found in the old one
// leaves, what the new one holds arrives. Real folders, the real presenter, one batch.
TEST_F(contentChangeEventsTest, aFolderGoneAndMadeAgainWithinOneBatchListsOnlyItsNewContents)
{
    platform::UserDefaults::standard().setInteger(0, QStringLiteral("searchMethod"));
    platform::UserDefaults::standard().setInteger(1, QStringLiteral("searchKeyword"));
    const auto restoreSearch = qScopeGuard([] {
        platform::UserDefaults::standard().setInteger(2, QStringLiteral("searchMethod"));
        platform::UserDefaults::standard().setInteger(0, QStringLiteral("searchKeyword"));
    });
    tavrintest::ListedTempDir elsewhere;
    const struct {
        const char* name;
        // How the folder goes: moved out of the watched tree, or deleted with its files.
        bool movedAway;
        // The folder's own name matches the search (it is a row too).
        const char* folder;
    } cases[] = {
        { "a matching folder moved away", true, "books" },
        { "a matching folder deleted", false, "books" },
        { "a folder moved away", true, "stack" },
        { "a folder deleted", false, "stack" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QString::fromUtf8(c.folder);
        tavrintest::ListedTempDir shelf;
        ASSERT_TRUE(QDir().mkpath(shelf.filePath(folder)) && QDir().mkpath(shelf.filePath("other")));
        for (const QString& name : QStringList { folder + "/book1.cbz", folder + "/book2.cbz", "other/book3.cbz" })
            ASSERT_TRUE(changeTestWrite(shelf.filePath(name)));
        browser.search = QStringLiteral("book");
        selectFolder(shelf.path());
        ASSERT_TRUE(listSelected() && tavrintest::waitUntil([&] { return !content->isProgressContentsSetting(); }));
        ASSERT_TRUE(content->usingSearchUnderPath());
        ASSERT_TRUE(content->itemSourceManager()->itemAtPath(shelf.filePath(folder + "/book1.cbz")));
        std::shared_ptr<platform::FilePresenter> presenter;
        ASSERT_TRUE(tavrintest::waitUntil([&] {
            presenter = content->filePresenter();
            return presenter && presenter->isWatching();
        }));
        // A second presenter on the same tree reads the same kernel reports in the same order:
        // once it has seen the folder go and the new book arrive, the area's presenter has been
        // handed both (a move away is known only once its pair fails to come, after the new book).
        const QString last = shelf.filePath(folder + "/book9.cbz");
        const auto witness = platform::FilePresenter::create(shelf.path());
        std::atomic<bool> sawLast { false }, sawFolder { false };
        witness->setSubitemAppearedHandler([&](const QString& path) { sawLast = sawLast || path == last; });
        witness->setSubitemChangedHandler([&, gone = shelf.filePath(folder)](const QString& path) {
            sawLast = sawLast || path == last;
            sawFolder = sawFolder || path == gone;
        });
        witness->queue()->sync([witness, path = shelf.path()] {
            witness->addContentScope(path, true);
            witness->start();
        });

        if (c.movedAway)
            ASSERT_TRUE(QDir().rename(shelf.filePath(folder), elsewhere.filePath(folder)));
        else
            ASSERT_TRUE(QDir(shelf.filePath(folder)).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(shelf.filePath(folder)));
        ASSERT_TRUE(changeTestWrite(last));
        ASSERT_TRUE(tavrintest::waitUntil([&] { return sawLast && sawFolder; }));
        witness->queue()->sync([witness] { witness->stop(); });
        presenter->queue()->sync([] {});
        tavrintest::processEvents();
        settleBatches();

        QStringList shown;
        for (const auto& item : *content->itemSourceManager()->fileItems())
            shown.append(QDir(shelf.path()).relativeFilePath(item->fullPath()));
        shown.sort();
        QStringList expected { folder + "/book9.cbz", QStringLiteral("other/book3.cbz") };
        if (folder.contains(QStringLiteral("book")))
            expected.append(folder);
        expected.sort();
        EXPECT_EQ(shown.join(", ").toStdString(), expected.join(", ").toStdString());
        EXPECT_EQ(list()->snapshot(), content->itemSourceManager()->fileItems());
        QDir(elsewhere.filePath(folder)).removeRecursively();
    }
    browser.search = QStringLiteral("");
}

TEST_F(contentChangeEventsTest, oddNamesAndAVanishingFolderCrashNothing)
{
    ASSERT_TRUE(listWith({ "a.cbz" }));
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        const auto presenter = content->filePresenter();
        return presenter && presenter->isWatching();
    }));
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray names[] = { "line\nbreak.cbz", "bad\xff\xfe.cbz", QByteArray(255, 'n') };
    for (const QByteArray& name : names) {
        const QByteArray path = QByteArray(folder) + '/' + name;
        FILE* file = ::fopen(path.constData(), "w");
        ASSERT_NE(file, nullptr);
        ::fclose(file);
    }
    tavrintest::waitUntil([&] {
        stepPastTheBatch();
        return list()->numberOfItems() >= 4;
    });
    // The folder goes mid-burst, then a file takes its path.
    for (const QByteArray& name : names)
        ::unlink(QByteArray(folder + '/' + name).constData());
    ASSERT_TRUE(QDir(dir.path()).removeRecursively());
    ASSERT_TRUE(changeTestWrite(dir.path()));
    tavrintest::waitUntil(
        [&] {
            stepPastTheBatch();
            return false;
        },
        500);
    EXPECT_LE(list()->numberOfItems(), 1) << managerTitles().join(QLatin1Char(',')).toStdString();
    QFile::remove(dir.path());
    QDir().mkpath(dir.path());
}

// ---- Threads

TEST_F(contentChangeEventsTest, eventsFromAWorkerWhileBatchesApply)
{
    ASSERT_TRUE(listWith({ "a.cbz" }));
    content->removeFilePresenter();
    const auto core = content->eventCore();
    std::atomic<bool> done { false };
    std::thread worker([&] {
        for (int i = 0; i < 10000; ++i)
            core->presentedSubitemDidChangeAtURL(dir.filePath(QStringLiteral("missing%1.cbz").arg(i % 7)));
        for (int i = 0; i < 2000; ++i)
            core->updateInformationPathToItemView(dir.filePath("a.cbz"));
        done = true;
    });
    while (!done) {
        stepPastTheBatch();
        tavrintest::processEvents();
    }
    worker.join();
    stepPastTheBatch();
    tavrintest::processEvents();
    EXPECT_EQ(managerTitles(), QStringList { "a.cbz" });
    // After the presenter is gone, the area is taken down: a late report finds no owner.
    dropContentArea();
    core->presentedSubitemDidAppearAtURL(dir.filePath("late.cbz"));
    EXPECT_FALSE(core->hasProcessItems());
    makeContentArea();
}
