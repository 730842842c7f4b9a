/*
 * Tests how file items are archived, read back, and passed through the clipboard and drag and
 * drop. Each test builds items or hand-made archives, runs them through FileListItem, itemMimeData
 * or droppedItems, and compares the fields, URLs and bytes that come out. Input that the program's
 * own archiver would not produce comes from two helpers: one archives an object under a chosen
 * class name and keys, the other lays out a binary property list byte by byte. Tests that involve
 * server passwords run on a fixture which swaps the shared credential store for one in memory, so
 * filing and look-up can be observed.
 */
#include "items/FileListItem.h"
#include "items/droppedItems.h"
#include "items/itemMimeData.h"
#include "locations/SidebarItem.h"

#include "platform/KeyedArchiver.h"
#include "platform/desktop/CredentialStore.h"

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <utility>

namespace {

// Records every store and look-up; answers from memory.
class recordingCredentialStore : public platform::CredentialStore {
public:
    // Keys in the order asked for, hits and misses alike. A test can clear this list and then
    // count how many look-ups one step causes.
    QList<Key> lookups;
    // Kept as a list and not a map, so filing the same key twice leaves two entries and a test can
    // count every filing.
    QList<std::pair<Key, QString>> stored;
    bool store(const Key& key, const QString& password) override
    {
        stored.append({ key, password });
        return true;
    }
    // Records the key first, then searches from the oldest entry. If one key was stored with "a"
    // and later with "b", the answer is "a". A miss gives a null QString, which compares equal to
    // "".
    QString lookup(const Key& key) override
    {
        lookups.append(key);
        for (const auto& entry : std::as_const(stored)) {
            if (entry.first == key)
                return entry.second;
        }
        return QString();
    }
    bool remove(const Key&) override { return true; }
    bool isPersistent() const override { return false; }
};

// The shared store is global state, so it is replaced before each test body and cleared after it.
// Test framework fixtures are built anew for each test, so no recorded key or password carries
// over.
class credentialFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto made = std::make_unique<recordingCredentialStore>();
        // The raw pointer has to be taken before the move, because the unique_ptr is empty
        // afterwards. The shared slot then owns the object, so this pointer is only for use until
        // TearDown.
        store = made.get();
        platform::CredentialStore::setShared(std::move(made));
    }
    void TearDown() override { platform::CredentialStore::setShared(nullptr); }
    recordingCredentialStore* store = nullptr;
};

// An archived object that claims a class name and writes exactly the given keys, as an older
// program or a hostile one might.
class handArchivedObject : public platform::KeyedCoding {
public:
    handArchivedObject(QString name, QList<std::pair<QString, QVariant>> keys)
        : m_name(std::move(name))
        , m_keys(std::move(keys))
    { }
    QString className() const override { return m_name; }
    // Writes the pairs in list order and nothing else, so a key left out of the list is really
    // missing from the archive. Note that encodeObject takes the value before the key.
    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        for (const auto& [key, value] : m_keys)
            coder.encodeObject(value, key);
    }

private:
    QString m_name;
    QList<std::pair<QString, QVariant>> m_keys;
};

// Uses the program's real archiver, so the container is well formed and only the class name, keys
// or values are unusual. A reader's refusal then comes from the content and not from a broken
// file.
QByteArray handArchive(const QString& className, QList<std::pair<QString, QVariant>> keys)
{
    return platform::KeyedArchiver::archivedDataWithRootObject(
        platform::keyedObjectVariant(std::make_shared<handArchivedObject>(className, std::move(keys))));
}

// A small binary property-list writer for archives the program's own writer refuses to make.
class binaryPlist {
public:
    // The count is in bytes and the marker is the one for ASCII text, so pass plain ASCII only.
    // "FileListItem" has 12 bytes and gets the single marker byte 0x5C.
    int string(const char* text)
    {
        const QByteArray bytes(text);
        QByteArray object;
        appendMarker(object, 0x50, bytes.size());
        return add(object + bytes);
    }
    // Always eight bytes, highest first, whatever the size of the value. 100000 is 0x186A0 and
    // becomes 13 00 00 00 00 00 01 86 A0.
    int integer(qint64 value)
    {
        QByteArray object(1, char(0x13));
        for (int shift = 56; shift >= 0; shift -= 8)
            object.append(char((value >> shift) & 0xff));
        return add(object);
    }
    // A keyed archive's reference, which counts positions in the $objects array and not the
    // indexes that add() returns. It is written as one byte, so it reaches 255 at most.
    int uid(int value)
    {
        QByteArray object(1, char(0x80));
        object.append(char(value));
        return add(object);
    }
    // Takes indexes returned by earlier calls, so the members must be added before the array. Each
    // index is cut to one byte, in line with the reference size given in the trailer.
    int array(const QList<int>& refs)
    {
        QByteArray object;
        appendMarker(object, 0xA0, refs.size());
        for (int ref : refs)
            object.append(char(ref));
        return add(object);
    }
    // All key references come first, then all value references: two pairs give D2 k0 k1 v0 v1.
    // Only the number of keys is written, so both lists must have the same length.
    int dict(const QList<int>& keys, const QList<int>& values)
    {
        QByteArray object;
        appendMarker(object, 0xD0, keys.size());
        for (int ref : keys)
            object.append(char(ref));
        for (int ref : values)
            object.append(char(ref));
        return add(object);
    }
    // Joins header, objects, offset table and trailer. The offset table must follow the object
    // order, since a reference is an index into it. The first object begins at 8, right after the
    // header. Offsets take two bytes and references one, which limits this writer to objects
    // starting below 65536 and to 256 objects.
    QByteArray bytes(int top) const
    {
        QByteArray out("bplist00");
        QList<qint64> offsets;
        for (const QByteArray& object : m_objects) {
            offsets.append(out.size());
            out.append(object);
        }
        const qint64 tableOffset = out.size();
        for (qint64 offset : offsets) {
            out.append(char((offset >> 8) & 0xff));
            out.append(char(offset & 0xff));
        }
        // The trailer is 32 bytes: six zeros, the two sizes, then three eight-byte numbers. A
        // reader starts from it at the end of the data, so nothing may be appended after it.
        QByteArray trailer(6, char(0));
        trailer.append(char(2)); // offset size
        trailer.append(char(1)); // reference size
        for (qint64 value : { qint64(m_objects.size()), qint64(top), tableOffset }) {
            for (int shift = 56; shift >= 0; shift -= 8)
                trailer.append(char((value >> shift) & 0xff));
        }
        return out + trailer;
    }

private:
    // Packs a count below 15 into the low half of the marker. From 15 on, the low half is 0x0F and
    // a one-byte integer object carries the count: "NSKeyedArchiver" has 15 letters and starts 5F
    // 10 0F. The count must therefore stay below 256.
    static void appendMarker(QByteArray& object, int kind, qsizetype count)
    {
        if (count < 15) {
            object.append(char(kind | int(count)));
            return;
        }
        object.append(char(kind | 0x0F));
        object.append(char(0x10));
        object.append(char(count));
    }
    // The returned position is the object's reference for the containers added later, so objects
    // may only be appended and not reordered.
    int add(const QByteArray& object)
    {
        m_objects.append(object);
        return int(m_objects.size() - 1);
    }
    QList<QByteArray> m_objects;
};

QByteArray soundArchiveFromTheSameWriter()
{
    binaryPlist plist;
    const int className = plist.string("FileListItem");
    const int classes = plist.array({ className, plist.string("NSObject") });
    const int classRecord
        = plist.dict({ plist.string("$classname"), plist.string("$classes") }, { className, classes });
    // The numbers are positions in the $objects array built next: 0 is $null, 1 this item, 2 the
    // path and 3 the class record. Reordering that array means changing these too.
    const int item = plist.dict({ plist.string("$class"), plist.string("fullPath") }, { plist.uid(3), plist.uid(2) });
    const int objects = plist.array({ plist.string("$null"), item, plist.string("/a.cbz"), classRecord });
    const int top = plist.dict({ plist.string("root") }, { plist.uid(1) });
    const int root = plist.dict(
        { plist.string("$archiver"), plist.string("$version"), plist.string("$top"), plist.string("$objects") },
        { plist.string("NSKeyedArchiver"), plist.integer(100000), top, objects });
    return plist.bytes(root);
}

// Takes a wall-clock time in the machine's own zone and returns the same instant in UTC. The
// modDate text is written in local time, so building dates this way lets the expected texts hold
// whatever zone the test runs in.
QDateTime localTime(int hour, int minute)
{
    return QDateTime(QDate(2024, 5, 6), QTime(hour, minute), Qt::LocalTime).toUTC();
}

// The title is "a.cbz" whatever the path. Where a later test expects a name such as "b b.cbz" in
// the plain text, that name must therefore come from the path and not from the title.
std::shared_ptr<FileListItem> plainItem(const QString& path)
{
    auto item = std::make_shared<FileListItem>();
    item->setFullPath(path);
    item->setTitle(QStringLiteral("a.cbz"));
    item->setRates(QStringLiteral(""));
    item->setCategory(QStringLiteral(""));
    item->setWriter(QStringLiteral(""));
    return item;
}

TEST(fileListItemArchive, goldenBytesKeepTheKeyOrder)
{
    const auto item = plainItem(QStringLiteral("/c/a.cbz"));
    item->setThumbnailSize(QSizeF(128, 96));
    const QByteArray archive = FileListItem::archivedData(item);
    // The archive of this item as the program writes it; a change here breaks older readers.
    const QByteArray golden = QByteArray::fromHex(
        "62706c6973743030d4010305090204060a582476657273696f6e12000186a0592461726368697665725f100f4e534b65"
        "79656441726368697665725424746f70d1070854726f6f74800158246f626a65637473ab0b0c2425262626272d2e3455"
        "246e756c6cdd0d0f11131416181a1c1e1f20220e1012101517191b1d101021235866756c6c5061746880025f1011616c"
        "6961734f726967696e616c506174688000557469746c6580035f1011636f6e74656e744674704d616e61676572557261"
        "74657380045863617465676f727980055677726974657280065b6e6574776f726b5479706513ffffffffffffffff5869"
        "73466f6c64657208576d6f64446174655f10106d6f64696669636174696f6e446174655d7468756d626e61696c53697a"
        "6580075624636c617373800a582f632f612e63627a55612e63627a50d3282a22292b2c5a4e532e7370656369616c1002"
        "5a4e532e73697a6576616c80088009597b3132382c2039367dd22f3130325a24636c6173736e616d65574e5356616c75"
        "655824636c6173736573a23033584e534f626a656374d22f3135365c46696c654c6973744974656da235330008001100"
        "1a001f0029003b004000430048004a0053005f006500800089008b009f00a100a700a900bd00c300c500ce00d000d700"
        "d900e500ee00f700f80100011301210123012a012c0135013b013c0143014e0150015b015d015f0169016e0179018101"
        "8a018d0196019b01a800000000000002010000000000000037000000000000000000000000000001ab");
    // Compared as hex so that a mismatch prints as readable text.
    EXPECT_EQ(archive.toHex(), golden.toHex());

    // Starts at -1, the value indexOf gives for a key it cannot find. A missing key thus fails the
    // same check as one out of order, even when it is the first.
    qsizetype last = -1;
    for (const char* key : { "fullPath", "aliasOriginalPath", "title", "contentFtpManager", "rates", "category",
             "writer", "networkType", "isFolder", "modDate", "modificationDate", "thumbnailSize" }) {
        const qsizetype at = archive.indexOf(QByteArray(key));
        EXPECT_GT(at, last) << key;
        last = at;
    }
    EXPECT_TRUE(archive.contains("NS.sizeval"));
    EXPECT_TRUE(archive.contains("{128, 96}"));
}

TEST(fileListItemArchive, roundTripKeepsFieldsAndDropsRuntimeState)
{
    const auto item = plainItem(QStringLiteral("/c/b.cbz"));
    item->setCategory(QStringLiteral("Comics"));
    item->setRates(QStringLiteral("\u272D"));
    item->setIsFolder(true);
    item->setModificationDate(localTime(15, 30));
    // The picture below is given with the same size, so the size expected after decoding is right
    // whether or not setting the picture touches it too.
    item->setThumbnailSize(QSizeF(256, 200));
    item->setThumbnailIconImage(itemPicture::fromIconName(QStringLiteral("x")), QSizeF(256, 200));
    // A count other than zero, so that the 0 expected after decoding shows the value was dropped
    // and not merely left at its start value.
    item->setFailedCountToMakeThumbnail(3);

    const auto decoded = FileListItem::unarchivedItemFromTrustedData(FileListItem::archivedData(item));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->fullPath(), item->fullPath());
    EXPECT_EQ(decoded->title(), item->title());
    EXPECT_EQ(decoded->category(), QStringLiteral("Comics"));
    EXPECT_EQ(decoded->rates(), QStringLiteral("\u272D"));
    EXPECT_TRUE(decoded->isFolder());
    EXPECT_EQ(decoded->networkType(), localNetworkType);
    // The exact instant is kept beside the 12-hour text.
    EXPECT_EQ(decoded->modificationDate(), localTime(15, 30));
    EXPECT_EQ(decoded->thumbnailSize(), QSizeF(256, 200));
    EXPECT_TRUE(decoded->thumbnailIcon().isNull());
    EXPECT_EQ(decoded->failedCountToMakeThumbnail(), 0);
    EXPECT_FALSE(decoded->usedFileInfoCache());
    EXPECT_EQ(decoded->encoding(), 0);
}

// The text has no morning or afternoon mark, so reading it alone loses half a day. 15:30 is
// written as 03:30 and comes back as 3:30, while 12:10 keeps its text but comes back as 0:10. 9:15
// survives unchanged. With the exact instant in the archive, each time comes back whole.
TEST(fileListItemArchive, modDateTextOnTheTwelveHourClock)
{
    struct dateCase {
        int hour, minute;
        const char* text;
        int readHour;
    };
    const dateCase cases[] = {
        { 15, 30, "2024-05-06 03:30:00", 3 },
        { 9, 15, "2024-05-06 09:15:00", 9 },
        { 12, 10, "2024-05-06 12:10:00", 0 },
    };
    for (const dateCase& c : cases) {
        const auto item = plainItem(QStringLiteral("/c/d.cbz"));
        item->setModificationDate(localTime(c.hour, c.minute));
        const QByteArray archive = FileListItem::archivedData(item);
        EXPECT_TRUE(archive.contains(c.text)) << c.text;
        EXPECT_EQ(
            FileListItem::unarchivedItemFromTrustedData(archive)->modificationDate(), localTime(c.hour, c.minute));

        // Archives without the exact instant read the text back as it always was read.
        const auto old = FileListItem::unarchivedItemFromTrustedData(handArchive(QStringLiteral("FileListItem"),
            { { QStringLiteral("fullPath"), QStringLiteral("/c/d.cbz") },
                { QStringLiteral("modDate"), QString::fromLatin1(c.text) } }));
        ASSERT_TRUE(old);
        EXPECT_EQ(old->modificationDate(), localTime(c.readHour, c.minute)) << c.text;
    }
    // Hour 13 does not exist on the twelve-hour clock, so the date comes back invalid, yet the
    // item itself still decodes. The size here is a plain string instead of the wrapped value that
    // the program writes, and the reader takes it as well.
    const auto bare = FileListItem::unarchivedItemFromTrustedData(handArchive(QStringLiteral("FileListItem"),
        { { QStringLiteral("fullPath"), QStringLiteral("/c/d.cbz") },
            { QStringLiteral("modDate"), QStringLiteral("2024-05-06 13:10:00") },
            { QStringLiteral("thumbnailSize"), QStringLiteral("{64, 48}") } }));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->modificationDate().isValid());
    EXPECT_EQ(bare->thumbnailSize(), QSizeF(64, 48));
}

TEST_F(credentialFixture, serverPasswordGoesToTheCredentialStoreNotTheArchive)
{
    const auto ftp = FileListItem::initWithFtp(QStringLiteral("ftp://host.example:2121/dir/a.cbz"),
        QStringLiteral("bob"), QStringLiteral("pw-9z"), 2121, true, 4);
    // Archiving has a side effect here: it files the password in the shared store under protocol,
    // host, port and user. The checks below depend on this call having run.
    const QByteArray archive = FileListItem::archivedData(ftp);
    EXPECT_FALSE(archive.contains("pw-9z"));
    EXPECT_FALSE(archive.contains("passwordString"));
    ASSERT_EQ(store->stored.size(), 1);
    const platform::CredentialStore::Key key = store->stored.first().first;
    EXPECT_EQ(key.protocol, QStringLiteral("ftp"));
    EXPECT_EQ(key.host, QStringLiteral("host.example"));
    EXPECT_EQ(key.port, 2121);
    EXPECT_EQ(key.user, QStringLiteral("bob"));

    // The archive holds no password, so the one found here must come from the store, looked up
    // under the key built from the item's own address and user.
    const auto decoded = FileListItem::unarchivedItemFromUntrustedData(archive);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->passwordString(), QStringLiteral("pw-9z"));
    EXPECT_EQ(decoded->idString(), QStringLiteral("bob"));
    EXPECT_TRUE(decoded->passiveMode());
    EXPECT_EQ(decoded->encoding(), 4);
    EXPECT_FALSE(decoded->contentFtpManager());
}

TEST_F(credentialFixture, handBuiltArchives)
{
    const QString item = QStringLiteral("FileListItem");
    const QString ftpPath = QStringLiteral("ftp://host.example/a.cbz");

    // Without "encoding" an FTP item reads UTF-8.
    auto decoded = FileListItem::unarchivedItemFromTrustedData(
        handArchive(item, { { QStringLiteral("fullPath"), ftpPath }, { QStringLiteral("networkType"), qint64(2) } }));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->encoding(), 4);

    // An old archive's password is taken from our own files, never from outside data.
    const QByteArray withPassword = handArchive(item,
        { { QStringLiteral("fullPath"), ftpPath }, { QStringLiteral("networkType"), qint64(2) },
            { QStringLiteral("idString"), QStringLiteral("bob") },
            { QStringLiteral("passwordString"), QStringLiteral("old-pw") } });
    // Both readings get the same bytes, so the difference lies in the method alone. The test files
    // nothing for this user, so the second reading has no other place to find a password and ends
    // with an empty one.
    EXPECT_EQ(FileListItem::unarchivedItemFromTrustedData(withPassword)->passwordString(), QStringLiteral("old-pw"));
    decoded = FileListItem::unarchivedItemFromUntrustedData(withPassword);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->passwordString(), QStringLiteral(""));

    // A missing network type reads as 0 and the login keys are read; only a server path asks the store.
    store->lookups.clear();
    decoded = FileListItem::unarchivedItemFromTrustedData(handArchive(
        item, { { QStringLiteral("fullPath"), ftpPath }, { QStringLiteral("idString"), QStringLiteral("ann") } }));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->networkType(), afpNetworkType);
    EXPECT_EQ(decoded->idString(), QStringLiteral("ann"));
    EXPECT_EQ(store->lookups.size(), 1);
    // Same keys with a local path: the type again reads as 0 and the count stays at 1. It is the
    // address and not the network type that decides whether the store is asked.
    decoded = FileListItem::unarchivedItemFromTrustedData(handArchive(item,
        { { QStringLiteral("fullPath"), QStringLiteral("/local/a.cbz") },
            { QStringLiteral("idString"), QStringLiteral("ann") } }));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->networkType(), afpNetworkType);
    EXPECT_EQ(store->lookups.size(), 1);
}

// The cases fail at different depths: an unexpected root class, a number where the path should be
// text, text where a client object should be, a right header followed by junk, and no data at all.
// Each must give a null item together with an error text.
TEST(fileListItemArchive, hostileArchivesFailCleanly)
{
    struct hostileCase {
        const char* name;
        QByteArray data;
    };
    const hostileCase cases[] = {
        { "otherClass",
            handArchive(QStringLiteral("NSURLSession"), { { QStringLiteral("fullPath"), QStringLiteral("/a") } }) },
        { "wrongValueClass",
            handArchive(QStringLiteral("FileListItem"), { { QStringLiteral("fullPath"), QVariant(qint64(3)) } }) },
        { "clientOfAnotherClass",
            handArchive(QStringLiteral("FileListItem"),
                { { QStringLiteral("contentFtpManager"), QStringLiteral("not a client") } }) },
        { "notAnArchive", QByteArray("bplist00garbage") },
        { "empty", QByteArray() },
    };
    for (const hostileCase& c : cases) {
        // Declared inside the loop, so a message left by one case cannot satisfy the check of the
        // next.
        QString error;
        EXPECT_FALSE(FileListItem::unarchivedItemFromUntrustedData(c.data, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

// A keyed archive whose item names itself as its path.
QByteArray cyclicItemArchive()
{
    binaryPlist plist;
    const int className = plist.string("FileListItem");
    const int classes = plist.array({ className, plist.string("NSObject") });
    const int classRecord
        = plist.dict({ plist.string("$classname"), plist.string("$classes") }, { className, classes });
    // Position 1 in $objects is this item itself, so decoding its path leads back to the object
    // being decoded. There is no path string in the array, which moves the class record to
    // position 2.
    const int item = plist.dict({ plist.string("$class"), plist.string("fullPath") }, { plist.uid(2), plist.uid(1) });
    const int objects = plist.array({ plist.string("$null"), item, classRecord });
    const int top = plist.dict({ plist.string("root") }, { plist.uid(1) });
    const int root = plist.dict(
        { plist.string("$archiver"), plist.string("$version"), plist.string("$top"), plist.string("$objects") },
        { plist.string("NSKeyedArchiver"), plist.integer(100000), top, objects });
    return plist.bytes(root);
}

TEST(fileListItemArchive, referenceCycleFails)
{
    const QByteArray cyclic = cyclicItemArchive();
    // The same writer makes a sound archive when the path is a string, so the failure is the cycle.
    QString soundError;
    EXPECT_TRUE(FileListItem::unarchivedItemFromUntrustedData(soundArchiveFromTheSameWriter(), &soundError))
        << soundError.toStdString();
    QString error;
    EXPECT_FALSE(FileListItem::unarchivedItemFromUntrustedData(cyclic, &error));
    EXPECT_FALSE(error.isEmpty());
}

// Looks at the URL list and the item archive separately, because each is built in its own way and
// either could carry the login. The user name stays in the URL while the password must not.
TEST_F(credentialFixture, clipboardFormatsCarryNoPassword)
{
    const auto ftp = FileListItem::initWithFtp(
        QStringLiteral("ftp://host.example/dir/b.cbz"), QStringLiteral("bob"), QStringLiteral("pw-9z"), 21, false, 4);
    itemMimeData data(ftp);
    // The server file's extension is kept for the program itself; nothing is promised outside.
    EXPECT_EQ(data.formats(),
        QStringList({ QStringLiteral("text/uri-list"), QStringLiteral("text/plain"),
            QStringLiteral("rupek.tavrin2.item"), QStringLiteral("rupek.tavrin2.promisedFileExtension") }));
    const QList<QUrl> urls = data.urls();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls.first().userName(), QStringLiteral("bob"));
    EXPECT_TRUE(urls.first().password().isEmpty());
    EXPECT_EQ(urls.first().host(), QStringLiteral("host.example"));
    EXPECT_EQ(urls.first().path(), QStringLiteral("/dir/b.cbz"));
    EXPECT_EQ(urls.first().scheme(), QStringLiteral("ftp"));
    EXPECT_FALSE(data.data(QStringLiteral("text/uri-list")).contains("pw-9z"));
    EXPECT_EQ(data.text(), QStringLiteral("b.cbz"));
    const QByteArray archive = data.data(QStringLiteral("rupek.tavrin2.item"));
    EXPECT_FALSE(archive.contains("pw-9z"));
    // The archive's root is an array even for one item.
    const QList<droppedEntry> back = droppedItems::decodedItems(archive);
    ASSERT_EQ(back.size(), 1);
    ASSERT_TRUE(back.first().item);
    EXPECT_EQ(back.first().item->fullPath(), ftp->fullPath());

    // The path has a space and a letter outside ASCII, so it shows that the URL is built with
    // proper escaping and that the plain text is UTF-8.
    const auto local = plainItem(QStringLiteral("/c/\u00e9 x.cbz"));
    itemMimeData localData(local);
    EXPECT_EQ(localData.urls(), QList<QUrl>({ QUrl::fromLocalFile(QStringLiteral("/c/\u00e9 x.cbz")) }));
    EXPECT_EQ(localData.data(QStringLiteral("text/plain")), QStringLiteral("\u00e9 x.cbz").toUtf8());

    // An item without a path has nothing to offer, and asking it for a format gives empty data
    // instead of a URL with no path.
    const auto empty = std::make_shared<FileListItem>();
    EXPECT_TRUE(empty->pasteboard(QStringLiteral("text/uri-list")).isEmpty());
    EXPECT_TRUE(empty->pasteboard(QStringLiteral("text/plain")).isEmpty());
}

// Two favourites of one host and one user, on the standard port and on 2121: an item handed over
// from outside (no password of its own) takes the password of the server it connects to.
TEST_F(credentialFixture, untrustedItemTakesThePasswordOfItsOwnPort)
{
    const auto onOwnPort = SidebarItem::initNetDrive(sidebarFtp, QStringLiteral("host.example"), QString(""),
        QStringLiteral("Comics"), QStringLiteral("bob"), QStringLiteral("pw-2121"), 2121, true, 4);
    const auto onStandardPort = SidebarItem::initNetDrive(sidebarFtp, QStringLiteral("host.example"), QString(""),
        QStringLiteral("Main"), QStringLiteral("bob"), QStringLiteral("pw-21"), 21, true, 4);
    // Archiving a favourite files its password.
    ASSERT_FALSE(SidebarItem::archivedData(onOwnPort).isEmpty());
    ASSERT_FALSE(SidebarItem::archivedData(onStandardPort).isEmpty());

    const struct {
        qint32 port;
        QString password;
    } cases[] = {
        { 2121, QStringLiteral("pw-2121") }, { 21, QStringLiteral("pw-21") },
        { 0, QStringLiteral("pw-21") }, // no port: the standard one
    };
    for (const auto& c : cases) {
        const auto item = FileListItem::initWithFtp(
            QStringLiteral("ftp://host.example/comics/a.cbz"), QStringLiteral("bob"), QString(), c.port, true, 4);
        const auto decoded = FileListItem::unarchivedItemFromUntrustedData(FileListItem::archivedData(item));
        ASSERT_TRUE(decoded) << c.port;
        // The port comes back as it was set, so 0 stays 0 although the password is looked up under
        // 21. The standard port is put in for the look-up and not written into the item.
        EXPECT_EQ(decoded->portNumber(), c.port);
        EXPECT_EQ(decoded->passwordString(), c.password) << c.port;
    }

    // A port named in the address wins over the record's, as it does for the connection.
    const auto named = FileListItem::initWithFtp(
        QStringLiteral("ftp://host.example:2121/comics/a.cbz"), QStringLiteral("bob"), QString(), 21, true, 4);
    const auto decoded = FileListItem::unarchivedItemFromUntrustedData(FileListItem::archivedData(named));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->passwordString(), QStringLiteral("pw-2121"));
}

} // namespace

// ---- Several items, and the one reader of dropped data

TEST_F(credentialFixture, itemMimeDataWritesEveryItemInOrder)
{
    const auto ftpFile = FileListItem::initWithFtp(
        QStringLiteral("ftp://host.example/dir/c.cbr"), QStringLiteral("bob"), QStringLiteral("pw-7q"), 21, false, 4);
    const auto ftpFolder = FileListItem::initWithFtp(
        QStringLiteral("ftp://host.example/dir/sub"), QStringLiteral("bob"), QStringLiteral("pw-7q"), 21, false, 4);
    ftpFolder->setIsFolder(true);
    // Five items go in and the second has no path, so later positions move up by one: 0 and 1 are
    // the local files, 2 the server file and 3 the server folder.
    const QList<std::shared_ptr<FileListItem>> items { plainItem(QStringLiteral("/c/a.cbz")),
        std::make_shared<FileListItem>(), plainItem(QStringLiteral("/c/b b.cbz")), ftpFile, ftpFolder };
    // The second argument asks for the clipboard form, which adds the copied-files format. Without
    // it, as in the check further down, that format is absent.
    itemMimeData data(items, true);
    // The item without a path gives nothing.
    ASSERT_EQ(data.items().size(), 4);
    EXPECT_EQ(data.item()->fullPath(), QStringLiteral("/c/a.cbz"));
    const QList<QUrl> urls = data.urls();
    ASSERT_EQ(urls.size(), 4);
    EXPECT_EQ(urls.at(0), QUrl::fromLocalFile(QStringLiteral("/c/a.cbz")));
    EXPECT_EQ(urls.at(1), QUrl::fromLocalFile(QStringLiteral("/c/b b.cbz")));
    EXPECT_EQ(urls.at(2).scheme(), QStringLiteral("ftp"));
    EXPECT_TRUE(urls.at(2).password().isEmpty());
    EXPECT_FALSE(data.data(QStringLiteral("text/uri-list")).contains("pw-7q"));
    EXPECT_EQ(data.text(), QStringLiteral("a.cbz\nb b.cbz\nc.cbr\nsub"));
    // Begins with the action word, then one escaped URL per line and no line end after the last.
    // The two server items are left out, as only local files appear.
    EXPECT_EQ(data.data(QStringLiteral("x-special/gnome-copied-files")),
        QByteArray("copy\nfile:///c/a.cbz\nfile:///c/b%20b.cbz"));
    // Only the server's file, not its folder, names an extension.
    EXPECT_EQ(data.promisedFileExtensions(), QStringList { QStringLiteral("cbr") });
    EXPECT_EQ(data.data(QStringLiteral("rupek.tavrin2.promisedFileExtension")), QByteArray("cbr"));
    const QByteArray archive = data.data(QStringLiteral("rupek.tavrin2.item"));
    EXPECT_FALSE(archive.contains("pw-7q"));
    const QList<droppedEntry> back = droppedItems::decodedItems(archive);
    ASSERT_EQ(back.size(), 4);
    EXPECT_EQ(back.at(1).item->fullPath(), QStringLiteral("/c/b b.cbz"));
    EXPECT_TRUE(back.at(3).item->isFolder());

    // A drag carries no clipboard format; nothing at all without an item.
    EXPECT_FALSE(itemMimeData(items).hasFormat(QStringLiteral("x-special/gnome-copied-files")));
    EXPECT_TRUE(
        itemMimeData(QList<std::shared_ptr<FileListItem>> { std::make_shared<FileListItem>() }).formats().isEmpty());

    // The reader gives the program's own object's items as they are.
    const QList<droppedEntry> own = droppedItems::entriesOf(&data);
    ASSERT_EQ(own.size(), 4);
    // Compares the pointers and not the contents: the very object that went in comes back, so the
    // items were not passed through the archive.
    EXPECT_EQ(own.at(2).item, ftpFile);
}

namespace {

// Puts the items in an array as the root, the form itemMimeData writes. FileListItem::archivedData
// instead makes the item itself the root, and the reader has to take both.
QByteArray droppedArchiveOf(const QList<std::shared_ptr<FileListItem>>& items)
{
    QVariantList objects;
    for (const auto& item : items)
        objects.append(platform::keyedObjectVariant(item));
    return platform::KeyedArchiver::archivedDataWithRootObject(objects);
}

} // namespace

// Items and URLs are paired by position, which only makes sense when their counts agree. With
// three items for two URLs there is no telling which one is extra, so all the items are dropped
// and the URLs stay. The archived paths lie under /c and the URLs under /u, so a result shows
// which source it came from.
TEST(droppedItems, archivesMatchTheUrlsOnlyByCount)
{
    const auto a = plainItem(QStringLiteral("/c/a.cbz"));
    const auto b = plainItem(QStringLiteral("/c/b.cbz"));
    const auto c = plainItem(QStringLiteral("/c/c.cbz"));
    const QUrl u1 = QUrl::fromLocalFile(QStringLiteral("/u/1.cbz"));
    const QUrl u2 = QUrl::fromLocalFile(QStringLiteral("/u/2.cbz"));
    struct alignmentCase {
        const char* name;
        QList<QUrl> urls;
        QByteArray archive;
        QStringList itemPaths; // per entry, "" for none
        QList<QUrl> entryUrls;
    };
    const alignmentCase cases[] = {
        { "equal counts pair up", { u1, u2 }, droppedArchiveOf({ a, b }), { "/c/a.cbz", "/c/b.cbz" }, { u1, u2 } },
        { "three archived for two URLs: URLs alone", { u1, u2 }, droppedArchiveOf({ a, b, c }), { "", "" },
            { u1, u2 } },
        { "no URLs: the archive alone", {}, droppedArchiveOf({ a, c }), { "/c/a.cbz", "/c/c.cbz" }, { {}, {} } },
        { "a single-object root is one item", { u1 }, FileListItem::archivedData(b), { "/c/b.cbz" }, { u1 } },
        { "URLs without an archive", { u1, u2 }, QByteArray(), { "", "" }, { u1, u2 } },
    };
    for (const alignmentCase& c : cases) {
        QMimeData data;
        // An empty list or archive leaves its format out altogether, so the reader meets a missing
        // format and not an empty one.
        if (!c.urls.isEmpty())
            data.setUrls(c.urls);
        if (!c.archive.isEmpty())
            data.setData(QStringLiteral("rupek.tavrin2.item"), c.archive);
        const QList<droppedEntry> entries = droppedItems::entriesOf(&data);
        // Has to stop the test on a mismatch, because the loop below uses the entry index on the
        // expected lists as well.
        ASSERT_EQ(entries.size(), c.itemPaths.size()) << c.name;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // An entry without an item gives a null QString, which equals the "" in the table.
            EXPECT_EQ(entries.at(i).item ? entries.at(i).item->fullPath() : QString(), c.itemPaths.at(i)) << c.name;
            EXPECT_EQ(entries.at(i).url, c.entryUrls.at(i)) << c.name;
        }
    }
}

TEST_F(credentialFixture, droppedReaderSurvivesHostileData)
{
    // Filled by a fixed formula, so each run gets the same bytes and a failure can be repeated.
    // The first two are 13 and 252.
    QByteArray random(4096, Qt::Uninitialized);
    for (qsizetype i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) & 0xff);
    // Starts as a proper archive and grows by 20 MiB of filler, which puts the format over the
    // limit.
    QByteArray huge = droppedArchiveOf({ plainItem(QStringLiteral("/c/a.cbz")) });
    huge.append(QByteArray(20 * 1024 * 1024, 'x'));
    const QByteArray withPassword = handArchive(QStringLiteral("FileListItem"),
        { { QStringLiteral("fullPath"), QStringLiteral("ftp://host.example/p/x.cbz") },
            { QStringLiteral("networkType"), QVariant(qint64(2)) },
            { QStringLiteral("idString"), QStringLiteral("eve") },
            { QStringLiteral("passwordString"), QStringLiteral("pw-stolen") } });
    struct hostileCase {
        const char* name;
        QByteArray archive;
        qsizetype entries; // beside the one URL given
        bool item;
    };
    // The item is lost in every case but the last. There the archive is readable, so the item is
    // kept, and only the password it brought along must not be taken over.
    const hostileCase cases[] = {
        { "random bytes", random, 1, false },
        { "a class not allowed",
            handArchive(QStringLiteral("NSURLSession"), { { QStringLiteral("fullPath"), QStringLiteral("/a") } }), 1,
            false },
        { "a reference cycle", cyclicItemArchive(), 1, false },
        { "a format over 16 MiB", huge, 1, false },
        { "a password inside", withPassword, 1, true },
    };
    for (const hostileCase& c : cases) {
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(QStringLiteral("/u/1.cbz")) });
        data.setData(QStringLiteral("rupek.tavrin2.item"), c.archive);
        const QList<droppedEntry> entries = droppedItems::entriesOf(&data);
        ASSERT_EQ(entries.size(), c.entries) << c.name;
        // The URL is still handled when the archive is not.
        EXPECT_EQ(entries.first().url, QUrl::fromLocalFile(QStringLiteral("/u/1.cbz"))) << c.name;
        EXPECT_EQ(entries.first().item != nullptr, c.item) << c.name;
        if (entries.first().item)
            EXPECT_NE(entries.first().item->passwordString(), QStringLiteral("pw-stolen")) << c.name;
    }
    // A uri-list over 16 MiB is not read at all.
    QMimeData tooLong;
    // Only the list is set, with no archive beside it, so an empty result shows that no entry was
    // made from the 17 MiB of text.
    tooLong.setData(QStringLiteral("text/uri-list"), QByteArray(17 * 1024 * 1024, 'a'));
    EXPECT_TRUE(droppedItems::entriesOf(&tooLong).isEmpty());
}
