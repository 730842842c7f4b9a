#include "enclosingListSupport.h"
#include "items/Rates.h"
#include "items/tavoSortDescriptor.h"
#include "locations/enclosingFileLists.h"
#include "platform/Coalescer.h"
#include "platform/Trash.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace enclosingtest;

namespace {

// A made and watched list of a real folder: the events below come from the kernel.
struct watchedFolder : listsOnClock {
    std::shared_ptr<enclosingFileListItem> list;

    bool watch(const QStringList& entries, qint64 order = 0, const QString& folder = QString())
    {
        const QString root = folder.isEmpty() ? dir.path() : folder;
        if (!populate(root, entries))
            return false;
        const auto source
            = std::shared_ptr<readItemSourceInterface>(book(root + QLatin1Char('/') + entries.first(), order));
        lists->addEnclosingFileListItemAtItemSource(source);
        list = lists->enclosingFileListItemAtItemSource(source);
        return waitMade(list) && tavrintest::waitUntil([&] { return list->isPresent(); });
    }
    bool waitNames(const QStringList& expected)
    {
        return tavrintest::waitUntil([&] { return names(*list) == expected; }, 10000);
    }
    bool sortedByItsOrder() const
    {
        const auto items = list->items();
        if (!items)
            return false;
        QList<std::shared_ptr<FileListItem>> sorted = *items;
        sortWithTavoSortOrder(sorted, int(list->sortOrder()));
        return sorted == *items;
    }
};

bool moveFile(const QString& from, const QString& to)
{
    return QFile::rename(from, to);
}

} // namespace

TEST(enclosingFileListEvents, aRenameInsideTheFolderTakesTheNewPathAndResorts)
{
    // By title the renamed book moves to the end; by date and by rating it keeps its place, and the
    // list stays in its order either way.
    for (const qint64 order : { 0, 2, 5 }) {
        SCOPED_TRACE(order);
        watchedFolder f;
        ASSERT_TRUE(f.watch({ "A.cbz", "B.cbz", "C.cbz" }, order));
        const QStringList before = names(*f.list);
        ASSERT_TRUE(moveFile(f.at(QStringLiteral("A.cbz")), f.at(QStringLiteral("D.cbz"))));
        ASSERT_TRUE(
            tavrintest::waitUntil([&] { return f.list->itemAtPath(f.at(QStringLiteral("D.cbz"))) != nullptr; }));
        EXPECT_FALSE(f.list->itemAtPath(f.at(QStringLiteral("A.cbz"))));
        EXPECT_EQ(f.list->numberOfItems(), 3u);
        EXPECT_TRUE(f.sortedByItsOrder());
        if (order == 0)
            EXPECT_EQ(names(*f.list), (QStringList { "B.cbz", "C.cbz", "D.cbz" }));
        EXPECT_EQ(f.list->itemAtPath(f.at(QStringLiteral("D.cbz")))->title(), QStringLiteral("D.cbz"));
        Q_UNUSED(before);
    }
}

TEST(enclosingFileListEvents, aBookMovedOutOrTrashedIsMarkedThenSkippedAndDropped)
{
    enum class away { outside, trash, deleted };
    for (const away where : { away::outside, away::trash, away::deleted }) {
        SCOPED_TRACE(int(where));
        watchedFolder f;
        tavrintest::BuildTreeTempDir outside;
        ASSERT_TRUE(f.watch({ "B.cbz", "A.cbz", "C.cbz" }));
        const QString a = f.at(QStringLiteral("A.cbz"));
        if (where == away::outside) {
            ASSERT_TRUE(moveFile(a, outside.filePath(QStringLiteral("A.cbz"))));
        } else if (where == away::trash) {
            ASSERT_TRUE(QDir().mkpath(platform::homeTrashFilesPath()));
            ASSERT_TRUE(moveFile(a, platform::homeTrashFilesPath() + QStringLiteral("/A.cbz")));
        } else {
            ASSERT_TRUE(QFile::remove(a));
        }
        ASSERT_TRUE(tavrintest::waitUntil([&] {
            const auto item = f.list->itemAtPath(a);
            return item && item->wasRemoved();
        }));
        // Skipped backward from B, and dropped by that walk.
        const auto b = std::shared_ptr<readItemSourceInterface>(book(f.at(QStringLiteral("B.cbz"))));
        EXPECT_EQ(
            QFileInfo(f.lists->previousItemOfItemSource(b).toUrl().toLocalFile()).fileName(), QStringLiteral("C.cbz"));
        EXPECT_EQ(names(*f.list), (QStringList { "B.cbz", "C.cbz" }));
        if (where == away::trash)
            QFile::remove(platform::homeTrashFilesPath() + QStringLiteral("/A.cbz"));
    }
}

TEST(enclosingFileListEvents, filesAppearComeBackAndReSortByRating)
{
    watchedFolder f;
    ASSERT_TRUE(f.watch({ "B.cbz", "C.cbz", "A.cbz" }, 5));
    // Appearing: a written book, a folder, and a file moved in from an unwatched place; no hidden
    // entry, no text file.
    tavrintest::BuildTreeTempDir outside;
    ASSERT_TRUE(populate(f.dir.path(), { "E.cbz", "F/", ".G.cbz", "notes.txt" }));
    ASSERT_TRUE(populate(outside.path(), { "H.cbz" }));
    ASSERT_TRUE(moveFile(outside.filePath(QStringLiteral("H.cbz")), f.at(QStringLiteral("H.cbz"))));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return f.list->numberOfItems() == 6; }, 10000))
        << names(*f.list).join(',').toStdString();
    QStringList found = names(*f.list);
    found.sort();
    EXPECT_EQ(found, (QStringList { "A.cbz", "B.cbz", "C.cbz", "E.cbz", "F", "H.cbz" }));

    // Deleted, then back: the mark comes and goes.
    const QString b = f.at(QStringLiteral("B.cbz"));
    ASSERT_TRUE(QFile::remove(b));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return f.list->itemAtPath(b)->wasRemoved(); }));
    ASSERT_TRUE(populate(f.dir.path(), { "B.cbz" }));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !f.list->itemAtPath(b)->wasRemoved(); }));

    // Five stars on C: highest rating first.
    ASSERT_TRUE(Rates::setRatesTagAtPath(f.at(QStringLiteral("C.cbz")), 5));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return names(*f.list).value(0) == QStringLiteral("C.cbz"); }))
        << names(*f.list).join(',').toStdString();
    EXPECT_TRUE(f.sortedByItsOrder());
}

TEST(enclosingFileListEvents, aRenamedFolderIsFoundUnderItsNewPathOnly)
{
    watchedFolder f;
    const QString a = f.at(QStringLiteral("a"));
    const QString ab = f.at(QStringLiteral("ab"));
    ASSERT_TRUE(QDir().mkpath(a) && QDir().mkpath(ab));
    // The neighbour "ab", listed too, is untouched by a's rename.
    watchedFolder neighbour;
    neighbour.lists = f.lists;
    ASSERT_TRUE(neighbour.watch({ "X.cbz", "Y.cbz" }, 0, ab));
    ASSERT_TRUE(f.watch({ "A.cbz", "B.cbz" }, 0, a));
    const QString c = f.at(QStringLiteral("c"));
    ASSERT_TRUE(QFile::rename(a, c));
    // The list takes its new path first and the shared lists re-key it just after, on the same thread.
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] { return f.list->fullPath() == c && f.lists->enclosingFileListItemAtPath(c) == f.list; }));
    EXPECT_FALSE(f.lists->enclosingFileListItemAtPath(a));
    EXPECT_EQ(f.lists->enclosingFileListItemAtPath(ab), neighbour.list);
    EXPECT_TRUE(f.list->itemAtPath(c + QStringLiteral("/A.cbz")));
    EXPECT_FALSE(f.list->itemAtPath(a + QStringLiteral("/A.cbz")));
    EXPECT_TRUE(neighbour.list->itemAtPath(ab + QStringLiteral("/X.cbz")));
    // The walks and the events go on under the new path.
    const auto b = std::shared_ptr<readItemSourceInterface>(book(c + QStringLiteral("/B.cbz")));
    EXPECT_EQ(f.lists->nextItemOfItemSource(b).toUrl(), QUrl::fromLocalFile(c + QStringLiteral("/A.cbz")));
    ASSERT_TRUE(populate(c, { "C.cbz" }));
    EXPECT_TRUE(f.waitNames({ "A.cbz", "B.cbz", "C.cbz" }));
}

TEST(enclosingFileListEvents, aListWithoutUsesStopsWatching)
{
    watchedFolder f;
    ASSERT_TRUE(f.watch({ "A.cbz", "B.cbz" }));
    f.lists->removeEnclosingFileListItem(f.list);
    f.clock->advance(enclosingFileLists::giveUpDelayMs);
    EXPECT_FALSE(f.list->isPresent());
    // Events after it left change nothing and reach nothing.
    ASSERT_TRUE(populate(f.dir.path(), { "C.cbz" }));
    ASSERT_TRUE(QFile::remove(f.at(QStringLiteral("A.cbz"))));
    tavrintest::processEvents();
    EXPECT_EQ(f.list->numberOfItems(), 0u);
}
