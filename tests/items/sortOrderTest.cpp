/*
 * Sorts lists of fake records by sort descriptors and compares the resulting order of their paths.
 * A table of cases drives one parameterised test: each case builds its records and its
 * descriptors, sortUsingDescriptors sorts the list in place, and the paths are read back. The
 * fakes keep their answers in plain fields, so a case sets just what its order reads and leaves
 * the rest equal. The remaining tests cover the descriptor table, the stored folder setting,
 * renamed and null records, and the helper that moves one element.
 */
#include "items/tavoSortDescriptor.h"

#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One rating mark. A rating of n is this string repeated n times, so a higher rating is a longer
// string and an unrated record has the empty one.
const QString star = QStringLiteral("\u272D");

// A record with plain values, as the document's pages will be.
struct fakeRecord : sortableRecord {
    // Doubles as the sort title and as the record's identity in the expected lists, so the records
    // of one case need different paths.
    QString path;
    // Left alone this is an invalid QDateTime, which is how the cases express an absent date.
    QDateTime date;
    QString ratesTag;
    QString categoryText;
    QString writerText;
    qint64 size = 0;
    float pixels = 0;
    bool folder = false;

    QString keyTitle() const override { return path; }
    QDateTime modificationDate() const override { return date; }
    QString rates() const override { return ratesTag; }
    QString category() const override { return categoryText; }
    QString writer() const override { return writerText; }
    qint64 fileSize() const override { return size; }
    float pixelImageSize() const override { return pixels; }
    bool isFolder() const override { return folder; }
};

// A record that cannot tell its pixel size.
struct pagelikeRecord : sortableRecord {
    // pixelImageSize is left to the base class, which must keep a body for it: if it became pure
    // virtual, this type could not be created.
    QString path;
    QString keyTitle() const override { return path; }
    QDateTime modificationDate() const override { return {}; }
    QString rates() const override { return QStringLiteral(""); }
    QString category() const override { return QStringLiteral(""); }
    QString writer() const override { return QStringLiteral(""); }
    qint64 fileSize() const override { return 0; }
    bool isFolder() const override { return false; }
};

using recordList = QList<std::shared_ptr<fakeRecord>>;

// Returns a shared pointer so that a case can keep its handle and change fields of the same object
// that sits in the list.
std::shared_ptr<fakeRecord> record(const QString& path)
{
    auto made = std::make_shared<fakeRecord>();
    made->path = path;
    return made;
}

// Dereferences each entry, so the list must hold no null; the null test reads its entries one by
// one instead.
QStringList pathsOf(const recordList& list)
{
    QStringList paths;
    for (const auto& r : list)
        paths.append(r->path);
    return paths;
}

// Noon UTC in January 2024, so the result does not depend on the machine's time zone. d must be 1
// to 31; other values give an invalid date, which would count as absent.
QDateTime day(int d)
{
    return QDateTime(QDate(2024, 1, d), QTime(12, 0), Qt::UTC);
}

// The records and descriptors come from functions, so they are built inside the running test and
// no run starts from a list that another has already sorted.
struct sortCase {
    const char* name;
    std::function<recordList()> make;
    std::function<QList<sortDescriptor>()> descriptors;
    QStringList expected;
};

class sortOrderCases : public ::testing::TestWithParam<sortCase> { };

TEST_P(sortOrderCases, ordersTheRecordsAsTheTableSays)
{
    recordList list = GetParam().make();
    sortUsingDescriptors(list, GetParam().descriptors());
    EXPECT_EQ(pathsOf(list), GetParam().expected);
}

const sortCase sortCases[] = {
    { "numericNames",
        [] {
            // Compared character by character, "Vol 10" would come first because '1' is below '2';
            // comparing the numbers puts 2 before 10.
            return recordList { record("/c/Vol 10.cbz"), record("/c/Vol 2.cbz") };
        },
        [] { return tavoSortDescriptor::makeDescriptors(sortOrderName, false); }, { "/c/Vol 2.cbz", "/c/Vol 10.cbz" } },
    { "sameNameOrderedByFolder",
        [] {
            // The file names tie, so the folder part of the path has to decide.
            return recordList { record("/b/x.cbz"), record("/a/x.cbz") };
        },
        [] { return tavoSortDescriptor::makeDescriptors(sortOrderName, false); }, { "/a/x.cbz", "/b/x.cbz" } },
    { "caseOnlyDifferenceHasAFixedOrder",
        [] {
            // A comparison that ignores case would call these equal and leave them as they came.
            // The tie is broken with 'A' (65) before 'a' (97).
            return recordList { record("/d/a"), record("/d/A") };
        },
        [] { return tavoSortDescriptor::makeDescriptors(sortOrderName, false); }, { "/d/A", "/d/a" } },
    { "caseOnlyDifferenceReversed",
        [] {
            return recordList { record("/d/A"), record("/d/a") };
        },
        [] { return tavoSortDescriptor::makeDescriptors(sortOrderNameReverse, false); }, { "/d/a", "/d/A" } },
    { "ratesAscending",
        [] {
            // The star strings have lengths 5, 0 and 1, and the shorter one sorts lower, giving
            // none, one, five.
            auto five = record("/r/five"), none = record("/r/none"), one = record("/r/one");
            five->ratesTag = star.repeated(5);
            none->ratesTag = QStringLiteral("");
            one->ratesTag = star;
            return recordList { five, none, one };
        },
        [] { return tavoSortDescriptor::makeDescriptors(sortOrderRates, false); }, { "/r/none", "/r/one", "/r/five" } },
    { "ratesDescending",
        [] {
            auto five = record("/r/five"), none = record("/r/none"), one = record("/r/one");
            five->ratesTag = star.repeated(5);
            none->ratesTag = QStringLiteral("");
            one->ratesTag = star;
            return recordList { none, five, one };
        },
        [] { return tavoSortDescriptor::makeDescriptors(sortOrderRatesReverse, false); },
        { "/r/five", "/r/one", "/r/none" } },
    { "unknownSizeLastAscending",
        [] {
            // The unknown record has the lowest path, so its last place can only come from its
            // size. The largest qint64 marks an unknown size and needs no special branch: 10 <
            // 1000 < maximum.
            auto unknown = record("/s/a"), small = record("/s/b"), big = record("/s/c");
            unknown->size = std::numeric_limits<qint64>::max();
            small->size = 10;
            big->size = 1000;
            return recordList { unknown, big, small };
        },
        [] { return tavoSortDescriptor::makeDescriptors(sortOrderSize, false); }, { "/s/b", "/s/c", "/s/a" } },
    { "unknownSizeFirstDescending",
        [] {
            auto unknown = record("/s/a"), small = record("/s/b"), big = record("/s/c");
            unknown->size = std::numeric_limits<qint64>::max();
            small->size = 10;
            big->size = 1000;
            return recordList { small, unknown, big };
        },
        [] { return tavoSortDescriptor::makeDescriptors(sortOrderSizeReverse, false); }, { "/s/a", "/s/c", "/s/b" } },
    { "foldersFirstWithReverseName",
        [] {
            // The reverse applies within each group, not to the grouping: b-folder and a-folder
            // come first, then d and c. Reversing the folder key as well would put the files on
            // top.
            auto f1 = record("/f/a-folder"), f2 = record("/f/b-folder"), x = record("/f/c"), y = record("/f/d");
            f1->folder = f2->folder = true;
            return recordList { x, f1, y, f2 };
        },
        [] { return tavoSortDescriptor::makeDescriptors(sortOrderNameReverse, true); },
        { "/f/b-folder", "/f/a-folder", "/f/d", "/f/c" } },
    { "folderAtBottom",
        [] {
            auto f = record("/g/a"), x = record("/g/b");
            f->folder = true;
            return recordList { f, x };
        },
        [] { return tavoSortDescriptor::makeDescriptorsWithFolderIsBottom(sortOrderName); }, { "/g/b", "/g/a" } },
    { "equalDatesByPath",
        [] {
            // Both a and b carry 5 January, so the path decides and a moves ahead of b, which a
            // merely stable sort would not do. The record z shows that the date counts before the
            // path.
            auto b = record("/h/b"), a = record("/h/a"), early = record("/h/z");
            b->date = a->date = day(5);
            early->date = day(1);
            return recordList { b, a, early };
        },
        [] { return tavoSortDescriptor::makeDescriptors(sortOrderDate, false); }, { "/h/z", "/h/a", "/h/b" } },
    { "absentDateFirstAscending",
        [] {
            // The undated record has the higher path, so it comes first because of its missing
            // date and not through the fallback to the path.
            auto dated = record("/i/a"), undated = record("/i/b");
            dated->date = day(1);
            return recordList { dated, undated };
        },
        [] { return tavoSortDescriptor::makeDescriptors(sortOrderDate, false); }, { "/i/b", "/i/a" } },
    { "absentDateLastDescending",
        [] {
            auto dated = record("/i/a"), undated = record("/i/b");
            dated->date = day(1);
            return recordList { undated, dated };
        },
        [] { return tavoSortDescriptor::makeDescriptors(sortOrderDateReverse, false); }, { "/i/a", "/i/b" } },
    { "categoryIsCaseSensitivePlainOrder",
        [] {
            // Plain character order puts 'Z' (90) before 'c' (99). A comparison blind to case
            // would put comics first, and so would the path fallback.
            auto lower = record("/j/a"), upper = record("/j/b");
            lower->categoryText = QStringLiteral("comics");
            upper->categoryText = QStringLiteral("Zine");
            return recordList { lower, upper };
        },
        [] { return tavoSortDescriptor::makeDescriptors(sortOrderCategory, false); }, { "/j/b", "/j/a" } },
    { "pixelArea",
        [] {
            auto big = record("/k/a"), small = record("/k/b");
            big->pixels = 4e6f;
            small->pixels = 1e4f;
            return recordList { big, small };
        },
        [] { return tavoSortDescriptor::makeDescriptors(sortOrderPixelSize, false); }, { "/k/b", "/k/a" } },
};

// The case name becomes the end of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(table, sortOrderCases, ::testing::ValuesIn(sortCases),
    [](const ::testing::TestParamInfo<sortCase>& info) { return std::string(info.param.name); });

TEST(sortOrder, tableAnswersDescriptorsAndFindsThemBack)
{
    // Orders come in pairs: an even number is ascending and the odd number after it is its
    // reverse. A new key therefore has to be added as two neighbouring entries.
    for (int order = 0; order < numberOfSortOrders; ++order) {
        const sortDescriptor descriptor = tavoSortDescriptor::makeSortDescriptorWithOrder(order);
        EXPECT_EQ(descriptor.ascending, order % 2 == 0);
        // The way back works only while no two orders share an equal descriptor.
        EXPECT_EQ(tavoSortDescriptor::findIndexOfDescriptor(descriptor), order);
        // Even a descending order ends with the ascending name, which settles ties such as equal
        // dates.
        EXPECT_EQ(tavoSortDescriptor::getDescriptorsFromSortOrder(order).last(),
            tavoSortDescriptor::makeSortDescriptorWithOrder(sortOrderName));
    }
    // The search goes by value, so a descriptor built by hand is found too; descending date sits
    // at the odd index 3.
    EXPECT_EQ(
        tavoSortDescriptor::findIndexOfDescriptor({ sortKeys::modificationDate, false, sortDescriptor::natural }), 3);
    EXPECT_EQ(tavoSortDescriptor::findIndexOfDescriptor({ QStringLiteral("title"), true, sortDescriptor::natural }),
        sortOrderNotFound);
    EXPECT_EQ(
        tavoSortDescriptor::menuTitleOfSortOrder(sortOrderPixelSizeReverse), QStringLiteral("Pixel Size (Reverse)"));
    // A damaged setting sorts by name rather than failing.
    EXPECT_EQ(tavoSortDescriptor::makeSortDescriptorWithOrder(99), tavoSortDescriptor::makeSortDescriptorWithOrder(0));
}

TEST(sortOrder, followsTheFolderSetting)
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // The settings object is shared, so the old value is written back at the end. The checks in
    // between are EXPECTs, which do not leave the test on a mismatch.
    const QVariant saved = defaults.objectForKey(QStringLiteral("folderIsAlwaysTop"));
    auto folder = record("/m/b");
    folder->folder = true;
    // The folder's name lies between those of the files, so the two settings give different
    // orders: b, a, c with folders on top and a, b, c without.
    recordList list { record("/m/c"), folder, record("/m/a") };
    defaults.setBool(true, QStringLiteral("folderIsAlwaysTop"));
    sortWithTavoSortOrder(list, sortOrderName);
    EXPECT_EQ(pathsOf(list), QStringList({ "/m/b", "/m/a", "/m/c" }));
    // The list is now in folder-first order, so the second sort succeeds only if the setting is
    // read again for that call.
    defaults.setBool(false, QStringLiteral("folderIsAlwaysTop"));
    sortWithTavoSortOrder(list, sortOrderName);
    EXPECT_EQ(pathsOf(list), QStringList({ "/m/a", "/m/b", "/m/c" }));
    defaults.setObject(saved, QStringLiteral("folderIsAlwaysTop"));
}

TEST(sortOrder, recordsWithoutPixelSizeFallToThePath)
{
    // Both records give the base class's answer, so the pixel sizes tie. The closing name
    // descriptor still ascends under the reverse order, and 2 comes before 10.
    auto b = std::make_shared<pagelikeRecord>(), a = std::make_shared<pagelikeRecord>();
    b->path = QStringLiteral("/p/2.png");
    a->path = QStringLiteral("/p/10.png");
    QList<std::shared_ptr<pagelikeRecord>> pages { a, b };
    sortUsingDescriptors(pages, tavoSortDescriptor::makeDescriptors(sortOrderPixelSizeReverse, false));
    EXPECT_EQ(pages.first(), b);
}

TEST(sortOrder, collationKeyFollowsARename)
{
    auto r = record("/q/Vol 2");
    recordList list { record("/q/Vol 10"), r };
    sortUsingDescriptors(list, tavoSortDescriptor::makeDescriptors(sortOrderName, false));
    EXPECT_EQ(list.first(), r);
    // The new number 20 is above 10, so the record must move from first to last. A collation key
    // kept from the first sort would still say 2 and leave it in front.
    r->path = QStringLiteral("/q/Vol 20");
    sortUsingDescriptors(list, tavoSortDescriptor::makeDescriptors(sortOrderName, false));
    EXPECT_EQ(list.last(), r);
}

TEST(sortOrder, nullRecordsGoLast)
{
    for (int order : { int(sortOrderName), int(sortOrderDate) }) {
        // No record has a date, so under the date order the path decides as well and both orders
        // expect a, b, null.
        recordList list { record("/n/b"), nullptr, record("/n/a") };
        sortUsingDescriptors(list, tavoSortDescriptor::makeDescriptors(order, true));
        ASSERT_EQ(list.size(), 3);
        EXPECT_EQ(list[0]->path, QStringLiteral("/n/a")) << order;
        EXPECT_EQ(list[1]->path, QStringLiteral("/n/b")) << order;
        EXPECT_FALSE(list[2]) << order;
    }
}

TEST(sortOrder, moveObjectAtIndex)
{
    struct moveCase {
        // The target is an insertion point counted before the element is taken out. Moving 0 to 2
        // removes A, leaving B, C, and inserts it at 2 - 1 = 1, giving B, A, C. A target of 3, the
        // list's size, means the end, and a source outside the list changes nothing.
        qsizetype from, to;
        QStringList expected;
    };
    const moveCase cases[] = {
        { 0, 2, { "B", "A", "C" } },
        { 0, 3, { "B", "C", "A" } },
        { 2, 0, { "C", "A", "B" } },
        { 1, 1, { "A", "B", "C" } },
        { 5, 0, { "A", "B", "C" } },
    };
    for (const moveCase& c : cases) {
        QStringList list { "A", "B", "C" };
        moveObjectAtIndex(list, c.from, c.to);
        EXPECT_EQ(list, c.expected) << c.from << " -> " << c.to;
    }
}

} // namespace
