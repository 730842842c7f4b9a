/*
 * Checks how a star rating is stored as one tag among a file's other tags, and how a rating is
 * read from a menu entry. Most tag tests use an in-memory store and sandbox fakes, so they can
 * count writes and access requests without a real file. The real-file tests go through the
 * extended attribute itself and compare raw bytes, and they are skipped where such attributes or
 * file permissions cannot be tested. Common to the tests is that reading changes nothing and that
 * a refused write leaves the tags as they were.
 */
#include "items/Rates.h"
#include "../app/sandboxFakes.h"
#include "platform/TagStore.h"
#include "platform/Xattr.h"
#include "testHelpers.h"

#include <QAction>
#include <QFile>
#include <QMenu>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

using sandboxfakes::SandboxFakes;

namespace {

// A rating tag is this one character repeated, and the number of repeats is the rating.
const QString one = QStringLiteral("\u272D");
const QString two = QStringLiteral("\u272D\u272D");
const QString three = QStringLiteral("\u272D\u272D\u272D");
const QString four = QStringLiteral("\u272D\u272D\u272D\u272D");
// One more than the highest rating, so it has to be treated as an ordinary tag.
const QString six = QStringLiteral("\u272D\u272D\u272D\u272D\u272D\u272D");
const QString red = QStringLiteral("Red");

// Tags held in memory; nothing = unreadable.
class FakeTagStore final : public platform::TagStore {
public:
    // No value means the tags could not be read, which differs from an empty list, where the file
    // simply has none.
    std::optional<QStringList> tags;
    int writes = 0;
    std::optional<QStringList> read(const QString&) override { return tags; }
    // Replaces the whole list and always succeeds, so a false result from the code under test
    // comes from its own decision.
    bool write(const QString&, const QStringList& list) override
    {
        ++writes;
        tags = list;
        return true;
    }
};

class RatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::TagStore::setShared(store);
        // Only this path is granted in advance; refusedWriteAccessWritesNothing uses a different
        // one to provoke a request for access.
        fakes.tester->allow(path, 1);
    }
    // The real-file tests may run in the same process and need the store that works on file
    // attributes, so the fake must not stay installed.
    void TearDown() override { platform::TagStore::setShared(nullptr); }

    const QString path = QStringLiteral("/nonexistent-tavrin-rates/book.cbz");
    SandboxFakes fakes;
    std::shared_ptr<FakeTagStore> store = std::make_shared<FakeTagStore>();
};

TEST_F(RatesTest, readingNeverWrites)
{
    struct Case {
        std::optional<QStringList> tags;
        int rating;
    };
    // The first valid rating in list order wins: one star followed by four reads as 1. Six stars
    // are passed over, so six followed by two reads as 2. An empty list and unreadable tags both
    // give 0.
    const Case cases[] = {
        { QStringList { red, three }, 3 },
        { QStringList { one, four }, 1 },
        { QStringList { one, two, three }, 1 },
        { QStringList { six }, 0 },
        { QStringList { six, two }, 2 },
        { QStringList {}, 0 },
        { std::nullopt, 0 },
    };
    for (const Case& c : cases) {
        store->tags = c.tags;
        store->writes = 0;
        EXPECT_EQ(Rates::getRatesNumberFromRatesTag(Rates::getRatesTagFrom(path)), c.rating);
        // The list is compared too, since surplus ratings must survive a read.
        EXPECT_EQ(store->tags, c.tags);
        EXPECT_EQ(store->writes, 0);
    }
    EXPECT_EQ(Rates::getRatesNumberFromRatesTag(QString()), 0);
    EXPECT_TRUE(Rates::getRatesTagFrom(QString()).isNull());
    EXPECT_EQ(Rates::ratesArray(), (QStringList { one, two, three, four, QString(5, QChar(0x272D)) }));
}

TEST_F(RatesTest, writingKeepsOtherTagsAndOneRating)
{
    struct Case {
        const char* name;
        std::optional<QStringList> before;
        int rating;
        bool result;
        std::optional<QStringList> after;
    };
    // Every rating tag is removed and the new one goes at the end, while other tags keep their
    // order. That is why two, red, two set to 2 becomes red, two, and is written although it
    // already read as 2. No write happens if the list would stay the same, if the rating is
    // outside 0 to 5, or if the tags are unreadable.
    const Case cases[] = {
        { "colour then three", QStringList { red, one }, 3, true, QStringList { red, three } },
        { "zero removes the rating", QStringList { red, two }, 0, true, QStringList { red } },
        { "already set", QStringList { two }, 2, false, QStringList { two } },
        { "zero without tags", QStringList {}, 0, false, QStringList {} },
        { "four without tags", QStringList {}, 4, true, QStringList { four } },
        { "six stars is no rating", QStringList { six }, 2, true, QStringList { six, two } },
        { "surplus ratings go on write", QStringList { one, two }, 2, true, QStringList { two } },
        { "surplus of the same rating", QStringList { two, red, two }, 2, true, QStringList { red, two } },
        { "zero without a rating", QStringList { red }, 0, false, QStringList { red } },
        { "unreadable tags stay", std::nullopt, 3, false, std::nullopt },
        { "rating above five", QStringList { red }, 6, false, QStringList { red } },
        { "negative rating", QStringList { red }, -1, false, QStringList { red } },
    };
    for (const Case& c : cases) {
        store->tags = c.before;
        store->writes = 0;
        EXPECT_EQ(Rates::setRatesTagAtPath(path, c.rating), c.result) << c.name;
        EXPECT_EQ(store->tags, c.after) << c.name;
        // The result and the write go together: true means exactly one write, false means none.
        EXPECT_EQ(store->writes, c.result ? 1 : 0) << c.name;
    }
    EXPECT_FALSE(Rates::setRatesTagAtPath(QString(), 3));
}

TEST_F(RatesTest, refusedWriteAccessWritesNothing)
{
    const QString locked = QStringLiteral("/nonexistent-tavrin-rates/locked.cbz");
    store->tags = QStringList { red };
    EXPECT_FALSE(Rates::setRatesTagAtPath(locked, 3));
    // Access is requested once, and after the refusal the call gives up before it reaches the
    // store.
    EXPECT_EQ(fakes.chooser->calls, 1);
    EXPECT_EQ(store->writes, 0);
    // The access asked for is the file's own.
    EXPECT_TRUE(fakes.chooser->lastRequest.message.contains(QStringLiteral("\"locked.cbz\"")));
}

// The rating comes from the entry's position, which depends on the menu's shape. In the flat menu
// a title stands first, so entry i is at position i + 1; in the submenu entry i is at position i.
TEST(RatesMenuTest, bothMenuShapes)
{
    QMenu flat;
    flat.addAction(QStringLiteral("Rating"));
    QList<QAction*> flatEntries;
    for (int i = 0; i <= 5; ++i) {
        QAction* a = flat.addAction(QString::number(i));
        // The flat entries carry data while the submenu entries and the title do not.
        a->setData(QStringLiteral("/books/a.cbz"));
        flatEntries.append(a);
    }
    QMenu parentMenu;
    QMenu* sub = parentMenu.addMenu(QStringLiteral("Rate"));
    QList<QAction*> subEntries;
    for (int i = 0; i <= 5; ++i)
        subEntries.append(sub->addAction(QString::number(i)));
    // Sits at position 6 of the submenu, beyond the highest rating, and so gives 0.
    QAction* extra = sub->addAction(QStringLiteral("beyond"));
    for (int i = 0; i <= 5; ++i) {
        EXPECT_EQ(Rates::getRatesNumberFromMenu(flatEntries.at(i)), i);
        EXPECT_EQ(Rates::getRatesNumberFromMenu(subEntries.at(i)), i);
    }
    EXPECT_EQ(Rates::getRatesNumberFromMenu(extra), 0);
    EXPECT_EQ(Rates::getRatesNumberFromMenu(flat.actions().first()), 0);
    // No action at all, or one that belongs to no menu, counts as no rating.
    EXPECT_EQ(Rates::getRatesNumberFromMenu(nullptr), 0);
    QAction loose(QStringLiteral("loose"));
    EXPECT_EQ(Rates::getRatesNumberFromMenu(&loose), 0);

    // A separator takes a place in the menu like any entry.
    QMenu separated;
    // The separator holds position 0 where the title would be, so the entry "1" is at position 2
    // and still gives 1.
    separated.addSeparator();
    QAction* firstStar = nullptr;
    for (int i = 0; i <= 5; ++i) {
        QAction* a = separated.addAction(QString::number(i));
        a->setData(1);
        if (i == 1)
            firstStar = a;
    }
    EXPECT_EQ(Rates::getRatesNumberFromMenu(firstStar), 1);
}

// Probes whether the file system takes user attributes by setting one and removing it again. Only
// an error meaning "not supported" reports false after a failed set; any other error returns true,
// so the test runs and shows the problem instead of being skipped.
bool userAttributesWork(const QString& file)
{
    int error = 0;
    if (platform::Xattr::set(file, "user.tavrin.probe", "1", &error))
        return platform::Xattr::remove(file, "user.tavrin.probe");
    return error != ENOTSUP && error != EOPNOTSUPP;
}

TEST(RatesRealFileTest, ratingLivesBehindOtherProgramsTags)
{
    tavrintest::BuildTreeTempDir dir;
    const QString file = dir.filePath(QStringLiteral("book.cbz"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    if (!userAttributesWork(file))
        GTEST_SKIP() << "no user attributes here";
    ASSERT_TRUE(platform::Xattr::set(file, platform::TagStore::attributeName, "Red,Work"));
    ASSERT_TRUE(Rates::setRatesTagAtPath(file, 3));
    // The tags are stored as comma-separated UTF-8, and E2 9C AD is one star, so a rating of 3
    // adds that sequence three times after the existing tags.
    EXPECT_EQ(platform::Xattr::get(file, platform::TagStore::attributeName, 1024),
        QByteArray("Red,Work,\xE2\x9C\xAD\xE2\x9C\xAD\xE2\x9C\xAD"));
    EXPECT_EQ(Rates::getRatesNumberFromRatesTag(Rates::getRatesTagFrom(file)), 3);
    ASSERT_TRUE(Rates::setRatesTagAtPath(file, 0));
    // Removing the rating takes its comma along and restores the original bytes exactly.
    EXPECT_EQ(platform::Xattr::get(file, platform::TagStore::attributeName, 1024), QByteArray("Red,Work"));

    // Several ratings read as the first one and leave the file as it was.
    const QByteArray several = "\xE2\x9C\xAD,\xE2\x9C\xAD\xE2\x9C\xAD\xE2\x9C\xAD\xE2\x9C\xAD";
    ASSERT_TRUE(platform::Xattr::set(file, platform::TagStore::attributeName, several));
    EXPECT_EQ(Rates::getRatesNumberFromRatesTag(Rates::getRatesTagFrom(file)), 1);
    EXPECT_EQ(platform::Xattr::get(file, platform::TagStore::attributeName, 1024), several);

    // C3 opens a two-byte UTF-8 sequence, but 28 cannot continue it, so the text is invalid. The
    // tags then count as unreadable, and the write is refused so that another program's bytes are
    // not lost.
    const QByteArray foreign = "Red,\xC3\x28";
    ASSERT_TRUE(platform::Xattr::set(file, platform::TagStore::attributeName, foreign));
    EXPECT_TRUE(Rates::getRatesTagFrom(file).isNull());
    EXPECT_FALSE(Rates::setRatesTagAtPath(file, 2));
    EXPECT_EQ(platform::Xattr::get(file, platform::TagStore::attributeName, 1024), foreign);
}

TEST(RatesRealFileTest, readOnlyFileIsRefused)
{
    // The superuser can write despite the file mode, so the refusal could not be observed.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    tavrintest::BuildTreeTempDir dir;
    const QString file = dir.filePath(QStringLiteral("locked.cbz"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    if (!userAttributesWork(file))
        GTEST_SKIP() << "no user attributes here";
    // Done after the attribute probe, which itself needs write access to the file.
    QFile::setPermissions(file, QFileDevice::ReadOwner);
    SandboxFakes fakes(false);
    // Takes the shared tester out again once the fakes exist, so that the file's real permissions
    // decide while the fake chooser still counts the requests.
    platform::PermissionTester::setShared(nullptr);
    EXPECT_FALSE(Rates::setRatesTagAtPath(file, 3));
    EXPECT_EQ(fakes.chooser->calls, 1);
}

} // namespace
