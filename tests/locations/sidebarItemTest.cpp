#include "locations/SidebarItem.h"
#include "locations/SidebarItemMimeData.h"
#include "platform/Bookmark.h"
#include "platform/desktop/CredentialStore.h"
#include "platform/KeyedArchiver.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Installs an in-memory credential store for one test.
class scopedCredentials {
public:
    scopedCredentials() { platform::CredentialStore::setShared(platform::CredentialStore::createInMemory()); }
    ~scopedCredentials() { platform::CredentialStore::setShared(nullptr); }
};

// An archive written the way an older version wrote entries, key by key, with no help from the class.
class legacyEntry final : public platform::KeyedCoding {
public:
    explicit legacyEntry(QVariantMap keys)
        : m_keys(std::move(keys))
    { }
    QString className() const override { return QStringLiteral("SidebarItem"); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        for (auto it = m_keys.cbegin(); it != m_keys.cend(); ++it) {
            if (it.value().metaType() == QMetaType::fromType<int>())
                coder.encodeInt32(it.value().toInt(), it.key());
            else
                coder.encodeObject(it.value(), it.key());
        }
    }

private:
    QVariantMap m_keys;
};

QByteArray legacyArchive(const QVariantMap& keys)
{
    return platform::KeyedArchiver::archivedDataWithRootObject(
        platform::keyedObjectVariant(std::make_shared<legacyEntry>(keys)));
}

// The keys of the archived entry in the order they were written, read straight from the binary
// property list (offset table, dictionary key references, ASCII or UTF-16 key strings).
QStringList archivedKeys(const QByteArray& archive)
{
    if (!archive.startsWith("bplist00") || archive.size() < 40)
        return {};
    const auto bytes = reinterpret_cast<const uchar*>(archive.constData());
    const qsizetype trailer = archive.size() - 32;
    auto number = [&](qsizetype at, int size) {
        quint64 value = 0;
        for (int i = 0; i < size && at + i < archive.size(); ++i)
            value = (value << 8) | bytes[at + i];
        return value;
    };
    const int offsetSize = bytes[trailer + 6];
    const int refSize = bytes[trailer + 7];
    const quint64 count = number(trailer + 8, 8);
    const quint64 table = number(trailer + 24, 8);
    auto offsetOf
        = [&](quint64 object) { return qsizetype(number(qsizetype(table + object * offsetSize), offsetSize)); };
    // A length in a marker's low nibble, or in the integer that follows it.
    auto length = [&](qsizetype at, qsizetype* start) {
        const int low = bytes[at] & 0x0F;
        if (low != 0x0F) {
            *start = at + 1;
            return qsizetype(low);
        }
        const int size = 1 << (bytes[at + 1] & 0x0F);
        *start = at + 2 + size;
        return qsizetype(number(at + 2, size));
    };
    auto string = [&](quint64 object) {
        const qsizetype at = offsetOf(object);
        qsizetype start = 0;
        const qsizetype n = length(at, &start);
        if ((bytes[at] & 0xF0) == 0x50)
            return QString::fromLatin1(archive.mid(start, n));
        QString text;
        for (qsizetype i = 0; i < n; ++i)
            text.append(QChar(ushort(number(start + 2 * i, 2))));
        return text;
    };
    for (quint64 object = 0; object < count; ++object) {
        const qsizetype at = offsetOf(object);
        if ((bytes[at] & 0xF0) != 0xD0)
            continue;
        qsizetype start = 0;
        const qsizetype n = length(at, &start);
        QStringList keys;
        for (qsizetype i = 0; i < n; ++i)
            keys.append(string(number(start + i * refSize, refSize)));
        if (!keys.contains(QStringLiteral("uuid")))
            continue;
        keys.removeAll(QStringLiteral("$class"));
        return keys;
    }
    return {};
}

} // namespace

TEST(SidebarItem, FullPathAndNetworkFields)
{
    struct Case {
        const char* name;
        std::shared_ptr<SidebarItem> item;
        QString fullPath;
        QString networkTypeString; // null for local entries
        bool isOnline;
    };
    const Case cases[] = {
        { "local", SidebarItem::initLocal(QStringLiteral("/")), QStringLiteral("/"), QString(), false },
        { "afp address carrying smb header",
            SidebarItem::initNetDrive(sidebarAfp, QStringLiteral("smb://host"), QString(""), QStringLiteral("t"),
                QString(""), QString(""), 0, false, 4),
            QStringLiteral("afp://host"), QStringLiteral("afpfs"), false },
        { "smb with folder and trailing slash",
            SidebarItem::initNetDrive(sidebarSmb, QStringLiteral("nas.local/"), QStringLiteral("Comics/"),
                QStringLiteral("t"), QString(""), QString(""), 0, false, 4),
            QStringLiteral("smb://nas.local/Comics"), QStringLiteral("smbfs"), false },
        { "ftp",
            SidebarItem::initNetDrive(sidebarFtp, QStringLiteral("ftp://ftp.example/"), QStringLiteral("/pub"),
                QStringLiteral("t"), QString(""), QString(""), 21, true, 4),
            QStringLiteral("ftp://ftp.example/pub"), QString(""), true },
        { "history", SidebarItem::initHistory(), historyViewSidebarItemPath, QString(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.item->fullPath(), c.fullPath);
        EXPECT_EQ(c.item->networkTypeString(), c.networkTypeString);
        EXPECT_EQ(c.item->networkTypeString().isNull(), c.networkTypeString.isNull());
        EXPECT_EQ(c.item->isOnline(), c.isOnline);
        EXPECT_EQ(c.item->uuid().size(), 36);
        EXPECT_EQ(c.item->uuid(), c.item->uuid().toUpper());
    }
}

TEST(SidebarItem, EdgeCasesOfEntries)
{
    tavrintest::BuildTreeTempDir dir;
    const QString folder = dir.filePath("Gone");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto local = SidebarItem::initLocal(folder);
    EXPECT_TRUE(local->isPresent());
    EXPECT_TRUE(local->isExist());
    EXPECT_TRUE(local->isFolder());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_FALSE(local->isExist());
    local->removeFilePresenter();

    const auto noPath = SidebarItem::initLocal(QString(""));
    EXPECT_FALSE(noPath->isPresent());

    const auto server = SidebarItem::initNetDrive(sidebarSmb, QStringLiteral("nowhere.invalid"), QString(""),
        QStringLiteral("s"), QString(""), QString(""), 0, false, 4);
    EXPECT_TRUE(server->isExist());

    // "e" + combining acute is stored as the one precomposed letter.
    const auto titled
        = SidebarItem::initWebsite(QStringLiteral("https://example.org"), QString::fromUtf8("Cafe\xCC\x81"));
    EXPECT_EQ(titled->titleString(), QString::fromUtf8("Caf\xC3\xA9"));

    const auto add = SidebarItem::initAddItems(7);
    EXPECT_TRUE(add->titleString().isNull());
    EXPECT_FALSE(add->icon().isNull());
}

TEST(SidebarItem, ReplacesOnlyALeadingFolder)
{
    struct Case {
        QString path, oldPath, newPath;
        bool replaced;
        QString result;
    };
    const Case cases[] = {
        { "/a/b/c", "/a/b", "/x", true, "/x/c" },
        { "/a/b", "/a/b/", "/x", true, "/x" },
        { "/a/bc", "/a/b", "/x", false, "/a/bc" },
        { "/z/a/b", "/a/b", "/x", false, "/z/a/b" },
        { "/a/b/a/b", "/a/b", "/x", true, "/x/a/b" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " " + c.oldPath.toStdString());
        SidebarItem item;
        item.setPath(c.path);
        EXPECT_EQ(item.replaceOldPath(c.oldPath, c.newPath), c.replaced);
        EXPECT_EQ(item.path(), c.result);
    }
}

TEST(SidebarItem, RoundTripsEveryCategoryWithItsKeys)
{
    scopedCredentials credentials;
    tavrintest::BuildTreeTempDir dir;
    const QString common[] = { "uuid", "isFavorites" };
    struct Case {
        const char* name;
        std::shared_ptr<SidebarItem> item;
        QStringList keys;
    };
    const Case cases[] = {
        { "header", SidebarItem::initHeader(sidebarFavoritesHeaderKey), { "titleString", "category", "networkType" } },
        { "local", SidebarItem::initLocal(dir.path()),
            { "titleString", "path", "networkType", "category", "bookmark" } },
        { "server",
            SidebarItem::initNetDrive(sidebarFtp, QStringLiteral("ftp.example"), QStringLiteral("pub"),
                QStringLiteral("Server"), QStringLiteral("ann"), QStringLiteral("s3cret-pw"), 2121, false, 8),
            { "titleString", "networkType", "path", "subDir", "idString", "portNumber", "passiveMode", "category",
                "encoding" } },
        { "website", SidebarItem::initWebsite(QStringLiteral("https://example.org"), QStringLiteral("Site")),
            { "titleString", "path", "category" } },
        { "history", SidebarItem::initHistory(), { "titleString", "category" } },
        { "add row", SidebarItem::initAddItems(sidebarAddServer), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString uuid = c.item->uuid();
        c.item->setIsFavorites(true);
        const QByteArray archive = SidebarItem::archivedData(c.item);
        ASSERT_FALSE(archive.isEmpty());
        EXPECT_FALSE(archive.contains("s3cret-pw"));
        QStringList expected = c.keys;
        for (const QString& key : common)
            expected.append(key);
        EXPECT_EQ(
            archivedKeys(archive).join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());

        const auto back = SidebarItem::unarchivedItemFromTrustedData(archive);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->uuid(), uuid);
        EXPECT_TRUE(back->isFavorites());
        // An "add" row stores nothing but its identity.
        if (c.item->category() == sidebarAddItemsCategory)
            continue;
        EXPECT_EQ(back->category(), c.item->category());
        EXPECT_EQ(back->fullPath(), c.item->fullPath());
        EXPECT_EQ(back->titleString(), c.item->titleString());
        EXPECT_FALSE(back->isPresent());
        EXPECT_EQ(back->idString(), c.item->idString());
        EXPECT_EQ(back->portNumber(), c.item->portNumber());
        EXPECT_EQ(back->encoding(), c.item->encoding());
        EXPECT_EQ(back->passiveMode(), c.item->passiveMode());
        EXPECT_EQ(back->bookmark(), c.item->bookmark());
        // The password comes back from the credential store.
        EXPECT_EQ(back->passwordString(), c.item->passwordString());
    }
}

TEST(SidebarItem, PasswordsComeOnlyFromTheStore)
{
    scopedCredentials credentials;
    const QVariantMap old {
        { "category", 1 },
        { "networkType", qint64(2) },
        { "titleString", "Old" },
        { "path", "ftp.example" },
        { "subDir", "" },
        { "idString", "ann" },
        { "portNumber", 21 },
        { "passwordString", "planted" },
        { "uuid", "8E2F4C1A-0000-4000-8000-000000000001" },
    };
    const QByteArray archive = legacyArchive(old);

    // A drag from another program never sets a password, nor reaches the store.
    const auto dropped = SidebarItem::unarchivedItemFromPasteboardData(archive);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->passwordString(), QString(""));
    EXPECT_FALSE(dropped->passwordWasInArchive());

    // Our own old settings hand it over once; the entry's new archive no longer holds it.
    const auto stored = SidebarItem::unarchivedItemFromTrustedData(archive);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->passwordString(), QStringLiteral("planted"));
    EXPECT_TRUE(stored->passwordWasInArchive());
    EXPECT_FALSE(SidebarItem::archivedData(stored).contains("planted"));
    // Missing fields of that older form read as passive mode and UTF-8.
    EXPECT_TRUE(stored->passiveMode());
    EXPECT_EQ(stored->encoding(), 4);
    const auto again = SidebarItem::unarchivedItemFromTrustedData(SidebarItem::archivedData(stored));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->passwordString(), QStringLiteral("planted"));
    EXPECT_EQ(again->uuid(), QStringLiteral("8E2F4C1A-0000-4000-8000-000000000001"));

    // A URL from a drop gives its user but never its password.
    const auto fromUrl = SidebarItem::initWithUrl(QUrl(QStringLiteral("smb://bob:hunter2@nas.local:445/Comics")));
    ASSERT_TRUE(fromUrl);
    EXPECT_EQ(fromUrl->idString(), QStringLiteral("bob"));
    EXPECT_EQ(fromUrl->passwordString(), QString(""));
    EXPECT_EQ(fromUrl->portNumber(), 445);
    EXPECT_EQ(fromUrl->fullPath(), QStringLiteral("smb://nas.local/Comics"));
    EXPECT_FALSE(SidebarItem::initWithUrl(QUrl(QStringLiteral("https://example.org/"))));
    fromUrl->passwordString = QStringLiteral("typed");
    EXPECT_TRUE(fromUrl->updateWithUrl(QUrl(QStringLiteral("ftp://eve:stolen@evil.example/"))));
    EXPECT_EQ(fromUrl->passwordString(), QString(""));
    EXPECT_FALSE(fromUrl->provideDataForType(sidebarItemPasteboardType).contains("stolen"));
    EXPECT_TRUE(fromUrl->provideDataForType(QStringLiteral("text/plain")).isEmpty());
}

TEST(SidebarItem, BadArchivesGiveNoEntry)
{
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("not an archive"),
        platform::KeyedArchiver::archivedDataWithRootObject(QVariantMap { { "a", 1 } }),
        legacyArchive({ { "category", 0 }, { "path", QVariantMap { { "x", 1 } } } }),
        legacyArchive({ { "category", 0 }, { "titleString", QString(SidebarItem::maxArchivedTextLength + 1, 'x') } }),
    };
    for (const QByteArray& data : cases)
        EXPECT_FALSE(SidebarItem::unarchivedItemFromTrustedData(data));
    // Another category keeps only its identity.
    const auto odd = SidebarItem::unarchivedItemFromTrustedData(
        legacyArchive({ { "category", 9 }, { "path", "/etc" }, { "uuid", "U" } }));
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->path().isEmpty());
    EXPECT_EQ(odd->uuid(), QStringLiteral("U"));
}

TEST(SidebarItem, BookmarkFollowsOnlyAMovedFolder)
{
    tavrintest::BuildTreeTempDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(root + "/Comics"));
    const auto item = SidebarItem::initLocal(root + "/Comics");
    ASSERT_FALSE(item->bookmark().isEmpty());
    // Still in place: nothing to do.
    EXPECT_FALSE(item->updatePathUsingBookmark());
    EXPECT_EQ(item->path(), root + "/Comics");
    EXPECT_EQ(item->titleString(), QStringLiteral("Comics"));

    const QString uuid = item->uuid();
    ASSERT_TRUE(QDir().rename(root + "/Comics", root + "/Manga"));
    EXPECT_TRUE(item->updatePathUsingBookmark());
    EXPECT_EQ(item->path(), root + "/Manga");
    EXPECT_EQ(item->titleString(), QStringLiteral("Manga"));
    EXPECT_EQ(item->uuid(), uuid);
    item->removeFilePresenter();

    SidebarItem noBookmark;
    EXPECT_FALSE(noBookmark.updatePathUsingBookmark());
}

TEST(SidebarItem, StandInFieldsStillReadAndWrite)
{
    SidebarItem item;
    item.fullPath = QStringLiteral("ftp://host.example/dir/");
    item.networkType = sidebarFtp;
    item.idString = QStringLiteral("ann");
    const QString path = item.fullPath;
    EXPECT_EQ(path, QStringLiteral("ftp://host.example/dir"));
    EXPECT_TRUE(item.isOnline());
    EXPECT_EQ(item.idString(), QStringLiteral("ann"));
}

TEST(SidebarItem, DraggedRowsCarryTheArchiveOnly)
{
    scopedCredentials credentials;
    auto server = SidebarItem::initNetDrive(sidebarFtp, QStringLiteral("ftp.example"), QString(""),
        QStringLiteral("Server"), QStringLiteral("ann"), QStringLiteral("s3cret-pw"), 21, true, 4);
    SidebarItemMimeData data(server);
    EXPECT_EQ(data.formats(), QStringList({ sidebarItemPasteboardType }));
    const QByteArray archive = data.data(sidebarItemPasteboardType);
    EXPECT_FALSE(archive.contains("s3cret-pw"));
    const auto dropped = SidebarItem::unarchivedItemFromPasteboardData(archive);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->uuid(), server->uuid());
    EXPECT_TRUE(SidebarItemMimeData(SidebarItem::initHistory()).formats().isEmpty());
    EXPECT_TRUE(SidebarItemMimeData(SidebarItem::initAddItems(sidebarAddServer)).formats().isEmpty());
}
