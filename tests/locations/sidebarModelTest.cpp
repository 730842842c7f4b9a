/*
 * Checks the sidebar model through what it leaves behind: its entry lists, the notifications it
 * posts and the archive in its settings. modelFixture supplies in-memory settings, a temporary
 * folder and options that read a recorded mount table; those options hold a raw pointer to the
 * settings, so the fixture has to outlive each model built from it. A sidebarRecorder hears only
 * what is posted after its construction, which is why tests create it once the set-up is done.
 * Stored favourites are read at model start, so they have to be written to the settings first.
 */
#include "locations/SidebarItem.h"
#include "locations/sideViewItems.h"
#include "platform/FileChooser.h"
#include "platform/KeyedArchiver.h"
#include "platform/Plist.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <ostream>

#include <condition_variable>
#include <mutex>

namespace {

QString fixturePath(const char* name)
{
    return tavrintest::sourceDir() + QStringLiteral("/tests/fixtures/mountinfo/") + QLatin1String(name);
}

QByteArray fixture(const char* name)
{
    QFile file(fixturePath(name));
    // EXPECT and not ASSERT, since gtest's ASSERT macros work only in functions returning void.
    // After a failed open the caller goes on with an empty table.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "missing fixture " << name << " (is TAVRIN_SOURCE_DIR set?)";
    return file.readAll();
}

// Records the model's notifications as "name detail" lines, in order.
class sidebarRecorder {
public:
    sidebarRecorder()
    {
        const QStringList names { prepareSidebarItemRemoveAnimationNotification, sidebarItemRemoveAnimationNotification,
            sidebarItemAddAnimationNotification, sidebarItemUpdateAnimationNotification,
            sidebarItemMoveAnimationNotification, sidebarItemRenameAnimationNotification, volumesWasMountedNotification,
            prepareVolumesWasUnmountedNotification, volumesWasUnmountedNotification, sidebarItemWasRemovedNotification,
            sidebarItemWasRenamedNotification };
        for (const QString& name : names) {
            // The null sender sets no filter, so posts from entries the model does not hold, such
            // as the sentinel below, are recorded too.
            m_tokens.append(platform::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const platform::Notification& n) { m_notes.append(n); }));
        }
    }
    ~sidebarRecorder()
    {
        // The callbacks capture this, so a token left registered would let a later post write into
        // a destroyed recorder.
        for (auto token : m_tokens)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    // Builds each line as name, entry path, #index and [paths], leaving out what the notification
    // does not carry. A relabelled stick gives "sidebarItemRenameAnimation /run/media/alice/STICK
    // [/run/media/alice/STICK, /run/media/alice/HOLIDAY PICS]".
    QStringList lines() const
    {
        QStringList lines;
        for (const platform::Notification& n : m_notes) {
            const QVariantMap info = n.userInfo();
            QString line = n.name();
            // The path is read from the shared entry when lines() runs, not when the notification
            // came in, so a path set in between would show up in older lines as well.
            if (auto item = info.value(eventSidebarItemKey).value<std::shared_ptr<SidebarItem>>())
                line += QStringLiteral(" ") + item->path();
            // Tested with contains() because a missing value would convert to 0 and look like a
            // real index 0.
            if (info.contains(eventSidebarItemIndexKey))
                line += QStringLiteral(" #") + QString::number(info.value(eventSidebarItemIndexKey).toLongLong());
            if (info.contains(eventSidebarItemPathsKey))
                line += QStringLiteral(" [")
                    + info.value(eventSidebarItemPathsKey).toStringList().join(QStringLiteral(", "))
                    + QStringLiteral("]");
            lines.append(line);
        }
        return lines;
    }
    const QList<platform::Notification>& notes() const { return m_notes; }
    void clear() { m_notes.clear(); }

private:
    QList<platform::NotificationCenter::Token> m_tokens;
    QList<platform::Notification> m_notes;
};

// Lists compared as one text, so a failure shows the lines.
std::string lines(const QStringList& list)
{
    return list.join(QLatin1Char('\n')).toStdString();
}

// Entries without a path, such as the headers, are shown by their title, so one helper serves
// headers, volumes and favourites.
QStringList paths(const sidebarItemList& items)
{
    QStringList list;
    for (const auto& item : items)
        list.append(item->path().isEmpty() ? item->titleString() : item->path());
    return list;
}

// Reads the archive in the settings, not the model, so it also shows favourites that are stored
// but hidden. An archive that yields no list and an empty list both come back empty; tests that
// care whether the key exists ask objectForKey().
QStringList storedPaths(platform::UserDefaults& defaults)
{
    const auto items = sideViewItems::itemsFromArchivedData(defaults.dataForKey(favoritesListsDefaultsKey));
    return items ? paths(*items) : QStringList();
}

// A model over a recorded mount table and private settings; every path answers at once.
struct modelFixture {
    std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    tavrintest::BuildTreeTempDir dir;
    // Initialised from dir, so it has to stay declared after it.
    QString gvfs = dir.filePath("gvfs");

    modelFixture() { QDir().mkpath(gvfs); }

    sideViewItems::Options options(const char* table = "desktop.txt")
    {
        sideViewItems::Options o;
        o.monitor.mountInfoPath = fixturePath(table);
        o.monitor.gvfsFolder = gvfs;
        // With watching off, mount changes arrive only through feedTable() and reload(), which
        // keeps the order of notifications fixed.
        o.monitor.watch = false;
        // Counts /mnt/nas as present without touching the disk; the start-up test below replaces
        // this with a check that blocks.
        o.networkPathExists = [](const QString&) { return true; };
        o.browserWindowCount = [] { return 1; };
        o.defaults = defaults.get();
        return o;
    }

    void storeFavorites(const sidebarItemList& items)
    {
        defaults->setObject(sideViewItems::archivedDataWithItems(items), favoritesListsDefaultsKey);
    }
};

} // namespace

TEST(SidebarModel, FirstLaunchListsHeadersAndTheUsersVolumes)
{
    modelFixture f;
    sideViewItems model(f.options());
    EXPECT_EQ(lines(paths(*model.childrenOfItem(nullptr))),
        lines(QStringList({ sidebarVolumesHeaderKey, sidebarFavoritesHeaderKey, sidebarHistoryHeaderKey,
            sidebarAddItemsHeaderKey })));
    // The header order is written on the first start already, while the favourites key stays
    // absent as long as there is nothing to store.
    EXPECT_FALSE(f.defaults->dataForKey(sidebarHeaderDefaultsKey).isEmpty());
    EXPECT_FALSE(f.defaults->objectForKey(favoritesListsDefaultsKey).isValid());
    EXPECT_TRUE(model.favorites().isEmpty());
    EXPECT_EQ(lines(paths(model.volumes())), lines(QStringList({ "/", "/run/media/alice/STICK", "/mnt/nas" })));
    EXPECT_EQ(model.histories().size(), 1);
    EXPECT_EQ(model.histories().first()->fullPath(), historyViewSidebarItemPath);
    ASSERT_EQ(model.addItems().size(), 2);
    EXPECT_EQ(model.addItems().at(0)->addItemsCategory(), sidebarAddLocalFolder);
    EXPECT_EQ(model.addItems().at(1)->addItemsCategory(), sidebarAddServer);
    // Addresses are compared: the lookups by title and by header hand out the model's own lists,
    // not copies.
    EXPECT_EQ(model.itemsWithHeaderTitle(sidebarFavoritesHeaderKey), &model.favorites());
    EXPECT_EQ(model.childrenOfItem(model.volumesHeaderItem()), &model.volumes());
    EXPECT_EQ(model.itemsWithHeaderTitle(QString("")), nullptr);
    // "/" contains this file as well, so the lookup has to prefer the deeper mount point, /mnt/nas
    // at index 2.
    EXPECT_EQ(model.itemInVolumesIncludesPath("/mnt/nas/Comics/a.cbz"), model.volumes().at(2));
    EXPECT_EQ(model.itemInVolumesAtpath("/mnt/nas"), model.volumes().at(2));

    // The saved order comes back, whatever it is.
    sidebarItemList reordered = model.headerItems();
    // Moves the last header to the front: volumes, favourites, history, add becomes add, volumes,
    // favourites, history.
    reordered.move(3, 0);
    f.defaults->setObject(sideViewItems::archivedDataWithItems(reordered), sidebarHeaderDefaultsKey);
    sideViewItems again(f.options());
    EXPECT_EQ(paths(*again.childrenOfItem(nullptr)), paths(reordered));
    // Equal uuids show that the headers were restored from the archive and not created afresh in
    // the same order.
    EXPECT_EQ(again.headerItems().first()->uuid(), reordered.first()->uuid());
}

TEST(SidebarModel, VolumeChangesAreAnnounced)
{
    modelFixture f;
    sideViewItems model(f.options());
    sidebarRecorder recorder;
    const QString stick = QStringLiteral("/run/media/alice/STICK");

    // Each table is compared with the state before it. The list starts as /, STICK, nas, so the
    // stick leaves from #1; when it returns it goes behind nas and is announced at #2.
    model.volumeMonitor().feedTable(fixture("desktop-stick-removed.txt"));
    model.volumeMonitor().feedTable(fixture("desktop.txt"));
    model.volumeMonitor().feedTable(fixture("desktop-relabelled.txt"));
    const QString relabelled = QStringLiteral("/run/media/alice/HOLIDAY PICS");
    ASSERT_TRUE(QDir().mkpath(f.gvfs + "/smb-share:server=nas.local,share=comics"));
    // A share is a folder below gvfs and not a line of the mount table, so it takes a reload() to
    // notice it. It becomes the fourth volume, #3, and leaves from there after the second
    // reload().
    model.volumeMonitor().reload();
    ASSERT_TRUE(QDir(f.gvfs + "/smb-share:server=nas.local,share=comics").removeRecursively());
    model.volumeMonitor().reload();

    const QString share = f.gvfs + "/smb-share:server=nas.local,share=comics";
    EXPECT_EQ(lines(recorder.lines()),
        lines(QStringList({
            "prepareVolumesWasUnmounted " + stick,
            "volumesWasUnmounted " + stick + " #1",
            "volumesWasMounted " + stick + " #2",
            "sidebarItemRenameAnimation " + stick + " [" + stick + ", " + relabelled + "]",
            "volumesWasMounted " + share + " #3",
            "prepareVolumesWasUnmounted " + share,
            "volumesWasUnmounted " + share + " #3",
        })));
    // A volume that has no entry gives nothing.
    recorder.clear();
    platform::MountEntry unknown;
    unknown.mountPoint = QStringLiteral("/mnt/never");
    model.volumesUnmounted(unknown);
    model.volumesRenamed(QStringLiteral("/mnt/never"), unknown);
    // The kernel's own places are never listed, whatever the table says.
    unknown.mountPoint = QStringLiteral("/run/stick");
    // Type and source are those of an ordinary stick, which leaves the mount point directly under
    // /run as the reason to refuse it; /run/media/alice/STICK is listed.
    unknown.fsType = QStringLiteral("vfat");
    unknown.source = QStringLiteral("/dev/sdz1");
    model.volumesMounted(unknown);
    EXPECT_TRUE(recorder.lines().isEmpty());
}

TEST(SidebarModel, FavouritesKeepTheirStoredPlaceAroundHiddenOnes)
{
    modelFixture f;
    // Canonical, so that the expected strings still match if the temporary folder is reached
    // through a symbolic link.
    const QString root = QFileInfo(f.dir.path()).canonicalFilePath();
    for (const char* name : { "A", "B", "C", "D" })
        ASSERT_TRUE(QDir().mkpath(root + "/" + name));
    // This folder is never created, so the favourite is left out of the shown list but has to
    // survive in the stored one.
    auto hidden = SidebarItem::initLocal(root + "/unplugged");
    auto a = SidebarItem::initLocal(root + "/A");
    auto b = SidebarItem::initLocal(root + "/B");
    for (const auto& item : { hidden, a, b })
        item->setIsFavorites(true);
    f.storeFavorites({ hidden, a, b });

    sideViewItems model(f.options());
    EXPECT_EQ(lines(paths(model.favorites())), lines(QStringList({ root + "/A", root + "/B" })));
    EXPECT_EQ(lines(storedPaths(*f.defaults)), lines(QStringList({ root + "/unplugged", root + "/A", root + "/B" })));

    sidebarRecorder recorder;
    // The index counts shown entries only. Shown position 1 lies between A and B, and with the
    // hidden entry in front that is stored position 2.
    model.addFavoriteItem(SidebarItem::initLocal(root + "/C"), 1);
    EXPECT_EQ(lines(paths(model.favorites())), lines(QStringList({ root + "/A", root + "/C", root + "/B" })));
    EXPECT_EQ(lines(storedPaths(*f.defaults)),
        lines(QStringList({ root + "/unplugged", root + "/A", root + "/C", root + "/B" })));
    // Shown position 0 means the very front, so D is stored ahead of the hidden entry too and not
    // just ahead of A.
    model.addFavoriteItem(SidebarItem::initLocal(root + "/D"), 0);
    EXPECT_EQ(lines(storedPaths(*f.defaults)),
        lines(QStringList({ root + "/D", root + "/unplugged", root + "/A", root + "/C", root + "/B" })));
    auto last = SidebarItem::initNetDrive(sidebarFtp, "ftp.example", "", "Server", "", "", 21, true, 4);
    // An index of -1 appends; the notification carries the resulting position, #4.
    model.addFavoriteItem(last, -1);
    EXPECT_EQ(model.favorites().last(), last);
    EXPECT_EQ(storedPaths(*f.defaults).last(), QStringLiteral("ftp.example"));

    last->setTitleString(QStringLiteral("Renamed"));
    // The title was changed on the entry the model already shares; this call is what announces the
    // change, and the archive read further down has to contain it.
    model.updateFavoriteItem(last);
    // Shown now are D, A, C, B and the server, so index 3 is B. The copy keeps the entry alive for
    // the second delete.
    const auto shownB = model.favorites().at(3);
    model.deleteFavoriteItem(shownB);
    model.deleteFavoriteItem(shownB); // not shown any more: nothing
    // A negative source index posts nothing, so only the next call appears in the recorded lines.
    model.moveItemFromIndex(-1, 2, nullptr, nullptr);
    // Announces a move from 0 to 2 without reordering anything: D is still first in the stored
    // list checked below.
    model.moveItemFromIndex(0, 2, model.favoritesHeaderItem(), nullptr);
    EXPECT_EQ(lines(recorder.lines()),
        lines(QStringList({
            "sidebarItemAddAnimation " + root + "/C #1",
            "sidebarItemAddAnimation " + root + "/D #0",
            "sidebarItemAddAnimation ftp.example #4",
            "sidebarItemUpdateAnimation ftp.example",
            "prepareSidebarItemRemoveAnimation " + root + "/B",
            "sidebarItemRemoveAnimation #3",
            "sidebarItemMoveAnimation",
        })));
    const QVariantMap moved = recorder.notes().last().userInfo();
    EXPECT_EQ(moved.value(eventSidebarItemIndexesKey).value<QList<qint64>>(), QList<qint64>({ 0, 2 }));
    EXPECT_TRUE(moved.contains(eventSidebarItemOriginalParentKey));
    // A null parent is left out of the notification altogether, so receivers have to test for the
    // key.
    EXPECT_FALSE(moved.contains(eventSidebarItemTargetParentKey));
    const auto stored = sideViewItems::itemsFromArchivedData(f.defaults->dataForKey(favoritesListsDefaultsKey));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->last()->titleString(), QStringLiteral("Renamed"));
    EXPECT_EQ(lines(storedPaths(*f.defaults)),
        lines(QStringList({ root + "/D", root + "/unplugged", root + "/A", root + "/C", "ftp.example" })));

    // Deleting every shown favourite leaves the hidden one stored; without it the key goes.
    while (!model.favorites().isEmpty())
        model.deleteFavoriteItem(model.favorites().first());
    EXPECT_EQ(lines(storedPaths(*f.defaults)), lines(QStringList({ root + "/unplugged" })));
    // A exists on disk, so this store has no hidden entry and deleting the one shown favourite
    // empties it.
    f.storeFavorites({ a });
    sideViewItems single(f.options());
    single.deleteFavoriteItem(single.favorites().first());
    EXPECT_FALSE(f.defaults->objectForKey(favoritesListsDefaultsKey).isValid());
}

TEST(SidebarModel, RepairsStoredFavouritesOnce)
{
    modelFixture f;
    const QString root = QFileInfo(f.dir.path()).canonicalFilePath();
    // Stored the way an older version did: no uuid, no favourite flag.
    auto noIdentity = std::make_shared<SidebarItem>();
    noIdentity->setPath(root);
    f.storeFavorites({ noIdentity });
    // Makes sure the archive really lacks the flag; otherwise the checks after the repair would
    // prove nothing.
    ASSERT_FALSE(sideViewItems::itemsFromArchivedData(f.defaults->dataForKey(favoritesListsDefaultsKey))
                     ->first()
                     ->isFavorites());
    sideViewItems model(f.options());
    ASSERT_EQ(model.favorites().size(), 1);
    EXPECT_TRUE(model.favorites().first()->isFavorites());
    const QByteArray written = f.defaults->dataForKey(favoritesListsDefaultsKey);
    const auto stored = sideViewItems::itemsFromArchivedData(written);
    ASSERT_TRUE(stored && stored->size() == 1);
    EXPECT_TRUE(stored->first()->isFavorites());
    // The new uuid has to be the same in memory and in the archive, or the favourite would change
    // identity at the next start.
    EXPECT_EQ(stored->first()->uuid(), model.favorites().first()->uuid());
    // Once repaired, the next start writes nothing.
    sideViewItems again(f.options());
    // Compares the raw bytes: a uuid made anew on each start would change the archive even though
    // the list looks the same.
    EXPECT_EQ(f.defaults->dataForKey(favoritesListsDefaultsKey), written);
}

TEST(SidebarModel, JunkSettingsGiveTheDefaults)
{
    // An archive whose array holds itself.
    QVariantMap uid1 { { "CF$UID", 1 } };
    QVariantMap uid2 { { "CF$UID", 2 } };
    // The root refers to object 1, whose only element is again object 1, and object 2 names its
    // class as an array. A decoder that follows references without keeping track would never
    // finish.
    const QVariantMap cycle {
        { "$archiver", "NSKeyedArchiver" }, { "$version", 100000 }, { "$top", QVariantMap { { "root", uid1 } } },
        { "$objects",
            QVariantList { "$null", QVariantMap { { "NS.objects", QVariantList { uid1 } }, { "$class", uid2 } },
                QVariantMap { { "$classname", "NSArray" }, { "$classes", QVariantList { "NSArray", "NSObject" } } } } }
    };
    QByteArray big(10 * 1024 * 1024, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator rng(17);
    rng.fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
    // The cases fail at different depths: random bytes, a value that is no data at all, archives
    // with the wrong root or the wrong elements, the cycle, and 10 MiB of random bytes.
    const QVariant cases[] = {
        QVariant(big.left(4096)),
        QVariant(QVariantMap { { "a", 1 } }),
        QVariant(platform::KeyedArchiver::archivedDataWithRootObject(QVariantMap { { "a", 1 } })),
        QVariant(platform::KeyedArchiver::archivedDataWithRootObject(QStringList { "not", "entries" })),
        QVariant(platform::writeXmlPlist(cycle)),
        QVariant(big),
    };
    for (const QVariant& junk : cases) {
        modelFixture f;
        f.defaults->setObject(junk, sidebarHeaderDefaultsKey);
        f.defaults->setObject(junk, favoritesListsDefaultsKey);
        sideViewItems model(f.options());
        EXPECT_EQ(lines(paths(model.headerItems())),
            lines(QStringList({ sidebarVolumesHeaderKey, sidebarFavoritesHeaderKey, sidebarHistoryHeaderKey,
                sidebarAddItemsHeaderKey })));
        EXPECT_TRUE(model.favorites().isEmpty());
        // The list meant for saving has to be empty as well, not merely the shown one.
        EXPECT_TRUE(model.toSaveFavroties().isEmpty());
    }
}

TEST(SidebarModel, UnansweringNetworkPathsDoNotHoldUpStartUp)
{
    modelFixture f;
    auto nas = SidebarItem::initLocal(QStringLiteral("/mnt/nas/Comics"));
    nas->setIsFavorites(true);
    f.storeFavorites({ nas });
    // A stat that never returns until the test ends.
    struct gate {
        // Guards open, which is read and written only while this is held.
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    // Shared and captured by value, because a blocked check can outlive the model and still needs
    // the mutex and condition.
    auto never = std::make_shared<gate>();
    sideViewItems::Options options = f.options();
    // The gate opens only after the model is gone, so a constructor or destructor that waited for
    // this check would hang the test.
    options.networkPathExists = [never](const QString&) {
        std::unique_lock lock(never->mutex);
        never->opened.wait(lock, [&] { return never->open; });
        return true;
    };
    // Paths that give no answer within this many milliseconds are treated as absent for this
    // start.
    options.existenceBoundMs = 300;
    {
        sideViewItems model(options);
        // /mnt/nas is missing here, although the same table lists it when the check answers at
        // once.
        EXPECT_EQ(lines(paths(model.volumes())), lines(QStringList({ "/", "/run/media/alice/STICK" })));
        EXPECT_TRUE(model.favorites().isEmpty());
        // A favourite that could not be checked is hidden, never dropped from the settings.
        EXPECT_EQ(lines(storedPaths(*f.defaults)), lines(QStringList({ "/mnt/nas/Comics" })));
    }
    {
        std::lock_guard lock(never->mutex);
        never->open = true;
    }
    // Wakes every blocked check, as both the volume and the favourite may be waiting.
    never->opened.notify_all();
}

TEST(SidebarModel, FavouriteFoldersFollowRenamesAndLeaveWithTheTrash)
{
    modelFixture f;
    const QString root = QFileInfo(f.dir.path()).canonicalFilePath();
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    // The desktop trash lives in Trash/files under this folder, so the test gets a trash of its
    // own inside the temporary folder. It is set before the model exists.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    const QString trash = root + "/data/Trash/files";
    ASSERT_TRUE(QDir().mkpath(trash));
    for (const char* name : { "rename", "trashed", "looks-like-trash", "deleted", "sentinel" })
        ASSERT_TRUE(QDir().mkpath(root + "/books/" + name));
    sideViewItems model(f.options());
    for (const char* name : { "rename", "trashed", "looks-like-trash", "deleted" })
        model.addFavoriteItem(SidebarItem::initLocal(root + "/books/" + name), -1);
    // Held by the test and not added to the favourites, so its own move cannot alter the stored
    // list.
    const auto sentinel = SidebarItem::initLocal(root + "/books/sentinel");
    sidebarRecorder recorder;

    ASSERT_TRUE(QDir().rename(root + "/books/rename", root + "/books/Renamed"));
    // Landing in the trash folder removes the favourite. It was the second one added, hence #1 in
    // the removal.
    ASSERT_TRUE(QDir().rename(root + "/books/trashed", trash + "/trashed"));
    // Only the new name resembles a trash folder; the place decides, so this has to be reported as
    // a plain rename.
    ASSERT_TRUE(QDir().rename(root + "/books/looks-like-trash", root + "/books/Old.Trashes"));
    // A folder deleted outright gives no notification and its favourite stays stored, unlike one
    // moved to the trash.
    ASSERT_TRUE(QDir(root + "/books/deleted").removeRecursively());
    // Reports come in the order the folders moved: once the sentinel's is in, all are.
    ASSERT_TRUE(QDir().rename(root + "/books/sentinel", root + "/books/sentinel-done"));
    const QString done = "sidebarItemRenameAnimation " + root + "/books/sentinel [" + root + "/books/sentinel, " + root
        + "/books/sentinel-done]";
    ASSERT_TRUE(tavrintest::waitUntil([&] { return recorder.lines().contains(done); }));
    const QString renamed = root + "/books/rename [" + root + "/books/rename, " + root + "/books/Renamed]";
    const QString lookalike
        = root + "/books/looks-like-trash [" + root + "/books/looks-like-trash, " + root + "/books/Old.Trashes]";
    EXPECT_EQ(lines(recorder.lines()),
        lines(QStringList({
            // The model answers inside the entry's own post, so its notification is seen first here.
            "sidebarItemRenameAnimation " + renamed,
            "sidebarItemWasRenamed " + renamed,
            "prepareSidebarItemRemoveAnimation " + root + "/books/trashed",
            "sidebarItemRemoveAnimation #1",
            "sidebarItemWasRemoved " + root + "/books/trashed",
            "sidebarItemRenameAnimation " + lookalike,
            "sidebarItemWasRenamed " + lookalike,
            done,
            "sidebarItemWasRenamed " + root + "/books/sentinel [" + root + "/books/sentinel, " + root
                + "/books/sentinel-done]",
        })));
    // Renames are announced but do not rewrite the archive: both renamed folders are still stored
    // under their old paths, and only the trashed one is gone.
    EXPECT_EQ(lines(storedPaths(*f.defaults)),
        lines(QStringList({ root + "/books/rename", root + "/books/looks-like-trash", root + "/books/deleted" })));
    model.removeFilePresenters();
    // The model does not hold the sentinel, so removeFilePresenters() does not reach it.
    sentinel->removeFilePresenter();
    qputenv("XDG_DATA_HOME", oldDataHome);
}

TEST(SidebarModel, DefaultFavouriteIsChosenOnce)
{
    // Answers from a preset string in place of a dialog and keeps the last request, so its wording
    // can be checked. An answer left empty acts as a cancelled dialog.
    class fakeChooser final : public platform::FileChooser {
    public:
        QString answer;
        platform::FileChooserRequest asked;
        QString choose(const platform::FileChooserRequest& request) override
        {
            asked = request;
            return answer;
        }
    };
    modelFixture f;
    auto chooser = std::make_shared<fakeChooser>();
    // The chooser is shared by the whole process, so it is reset at the end to keep this fake out
    // of other tests.
    platform::FileChooser::setShared(chooser);
    sideViewItems model(f.options());
    EXPECT_FALSE(model.makeDefaultFavoritesFromOpenDialog());
    EXPECT_EQ(chooser->asked.message,
        QStringLiteral("Please select a folder to be used as default favorites.\nYou can easily access favorites "
                       "folder from file browser."));
    EXPECT_EQ(chooser->asked.prompt, QStringLiteral("OK"));
    EXPECT_TRUE(model.favorites().isEmpty());
    chooser->answer = QFileInfo(f.dir.path()).canonicalFilePath();
    EXPECT_TRUE(model.makeDefaultFavoritesFromOpenDialog());
    ASSERT_EQ(model.favorites().size(), 1);
    EXPECT_TRUE(model.favorites().first()->isFavorites());
    EXPECT_EQ(lines(storedPaths(*f.defaults)), lines(QStringList({ chooser->answer })));
    model.removeFilePresenters();
    platform::FileChooser::setShared(nullptr);
}
