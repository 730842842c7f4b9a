/*
 * Drives fileItemSourceManager through listings, searches, list changes and information passes,
 * and checks what reaches the recording delegate. A typical test fills a temporary folder, builds
 * a fakeBrowser and a managerWithDelegate, and calls listAndWait, which returns when the end is
 * reported and no listing is in the making. Other tests hand reports to the manager themselves, to
 * see which ones it passes on. Where the moment matters, a queue is suspended, filled and released
 * again. Search settings are shared user defaults, so they are changed through objects that put
 * the old values back.
 */
#include "items/fileItemSourceManager.h"

#include "fileItemSourceManagerFakes.h"
#include "ftp/ftpManager.h"
#include "ftpTestServer.h"
#include "items/FileSystemItem.h"
#include "items/fileItemSourceAsyncOperation.h"
#include "platform/desktop/CredentialStore.h"
#include "platform/UserDefaults.h"
#include "tasks/FBFileManager.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

using namespace managertest;

namespace {

// Changes one shared setting for a scope. The old value is saved in the initialiser list, before
// the constructor body overwrites it, and written back at the end, so settings can nest.
class scopedSetting {
public:
    scopedSetting(const QString& key, const QVariant& value)
        : m_key(key)
        , m_saved(platform::UserDefaults::standard().objectForKey(key))
    {
        platform::UserDefaults::standard().setObject(value, key);
    }
    ~scopedSetting() { platform::UserDefaults::standard().setObject(m_saved, m_key); }

private:
    QString m_key;
    QVariant m_saved;
};

// Both search settings for one test.
struct searchSettings {
    searchSettings(int method, int keyword)
        : methodSetting(QStringLiteral("searchMethod"), method)
        , keywordSetting(QStringLiteral("searchKeyword"), keyword)
    { }
    scopedSetting methodSetting;
    scopedSetting keywordSetting;
};

// Makes missing parent folders and empties a file that is already there. The content is on disk on
// return, when the QFile is closed. A failed assertion leaves this helper but not the test that
// called it.
void touch(const QString& path, const QByteArray& content = QByteArray())
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// The image format is taken from the file suffix, so the path has to end in a known one such as
// ".png".
void writePng(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(path));
}

// Lists folder through the manager and waits for its end (finished or failed).
bool listAndWait(managerWithDelegate& subject, const std::shared_ptr<FileSystemItem>& folder,
    const QString& search = QString(), int timeoutMs = 20000)
{
    // Without this, a final report or failure left from an earlier listing would end the wait at
    // once.
    subject.delegate->clear();
    subject.manager->addItemSourceByItem(folder, true, QPointF(), std::nullopt, QString(), search, std::nullopt);
    // Returns false on a timeout alone. A failed listing also counts as an end, so callers look at
    // failures() to tell the two outcomes apart.
    return tavrintest::waitUntil(
        [&] {
            // The end can be reported while the operation is still closing down. Waiting for
            // isProgressMaking to turn false as well gives the test a manager at rest.
            return (subject.delegate->finished() || !subject.delegate->failures().isEmpty())
                && !subject.manager->isProgressMaking();
        },
        timeoutMs);
}

// Cuts root and the slash after it: with root "/t", "/t/sub/a.cbz" becomes "sub/a.cbz". The sort
// goes by character code, so capitals come before small letters.
QStringList sortedRelative(const QStringList& paths, const QString& root)
{
    QStringList relative;
    for (const QString& path : paths)
        relative.append(path.mid(root.size() + 1));
    relative.sort();
    return relative;
}

// A source of folder that is never run, to drive the report handling by hand.
std::shared_ptr<fileItemSource> idleSource(const QString& folder, fakeBrowser& browser)
{
    return fileItemSource::initWithItem(FileSystemItem::initWithPath(folder), &browser);
}

} // namespace

TEST(fileItemSourceManagerTest, withoutItemSourceEveryQueryIsNeutralAndChangesDoNothing)
{
    fakeBrowser browser;
    managerWithDelegate subject(browser);
    const auto& manager = subject.manager;
    // Without a source the network type is -2, yet isOnline answers true, so isOnline does not
    // show whether a source is there.
    EXPECT_EQ(manager->networkType(), -2);
    EXPECT_TRUE(manager->isOnline());
    EXPECT_EQ(manager->numberOfItems(), 0);
    EXPECT_EQ(manager->indexOfPath(QStringLiteral("/a")), itemSourceNotFound);
    EXPECT_EQ(manager->indexOfItem(FileListItem::initWithPath(QStringLiteral("/a"), localNetworkType, false)),
        itemSourceNotFound);
    // The list is null here, not empty, so callers must check it before they walk it; pathsOf
    // does.
    EXPECT_EQ(manager->fileItems(), nullptr);
    EXPECT_EQ(manager->foundation(), nullptr);
    EXPECT_TRUE(manager->pathOfFoundation().isNull());
    EXPECT_TRUE(manager->pathWithCheckRootOfFoundation().isNull());
    EXPECT_TRUE(manager->titleOfFoundation().isNull());
    // These queries answer with no value, which differs from a list that was searched and gave
    // nothing.
    EXPECT_FALSE(manager->writerItems());
    EXPECT_FALSE(manager->categoryItems());
    EXPECT_FALSE(manager->filteredFileItemsUsingPredicate([](const FileListItem&) { return true; }));
    EXPECT_FALSE(manager->itemsUnderPath(QStringLiteral("/a")));
    EXPECT_EQ(manager->itemAtIndex(0), nullptr);
    EXPECT_EQ(manager->itemContainsPath(QStringLiteral("/a/b")), nullptr);
    EXPECT_FALSE(manager->startAccess());
    EXPECT_FALSE(manager->rearrangeFileItems());
    EXPECT_EQ(manager->addItemAtPath(QStringLiteral("/a")), itemSourceNotFound);
    EXPECT_FALSE(manager->addItemsUnderPath(QStringLiteral("/a")));
    EXPECT_EQ(manager->removeItemAtPath(QStringLiteral("/a")), itemSourceNotFound);
    EXPECT_FALSE(manager->removeItemsUnderPath(QStringLiteral("/a")));
    EXPECT_EQ(manager->updateItemFromOldPath(QStringLiteral("/a"), QStringLiteral("/b"), true), itemSourceNotFound);
    EXPECT_FALSE(manager->isProgressMaking());
    // Unknown is kept apart from 0. The first listing of an empty folder therefore still counts as
    // a change, as the next test shows.
    EXPECT_EQ(manager->lastFileItemsCount(), fileItemSourceManager::unknownFileItemsCount);
}

TEST(fileItemSourceManagerTest, reportsReachTheDelegateOnlyWhenTheyChangeSomething)
{
    tavrintest::ListedTempDir dir;
    fakeBrowser browser;
    managerWithDelegate subject(browser);
    const auto& manager = subject.manager;
    // Two sources of the same folder, neither of them run, so both hold no items and the manager
    // can tell them apart only as objects.
    const auto first = idleSource(dir.path(), browser);
    const auto second = idleSource(dir.path(), browser);
    QList<qint32> answers;
    const auto answer = [&](qint32 result) { answers.append(result); };
    // Sends the same view position and title with each report, so the checks below can see them
    // arrive unchanged.
    const auto report = [&](const std::shared_ptr<fileItemSource>& source, qint32 result) {
        manager->processAtItemSource(source, result, true, QPointF(3, 4), std::nullopt, QStringLiteral("t"), answer);
    };

    // A progress checkpoint never becomes the source nor reaches the delegate, but is answered.
    report(first, itemSourceResultProgress);
    EXPECT_EQ(manager->itemSource(), nullptr);
    EXPECT_TRUE(subject.delegate->reports().isEmpty());

    // The first real report replaces the source; a batch with an unchanged count is not passed on,
    // a finished report always is.
    report(first, itemSourceResultBatch);
    EXPECT_EQ(manager->itemSource(), first);
    // The first batch moved the known count from unknown to 0, which is a change. This batch and
    // the next report find 0 again and are held back, so two of the five reports reach the
    // delegate.
    report(first, itemSourceResultBatch);
    report(first, itemSourceResultMoreToList);
    report(first, itemSourceResultFinished);
    EXPECT_EQ(subject.delegate->results(), (QList<qint32> { itemSourceResultBatch, itemSourceResultFinished }));
    const auto passed = subject.delegate->reports().last();
    EXPECT_TRUE(passed.resetViewPoint);
    EXPECT_EQ(passed.scrollPoint, QPointF(3, 4));
    EXPECT_EQ(passed.selectedItemTitle, QStringLiteral("t"));
    EXPECT_EQ(manager->lastFileItemsCount(), 0);
    // All five reports are answered with their own result, whether they were passed on or not.
    EXPECT_EQ(answers,
        (QList<qint32> { itemSourceResultProgress, itemSourceResultBatch, itemSourceResultBatch,
            itemSourceResultMoreToList, itemSourceResultFinished }));

    // A failure drops the current source even when the failing one never was current.
    manager->processFailed(itemSourceFailureLocal, second);
    EXPECT_EQ(manager->itemSource(), nullptr);
    ASSERT_EQ(subject.delegate->failures().size(), 1);
    EXPECT_EQ(subject.delegate->failures().first().code, itemSourceFailureLocal);
    EXPECT_EQ(subject.delegate->failures().first().item->fullPath(), dir.path());
    // A failure without a source still reaches the delegate, with a null item.
    manager->processFailed(itemSourceFailureOther, nullptr);
    EXPECT_EQ(subject.delegate->failures().last().item, nullptr);
}

TEST(fileItemSourceManagerTest, staleReportOfAnOlderListingDoesNotReplaceTheList)
{
    tavrintest::ListedTempDir dir;
    fakeBrowser browser;
    managerWithDelegate subject(browser);
    const auto& manager = subject.manager;
    // With the queue suspended, both listings stay queued and their sources can be picked out
    // before either has run.
    manager->makingQueue().setSuspended(true);
    const auto folder = FileSystemItem::initWithPath(dir.path());
    manager->addItemSourceByItem(folder, false, QPointF(), std::nullopt, QString(), QString(), std::nullopt);
    manager->addItemSourceByItem(folder, false, QPointF(), std::nullopt, QString(), QString(), std::nullopt);
    EXPECT_TRUE(manager->isProgressMaking());
    QList<std::shared_ptr<fileItemSource>> sources;
    // The cast result is used unchecked, which relies on the making queue holding nothing but
    // fileItemSourceAsyncOperation objects.
    for (const auto& queued : manager->makingQueue().operations())
        sources.append(std::dynamic_pointer_cast<fileItemSourceAsyncOperation>(queued)->itemSource());
    ASSERT_EQ(sources.size(), 2);
    // Cancelling before the queue is released lets both operations leave without listing. What the
    // manager hears from here on comes from the test alone.
    manager->cancelMakeItemsSource();
    manager->makingQueue().setSuspended(false);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !manager->isProgressMaking(); }));

    int answered = 0;
    const auto answer = [&](qint32) { ++answered; };
    // sources[0] belongs to the older of the two listings, so neither its final report nor its
    // failure may touch the manager or the delegate.
    manager->processAtItemSource(
        sources[0], itemSourceResultFinished, false, QPointF(), std::nullopt, QString(), answer);
    manager->processFailed(itemSourceFailureLocal, sources[0]);
    EXPECT_EQ(manager->itemSource(), nullptr);
    EXPECT_TRUE(subject.delegate->reports().isEmpty());
    EXPECT_TRUE(subject.delegate->failures().isEmpty());
    // The newest listing's source is accepted even though its operation was cancelled: what counts
    // is which listing was started last.
    manager->processAtItemSource(
        sources[1], itemSourceResultFinished, false, QPointF(), std::nullopt, QString(), answer);
    EXPECT_EQ(manager->itemSource(), sources[1]);
    EXPECT_EQ(subject.delegate->results(), QList<qint32> { itemSourceResultFinished });
    // The dropped report was answered too. The failure takes no answer function, so two reports
    // give two answers.
    EXPECT_EQ(answered, 2);
}

TEST(fileItemSourceManagerTest, listsAFolderOfComicsInTheBrowsersOrderWithCategoriesAndWriters)
{
    tavrintest::ListedTempDir dir;
    // The last file lies in sub, so the listing holds four files and one folder. Its category and
    // writer must not show up in the results.
    const QStringList names { "(Cat B) [Writer Y] Beta 2.cbz", "(Cat A) [Writer X] Alpha 1.cbz", "(Cat A) Gamma 3.cbz",
        "zeta.txt", "sub/(Cat C) [Writer Z] Inner 4.cbz" };
    for (const QString& name : names)
        touch(dir.filePath(name));

    for (const bool folderTop : { true, false }) {
        SCOPED_TRACE(folderTop);
        fakeBrowser browser;
        browser.folderTop = folderTop;
        browser.sortOrder = sortOrderNameReverse;
        managerWithDelegate subject(browser);
        const auto& manager = subject.manager;
        const auto folder = FileSystemItem::initWithPath(dir.path());
        // Called directly and not through listAndWait, because this test also follows a scroll
        // point, a selection and a title through to the final report.
        subject.manager->addItemSourceByItem(folder, true, QPointF(1, 2),
            QList { FileListItem::initWithPath(dir.filePath("zeta.txt"), localNetworkType, false) },
            QStringLiteral("zeta"), QString(), std::nullopt);
        ASSERT_TRUE(
            tavrintest::waitUntil([&] { return subject.delegate->finished() && !manager->isProgressMaking(); }));
        EXPECT_TRUE(subject.delegate->failures().isEmpty());
        const auto finished = subject.delegate->reports().last();
        EXPECT_TRUE(finished.resetViewPoint);
        EXPECT_EQ(finished.scrollPoint, QPointF(1, 2));
        ASSERT_TRUE(finished.selectedItemArray);
        EXPECT_EQ(finished.selectedItemArray->size(), 1);
        EXPECT_EQ(finished.selectedItemTitle, QStringLiteral("zeta"));
        EXPECT_EQ(finished.numberOfItems, 5);

        // The expected order: the same entries sorted by the browser's descriptors.
        QList<std::shared_ptr<FileListItem>> expected;
        for (const char* name :
            { "(Cat B) [Writer Y] Beta 2.cbz", "(Cat A) [Writer X] Alpha 1.cbz", "(Cat A) Gamma 3.cbz", "zeta.txt" })
            expected.append(FileListItem::initWithPath(dir.filePath(QString::fromUtf8(name)), localNetworkType, false));
        expected.append(FileListItem::initWithPath(dir.filePath("sub"), localNetworkType, true));
        // Sorting with the same descriptors means that this checks whether the manager follows the
        // browser's order and folder setting, not whether the descriptors are right.
        sortUsingDescriptors(expected, tavoSortDescriptor::makeDescriptors(sortOrderNameReverse, folderTop));
        QStringList expectedPaths;
        for (const auto& item : expected)
            expectedPaths.append(item->fullPath());
        EXPECT_EQ(pathsOf(manager->fileItems()), expectedPaths);
        // With folders on top, sub comes first. Without that, the reverse name order puts zeta.txt
        // ahead of it.
        EXPECT_EQ(folderTop, manager->itemAtIndex(0)->fullPath() == dir.filePath("sub"));

        QStringList categories;
        const QList<QVariantMap> categoryItems = manager->categoryItems().value_or(QList<QVariantMap>());
        for (const QVariantMap& entry : categoryItems)
            categories.append(entry.value(QStringLiteral("defaultCategoryName")).toString());
        // Two files carry "Cat A", but it is listed once. "Cat C" is missing because its file is
        // inside sub, which is listed only as a folder.
        EXPECT_EQ(categories, (QStringList { "Cat A", "Cat B" }));
        EXPECT_EQ(manager->writerItems().value(), (QStringList { "Writer X", "Writer Y" }));

        EXPECT_EQ(manager->networkType(), localNetworkType);
        // A local source turns isOnline false, the opposite of the answer without a source.
        EXPECT_FALSE(manager->isOnline());
        EXPECT_EQ(manager->pathOfFoundation(), dir.path());
        EXPECT_EQ(manager->titleOfFoundation(), QFileInfo(dir.path()).fileName());
        EXPECT_EQ(manager->lastFileItemsCount(), 5);

        struct containsCase {
            QString path;
            QString expected; // empty: none
        };
        // A path below a listed folder gives that folder, even where no such file exists, as with
        // "sub/deeper/x.cbz". A neighbour whose path merely begins with the same text does not
        // count: for a folder "/t/ab", "/t/abx/zeta.txt" is outside.
        const containsCase cases[] = {
            { dir.filePath("zeta.txt"), dir.filePath("zeta.txt") },
            { dir.filePath("missing.txt"), QString() },
            { dir.filePath("sub/(Cat C) [Writer Z] Inner 4.cbz"), dir.filePath("sub") },
            { dir.filePath("sub/deeper/x.cbz"), dir.filePath("sub") },
            { dir.path() + "x/zeta.txt", QString() },
            { QStringLiteral("/elsewhere/zeta.txt"), QString() },
        };
        for (const containsCase& c : cases) {
            const auto item = manager->itemContainsPath(c.path);
            // Having no item is compared as an empty string, which is how the table writes "none".
            EXPECT_EQ(item ? item->fullPath() : QString(), c.expected) << c.path.toStdString();
        }
    }
}

TEST(fileItemSourceManagerTest, nameAndMetadataSearchesFindFilesHoldingEveryWord)
{
    tavrintest::ListedTempDir dir;
    // The names vary the order, the case and the separator of the two words. "alpha two.cbz" and
    // "one.cbz" hold just one word each, and the match in .hidden lies in a dotted folder.
    for (const char* name : { "Alpha One.cbz", "alpha two.cbz", "one.cbz", "sub/one ALPHA.cbz",
             "sub/deep/Alpha-One.zip", ".hidden/alpha one.cbz", "sub/beta.cbz" })
        touch(dir.filePath(QString::fromUtf8(name)));

    struct searchCase {
        int method;
        int keyword;
        QString text;
        QStringList expected;
    };
    // "alpha one" finds "sub/one ALPHA.cbz", so the words may stand in any order and case. Method
    // 1 stays in the folder and keeps one hit, while 0 and 2 also search below. With an empty text
    // the result is the plain folder, where sub appears as an item of its own.
    const searchCase cases[] = {
        { 0, 1, "alpha one", { "Alpha One.cbz", "sub/deep/Alpha-One.zip", "sub/one ALPHA.cbz" } },
        { 1, 1, "alpha one", { "Alpha One.cbz" } },
        { 2, 0, "alpha one", { "Alpha One.cbz", "sub/deep/Alpha-One.zip", "sub/one ALPHA.cbz" } },
        { 0, 1, "", { "Alpha One.cbz", "alpha two.cbz", "one.cbz", "sub" } },
        { 2, 0, "", { "Alpha One.cbz", "alpha two.cbz", "one.cbz", "sub" } },
    };
    for (const searchCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2 \"%3\"").arg(c.method).arg(c.keyword).arg(c.text).toStdString());
        // Declared before the manager, so the settings stay in place until the manager's queues
        // have been waited out.
        searchSettings settings(c.method, c.keyword);
        fakeBrowser browser;
        managerWithDelegate subject(browser);
        ASSERT_TRUE(listAndWait(subject, FileSystemItem::initWithPath(dir.path()), c.text));
        EXPECT_TRUE(subject.delegate->failures().isEmpty());
        EXPECT_EQ(sortedRelative(pathsOf(subject.manager->fileItems()), dir.path()), c.expected);
    }
}

TEST(fileItemSourceManagerTest, failedListingsReachTheDelegateWithTheirCode)
{
    tavrintest::ListedTempDir dir;
    fakeBrowser browser;
    managerWithDelegate subject(browser);
    const auto missing = FileSystemItem::initWithPath(dir.filePath("gone"));
    // True here means that the listing ended; the failure itself is checked next.
    ASSERT_TRUE(listAndWait(subject, missing));
    ASSERT_EQ(subject.delegate->failures().size(), 1);
    EXPECT_EQ(subject.delegate->failures().first().code, itemSourceFailureLocal);
    EXPECT_EQ(subject.delegate->failures().first().item->fullPath(), dir.filePath("gone"));
    // After the failure no source is left, so the manager answers as it did before any listing.
    EXPECT_EQ(subject.manager->itemSource(), nullptr);
}

TEST(fileItemSourceManagerTest, everyStartedListingFinishesEvenWhenTheManagerGoes)
{
    tavrintest::ListedTempDir dir;
    // Many files give the first listing some work, so that the manager can be released while it is
    // still going on.
    for (int i = 0; i < 300; ++i)
        touch(dir.filePath(QStringLiteral("f%1.cbz").arg(i)));
    fakeBrowser browser;
    // Shared pointers kept outside the block hold the operations alive after the manager is gone,
    // so their state can still be read.
    QList<std::shared_ptr<platform::Operation>> started;
    {
        // Built by hand, because the destructor of managerWithDelegate would wait for the queues,
        // and this test needs the manager released without that wait.
        auto delegate = std::make_shared<recordingDelegate>();
        auto manager = fileItemSourceManager::initWithBrowser(&browser, delegate);
        const auto folder = FileSystemItem::initWithPath(dir.path());
        // The four listings are meant to end in different ways: by listing, by failing on a
        // missing folder, by being cancelled while waiting, and by losing the manager.
        const std::shared_ptr<FileSystemItem> listings[]
            = { folder, FileSystemItem::initWithPath(dir.filePath("missing")), folder, folder };
        for (const auto& listing : listings)
            manager->addItemSourceByItem(listing, false, QPointF(), std::nullopt, QString(), QString(), std::nullopt);
        started = manager->makingQueue().operations();
        // One cancelled while it waits, then the manager is released mid-run.
        started[2]->cancel();
        ASSERT_TRUE(tavrintest::waitUntil([&] { return started[0]->isExecuting() || started[0]->isFinished(); }));
    }
    ASSERT_EQ(started.size(), 4);
    // Asks that all four operations finish, whatever their outcome. One that never did would hold
    // up anything waiting for it.
    EXPECT_TRUE(tavrintest::waitUntil(
        [&] { return std::all_of(started.begin(), started.end(), [](const auto& op) { return op->isFinished(); }); },
        30000));
}

TEST(fileItemSourceManagerTest, changesToTheFinishedListGiveTheRightIndexes)
{
    tavrintest::ListedTempDir dir;
    for (const char* name : { "b.cbz", "d.cbz", "f.cbz", "sub/x.cbz" })
        touch(dir.filePath(QString::fromUtf8(name)));
    fakeBrowser browser;
    // Folders are not kept on top, so sub takes its place among the files by name and the indexes
    // below follow one plain order.
    browser.folderTop = false;
    managerWithDelegate subject(browser);
    const auto& manager = subject.manager;
    ASSERT_TRUE(listAndWait(subject, FileSystemItem::initWithPath(dir.path())));
    ASSERT_EQ(manager->numberOfItems(), 4);

    // The list starts as b, d, f, sub. Adding a gives index 0, and adding e to a, b, d, f, sub
    // gives 3. Removing d, at index 2, leaves a, b, e, f, sub.
    touch(dir.filePath("a.cbz"));
    EXPECT_EQ(manager->addItemAtPath(dir.filePath("a.cbz")), 0);
    touch(dir.filePath("e.cbz"));
    EXPECT_EQ(manager->addItemAtPath(dir.filePath("e.cbz")), 3);
    EXPECT_EQ(manager->removeItemAtPath(dir.filePath("d.cbz")), 2);
    // The file is renamed on disk before the manager is told, so the new path exists when the item
    // is updated. Taking d out above changed the list alone; its file is still there.
    ASSERT_TRUE(QFile::rename(dir.filePath("b.cbz"), dir.filePath("z.cbz")));
    const qint64 renamed = manager->updateItemFromOldPath(dir.filePath("b.cbz"), dir.filePath("z.cbz"), true);
    ASSERT_NE(renamed, itemSourceNotFound);
    EXPECT_EQ(manager->itemAtIndex(renamed)->fullPath(), dir.filePath("z.cbz"));
    // After the rename the list is a, e, f, sub, z, so removing sub reports index 3.
    EXPECT_EQ(manager->removeItemsUnderPath(dir.filePath("sub")), platform::IndexSet { 3 });
    EXPECT_EQ(pathsOf(manager->fileItems()),
        (QStringList { dir.filePath("a.cbz"), dir.filePath("e.cbz"), dir.filePath("f.cbz"), dir.filePath("z.cbz") }));
    // Asks for each item's index by its path. A lookup that still held positions from before the
    // changes would fail here.
    for (qint64 i = 0; i < manager->numberOfItems(); ++i)
        EXPECT_EQ(manager->indexOfPath(manager->itemAtIndex(i)->fullPath()), i);
}

TEST(fileItemSourceManagerTest, initialPassAsksFilesFirstInDisplayOrderAndStopsForANewListing)
{
    tavrintest::ListedTempDir dir;
    for (const char* name : { "c.png", "a.png", "b.png" })
        writePng(dir.filePath(QString::fromUtf8(name)));
    // Each folder holds an image, so a folder has something to be informed about in the pass that
    // includes folders.
    for (const char* name : { "f1/x.png", "f0/y.png" })
        writePng(dir.filePath(QString::fromUtf8(name)));
    // The content is not a real archive. The pass without folders is still expected to report this
    // file.
    touch(dir.filePath("d.cbz"), "zip?");
    fakeBrowser browser;
    managerWithDelegate subject(browser);
    const auto& manager = subject.manager;
    ASSERT_TRUE(listAndWait(subject, FileSystemItem::initWithPath(dir.path())));
    // Three images, one archive and two folders.
    ASSERT_EQ(manager->numberOfItems(), 6);

    // A new listing in the making stops a queued pass before its first item.
    manager->waitingInfoQueue().setSuspended(true);
    manager->updateFileInformationsIncludeFolder();
    manager->makingQueue().setSuspended(true);
    manager->addItemSourceByItem(
        FileSystemItem::initWithPath(dir.path()), false, QPointF(), std::nullopt, QString(), QString(), std::nullopt);
    manager->waitingInfoQueue().setSuspended(false);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return manager->waitingInfoQueue().operationCount() == 0; }));
    // Waits for work already handed on to the shared queue, then lets the main thread deliver what
    // was posted. Without both steps, the empty check could pass because a report was merely late.
    FBFileManager::sharedInstance().infoOperationQueue().waitUntilAllOperationsAreFinished();
    tavrintest::processEvents();
    EXPECT_TRUE(subject.delegate->informations().isEmpty());
    // The held listing has to go before the next pass, or that pass would stop for it as well.
    manager->cancelMakeItemsSource();
    manager->makingQueue().setSuspended(false);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !manager->isProgressMaking(); }));

    // Without folders: every image and archive, files in display order, no folder.
    manager->updateImageFileInformationsWithoutFolder();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return subject.delegate->informations().size() >= 4; }));
    // Four reports are enough to go on, but the queues are still drained so that a wrong fifth
    // one, such as a folder, would show up in the set below.
    manager->waitingInfoQueue().waitUntilAllOperationsAreFinished();
    FBFileManager::sharedInstance().infoOperationQueue().waitUntilAllOperationsAreFinished();
    tavrintest::processEvents();
    QStringList informed;
    for (const auto& information : subject.delegate->informations()) {
        informed.append(information.item->fullPath().mid(dir.path().size() + 1));
        EXPECT_TRUE(information.onMainThread);
    }
    EXPECT_EQ(QSet<QString>(informed.begin(), informed.end()), (QSet<QString> { "a.png", "b.png", "c.png", "d.cbz" }));

    // With folders: the folders come after every file.
    subject.delegate->clear();
    manager->updateFileInformationsIncludeFolder();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return subject.delegate->informations().size() >= 6; }));
    QStringList order;
    for (const auto& information : subject.delegate->informations())
        order.append(information.item->fullPath().mid(dir.path().size() + 1));
    // Skips the four files and looks at the last two reports. The browser keeps folders on top by
    // default, so the pass does not simply follow the list from its start.
    EXPECT_EQ(order.mid(4), (QStringList { "f0", "f1" }));
}

TEST(fileItemSourceManagerTest, informationNotificationsReachTheDelegateForListedItemsOnly)
{
    tavrintest::ListedTempDir dir;
    // Two folders whose names begin alike: only b is listed, while bc supplies a path that a
    // comparison by text alone could confuse with it.
    QDir(dir.path()).mkpath(QStringLiteral("b"));
    touch(dir.filePath("b/x.cbz"));
    touch(dir.filePath("bc/x.cbz"));
    fakeBrowser browser;
    managerWithDelegate subject(browser);
    ASSERT_TRUE(listAndWait(subject, FileSystemItem::initWithPath(dir.filePath("b"))));
    ASSERT_EQ(subject.manager->numberOfItems(), 1);

    struct notificationCase {
        QString path;
        bool reported;
    };
    const notificationCase cases[] = {
        { dir.filePath("b/x.cbz"), true },
        { dir.filePath("bc/x.cbz"), false }, // holds the listed path as text, but is not listed
        { dir.filePath("elsewhere.cbz"), false },
    };
    for (const notificationCase& c : cases) {
        // Each case starts with no records, so the expected number is 1 or 0 and does not build
        // up.
        subject.delegate->clear();
        // Posted through the shared notification centre, as the manager listens there. The events
        // are processed before the check so that a report sent by way of the main thread has
        // arrived.
        FBFileManager::sharedInstance().notificationCenter().post(fileIformationWasUpdateNotificationName, nullptr,
            { { informationUpdatedPathKey, c.path }, { needsRemakeIconKey, false } });
        tavrintest::processEvents();
        const auto informations = subject.delegate->informations();
        ASSERT_EQ(informations.size(), c.reported ? 1 : 0) << c.path.toStdString();
        if (c.reported) {
            EXPECT_EQ(informations.first().item->fullPath(), c.path);
            // A report that comes from a notification is marked as an update, not as part of the
            // initial pass.
            EXPECT_FALSE(informations.first().isInitialization);
        }
    }
}

TEST(fileItemSourceManagerTest, listsAndSearchesAnFtpFolder)
{
    // These tests have no fixture to do this, so the in-memory store is put in place here, before
    // the first login.
    platform::CredentialStore::setShared(platform::CredentialStore::createInMemory());
    tavrintest::ftpTestServer server;
    for (const char* name : { "d/one.cbz", "d/two alpha.cbz", "d/.hidden.jpg", "d/xABCx.zip", "d/sub/alpha one.cbz",
             "d/sub/deep/three alpha.cbz" })
        ASSERT_TRUE(server.writeFile(QString::fromUtf8(name), "data"));
    ASSERT_TRUE(server.start(
        { QStringLiteral("--user"), QStringLiteral("tester"), QStringLiteral("--password"), QStringLiteral("pw") }));
    const QString address = server.url(QStringLiteral("d"));

    struct ftpCase {
        int method;
        int keyword;
        QString text;
        QStringList expected;
    };
    // The same rules as in a local folder show here: ".hidden.jpg" is left out, "abc" matches
    // whatever the case, and method 0 goes down into sub and deep.
    const ftpCase cases[] = {
        { 1, 1, "", { "one.cbz", "sub", "two alpha.cbz", "xABCx.zip" } },
        { 1, 1, "abc", { "xABCx.zip" } },
        { 0, 1, "alpha", { "sub/alpha one.cbz", "sub/deep/three alpha.cbz", "two alpha.cbz" } },
    };
    for (const ftpCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2 \"%3\"").arg(c.method).arg(c.keyword).arg(c.text).toStdString());
        searchSettings settings(c.method, c.keyword);
        fakeBrowser browser;
        // One client per case, given to both the browser and the folder below, so the manager and
        // the listing share a connection object.
        browser.client = ftpManager::create();
        managerWithDelegate subject(browser);
        const auto folder = FileSystemItem::initWithFtp(
            address, QStringLiteral("tester"), QStringLiteral("pw"), 0, true, utf8ItemEncoding);
        folder->setIsRoot(true);
        folder->setContentFtpManager(browser.client);
        ASSERT_TRUE(listAndWait(subject, folder, c.text, 30000));
        EXPECT_TRUE(subject.delegate->failures().isEmpty());
        // An FTP source keeps isOnline true, where the local folder gave false.
        EXPECT_TRUE(subject.manager->isOnline());
        EXPECT_EQ(subject.manager->networkType(), ftpNetworkType);
        EXPECT_EQ(sortedRelative(pathsOf(subject.manager->fileItems()), address), c.expected);
    }
}
