#include "locations/enclosingFileLists.h"
#include "enclosingListSupport.h"
#include "items/tavoSortDescriptor.h"
#include "platform/Coalescer.h"
#include "platform/PermissionTester.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace enclosingtest;

namespace {

// A fresh instance on a stepped clock, with one folder of books.
// Lists of an unwatched folder: no event races the changes a test makes.
class noReadTester : public platform::PermissionTester {
public:
    bool isReadableFileAtPath(const QString&) override { return false; }
    bool isWritableFileAtPath(const QString&) override { return false; }
    bool isDeletableFileAtPath(const QString&) override { return false; }
};

struct listsFixture : listsOnClock {
    listsFixture() { platform::PermissionTester::setShared(std::make_shared<noReadTester>()); }
    ~listsFixture() { platform::PermissionTester::setShared(nullptr); }
    // Takes a use for the book name and waits until its list is made.
    std::shared_ptr<enclosingFileListItem> open(const QString& name, qint64 order = 0)
    {
        const auto source = book(at(name), order);
        lists->addEnclosingFileListItemAtItemSource(std::shared_ptr<readItemSourceInterface>(source));
        const auto list = lists->enclosingFileListItemAtItemSource(source);
        return waitMade(list) ? list : nullptr;
    }
    QString nameOf(const QVariant& answer) const
    {
        return answer.isValid() ? QFileInfo(answer.toUrl().toLocalFile()).fileName() : QString();
    }
};

} // namespace

TEST(enclosingFileLists, walksFindTheNeighbourSkippingWhatHasGone)
{
    struct walkCase {
        const char* from; // "Z.cbz" has no entry in the list
        bool forward;
        QStringList gone; // files deleted before the walk (their entries stay)
        QStringList marked; // entries marked removed before the walk (their files stay unless gone)
        const char* expected; // "" for none
        QStringList remaining; // the entries after the walk
    };
    const QStringList all { "A.cbz", "B.cbz", "C.cbz" };
    const walkCase cases[] = {
        { "B.cbz", false, {}, {}, "A.cbz", all },
        { "B.cbz", true, {}, {}, "C.cbz", all },
        { "C.cbz", true, {}, {}, "A.cbz", all },
        { "A.cbz", false, {}, {}, "C.cbz", all },
        // Without its own entry the source sits between the last entry and the first.
        { "Z.cbz", false, {}, {}, "A.cbz", all },
        { "Z.cbz", true, {}, {}, "C.cbz", all },
        { "Z.cbz", false, { "A.cbz" }, {}, "C.cbz", all },
        { "Z.cbz", false, { "A.cbz", "C.cbz" }, {}, "B.cbz", all },
        { "Z.cbz", true, { "C.cbz" }, {}, "A.cbz", all },
        { "Z.cbz", true, { "C.cbz", "A.cbz" }, {}, "B.cbz", all },
        { "Z.cbz", true, { "A.cbz", "B.cbz", "C.cbz" }, {}, "", all },
        // Entries marked removed are skipped backward and dropped whenever a walk looks at them.
        { "B.cbz", false, {}, { "A.cbz" }, "C.cbz", { "B.cbz", "C.cbz" } },
        { "B.cbz", true, { "C.cbz" }, { "C.cbz" }, "A.cbz", { "A.cbz", "B.cbz" } },
        { "B.cbz", false, { "A.cbz", "C.cbz" }, { "A.cbz", "C.cbz" }, "", { "B.cbz" } },
        // Only the entry a walk reaches first is looked at.
        { "B.cbz", true, {}, { "A.cbz" }, "C.cbz", all },
        // Every other file gone: none.
        { "B.cbz", true, { "A.cbz", "C.cbz" }, {}, "", all },
        { "B.cbz", false, { "A.cbz", "C.cbz" }, {}, "", all },
    };
    for (const walkCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("from %1 %2, gone %3, marked %4")
                         .arg(c.from, c.forward ? "forward" : "backward", c.gone.join(','), c.marked.join(','))
                         .toStdString());
        listsFixture f;
        ASSERT_TRUE(populate(f.dir.path(), all));
        const auto list = f.open(QStringLiteral("B.cbz"));
        ASSERT_TRUE(list);
        ASSERT_EQ(names(*list), all);
        for (const QString& name : c.marked)
            list->wasRemovedItem(list->itemAtPath(f.at(name)));
        for (const QString& name : c.gone)
            ASSERT_TRUE(QFile::remove(f.at(name)));
        const auto source = book(f.at(QString::fromUtf8(c.from)));
        const QVariant answer = c.forward
            ? f.lists->nextItemOfItemSource(std::shared_ptr<readItemSourceInterface>(source))
            : f.lists->previousItemOfItemSource(std::shared_ptr<readItemSourceInterface>(source));
        EXPECT_EQ(f.nameOf(answer), QString::fromUtf8(c.expected));
        EXPECT_EQ(names(*list), c.remaining);
    }
}

TEST(enclosingFileLists, aFolderWithOneBookHasNoNeighbours)
{
    listsFixture f;
    ASSERT_TRUE(populate(f.dir.path(), { "B.cbz", "notes.txt" }));
    const auto list = f.open(QStringLiteral("B.cbz"));
    ASSERT_TRUE(list);
    const auto source = std::shared_ptr<readItemSourceInterface>(book(f.at(QStringLiteral("B.cbz"))));
    EXPECT_EQ(f.lists->numberOfItemsAtItemSource(source), 1);
    EXPECT_FALSE(f.lists->nextItemOfItemSource(source).isValid());
    EXPECT_FALSE(f.lists->previousItemOfItemSource(source).isValid());
}

TEST(enclosingFileLists, localEntriesAreTheOpenableOnesAndNoHiddenOnes)
{
    listsFixture f;
    tavrintest::BuildTreeTempDir elsewhere;
    ASSERT_TRUE(populate(f.dir.path(),
        { "book.cbz", "doc.pdf", "page.jpg", "art.eps", "sub/", "notes.txt", ".hidden.cbz", ".hiddenFolder/",
            "noExtension" }));
    ASSERT_TRUE(QDir().mkpath(elsewhere.filePath(QStringLiteral("target"))));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.filePath(QStringLiteral("target"))).constData(),
                  QFile::encodeName(f.at(QStringLiteral("linkToFolder"))).constData()),
        0);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(f.at(QStringLiteral("danglingLink"))).constData()), 0);
    const auto list = f.open(QStringLiteral("book.cbz"));
    ASSERT_TRUE(list);
    QStringList found = names(*list);
    found.sort();
    EXPECT_EQ(found, (QStringList { "art.eps", "book.cbz", "doc.pdf", "linkToFolder", "page.jpg", "sub" }));
    const auto link = list->itemAtPath(f.at(QStringLiteral("linkToFolder")));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isFolder());
    // A folder this test says it may not read is not watched (and has no stored grant).
    EXPECT_FALSE(list->isPresent());
    // Local entries open as file URLs.
    const QVariant next = enclosingFileLists::openableItem(link);
    EXPECT_EQ(next.toUrl(), QUrl::fromLocalFile(f.at(QStringLiteral("linkToFolder"))));
}

TEST(enclosingFileLists, sizeOrdersSortBySizeWhetherTheListWasMadeForThemOrNot)
{
    // Entries carry their sizes only for an order that reads them; a list made for another order
    // and then set to a size order is listed again.
    struct orderCase {
        qint64 madeFor;
        qint64 setTo;
        QStringList expected;
    };
    const orderCase cases[] = {
        { sortOrderSize, sortOrderSize, { "B.cbz", "C.cbz", "A.cbz" } },
        { sortOrderSizeReverse, sortOrderSizeReverse, { "A.cbz", "C.cbz", "B.cbz" } },
        { sortOrderName, sortOrderSize, { "B.cbz", "C.cbz", "A.cbz" } },
        { sortOrderDate, sortOrderSizeReverse, { "A.cbz", "C.cbz", "B.cbz" } },
        { sortOrderSize, sortOrderName, { "A.cbz", "B.cbz", "C.cbz" } },
    };
    for (const orderCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("made for %1, set to %2").arg(c.madeFor).arg(c.setTo).toStdString());
        listsFixture f;
        for (const auto& [name, bytes] : { std::pair { "A.cbz", 300 }, { "B.cbz", 100 }, { "C.cbz", 200 } }) {
            QFile file(f.at(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(QByteArray(bytes, 'x')), bytes);
        }
        const auto list = f.open(QStringLiteral("B.cbz"), c.madeFor);
        ASSERT_TRUE(list);
        list->setSortOrder(c.setTo);
        ASSERT_TRUE(waitMade(list));
        EXPECT_EQ(names(*list), c.expected);
    }
}

TEST(enclosingFileLists, aMissingOrUnreadableFolderGivesAListWithoutEntries)
{
    listsFixture f;
    const auto missing = f.open(QStringLiteral("gone/B.cbz"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->numberOfItems(), 0u);
    EXPECT_FALSE(missing->items());
    // An empty source path and a null source make nothing.
    f.lists->addEnclosingFileListItemAtItemSource(std::shared_ptr<readItemSourceInterface>(book(QString())));
    f.lists->addEnclosingFileListItemAtItemSource(std::shared_ptr<readItemSourceInterface>());
    EXPECT_EQ(f.lists->numberOfLists(), 1);
}

TEST(enclosingFileLists, usesBalanceAndAListLeavesFiveSecondsAfterTheLast)
{
    listsFixture f;
    ASSERT_TRUE(populate(f.dir.path(), { "A.cbz", "B.cbz" }));
    const auto a = std::shared_ptr<readItemSourceInterface>(book(f.at(QStringLiteral("A.cbz"))));
    const auto b = std::shared_ptr<readItemSourceInterface>(book(f.at(QStringLiteral("B.cbz"))));
    // Two viewers open two books of the folder at once: each add takes its own use, made or not.
    f.lists->addEnclosingFileListItemAtItemSource(a);
    f.lists->addEnclosingFileListItemAtItemSource(b);
    const auto list = f.lists->enclosingFileListItemAtItemSource(a);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 2u);
    ASSERT_TRUE(waitMade(list));

    f.lists->removeEnclosingFileListItemAtItemSource(a);
    f.clock->advance(2000);
    f.lists->removeEnclosingFileListItemAtItemSource(b);
    // Nothing changes before the delay.
    EXPECT_EQ(list->count(), 2u);
    f.clock->advance(3000);
    EXPECT_EQ(list->count(), 1u);
    EXPECT_EQ(f.lists->enclosingFileListItemAtItemSource(b), list) << "the second viewer still reads from it";
    EXPECT_FALSE(list->abort());

    // Used again before the second give-up is due: it stays, made.
    f.clock->advance(1000);
    f.lists->addEnclosingFileListItemAtItemSource(b);
    EXPECT_EQ(list->count(), 2u);
    f.clock->advance(1000);
    EXPECT_EQ(f.lists->enclosingFileListItemAtItemSource(b), list);
    EXPECT_EQ(list->count(), 1u);
    EXPECT_EQ(list->numberOfItems(), 2u);

    f.lists->removeEnclosingFileListItemAtItemSource(b);
    f.clock->advance(5000);
    EXPECT_EQ(list->count(), 0u);
    EXPECT_FALSE(f.lists->enclosingFileListItemAtItemSource(b));
    EXPECT_TRUE(list->abort());
    EXPECT_EQ(list->numberOfItems(), 0u);
    // A give-up without a list does nothing.
    f.lists->removeEnclosingFileListItemAtItemSource(b);
    EXPECT_EQ(f.clock->pendingTimers(), 0);
    // A use given up that was never taken stops at zero (and is a fault a debug build reports).
    EXPECT_DEBUG_DEATH(list->endContentAccess(), "never taken");
    EXPECT_EQ(list->count(), 0u);
}

TEST(enclosingFileLists, aVanishedBookGetsBothNeighboursBeforeItsEntryGoes)
{
    struct vanishCase {
        const char* book;
        const char* next;
        const char* previous;
    };
    const vanishCase cases[]
        = { { "A.cbz", "B.cbz", "C.cbz" }, { "B.cbz", "C.cbz", "A.cbz" }, { "C.cbz", "A.cbz", "B.cbz" } };
    for (const vanishCase& c : cases) {
        SCOPED_TRACE(c.book);
        listsFixture f;
        ASSERT_TRUE(populate(f.dir.path(), { "A.cbz", "B.cbz", "C.cbz" }));
        const auto list = f.open(QStringLiteral("B.cbz"));
        ASSERT_TRUE(list);
        const QString path = f.at(QString::fromUtf8(c.book));
        ASSERT_TRUE(QFile::remove(path));
        const QVariantList answer
            = f.lists->nextAndPreviousItemsOftemSource(std::shared_ptr<readItemSourceInterface>(book(path)));
        ASSERT_EQ(answer.size(), 2);
        EXPECT_EQ(f.nameOf(answer.at(0)), QString::fromUtf8(c.next));
        EXPECT_EQ(f.nameOf(answer.at(1)), QString::fromUtf8(c.previous));
        EXPECT_EQ(list->indexAtPath(path), enclosingListNotFound);
        EXPECT_EQ(list->numberOfItems(), 2u);
    }
    listsFixture f;
    EXPECT_TRUE(f.lists->nextAndPreviousItemsOftemSource(std::shared_ptr<readItemSourceInterface>()).isEmpty());
}

TEST(enclosingFileLists, aNestedSourceIsPlacedByItsOutermostBook)
{
    listsFixture f;
    ASSERT_TRUE(populate(f.dir.path(), { "A.cbz", "B.cbz", "C.cbz" }));
    auto outer = book(f.at(QStringLiteral("B.cbz")));
    auto inner = book(QStringLiteral("/tmp/unpacked/inner.cbz"));
    inner->setOuter(outer);
    const auto source = std::shared_ptr<readItemSourceInterface>(inner);
    f.lists->addEnclosingFileListItemAtItemSource(source);
    const auto list = f.lists->enclosingFileListItemAtItemSource(source);
    ASSERT_TRUE(waitMade(list));
    EXPECT_EQ(list->fullPath(), f.dir.path());
    EXPECT_EQ(f.nameOf(f.lists->nextItemOfItemSource(source)), QStringLiteral("C.cbz"));
    EXPECT_EQ(f.nameOf(f.lists->previousItemOfItemSource(source)), QStringLiteral("A.cbz"));
}

TEST(enclosingFileLists, updatePurgesOnlyEntriesMarkedRemoved)
{
    listsFixture f;
    ASSERT_TRUE(populate(f.dir.path(), { "A.cbz", "B.cbz", "C.cbz" }));
    const auto list = f.open(QStringLiteral("B.cbz"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(QFile::remove(f.at(QStringLiteral("C.cbz"))));
    list->wasRemovedItem(list->itemAtPath(f.at(QStringLiteral("A.cbz"))));
    list->wasRemovedItemAtIndex(99);
    f.lists->updateEnclosingFileListItemAtItemSource(
        std::shared_ptr<readItemSourceInterface>(book(f.at(QStringLiteral("B.cbz")))));
    // The folder is not listed again: C's entry stays until a walk finds its file gone.
    EXPECT_EQ(names(*list), (QStringList { "B.cbz", "C.cbz" }));
}
