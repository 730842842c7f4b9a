/*
 * Checks how FileListItem reads a file's name, rating, date and size and turns them into display
 * text. The fixture puts a small comic file, a folder and a link into a temporary directory; its
 * tests build items from those paths, change the disk or a setting, and compare the item's
 * answers. The plain tests work on server addresses and path strings, which need nothing on disk.
 * Settings and the notification centre are shared by the whole process, so a test that touches
 * them undoes its change before it ends.
 */
#include "items/FileListItem.h"

#include "locations/SidebarItem.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/Xattr.h"
#include "support/textcontroller/textController.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The rating is kept as text, one U+272D character for each star, so these three characters make
// numberOfRates() answer 3.
const QString threeStars = QStringLiteral("\u272D\u272D\u272D");
// The name parts come from the brackets: the round ones give the category, Comics, and the square
// ones the writer, Anon.
const QString comicName = QStringLiteral("(Comics) [Anon] Title 01.cbz");
const QString folderName = QStringLiteral("(Art) [Bee] Sketches");

// Sets a setting for one test and puts the old value back.
class scopedSetting {
public:
    scopedSetting(const QString& key, const QVariant& value)
        : m_key(key)
        , m_saved(platform::UserDefaults::standard().objectForKey(key))
    {
        // The old value was read in the initialiser list, so it is already held when this line
        // replaces it. Reading it any later would save the test's own value.
        platform::UserDefaults::standard().setObject(value, key);
    }
    // Runs at the end of the enclosing block, also when a failed ASSERT returns early, so later
    // tests see the old value.
    ~scopedSetting() { platform::UserDefaults::standard().setObject(m_saved, m_key); }

private:
    QString m_key;
    QVariant m_saved;
};

// GoogleTest builds a new fixture for each test, so one test may rename or tag the files without
// changing what the next one finds.
class fileListItemFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        comicPath = dir.filePath(comicName);
        folderPath = dir.filePath(folderName);
        linkPath = dir.filePath(QStringLiteral("link.cbz"));
        QFile file(comicPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Five bytes, the size the tests expect back from fileSize().
        file.write("12345");
        // The bytes must reach the file before its time is set. Left in QFile's buffer, they would
        // be written by close() and move the modification time to the present.
        file.flush();
        file.setFileTime(modified, QFileDevice::FileModificationTime);
        file.close();
        ASSERT_TRUE(QDir().mkpath(folderPath));
        ASSERT_TRUE(QFile::link(comicPath, linkPath));
    }

    tavrintest::BuildTreeTempDir dir;
    QString comicPath;
    QString folderPath;
    QString linkPath;
    // Whole seconds, so no fraction can be lost on a file system with coarse times. The items
    // report UTC, which is why the tests compare with toUTC().
    const QDateTime modified = QDateTime(QDate(2024, 3, 5), QTime(15, 30, 10), Qt::LocalTime);
};

TEST_F(fileListItemFixture, localFileCarriesNamePartsRatingDateAndInformation)
{
    // Tagged before the item is made, so that rates() finds the stars without a call to
    // updateRates().
    ASSERT_TRUE(platform::Xattr::set(comicPath, "user.xdg.tags", threeStars.toUtf8()));
    const auto item = FileListItem::initWithPath(comicPath, localNetworkType, false);

    EXPECT_EQ(item->fullPath(), comicPath);
    EXPECT_EQ(item->keyTitle(), comicPath);
    EXPECT_EQ(item->title(), comicName);
    EXPECT_EQ(item->category(), QStringLiteral("Comics"));
    EXPECT_EQ(item->writer(), QStringLiteral("Anon"));
    EXPECT_EQ(item->rates(), threeStars);
    EXPECT_EQ(item->numberOfRates(), 3);
    EXPECT_FALSE(item->isFolder());
    EXPECT_EQ(item->modificationDate(), modified.toUTC());
    EXPECT_EQ(item->fileSize(), 5);
    EXPECT_FALSE(item->isOnline());
    EXPECT_TRUE(item->isExist());

    const QString date = QStringLiteral("2024-03-05");
    // The expected size text comes from the same formatter the application uses, so this test
    // checks how the line is put together and not how a size is written.
    const QString size = textController::sizeStringFromSize(5);
    EXPECT_EQ(item->mainInformation(false), date + QStringLiteral(" / ") + size);
    {
        // Each setting lives in its own block, so the first is put back before the second is made
        // and saves its own old value.
        scopedSetting shortNames(QStringLiteral("displayShortName"), false);
        EXPECT_EQ(item->imageTitle(), comicName);
        EXPECT_EQ(item->subInformation(), threeStars);
    }
    {
        scopedSetting shortNames(QStringLiteral("displayShortName"), true);
        EXPECT_EQ(item->imageTitle(), item->shortTitle());
        EXPECT_FALSE(item->imageTitle().contains(QStringLiteral("Anon")));
        // With short names the title no longer shows category and writer, so the second line
        // carries them in front of the rating.
        EXPECT_EQ(item->subInformation(), QStringLiteral("Comics / Anon / ") + threeStars);
    }
}

TEST_F(fileListItemFixture, folderAndLinkItems)
{
    const auto folder = FileListItem::initWithPath(folderPath, localNetworkType, true);
    EXPECT_TRUE(folder->isFolder());
    EXPECT_EQ(folder->title(), folderName);
    EXPECT_EQ(folder->category(), QStringLiteral("Art"));
    EXPECT_EQ(folder->writer(), QStringLiteral("Bee"));
    // A folder's first line is its date alone unless asked for more.
    EXPECT_EQ(folder->mainInformation(false), folder->modificationDateString());
    EXPECT_EQ(folder->icon(), itemPicture::fromIconName(itemPicture::folderIconName));

    const auto link = FileListItem::initWithPath(linkPath, localNetworkType, false);
    EXPECT_EQ(link->title(), QStringLiteral("link.cbz"));
    EXPECT_FALSE(link->isFolder());
    EXPECT_TRUE(link->isExist());
    // Starts as true so that the false checked below can only come from the call having written
    // it.
    bool isDirectory = true;
    EXPECT_TRUE(fileExistsAtItem(*link, &isDirectory));
    EXPECT_FALSE(isDirectory);

    // An unrated file that is no image has an empty second line.
    scopedSetting shortNames(QStringLiteral("displayShortName"), false);
    EXPECT_EQ(link->subInformation(), QStringLiteral(""));
    EXPECT_EQ(link->rates(), QStringLiteral(""));
}

TEST_F(fileListItemFixture, unreadableFileHasAnUnknownSizeNotAnEmptyOne)
{
    // No file of this name is made. Its size is then itemSizeNotFound and its size text is empty,
    // so even mainInformation(true) comes down to the date string alone.
    const auto item = FileListItem::initWithPath(dir.filePath(QStringLiteral("gone.cbz")), localNetworkType, false);
    EXPECT_FALSE(item->modificationDate().isValid());
    EXPECT_EQ(item->fileSize(), itemSizeNotFound);
    EXPECT_TRUE(item->sizeString().isEmpty());
    EXPECT_FALSE(item->isExist());
    EXPECT_EQ(item->mainInformation(true), item->modificationDateString());
}

TEST_F(fileListItemFixture, itemFromAnotherItemFindsTheFolderFlagOnDisk)
{
    // The flag passed here is false although the path is a folder. The item made from this one
    // still answers true, so the flag was looked up on disk and not taken from the source.
    const auto source = FileListItem::initWithPath(folderPath, localNetworkType, false);
    const auto made = FileListItem::initWithItem(*source);
    EXPECT_TRUE(made->isFolder());
    EXPECT_EQ(made->title(), folderName);
    EXPECT_TRUE(made->modificationDate().isValid());
}

TEST(fileListItem, serverEntries)
{
    // The name parts are cut from the last component of the address, just as for a local file. No
    // server runs for this test, so nothing here may depend on a connection.
    const auto ftp = FileListItem::initWithFtp(QStringLiteral("ftp://host.example/dir/(Cat) [Who] Book.zip"),
        QStringLiteral("bob"), QStringLiteral("secret"), 2121, true, 4);
    EXPECT_EQ(ftp->networkType(), ftpNetworkType);
    EXPECT_EQ(ftp->title(), QStringLiteral("(Cat) [Who] Book.zip"));
    EXPECT_EQ(ftp->category(), QStringLiteral("Cat"));
    EXPECT_EQ(ftp->writer(), QStringLiteral("Who"));
    EXPECT_EQ(ftp->rates(), QStringLiteral(""));
    EXPECT_TRUE(ftp->isOnline());
    // A server entry counts as existing without being looked up, and startAccess() has nothing to
    // open for it and answers false.
    EXPECT_TRUE(ftp->isExist());
    EXPECT_FALSE(ftp->startAccess());

    // Both values are set only to show that they get lost: initWithItem() carries the login and
    // the port over, but not the folder flag or the date of a server entry.
    ftp->setIsFolder(true);
    ftp->setModificationDate(QDateTime::currentDateTimeUtc());
    const auto made = FileListItem::initWithItem(*ftp);
    EXPECT_FALSE(made->isFolder());
    EXPECT_FALSE(made->modificationDate().isValid());
    EXPECT_EQ(made->idString(), QStringLiteral("bob"));
    EXPECT_EQ(made->portNumber(), 2121);

    SidebarItem sidebar;
    // The address ends in a slash, yet the title is expected to be dir and not an empty string.
    sidebar.fullPath = QStringLiteral("ftp://host.example/dir/");
    sidebar.networkType = sidebarFtp;
    sidebar.idString = QStringLiteral("ann");
    const auto fromSidebar = FileListItem::initWithItem(sidebar);
    EXPECT_EQ(fromSidebar->title(), QStringLiteral("dir"));
    EXPECT_EQ(fromSidebar->idString(), QStringLiteral("ann"));

    // One item is given each type in turn, so isOnline() must follow the current network type and
    // not the way the item was made. The AFP and SMB types in the second loop count as not online,
    // like local ones.
    for (qint64 type : { qint64(-2), qint64(2), qint64(3), qint64(7) }) {
        ftp->setNetworkType(type);
        EXPECT_TRUE(ftp->isOnline()) << type;
    }
    for (qint64 type : { localNetworkType, afpNetworkType, smbNetworkType }) {
        ftp->setNetworkType(type);
        EXPECT_FALSE(ftp->isOnline()) << type;
    }
}

TEST(fileListItem, copyTakesTheFieldsButNoThumbnailOrAccess)
{
    const auto ftp = FileListItem::initWithFtp(
        QStringLiteral("ftp://h/a.cbz"), QStringLiteral("u"), QStringLiteral("p"), 21, false, 4);
    ftp->setThumbnailIconImage(itemPicture::fromIconName(QStringLiteral("x")), QSizeF(10, 10));
    // Set by hand, with no real access behind it, only to show that copy() leaves it behind.
    ftp->setUsedFileInfoCache(true);
    const auto copied = ftp->copy();
    EXPECT_EQ(copied->fullPath(), ftp->fullPath());
    EXPECT_EQ(copied->passwordString(), QStringLiteral("p"));
    EXPECT_EQ(copied->encoding(), 4);
    EXPECT_TRUE(copied->thumbnailIcon().isNull());
    EXPECT_FALSE(copied->usedFileInfoCache());
    // Cleared before the item goes, because an item released while it holds an access announces
    // the end of that access.
    ftp->setUsedFileInfoCache(false);
}

TEST(fileListItem, replaceOldPathReplacesWholeLeadingComponents)
{
    struct replaceCase {
        const char* path;
        const char* oldPath;
        const char* newPath;
        const char* expected; // null: unchanged
    };
    // Only whole components at the start of the path count. In the first case the leading /x/a
    // becomes /x/b while the later a stays, and /x/ab is left alone because a is only part of its
    // component. A slash at the end of both arguments makes no difference: /x/a with /x/a/ and
    // /x/b/ gives /x/b.
    const replaceCase cases[] = {
        { "/x/a/y/a", "/x/a", "/x/b", "/x/b/y/a" },
        { "/x/a", "/x/a", "/x/b", "/x/b" },
        { "/x/a", "/x/a/", "/x/b/", "/x/b" },
        { "/x/ab", "/x/a", "/x/b", nullptr },
        { "/y/x/a", "/x/a", "/x/b", nullptr },
        { "/x", "/x/a", "/x/b", nullptr },
        { "ftp://h/a/b.cbz", "ftp://h/a", "ftp://h/c", "ftp://h/c/b.cbz" },
    };
    for (const replaceCase& c : cases) {
        const auto item = std::make_shared<FileListItem>();
        item->setFullPath(QString::fromUtf8(c.path));
        const bool changed = item->replaceOldPath(QString::fromUtf8(c.oldPath), QString::fromUtf8(c.newPath));
        // The return value tells whether the path was replaced; without a match it is false and
        // the path must stay as it was.
        EXPECT_EQ(changed, c.expected != nullptr) << c.path;
        EXPECT_EQ(item->fullPath(), QString::fromUtf8(c.expected ? c.expected : c.path)) << c.path;
    }
    // Composition does not matter for the match, and the rest keeps its stored form.
    const QString decomposed = QStringLiteral("/x/cafe\u0301/e\u0301");
    const auto item = std::make_shared<FileListItem>();
    item->setFullPath(decomposed);
    // The search text holds one composed character where the path has a letter and a combining
    // accent. The match must end after the whole accented letter, so that /x/tea is followed by
    // the untouched last component.
    EXPECT_TRUE(item->replaceOldPath(QStringLiteral("/x/caf\u00e9"), QStringLiteral("/x/tea")));
    EXPECT_EQ(item->fullPath(), QStringLiteral("/x/tea/e\u0301"));
}

TEST_F(fileListItemFixture, refreshingFollowsTheDisk)
{
    const auto item = FileListItem::initWithPath(comicPath, localNetworkType, false);
    EXPECT_FALSE(item->fileMetaInfoWasUpdated());
    // Nothing has changed on disk since the item was made, so neither refresh call may report a
    // change. This gives the true results further down their meaning.
    EXPECT_FALSE(item->updateRates());

    ASSERT_TRUE(platform::Xattr::set(comicPath, "user.xdg.tags", threeStars.toUtf8()));
    EXPECT_TRUE(item->updateRates());
    EXPECT_EQ(item->rates(), threeStars);

    QFile file(comicPath);
    // ReadWrite keeps the contents, whereas WriteOnly alone would cut the file to no bytes. Only
    // the time is meant to change here.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(modified.addDays(1), QFileDevice::FileModificationTime);
    file.close();
    EXPECT_TRUE(item->fileMetaInfoWasUpdated());
    EXPECT_EQ(item->modificationDate(), modified.addDays(1).toUTC());

    // The same path again is no change and gives false. Only the move below gives true, and the
    // name parts are then read afresh from the new name.
    EXPECT_FALSE(item->updateWithPath(comicPath));
    const QString moved = dir.filePath(QStringLiteral("(New) [Other] Moved.cbz"));
    ASSERT_TRUE(QFile::rename(comicPath, moved));
    EXPECT_TRUE(item->updateWithPath(moved));
    EXPECT_EQ(item->title(), QStringLiteral("(New) [Other] Moved.cbz"));
    EXPECT_EQ(item->category(), QStringLiteral("New"));
    EXPECT_EQ(item->networkType(), localNetworkType);
}

TEST_F(fileListItemFixture, releaseEndsExactlyOneFileInformationAccess)
{
    QStringList discounted;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observer holds a reference to the local list, so it has to be removed before the list
    // goes out of scope.
    const auto token = center.addObserver(
        fileListItemDiscountNotificationName, nullptr, [&discounted](const platform::Notification& note) {
            discounted.append(note.userInfo().value(fileListItemDiscountPathKey).toString());
        });
    {
        // The item lives only in this block. Its release at the closing brace is the event being
        // counted, so the observer must still be registered at that point.
        const auto item = FileListItem::initWithPath(comicPath, localNetworkType, false);
        EXPECT_TRUE(item->usedFileInfoCache());
        EXPECT_EQ(item->fileSize(), 5);
        // A copy holds no access of its own, so it announces nothing when it goes.
        item->copy();
    }
    center.removeObserver(token);
    // Exactly one entry, with the path of the item. A second one would mean that the copy had
    // ended an access it never held.
    EXPECT_EQ(discounted, QStringList { comicPath });
}

} // namespace
