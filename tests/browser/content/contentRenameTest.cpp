// Renaming in place through the content area, on real files in a listed temp folder.

#include "contentTestFakes.h"

#include "browser/content/baseViewController.h"
#include "browser/content/browserListModel.h"
#include "browser/content/contentEventCore.h"
#include "browser/content/contentViewController.h"
#include "browser/content/listViewController.h"
#include "document/defaultHistoryInterface.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/fileItemSourceManager.h"
#include "locations/defaultHistory.h"
#include "locations/defaultHistoryItem.h"
#include "locations/viewerHistoryState.h"
#include "platform/Coalescer.h"
#include "platform/IndexSet.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

using namespace contenttest;

namespace {

// Feeds typed edits to processRenameItem and then compares the folder on disk, the listed item,
// the manager's list and the view's selection with what the edit should have left. The listing
// tests share one path: make entries in a temp folder, list it, fetch the row's item, arm a list
// column, send the edit, then step a manual clock until the event batch has been applied. Checking
// before that step would see the view in its old state. Files hold the name they were created
// with, so their content tells which file ended up under a name. The name helpers are also called
// directly, without a listing.
constexpr int renameTestGrid = contentViewController::renameInGrid;
constexpr int renameTestList = contentViewController::renameInList;
constexpr int renameTestTree = contentViewController::renameInTree;

// Makes a file holding its own name, or a folder when the name ends in "/".
bool renameTestMakeEntry(const QString& folder, const QString& name)
{
    // The trailing slash picks the kind of entry: "Series/" becomes a folder through mkpath, while
    // "Story.zip" becomes a file.
    if (name.endsWith(QLatin1Char('/')))
        return QDir().mkpath(folder + QLatin1Char('/') + name);
    QFile file(folder + QLatin1Char('/') + name);
    // The count is compared in UTF-8 bytes, not in QString length, because write() reports bytes;
    // a failed write gives -1 and so counts as failure too.
    return file.open(QIODevice::WriteOnly) && file.write(name.toUtf8()) == name.toUtf8().size();
}

QByteArray renameTestContent(const QString& path)
{
    QFile file(path);
    // A file that can't be opened yields a marker instead of an empty array, so a lost file can't
    // pass for an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Takes its list by value because sort() works in place and returns nothing; callers can then pass
// a braced list straight into a comparison.
QStringList renameTestSorted(QStringList names)
{
    names.sort();
    return names;
}

// The folder's entries, hidden ones included, sorted by code units.
QStringList renameTestEntriesOf(const QString& folder)
{
    // Hidden and system entries are asked for so that a stray dot file left by a rename shows up
    // as an extra name and fails the comparison. QDir leaves the order open here, since the
    // expected lists go through the same sort.
    return renameTestSorted(
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted));
}

// Which list column was armed for the edit.
enum class renameTestColumn { none, fileName, writer, size };

// Columns are found by identifier, so the tests don't depend on the column order of the list. The
// value none falls through to -1, which the tests use for "no column armed".
int renameTestColumnIndex(renameTestColumn column)
{
    switch (column) {
    case renameTestColumn::fileName:
        return browserListModel::columnWithIdentifier(QStringLiteral("FileName"));
    case renameTestColumn::writer:
        return browserListModel::columnWithIdentifier(QStringLiteral("Writer"));
    case renameTestColumn::size:
        return browserListModel::columnWithIdentifier(QStringLiteral("Size"));
    case renameTestColumn::none:
        break;
    }
    return -1;
}

// Fixture that puts the content area on a hand-driven clock and adds lookups by title. Tests list
// a folder first, since rowItemTitled and managerTitles read what the last listing left.
class contentRenameTest : public contentAreaFixture<> {
protected:
    void SetUp() override
    {
        // The clock is installed before the content area is built, so the area runs on it from the
        // start. The setting belongs to the class, not to this fixture, which is why TearDown has
        // to clear it.
        listViewController::setClock(clock);
        makeContentArea();
        ASSERT_TRUE(tree);
    }

    void TearDown() override
    {
        // Reverse order of SetUp: the content area goes first, while the clock it was using is
        // still installed.
        dropContentArea();
        listViewController::setClock(nullptr);
    }

    // A rename reaches the list as a change event, applied once the batch's quiet period has passed
    // (again, when the system's report of an earlier rename was being appended at that moment) and
    // the batch is arranged and shown.
    void stepPastTheBatch()
    {
        const auto core = content->eventCore();
        // A turn can uncover further queued events, so the step repeats; the bound of 50 keeps a
        // queue that refills itself from hanging the test run.
        for (int turn = 0; turn < 50; ++turn) {
            // Moves the clock by one full quiet period without waiting in real time, which makes
            // the pending batch due.
            clock->advance(qint64(contentViewController::processEventsDelay * 1000));
            // An EXPECT rather than an ASSERT: a batch that doesn't finish is recorded as a
            // failure, yet the caller's own checks still run and show the resulting state.
            EXPECT_TRUE(tavrintest::waitUntil([&] { return !content->isApplyingEventBatch(); }));
            if (!core->hasProcessItems())
                return;
            // Lets already queued Qt events run, so that what they add is picked up by the next
            // advance.
            tavrintest::processEvents();
        }
    }

    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();

    // Lists folder as the tree's selected folder (and the sidebar's root) and waits for the end.
    bool listFolder(const QString& folder)
    {
        // The selection has to come first, because listSelected works on the folder selected in
        // the tree. Its result is handed back so that callers can assert on it.
        selectFolder(folder);
        return listSelected();
    }

    // The listed entry of that title in the view's rows.
    std::shared_ptr<FileListItem> rowItemTitled(const QString& title) const
    {
        // Returns the first row with the title, or null when there is none. Callers keep the
        // pointer across the rename and later check that this same object has taken the new name.
        for (qint64 row = 0; row < list()->numberOfItems(); ++row) {
            if (list()->itemAtIndex(row)->title() == title)
                return list()->itemAtIndex(row);
        }
        return nullptr;
    }

    QStringList managerTitles() const
    {
        QStringList titles;
        const auto manager = content->itemSourceManager();
        // A missing manager or a missing list gives an empty result, so the caller sees a wrong
        // count instead of a null dereference.
        if (const auto items = manager ? manager->fileItems() : nullptr) {
            for (const auto& item : *items)
                titles.append(item->title());
        }
        return titles;
    }
};

// One row of an edit table. The before text is what the edited cell held, which need not be the
// title: for "(Manga) [W] Story.zip" the writer cell holds "W" and the name cell may hold just
// "Story.zip".
struct renameTestCase {
    const char* name;
    QString title; // the edited entry (a folder when it ends in "/")
    int place;
    renameTestColumn column;
    QString before;
    QString after;
    QString expected; // the entry's name afterwards
};

} // namespace

// Accepted edits, one fresh folder per row. After the batch, the disk, the item, the manager and
// the view must agree on the new name.
TEST_F(contentRenameTest, editsBecomeFileNamesByTheNamingConvention)
{
    const auto none = renameTestColumn::none;
    const auto writer = renameTestColumn::writer;
    const auto fileName = renameTestColumn::fileName;
    // The place and column decide how the text is merged. A writer edit from "A" to "B" touches
    // bracketed matches, so the bare A in "and A.zip" stays, whereas the grid replaces "Story"
    // wherever it occurs. With an empty name cell, typing "Saga" swaps the stem and keeps the
    // extension, giving "Saga.zip".
    const renameTestCase cases[] = {
        // The writer cell of the list.
        { "writer typed into an empty cell, with a category", "(Manga) Story.zip", renameTestList, writer, "",
            "Writer A", "(Manga) [Writer A] Story.zip" },
        { "writer typed into an empty cell, without a category", "Story.zip", renameTestList, writer, "", "Writer A",
            "[Writer A] Story.zip" },
        { "writer cleared, with a category", "(Manga) [Writer A] Story.zip", renameTestList, writer, "Writer A", "",
            "(Manga) Story.zip" },
        { "writer cleared, without a category", "[Writer A] Story.zip", renameTestList, writer, "Writer A", "",
            "Story.zip" },
        { "writer changed: every bracketed occurrence, the rest kept", "(Manga) [A] Story [A] and A.zip",
            renameTestList, writer, "A", "B", "(Manga) [B] Story [B] and A.zip" },
        { "writer of a folder without an extension", "Series/", renameTestList, writer, "", "Writer A",
            "[Writer A] Series" },
        { "writer of a name with several dots", "Vol.1.part.cbz", renameTestList, writer, "", "W",
            "[W] Vol.1.part.cbz" },
        // The name cell of the list.
        { "whole name edited", "Vol 1.zip", renameTestList, fileName, "Vol 1.zip", "Vol 2.zip", "Vol 2.zip" },
        { "short name edited inside the full name", "(Manga) [W] Story.zip", renameTestList, fileName, "Story.zip",
            "Saga.zip", "(Manga) [W] Saga.zip" },
        { "empty name cell: category and writer kept", "(Manga) [W] Story.zip", renameTestList, fileName, "", "Saga",
            "(Manga) [W] Saga.zip" },
        { "empty name cell: category kept", "(Manga) Story.zip", renameTestList, fileName, "", "Saga",
            "(Manga) Saga.zip" },
        { "empty name cell: writer kept", "[W] Story.zip", renameTestList, fileName, "", "Saga", "[W] Saga.zip" },
        { "empty name cell: neither", "Story.zip", renameTestList, fileName, "", "Saga", "Saga.zip" },
        { "letter case only", "story.zip", renameTestList, fileName, "story.zip", "Story.zip", "Story.zip" },
        // The grid's name field: every occurrence.
        { "grid replaces every occurrence", "Story 1 Story.zip", renameTestGrid, none, "Story", "Saga",
            "Saga 1 Saga.zip" },
        // The tree: the typed text is the whole new name.
        { "tree takes the text as typed", "Old Folder/", renameTestTree, none, "Old Folder", "(Drama) [W] New.v2",
            "(Drama) [W] New.v2" },
    };
    for (const renameTestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row keeps results apart: two rows both end in "(Manga) [W]
        // Saga.zip" and would collide in a shared folder.
        tavrintest::BuildTreeTempDir dir;
        ASSERT_TRUE(renameTestMakeEntry(dir.path(), c.title));
        // A bystander that must survive the rename; it also makes the expected entry count two.
        ASSERT_TRUE(renameTestMakeEntry(dir.path(), QStringLiteral("Other.zip")));
        ASSERT_TRUE(listFolder(dir.path()));
        QString title = c.title;
        // The slash is just the table's mark for a folder; the listing shows "Series", not
        // "Series/".
        if (title.endsWith(QLatin1Char('/')))
            title.chop(1);
        const std::shared_ptr<FileListItem> item = rowItemTitled(title);
        ASSERT_NE(item, nullptr);
        // The entry is selected before the edit so that the last check can tell whether the
        // selection followed it to its new row.
        list()->chooseFileWithIndexSet(platform::IndexSet(list()->indexOfItem(item)), -1);
        // Has to precede the edit, since a list edit is merged according to the armed column. Grid
        // and tree rows pass -1 here.
        list()->setClickedRenameColumn(renameTestColumnIndex(c.column));
        content->processRenameItem(item, c.before, c.after, c.place);
        stepPastTheBatch();

        // Comparing the complete listing catches an old name left behind as well as a missing new
        // one.
        EXPECT_EQ(renameTestEntriesOf(dir.path()), renameTestSorted({ c.expected, QStringLiteral("Other.zip") }));
        if (!c.title.endsWith(QLatin1Char('/'))) {
            // The content is still the old title, which shows that the original file was moved and
            // not created anew under the new name.
            EXPECT_EQ(renameTestContent(dir.filePath(c.expected)), c.title.toUtf8());
        }
        EXPECT_FALSE(content->isRenameItem());
        // The listed entry took its new name, and the manager's list has it in place of the old one.
        EXPECT_EQ(item->title(), c.expected);
        EXPECT_EQ(item->fullPath(), dir.filePath(c.expected));
        // Two titles, not three: the new name has replaced the old one instead of being added
        // beside it.
        EXPECT_EQ(managerTitles().size(), 2);
        EXPECT_TRUE(managerTitles().contains(c.expected));
        // The view took the manager's new list and kept the renamed entry selected at its new row.
        const qint64 row = list()->indexOfItem(item);
        // The row is looked up again because a new name can sort to another place. It is asserted
        // because the selection check below builds an index set from it.
        ASSERT_NE(row, baseViewController::noIndex);
        // Both sides are handles to a list, so this asks for the very same list object, not for
        // one with equal contents.
        EXPECT_EQ(list()->snapshot(), content->itemSourceManager()->fileItems());
        EXPECT_EQ(list()->getCurrentSelectedIndexSet(), platform::IndexSet(row));
    }
}

// Edits that must change nothing. The rows share one folder and one selection, so each starts from
// the state its predecessor was required to leave.
TEST_F(contentRenameTest, refusedAndUnchangedEditsLeaveTheFileAndTheSelection)
{
    tavrintest::BuildTreeTempDir dir;
    const QString title = QStringLiteral("(Manga) [W] Story.zip");
    ASSERT_TRUE(renameTestMakeEntry(dir.path(), title));
    ASSERT_TRUE(renameTestMakeEntry(dir.path(), QStringLiteral("Taken.zip")));
    ASSERT_TRUE(listFolder(dir.path()));
    const QStringList entries = renameTestEntriesOf(dir.path());
    const std::shared_ptr<FileListItem> item = rowItemTitled(title);
    ASSERT_NE(item, nullptr);
    const qint64 row = list()->indexOfItem(item);
    list()->chooseFileWithIndexSet(platform::IndexSet(row), -1);

    // Three names around the limit of 255 bytes: 251 + 4 = 255 just fits and 252 + 4 = 256 is one
    // too many. The accented letter takes two bytes, so 126 * 2 + 4 = 256 is also too long
    // although the text has just 130 characters; a limit counted in characters would let it
    // through.
    const QString longest = QString(251, QLatin1Char('n')) + QStringLiteral(".zip"); // 255 bytes: allowed
    const QString tooLong = QString(252, QLatin1Char('n')) + QStringLiteral(".zip");
    const QString tooLongWide = QString(126, QChar(0x00E9)) + QStringLiteral(".zip"); // 256 bytes in UTF-8
    QString withNul = QStringLiteral("Sa");
    // The NUL sits in the middle of the name, where a file call taking a C string would stop and
    // see "Sa".
    withNul.append(QChar(u'\0'));
    withNul.append(QStringLiteral("ga.zip"));
    const auto none = renameTestColumn::none;
    const auto writer = renameTestColumn::writer;
    const auto fileName = renameTestColumn::fileName;
    // The rows fail for different reasons: the text is unchanged, the resulting name is not
    // allowed or is taken, or the place or column offers nothing to edit. The writer row with
    // "a/b" shows that the merged name has to be checked, because the slash would end up inside
    // "(Manga) [a/b] Story.zip".
    const renameTestCase cases[] = {
        { "unchanged text", title, renameTestList, fileName, title, title, title },
        { "unchanged writer", title, renameTestList, writer, "W", "W", title },
        { "empty name in the grid", title, renameTestGrid, none, title, "", title },
        { "empty name in the list", title, renameTestList, fileName, title, "", title },
        { "empty name in the tree", title, renameTestTree, none, title, "", title },
        { "dot", title, renameTestTree, none, title, ".", title },
        { "dot dot", title, renameTestTree, none, title, "..", title },
        { "a slash", title, renameTestTree, none, title, "sub/Story.zip", title },
        { "up a folder", title, renameTestList, fileName, title, "../Story.zip", title },
        { "a slash through the writer", title, renameTestList, writer, "W", "a/b", title },
        { "a NUL character", title, renameTestList, fileName, title, withNul, title },
        { "over 255 bytes", title, renameTestList, fileName, title, tooLong, title },
        { "over 255 bytes of wide characters", title, renameTestList, fileName, title, tooLongWide, title },
        { "an existing file is never replaced", title, renameTestList, fileName, title, "Taken.zip", title },
        { "an edit in a column that is not armed", title, renameTestList, none, title, "Saga.zip", title },
        { "an edit in the size column", title, renameTestList, renameTestColumn::size, title, "Saga.zip", title },
        { "an unknown place", title, 7, fileName, title, "Saga.zip", title },
        { "a grid text that is not in the name", title, renameTestGrid, none, "Nowhere", "Saga", title },
    };
    for (const renameTestCase& c : cases) {
        SCOPED_TRACE(c.name);
        list()->setClickedRenameColumn(renameTestColumnIndex(c.column));
        content->processRenameItem(item, c.before, c.after, c.place);
        stepPastTheBatch();
        EXPECT_EQ(renameTestEntriesOf(dir.path()), entries);
        // Had the edited file been moved over this one, it would now hold the longer title instead
        // of its own name.
        EXPECT_EQ(renameTestContent(dir.filePath(QStringLiteral("Taken.zip"))), QByteArray("Taken.zip"));
        EXPECT_EQ(renameTestContent(dir.filePath(title)), title.toUtf8());
        EXPECT_EQ(item->fullPath(), dir.filePath(title));
        // The view is put back: the same row stays selected.
        EXPECT_EQ(list()->getCurrentSelectedIndexSet(), platform::IndexSet(row));
    }
    // The "../Story.zip" row aims at the parent of the temp folder, which the folder's own listing
    // doesn't cover.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(dir.path()).path() + QStringLiteral("/Story.zip")));

    // The longest name a folder entry may have is taken.
    list()->setClickedRenameColumn(renameTestColumnIndex(fileName));
    // Comes last because it really renames the file the rows above rely on. It shows that the
    // limit is inclusive and that a rename still works after the refusals.
    content->processRenameItem(item, title, longest, renameTestList);
    stepPastTheBatch();
    EXPECT_EQ(renameTestEntriesOf(dir.path()), renameTestSorted({ longest, QStringLiteral("Taken.zip") }));
}

// Edits whose item is null, remote or gone from the disk, followed by direct calls to doRenameFrom
// with unusable paths.
TEST_F(contentRenameTest, badItemsRenameNothing)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(renameTestMakeEntry(dir.path(), QStringLiteral("Story.zip")));
    ASSERT_TRUE(listFolder(dir.path()));
    // A valid column is armed so that the refusals below can't be put down to a missing one.
    list()->setClickedRenameColumn(renameTestColumnIndex(renameTestColumn::fileName));
    // No item at all.
    content->processRenameItem(nullptr, QStringLiteral("Story.zip"), QStringLiteral("Saga.zip"), renameTestList);
    stepPastTheBatch();
    // A server entry whose path behind the scheme happens to name a local file: the local file stays.
    const auto ftpItem = FileListItem::initWithFtp(
        dir.filePath(QStringLiteral("Story.zip")), QStringLiteral("user"), QString(), 21, true, 4);
    // The item carries the path of a file that exists on the local disk, so treating it as a local
    // entry would rename that file.
    ASSERT_NE(ftpItem, nullptr);
    content->processRenameItem(ftpItem, QStringLiteral("Story.zip"), QStringLiteral("Saga.zip"), renameTestList);
    stepPastTheBatch();
    // An entry that has gone from the disk since it was listed.
    const std::shared_ptr<FileListItem> listed = rowItemTitled(QStringLiteral("Story.zip"));
    ASSERT_NE(listed, nullptr);
    // Moves the file without telling the view, so the listed item keeps a path that no longer
    // exists. It also proves the two edits before it did nothing: had either gone through, there
    // would be no Story.zip to move.
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("Story.zip")), dir.filePath(QStringLiteral("Moved.zip"))));
    content->processRenameItem(listed, QStringLiteral("Story.zip"), QStringLiteral("Saga.zip"), renameTestList);
    stepPastTheBatch();
    EXPECT_EQ(renameTestEntriesOf(dir.path()), QStringList { QStringLiteral("Moved.zip") });
    // Puts the source back, so the direct calls below are refused because of their paths and not
    // for want of a file.
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("Moved.zip")), dir.filePath(QStringLiteral("Story.zip"))));

    // Direct calls with paths that leave the folder or name nothing.
    const QString story = dir.filePath(QStringLiteral("Story.zip"));
    EXPECT_FALSE(content->doRenameFrom(story, QFileInfo(dir.path()).path() + QStringLiteral("/Story.zip")));
    EXPECT_FALSE(content->doRenameFrom(story, dir.filePath(QStringLiteral("sub/Story.zip"))));
    EXPECT_FALSE(content->doRenameFrom(story, dir.filePath(QStringLiteral(".."))));
    EXPECT_FALSE(content->doRenameFrom(story, QString()));
    EXPECT_FALSE(content->doRenameFrom(QString(), story));
    EXPECT_EQ(renameTestEntriesOf(dir.path()), QStringList { QStringLiteral("Story.zip") });
    // Same source with a plain sibling as the target: this succeeds, which ties the refusals above
    // to their paths.
    EXPECT_TRUE(content->doRenameFrom(story, dir.filePath(QStringLiteral("Saga.zip"))));
    EXPECT_EQ(renameTestEntriesOf(dir.path()), QStringList { QStringLiteral("Saga.zip") });
}

// The static name functions on their own, with no folder listed.
TEST_F(contentRenameTest, nameHelpers)
{
    // The two parts are joined with a dot. An empty extension adds no dot, while an empty stem
    // keeps it and gives ".zip".
    EXPECT_EQ(contentViewController::appendToString(QStringLiteral("Story"), QStringLiteral("zip")),
        QStringLiteral("Story.zip"));
    EXPECT_EQ(contentViewController::appendToString(QStringLiteral("Story"), QString()), QStringLiteral("Story"));
    EXPECT_EQ(contentViewController::appendToString(QString(), QStringLiteral("zip")), QStringLiteral(".zip"));

    const auto item = FileListItem::initWithPath(QStringLiteral("/books/Story 1 Story.zip"), -1, false);
    ASSERT_NE(item, nullptr);
    struct getNameCase {
        QString before;
        QString after;
        bool valid;
        QString name;
    };
    // The flag reports that both texts are non-empty, not that something was replaced: "story"
    // doesn't match "Story", yet the result is valid and equals the old name.
    const getNameCase cases[] = {
        { "Story", "Saga", true, "Saga 1 Saga.zip" },
        { "story", "Saga", true, "Story 1 Story.zip" }, // letter case counts
        { "Story", "", false, QString() },
        { "", "Saga", false, QString() },
    };
    for (const getNameCase& c : cases) {
        // Both outputs start out wrong, the flag as the opposite of the expected one, so a
        // function that left either untouched would fail the row.
        QString name = QStringLiteral("junk");
        bool valid = !c.valid;
        contentViewController::getNewFileName(name, valid, item, c.before, c.after);
        EXPECT_EQ(valid, c.valid) << c.before.toStdString() << " -> " << c.after.toStdString();
        EXPECT_EQ(name, c.name);
    }
    // Starts as true so that the null item has to turn it off.
    bool valid = true;
    QString name;
    contentViewController::getNewFileName(name, valid, nullptr, QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_FALSE(valid);

    // Only "." and ".." are refused among the dotted names, so "..." and ".hidden" pass. The limit
    // counts UTF-8 bytes: the wide character takes three, so 85 of them make 255 and fit, while 86
    // make 258 and don't.
    const std::pair<QString, bool> names[] = {
        { "Story.zip", true },
        { ".hidden", true },
        { "...", true },
        { "-leading dash", true },
        { "", false },
        { ".", false },
        { "..", false },
        { "a/b", false },
        { "/", false },
        { QString(255, QLatin1Char('x')), true },
        { QString(256, QLatin1Char('x')), false },
        { QString(85, QChar(0x3042)), true }, // 255 bytes in UTF-8
        { QString(86, QChar(0x3042)), false },
    };
    for (const auto& [text, accepted] : names)
        EXPECT_EQ(contentViewController::isValidFileName(text), accepted) << text.toStdString();
    // Kept out of the table because a plain literal converted to QString ends at its first NUL;
    // here the character is joined in explicitly.
    EXPECT_FALSE(contentViewController::isValidFileName(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")));
}

// A saved reading position must move to the new path when the book is renamed, and stay put when
// the rename is refused.
TEST_F(contentRenameTest, theReadingRecordFollowsTheRenamedBook)
{
    tavrintest::BuildTreeTempDir dir;
    // The history file gets a folder of its own, so it doesn't turn up among the listed entries.
    tavrintest::BuildTreeTempDir support;
    ASSERT_TRUE(renameTestMakeEntry(dir.path(), QStringLiteral("Vol 1.cbz")));
    // Serves as the occupied name for the refused rename at the end.
    ASSERT_TRUE(renameTestMakeEntry(dir.path(), QStringLiteral("Vol 2.cbz")));
    defaultHistoryInterface* const previous = defaultHistoryInterface::sharedInstance();
    // Declared after the support folder, so it is destroyed before the folder that holds its file.
    defaultHistory history(support.filePath(QStringLiteral("history.plist")));
    defaultHistoryInterface::setSharedInstance(&history);

    const QString oldPath = dir.filePath(QStringLiteral("Vol 1.cbz"));
    viewerHistoryState state;
    state.hasReadGroup = true;
    state.numberOfItems = 10;
    state.currentItemSourcePath = oldPath;
    viewerHistorySourceState source;
    source.fullPath = oldPath;
    source.type = 4;
    source.isFolder = true;
    source.networkType = -1;
    state.currentSource = source;
    // The position to recognise the record by: the same 4 is expected from currentIndex() once the
    // record is under the new path.
    state.currentIndexForHistory = 4;
    state.totalPageNumberForHistory = 10;
    history.saveHistoryAtViewer(state);
    // Saving is applied through queued events, so the lookup has to wait. The check after it makes
    // sure there is a record to move in the first place.
    history.waitUntilAllEventsApplied();
    ASSERT_NE(history.getHistoryItemAtPath(oldPath, QString()), nullptr);

    ASSERT_TRUE(listFolder(dir.path()));
    const std::shared_ptr<FileListItem> item = rowItemTitled(QStringLiteral("Vol 1.cbz"));
    ASSERT_NE(item, nullptr);
    list()->setClickedRenameColumn(renameTestColumnIndex(renameTestColumn::writer));
    // The empty writer cell gains "Writer A", which turns "Vol 1.cbz" into "[Writer A] Vol 1.cbz".
    content->processRenameItem(item, QString(), QStringLiteral("Writer A"), renameTestList);
    stepPastTheBatch();
    const QString newPath = dir.filePath(QStringLiteral("[Writer A] Vol 1.cbz"));
    EXPECT_TRUE(QFileInfo::exists(newPath));
    // The batch being over doesn't mean the history has caught up; its own queue is drained before
    // the record is looked up.
    history.waitUntilAllEventsApplied();
    tavrintest::processEvents();
    const auto record = history.getHistoryItemAtPath(newPath, QString());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->currentIndex(), 4);
    // Nothing may remain under the old path: the record is moved, not copied.
    EXPECT_EQ(history.getHistoryItemAtPath(oldPath, QString()), nullptr);
    // A refused rename leaves the record where it is.
    content->processRenameItem(
        item, QStringLiteral("[Writer A] Vol 1.cbz"), QStringLiteral("Vol 2.cbz"), renameTestGrid);
    stepPastTheBatch();
    history.waitUntilAllEventsApplied();
    EXPECT_NE(history.getHistoryItemAtPath(newPath, QString()), nullptr);
    // The history object is local to this test, so the earlier shared instance is put back before
    // it goes out of scope.
    defaultHistoryInterface::setSharedInstance(previous);
}
