/*
 * Drives a defaultHistory store through its queue and checks the outcome from three sides: the
 * records in memory, the notifications caught by a recorder, and the paths decoded again from the
 * plist on disk. Saves, removals and renames are only queued, so a test calls settle() before it
 * looks at results; calls left unsettled in between land in one batch. reopen() builds a new store
 * on the same file, which shows what survives a restart. User defaults and the shared credential
 * store belong to the whole process, so whatever a test sets there has to be put back.
 */
#include "historyTestSupport.h"

#include "ftp/ftpServer.h"
#include "items/FileListItem.h"
#include "noticeRecorder.h"
#include "platform/IndexSet.h"
#include "platform/StringEncoding.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/CredentialStore.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using historytest::localBookState;
using historytest::makeBook;
using historytest::notificationRecorder;
using platform::IndexSet;

namespace {

// Member order matters: books is initialised from dir, so dir comes first. Members are destroyed
// in reverse, so the recorder goes before the store it was built on, and the temporary directory
// goes last.
class defaultHistoryTest : public ::testing::Test {
protected:
    tavrintest::BuildTreeTempDir dir;
    QString books = dir.filePath(QStringLiteral("books"));
    std::unique_ptr<defaultHistory> history;
    std::unique_ptr<notificationRecorder> notes;

    void SetUp() override
    {
        QDir().mkpath(books);
        reopen();
    }
    void TearDown() override
    {
        // Both settings outlive the fixture, and a limit left behind would change the next test.
        // Google Test runs TearDown even after a failed ASSERT, so the cleanup belongs here and
        // not at the end of a test body.
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("historySaveLimitNumber"));
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("viewerIsSaveHistory"));
    }
    QString historyFile() const { return dir.filePath(QStringLiteral("support/history.plist")); }
    void reopen()
    {
        // The recorder refers to the store, so it is dropped first. The old store is gone before
        // the new one opens the same file, and the fresh recorder starts counting from zero.
        notes.reset();
        history.reset();
        history = std::make_unique<defaultHistory>(historyFile());
        notes = std::make_unique<notificationRecorder>(*history);
    }
    QString book(const QString& name) { return makeBook(books + QLatin1Char('/') + name); }
    // Only queues the save; nothing can be expected in the file until settle(). Indexes count from
    // 0, so 9 of 10 is the last page.
    void save(const QString& path, qint64 index = 0, qint64 total = 10)
    {
        history->saveHistoryAtViewer(localBookState(path, index, total));
    }
    // Applies what is pending and delivers the notifications it posted.
    void settle()
    {
        history->waitUntilAllEventsApplied();
        tavrintest::processEvents();
    }
    QStringList pathsOnDisk() const
    {
        QFile file(historyFile());
        // A marker entry keeps a missing file apart from an empty history: a test that expects an
        // empty list fails when no file was written.
        if (!file.open(QIODevice::ReadOnly))
            return { QStringLiteral("<no file>") };
        QString error;
        const auto items = defaultHistoryItem::itemsWithArchivedData(file.readAll(), &error);
        QStringList paths;
        // Data that cannot be decoded yields an empty list here, and the error text is dropped.
        for (const auto& item : items.value_or(QList<std::shared_ptr<defaultHistoryItem>>()))
            paths.append(item->fullPath());
        return paths;
    }
    QStringList pathsInMemory() const
    {
        QStringList paths;
        for (const auto& item : history->getHistoryData())
            paths.append(item->fullPath());
        return paths;
    }
};

// A map without the key reads as 0, because an invalid QVariant converts to 0.
int resultOf(const QVariantMap& info)
{
    return info.value(QStringLiteral("historySaveResult")).toInt();
}

TEST_F(defaultHistoryTest, savesNewBooksAndMovesUpdatedOnesToTheTop)
{
    const QString a = book(QStringLiteral("a.cbz"));
    const QString b = book(QStringLiteral("b.cbz"));
    save(a, 3, 10);
    // Settling between the saves puts each in a batch of its own, so the two notifications arrive
    // in a known order and b ends up above a.
    settle();
    save(b);
    settle();
    ASSERT_EQ(notes->count(), 2);
    EXPECT_EQ(resultOf(notes->infos().at(0)), historySaveResultAdded);
    EXPECT_EQ(notes->infos().at(0).value(QStringLiteral("fullPath")).toString(), a);
    EXPECT_TRUE(notes->infos().at(0).value(QStringLiteral("fileRemoveIndexes")).value<IndexSet>().isEmpty());
    EXPECT_FALSE(notes->infos().at(0).contains(QStringLiteral("fileRemovePaths")));
    EXPECT_EQ(pathsOnDisk(), (QStringList { b, a }));

    save(a, 9, 10);
    settle();
    ASSERT_EQ(notes->count(), 3);
    const QVariantMap updated = notes->infos().at(2);
    EXPECT_EQ(resultOf(updated), historySaveResultUpdated);
    // The index is the row the record had before it moved: a stood at row 1, below b, and is at
    // row 0 after the update.
    EXPECT_EQ(updated.value(QStringLiteral("fileUpdateIndex")).toLongLong(), 1);
    EXPECT_EQ(pathsOnDisk(), (QStringList { a, b }));
    const auto record = history->getHistoryItemAtPath(a, QString());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->currentIndex(), 9);
    // Page index 9 of 10 is the last page, which is what sets the read mark; the earlier save at
    // index 3 was not on it.
    EXPECT_TRUE(record->wasRead());
    EXPECT_FALSE(record->bookmark().isEmpty());
    EXPECT_TRUE(record->lastSavedDate().isValid());

    // The file is what a new store reads.
    reopen();
    EXPECT_EQ(pathsInMemory(), (QStringList { a, b }));
    EXPECT_EQ(history->getHistoryItemAtPath(a, QString())->currentIndex(), 9);
}

TEST_F(defaultHistoryTest, whatIsNotSaved)
{
    const QString a = book(QStringLiteral("a.cbz"));
    struct Case {
        const char* name;
        std::function<void(viewerHistoryState&)> change;
    };
    // Each case spoils one thing in a state that would otherwise be saved, so a record that
    // appears points at one missing check. The two FTP cases are opposites: an FTP path whose
    // source still says local, and a source of network type 2 that has no server.
    const Case cases[] = {
        { "still loading", [](viewerHistoryState& s) { s.isProgressLoading = true; } },
        { "no pages", [](viewerHistoryState& s) { s.numberOfItems = 0; } },
        { "no document", [](viewerHistoryState& s) { s.hasReadGroup = false; } },
        { "ftp path, local type",
            [](viewerHistoryState& s) { s.currentItemSourcePath = QStringLiteral("ftp://h/a.zip"); } },
        { "ftp without server", [](viewerHistoryState& s) { s.currentSource->networkType = 2; } },
        { "no file for a bookmark",
            [&](viewerHistoryState& s) { s.currentItemSourcePath = a + QStringLiteral("-gone"); } },
    };
    for (const Case& c : cases) {
        // The state is built anew for each case so that the changes do not add up.
        viewerHistoryState state = localBookState(a);
        c.change(state);
        history->saveHistoryAtViewer(state);
    }
    platform::UserDefaults::standard().setBool(false, QStringLiteral("viewerIsSaveHistory"));
    // The state is a good one this time; with the setting off, it must still leave no record.
    save(a);
    settle();
    EXPECT_EQ(history->numberOfHistory(), 0);
    EXPECT_EQ(notes->count(), 0);
    // Refused saves do not even create an empty history file.
    EXPECT_FALSE(QFile::exists(historyFile()));
}

TEST_F(defaultHistoryTest, nestedSourcesAreSavedUnderTheOutermostPath)
{
    const QString archive = book(QStringLiteral("outer.zip"));
    // The book being read lies inside the archive, and its path is no real file. The record must
    // be found under the outermost source's path, while page, effects and bookmarked items come
    // from the state as a whole.
    viewerHistoryState state = localBookState(archive + QStringLiteral("/inner.cbz"), 2, 5);
    viewerHistorySourceState outer;
    outer.fullPath = archive;
    outer.type = 1;
    outer.networkType = -1;
    state.outermostSource = outer;
    state.viewerEffects = { { QStringLiteral("gamma"), 1.2 } };
    state.bookmarkedItems = { QVariantMap { { QStringLiteral("normalizedKeyTitle"), QStringLiteral("p2") } } };
    history->saveHistoryAtViewer(state);
    settle();
    const auto record = history->getHistoryItemAtPath(archive, QString());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->viewerOnlyEffectsDict(), state.viewerEffects);
    EXPECT_EQ(record->bookmarkedItems(), state.bookmarkedItems);
    EXPECT_EQ(record->networkType(), -1);
    EXPECT_TRUE(record->fileURL().isEmpty());
}

// Two saves of a new book queued before the batch: one row, one "added" and then one "updated".
TEST_F(defaultHistoryTest, secondSaveOfANewBookInOneBatchIsAnUpdate)
{
    const QString a = book(QStringLiteral("a.cbz"));
    save(a, 1);
    save(a, 2);
    settle();
    EXPECT_EQ(history->numberOfHistory(), 1);
    ASSERT_EQ(notes->count(), 2);
    EXPECT_EQ(resultOf(notes->infos().at(0)), historySaveResultAdded);
    EXPECT_EQ(resultOf(notes->infos().at(1)), historySaveResultUpdated);
    // The first save has already put the record at row 0 when the second is applied, so the update
    // reports row 0 although both were queued together.
    EXPECT_EQ(notes->infos().at(1).value(QStringLiteral("fileUpdateIndex")).toLongLong(), 0);
}

TEST_F(defaultHistoryTest, loweringTheLimitRemovesTheOldest)
{
    QStringList paths;
    // Fifty records stay below the default limit of 100, so nothing is removed before the limit is
    // lowered.
    for (int i = 0; i < 50; ++i) {
        paths.append(book(QStringLiteral("b%1.cbz").arg(i)));
        save(paths.last());
    }
    settle();
    // Distinct dates make the order by date the order of saving.
    const QDateTime base = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 50; ++i)
        history->getHistoryItemAtPath(paths.at(i), QString())->setLastSavedDate(base.addSecs(i));
    // Drops the fifty "added" notifications so that the count below covers the removal alone.
    notes->clear();
    platform::UserDefaults::standard().setInteger(10, QStringLiteral("historySaveLimitNumber"));
    // Nothing is queued here: the call itself trims the list and writes the file, and only the
    // notification needs the event loop. That is why processEvents() is enough without settle().
    history->updateSaveLimitNumber();
    tavrintest::processEvents();
    ASSERT_EQ(notes->count(), 1);
    const QVariantMap info = notes->infos().first();
    EXPECT_EQ(resultOf(info), historySaveResultRemoved);
    IndexSet expected;
    // The range is a start and a length: with the newest first and a limit of 10, rows 0 to 9 stay
    // and the 40 rows from 10 to 49 go.
    expected.addIndexesInRange({ 10, 40 });
    EXPECT_EQ(info.value(QStringLiteral("fileRemoveIndexes")).value<IndexSet>(), expected);
    EXPECT_EQ(info.value(QStringLiteral("fileRemovePaths")).toStringList().size(), 40);
    EXPECT_EQ(history->numberOfHistory(), 10);
    EXPECT_EQ(pathsOnDisk().size(), 10);
    EXPECT_EQ(pathsOnDisk().first(), paths.last());
}

// A limit the setting cannot take (out of range, not a number) is the default, never 0: saving under
// it keeps the history.
TEST_F(defaultHistoryTest, aLimitOutOfRangeIsTheDefault)
{
    // 0 and 500 are taken as they stand, and a string holding a number counts as that number. -5,
    // 5000, a word and a list all fall back to 100.
    const std::pair<QVariant, qint64> cases[] = { { QVariant(qint64(-5)), 100 }, { QVariant(qint64(0)), 0 },
        { QVariant(qint64(500)), 500 }, { QVariant(qint64(5000)), 100 }, { QVariant(QStringLiteral("many")), 100 },
        { QVariant(QStringLiteral("40")), 40 }, { QVariant(QVariantList { 3 }), 100 } };
    for (const auto& [stored, read] : cases) {
        platform::UserDefaults::standard().setObject(stored, QStringLiteral("historySaveLimitNumber"));
        EXPECT_EQ(defaultHistory::saveLimitNumber(), read) << stored.toString().toStdString();
    }
    for (const QVariant& bad : { QVariant(qint64(-5)), QVariant(QStringLiteral("many")) }) {
        platform::UserDefaults::standard().setObject(bad, QStringLiteral("historySaveLimitNumber"));
        // The bad value is part of the file name, giving book-5.cbz and bookmany.cbz: two
        // different books, so two records are expected.
        save(book(QStringLiteral("book") + bad.toString() + QStringLiteral(".cbz")));
        settle();
    }
    EXPECT_EQ(history->numberOfHistory(), 2);
    EXPECT_EQ(pathsOnDisk().size(), 2);
}

// A history path that is a link (to another file, to a device) is read only when it leads to a history;
// otherwise it is set aside, the user is told once in a window, and the next save writes a file of its
// own in the link's place: what the link pointed at is never written.
TEST_F(defaultHistoryTest, aLinkInTheHistorysPlaceIsReplacedNotFollowed)
{
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    {
        QFile file(elsewhere);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a history");
    }
    // The targets fail in different ways: a regular file with the wrong content, a device that
    // reads as empty, and a device whose data has no end, so that reading it whole would not
    // return.
    for (const QString& target : { elsewhere, QStringLiteral("/dev/null"), QStringLiteral("/dev/urandom") }) {
        SCOPED_TRACE(target.toStdString());
        // A new recorder for each target makes the expected count of one notice apply to that
        // target alone.
        tavrintest::NoticeRecorder notices;
        // The store is dropped before its file is swapped, so the reopen() below is what first
        // meets the link.
        history.reset();
        // QFile::link() fails when the name is taken, and from the second pass on the file saved
        // by the pass before is there.
        QFile::remove(historyFile());
        // On the first pass nothing has been saved yet, so the folder for the link may not exist,
        // and QFile::link() does not create it.
        QDir().mkpath(QFileInfo(historyFile()).absolutePath());
        ASSERT_TRUE(QFile::link(target, historyFile()));
        reopen();
        save(book(QStringLiteral("a.cbz")));
        settle();
        EXPECT_EQ(history->numberOfHistory(), 1);
        EXPECT_FALSE(QFileInfo(historyFile()).isSymLink());
        EXPECT_EQ(pathsOnDisk().size(), 1);
        // The notice may come later than the batch, so it is waited for; the ASSERT that follows
        // reports a timeout.
        tavrintest::waitUntil([&] { return !notices.told().isEmpty(); });
        ASSERT_EQ(notices.told().size(), 1);
        EXPECT_TRUE(notices.told().first().contains(QStringLiteral(".unreadable-")))
            << notices.told().first().toStdString();
    }
    // Checked after all passes: the linked file must still hold its own bytes although a history
    // was saved at the link's path.
    QFile file(elsewhere);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("not a history"));
}

// A book at a path near the system's longest keeps its record like any other.
TEST_F(defaultHistoryTest, aBookAtALongPathKeepsItsRecord)
{
    // Pads the folder to about 3845 characters with names short enough for a file system. If books
    // has 60 characters, 37 parts of 101 bring it to 3797; 48 remain, filled by a slash and 47
    // letters. A remainder of 1 is left alone, since a slash with no name after it adds no folder.
    // The file part adds 151 more, which gives 3996.
    QString folder = books;
    while (folder.size() + 101 <= 3845)
        folder += QLatin1Char('/') + QString(100, QLatin1Char('d'));
    if (3845 - folder.size() > 1)
        folder += QLatin1Char('/') + QString(3845 - folder.size() - 1, QLatin1Char('e'));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = makeBook(folder + QLatin1Char('/') + QString(146, QLatin1Char('b')) + QStringLiteral(".cbz"));
    ASSERT_GE(path.size(), 3990);
    save(path, 7);
    settle();
    ASSERT_EQ(history->numberOfHistory(), 1);
    EXPECT_EQ(history->getHistoryItemAtPath(path, QString())->currentIndex(), 7);
    // The path must also survive being written and read back, not just live in memory.
    reopen();
    EXPECT_EQ(pathsOnDisk(), QStringList { path });
}

TEST_F(defaultHistoryTest, limitZeroRemovesEachStoredRecordAgain)
{
    platform::UserDefaults::standard().setInteger(0, QStringLiteral("historySaveLimitNumber"));
    save(book(QStringLiteral("a.cbz")));
    settle();
    EXPECT_EQ(history->numberOfHistory(), 0);
    // The record is stored and then removed within one batch, and both facts travel in one
    // notification: the result says added, and the removed indexes name the same row 0.
    ASSERT_EQ(notes->count(), 1);
    EXPECT_EQ(resultOf(notes->infos().first()), historySaveResultAdded);
    EXPECT_EQ(notes->infos().first().value(QStringLiteral("fileRemoveIndexes")).value<IndexSet>(), IndexSet { 0 });
}

TEST_F(defaultHistoryTest, searchTextDecidesWhatIsAnnounced)
{
    const QString a = book(QStringLiteral("Crème brûlée.cbz"));
    const QString b = book(QStringLiteral("other.cbz"));
    // A text that matches no book. The search text filters the notifications only; the record is
    // still stored and written.
    history->setLastSearchText(QStringLiteral("zzz"));
    save(a);
    settle();
    EXPECT_EQ(history->numberOfHistory(), 1);
    EXPECT_EQ(pathsOnDisk(), QStringList { a });
    EXPECT_EQ(notes->count(), 0);

    // Case and accents are ignored, and composition does not matter.
    for (const QString& text : { QStringLiteral("CREME"), QStringLiteral("brulee"),
             QStringLiteral("Bru\u0302le\u0301e"), QStringLiteral("crème") }) {
        history->setLastSearchText(text);
        EXPECT_EQ(history->numberOfHistoryWithSearchText(text), 1) << text.toStdString();
    }
    // Matches a but not b, so from here on the two books differ only in whether their changes are
    // announced.
    history->setLastSearchText(QStringLiteral("brulee"));
    save(b);
    settle();
    EXPECT_EQ(notes->count(), 0);
    // Removing a record the search hides removes it and writes, but announces nothing.
    history->removeHistoryItemAtPath(b, historyRemoveRecord);
    settle();
    EXPECT_EQ(pathsOnDisk(), QStringList { a });
    EXPECT_EQ(notes->count(), 0);
    // The counterpart of the removal of b: this record matches the search text, so its removal is
    // announced.
    history->removeHistoryItemAtPath(a, historyRemoveRecord);
    settle();
    ASSERT_EQ(notes->count(), 1);
    EXPECT_EQ(resultOf(notes->infos().first()), historySaveResultRemoved);
    EXPECT_EQ(notes->infos().first().value(QStringLiteral("fileRemoveIndexes")).value<IndexSet>(), IndexSet { 0 });
    EXPECT_EQ(notes->infos().first().value(QStringLiteral("fileRemovePaths")).toStringList(), QStringList { a });
}

TEST_F(defaultHistoryTest, removalAndSaveInOneBatchLeaveNoRecord)
{
    const QString a = book(QStringLiteral("a.cbz"));
    save(a);
    // Queued after the save and before any batch ran, so the removal must win over a record that
    // did not exist yet when it was requested.
    history->removeHistoryItemAtPath(a, historyRemoveRecord);
    settle();
    EXPECT_EQ(history->numberOfHistory(), 0);
    // A missing file would give the marker entry, so the empty list also shows that the batch
    // wrote a file.
    EXPECT_TRUE(pathsOnDisk().isEmpty());
}

TEST_F(defaultHistoryTest, readMarkResetIsAnnouncedButNotWritten)
{
    const QString a = book(QStringLiteral("a.cbz"));
    // The last page, so the record starts out with the read mark that is reset below.
    save(a, 9, 10);
    settle();
    notes->clear();
    // Taken as raw bytes, to be compared with the file after the reset.
    const QByteArray before = [&] {
        QFile f(historyFile());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    history->removeHistoryAtPath(a, historyRemoveReadMark);
    // This path has no record, so it must add neither a notification nor an entry to the announced
    // paths.
    history->removeHistoryItemAtPath(books + QStringLiteral("/none.cbz"), historyRemoveReadMark);
    settle();
    EXPECT_FALSE(history->getHistoryItemAtPath(a, QString())->wasRead());
    ASSERT_EQ(notes->count(), 1);
    EXPECT_EQ(resultOf(notes->infos().first()), historySaveResultReadMarksReset);
    EXPECT_EQ(notes->infos().first().value(QStringLiteral("fileRemovePaths")).toStringList(), QStringList { a });
    QFile f(historyFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The mark is gone in memory while the file keeps its old content, so the reset alone does not
    // reach the disk.
    EXPECT_EQ(f.readAll(), before);
    // Unknown remove categories queue nothing.
    EXPECT_FALSE(defaultHistory::getRemoveEventItemFromTarget(a, 7).has_value());
    // Here the category is valid but the target is a number and not a path, which gives no event
    // either.
    EXPECT_FALSE(defaultHistory::getRemoveEventItemFromTarget(QVariant(3), historyRemoveRecord).has_value());
}

TEST_F(defaultHistoryTest, renameKeepsTheRowAndAnnouncesIt)
{
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        paths.append(book(QStringLiteral("b%1.cbz").arg(i)));
        save(paths.last());
        // One batch per book fixes the order: b4, b3, b2, b1, b0 from the top.
        settle();
    }
    notes->clear();
    // Row 3 of the list (newest first) is b1.
    const QString renamed = books + QStringLiteral("/renamed.cbz");
    // The history does not move files; the book is renamed on disk first and the store is then
    // told.
    QFile::rename(paths.at(1), renamed);
    history->renameHistoryItemAtOldPath(paths.at(1), renamed);
    // No record has this old path, so the call must pass without a notification.
    history->renameHistoryItemAtOldPath(books + QStringLiteral("/nothing.cbz"), renamed + QStringLiteral("x"));
    settle();
    ASSERT_EQ(notes->count(), 1);
    EXPECT_EQ(resultOf(notes->infos().first()), historySaveResultRenamed);
    EXPECT_EQ(notes->infos().first().value(QStringLiteral("fileUpdateIndex")).toLongLong(), 3);
    EXPECT_EQ(notes->infos().first().value(QStringLiteral("fullPath")).toString(), renamed);
    // A rename leaves the record at row 3, unlike a save, which would move it to the top.
    EXPECT_EQ(pathsOnDisk().at(3), renamed);
}

// Only a leading folder part of the key path is the book's path.
TEST_F(defaultHistoryTest, renameReplacesOnlyTheLeadingPathOfTheKeyPath)
{
    struct Case {
        const char* fullPath;
        const char* keyPath;
        const char* newPath;
        const char* newKeyPath;
    };
    // The traps for a plain text replace: "/a/bb" starts with the same letters but is another
    // folder, "/x/a/b" holds the path further in, and "/a/b/a/b" holds it twice and must change
    // only once. A key path equal to the book's path is replaced whole.
    const Case cases[] = {
        { "/a/b", "/a/b/p1.png", "/c/d", "/c/d/p1.png" },
        { "/a/b", "/a/bb/p1.png", "/c/d", "/a/bb/p1.png" },
        { "/a/b", "/x/a/b/p1.png", "/c/d", "/x/a/b/p1.png" },
        { "/a/b", "/a/b/a/b/p.png", "/c", "/c/a/b/p.png" },
        { "/a/b", "/a/b", "/c", "/c" },
    };
    for (const Case& c : cases) {
        auto item = defaultHistoryItem::create();
        item->setFullPath(QString::fromUtf8(c.fullPath));
        item->setKeyItemPath(QString::fromUtf8(c.keyPath));
        // Works on the item it is given, which is not in the history, and takes effect at once, so
        // no settle() is needed.
        history->renameHistoryItem(item, QString::fromUtf8(c.newPath));
        EXPECT_EQ(item->fullPath(), QString::fromUtf8(c.newPath));
        EXPECT_EQ(item->keyItemPath(), QString::fromUtf8(c.newKeyPath)) << c.keyPath;
    }
    auto item = defaultHistoryItem::create();
    item->setFullPath(QStringLiteral("/a"));
    // An empty new path changes nothing, so a record cannot lose its path this way.
    history->renameHistoryItem(item, QString());
    EXPECT_EQ(item->fullPath(), QStringLiteral("/a"));
}

TEST_F(defaultHistoryTest, composedAndDecomposedPathsFindOneRecord)
{
    // The same name in two spellings: one code point for the accented letter, or a plain e
    // followed by a combining accent. QString compares them as different, so the store has to
    // normalize before it looks up.
    const QString composed = books + QStringLiteral("/caf\u00e9.cbz");
    const QString decomposed = books + QStringLiteral("/cafe\u0301.cbz");
    makeBook(composed);
    save(composed);
    settle();
    const auto a = history->getHistoryItemAtPath(composed, QString());
    ASSERT_TRUE(a);
    EXPECT_EQ(history->getHistoryItemAtPath(decomposed, QString()), a);
    EXPECT_FALSE(history->getHistoryItemAtPath(QString(), QString()));
    // With one record only index 0 is valid; one step outside on either side gives null and does
    // not fail.
    EXPECT_FALSE(history->getHistoryItemAtIndex(-1, QString()));
    EXPECT_FALSE(history->getHistoryItemAtIndex(1, QString()));
    EXPECT_EQ(history->getIndexOfItem(defaultHistoryItem::create(), QString()), IndexSet::NotFound);
    const auto info = history->getHistoryInfosAtReadGroup({ books + QStringLiteral("/x"), decomposed }, QString());
    ASSERT_TRUE(info.has_value());
    // The answer carries the path as the caller spelled it, not as the record stores it.
    EXPECT_EQ(info->path, decomposed);
    EXPECT_EQ(info->item, a);
}

TEST_F(defaultHistoryTest, movieRecords)
{
    const QString movie = book(QStringLiteral("clip.mp4"));
    // A movie on a network share is stored as a local record.
    EXPECT_FALSE(history->saveFileHistoryAtPath(movie, FileListItem::initWithPath(movie, 0, false)));
    // Both calls return false although the movie is stored, so the return value does not tell
    // success from refusal. The count of one record below does.
    EXPECT_FALSE(history->saveFileHistoryAtPath(book(QStringLiteral("not-a-movie.cbz")), nullptr));
    settle();
    ASSERT_EQ(history->numberOfHistory(), 1);
    const auto record = history->getHistoryData().first();
    EXPECT_EQ(record->networkType(), -1);
    EXPECT_EQ(record->category(), 1);
    // Movies sit at index 1 of 1, unlike books, whose indexes start at 0.
    EXPECT_EQ(record->currentIndex(), 1);
    EXPECT_EQ(record->totalPageNumber(), 1);
    // The movie counts as history but not as image history.
    EXPECT_EQ(history->numberOfHistoryOfImages(), 0);

    // A movie opened from an FTP server is an FTP record at page 1 of 1.
    platform::CredentialStore::setShared(platform::CredentialStore::createInMemory());
    const QString remote = QStringLiteral("ftp://127.0.0.1:2121/films/clip.mp4");
    const auto ftpItem = FileListItem::initWithFtp(
        remote, QStringLiteral("u"), QStringLiteral("p"), 2121, true, platform::StringEncoding::UTF8);
    ASSERT_TRUE(ftpItem);
    EXPECT_FALSE(history->saveFileHistoryAtPath(remote, ftpItem));
    settle();
    const auto ftpRecord = history->getHistoryItemAtPath(remote, QString());
    ASSERT_TRUE(ftpRecord);
    EXPECT_EQ(ftpRecord->networkType(), 2);
    EXPECT_EQ(ftpRecord->fileItem(), platform::KeyedObject(ftpItem));
    EXPECT_EQ(ftpRecord->currentIndex(), 1);
    EXPECT_EQ(ftpRecord->totalPageNumber(), 1);
    // The shared store is process-wide, so the in-memory one is taken out again for the tests that
    // follow.
    platform::CredentialStore::setShared(nullptr);
}

// An FTP book keeps its browser item; the password goes to the credential store, never into the file.
TEST_F(defaultHistoryTest, ftpRecordsKeepTheirItemAndPasswordApart)
{
    // Installed before the server is made, so that the password used here goes into memory and not
    // into the desktop's own credential store.
    platform::CredentialStore::setShared(platform::CredentialStore::createInMemory());
    const QString address = QStringLiteral("ftp://127.0.0.1:2121/books/");
    const auto server = ftpServer::setFtpAddress(
        address, QStringLiteral("reader"), QStringLiteral("pw-7731"), 2121, true, platform::StringEncoding::UTF8);
    ASSERT_TRUE(server);
    const QString path = address + QStringLiteral("vol1.zip");
    viewerHistoryState state = localBookState(path, 4, 9);
    state.currentSource->type = 6;
    state.currentSource->networkType = 2;
    state.currentSource->isFolder = false;
    // With a server attached, network type 2 is accepted; without one the same state is refused.
    state.currentSource->ftpServer = server;
    history->saveHistoryAtViewer(state);
    settle();
    ASSERT_EQ(history->numberOfHistory(), 1);
    QFile file(historyFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("pw-7731"));

    // From here the record comes from the file alone. Since the file does not hold the password,
    // the one found on the item below has to come from the credential store.
    reopen();
    const auto record = history->getHistoryItemAtPath(path, QString());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->networkType(), 2);
    // There is no local file to make a bookmark from, and for an FTP record that does not prevent
    // the save.
    EXPECT_TRUE(record->bookmark().isEmpty());
    const auto item = platform::keyedObjectCast<FileListItem>(platform::keyedObjectVariant(record->fileItem()));
    // The cast gives null when the stored object is of another type, so this must hold before the
    // item is used.
    ASSERT_TRUE(item);
    EXPECT_EQ(item->fullPath(), path);
    EXPECT_EQ(item->idString(), QStringLiteral("reader"));
    EXPECT_EQ(item->passwordString(), QStringLiteral("pw-7731"));
    EXPECT_FALSE(item->isFolder());
    platform::CredentialStore::setShared(nullptr);
}

// Clearing with no file still drops the list and what is pending; the next write brings nothing back.
TEST_F(defaultHistoryTest, clearingDropsListAndPendingEvents)
{
    const QString a = book(QStringLiteral("a.cbz"));
    save(a);
    settle();
    // Left unsettled on purpose: this is the pending event that the clearing has to drop.
    save(book(QStringLiteral("b.cbz")));
    ASSERT_TRUE(QFile::remove(historyFile()));
    notes->clear();
    EXPECT_TRUE(history->removeHistoryFile());
    tavrintest::processEvents();
    EXPECT_EQ(history->numberOfHistory(), 0);
    ASSERT_EQ(notes->count(), 1);
    // Clearing posts a notification with an empty map: no result, rows or paths, as the whole list
    // is gone.
    EXPECT_TRUE(notes->infos().first().isEmpty());
    // Gives a surviving event for b its chance to run; the file written for c then shows that
    // neither a nor b came back.
    settle();
    const QString c = book(QStringLiteral("c.cbz"));
    save(c);
    settle();
    EXPECT_EQ(pathsOnDisk(), QStringList { c });
    // The second clearing has a file to delete, where the first had none; both report success.
    EXPECT_TRUE(history->removeHistoryFile());
    EXPECT_FALSE(QFile::exists(historyFile()));
}

TEST_F(defaultHistoryTest, openPathsFollowMovedFiles)
{
    const QString a = book(QStringLiteral("a.cbz"));
    save(a);
    settle();
    const QString moved = books + QStringLiteral("/moved.cbz");
    ASSERT_TRUE(QFile::rename(a, moved));
    // Asking for the path is what finds the moved file and also updates the record, so the new
    // path is in memory with no save or settle() in between.
    EXPECT_EQ(history->getOpenPathAtIndex(0), moved);
    EXPECT_EQ(history->getHistoryData().first()->fullPath(), moved);
    // A row that does not exist is skipped, which leaves an empty result.
    EXPECT_TRUE(history->getOpenPathsAtIndexes(IndexSet { 5 }).isEmpty());
}

} // namespace
