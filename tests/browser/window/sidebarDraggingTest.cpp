// The sidebar as a drag source and drop target: the drop rules as a table, drops on a real model
// with folders on disk, and drag data that is stale, forged or hostile.

#include "sidebarPaneFakes.h"

#include "browser/window/sidebarDropRules.h"
#include "items/itemMimeData.h"
#include "platform/KeyedArchiver.h"
#include "platform/desktop/CredentialStore.h"

#include <QMimeData>

using namespace sidebartest;

namespace {

// 0 volumes, 1 "/", 2 DISK, 3 favorites, 4 A, 5 B, 6 C, 7 history, 8 entry, 9 add Items, 10, 11
struct sidebarDragPane : sidebarPane {
    QString a = folder(QStringLiteral("A"));
    QString b = folder(QStringLiteral("B"));
    QString c = folder(QStringLiteral("C"));
    // Entries in extra follow C, from row 7 on. With makeNow false nothing is built yet, which
    // lets a test store a different list before it calls make().
    explicit sidebarDragPane(const sidebarItemList& extra = {}, bool makeNow = true)
    {
        sidebarItemList stored { SidebarItem::initLocal(a), SidebarItem::initLocal(b), SidebarItem::initLocal(c) };
        stored.append(extra);
        storeFavorites(stored);
        if (makeNow)
            make();
    }
    std::shared_ptr<SidebarItem> favoritesHeader() { return model->favoritesHeaderItem(); }
    // The drag data the outline makes for a row.
    std::unique_ptr<QMimeData> dragOfRow(qint64 row)
    {
        // The caller owns what mimeData() returns. The data names the row as it is at this moment,
        // so a drag made before a change to the list can go stale, which some tests rely on.
        return std::unique_ptr<QMimeData>(pane->outlineModel()->mimeData({ pane->indexOfVisibleRow(row) }));
    }
    QStringList favoritePaths()
    {
        QStringList paths;
        for (const auto& item : model->favorites())
            paths.append(item->fullPath());
        return paths;
    }
    // Reads what a restart would find, not what the model holds. Headers are listed by title and
    // favourites by path; a missing or unreadable archive gives an empty list.
    QStringList storedPaths(const QString& key = favoritesListsDefaultsKey)
    {
        QStringList paths;
        const auto stored = sideViewItems::itemsFromArchivedData(defaults->dataForKey(key));
        for (const auto& item : stored.value_or(sidebarItemList()))
            paths.append(key == favoritesListsDefaultsKey ? QString(item->fullPath()) : item->titleString());
        return paths;
    }
    // The settings survive while pane and model are rebuilt from them, so this shows whether a
    // change was really stored. The pane is dropped before the model it works on.
    void restart()
    {
        pane.reset();
        model.reset();
        make();
    }
};

// A text containing "://" is taken as a complete URL; anything else is a local path. That lets one
// helper make both folder drags and web address drags.
std::unique_ptr<QMimeData> urlDrag(const QStringList& paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(path.contains(QLatin1String("://")) ? QUrl(path) : QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

std::unique_ptr<QMimeData> archiveDrag(const QVariant& root, const QByteArray& rowText = QByteArray())
{
    auto data = std::make_unique<QMimeData>();
    data->setData(sidebarItemPasteboardType, platform::KeyedArchiver::archivedDataWithRootObject(root));
    // Null and empty differ here: with the default argument the row format is absent, as in a drag
    // from elsewhere, while QByteArray("") adds the format with no text in it.
    if (!rowText.isNull())
        data->setData(sidebarItemIndexPasteboardType, rowText);
    return data;
}

// An entry archived key by key, as another program could write it.
class handWrittenEntry final : public platform::KeyedCoding {
public:
    explicit handWrittenEntry(QVariantMap keys)
        : m_keys(std::move(keys))
    { }
    // The archive carries this name, so the reader decodes the keys as a SidebarItem although they
    // were written by a different class.
    QString className() const override { return QStringLiteral("SidebarItem"); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        for (auto it = m_keys.cbegin(); it != m_keys.cend(); ++it) {
            // The test is for exactly int. A qint64, such as the network type in the password
            // test, is a different type and is written as an object.
            if (it.value().metaType() == QMetaType::fromType<int>())
                coder.encodeInt32(it.value().toInt(), it.key());
            else
                coder.encodeObject(it.value(), it.key());
        }
    }

private:
    QVariantMap m_keys;
};

} // namespace

TEST(sidebarDropRules, theFirstItemThatDecidesAnswers)
{
    using K = sidebarDragKind;
    // Targets: between favourites, onto the favourites header, onto a row, between volumes, between
    // headers.
    const sidebarDropTarget targets[] = {
        { true, true, false },
        { true, false, false },
        { false, false, false },
        { false, true, false },
        { false, true, true },
    };
    // One expected answer for each target, in the order of the targets above.
    struct ruleCase {
        QList<sidebarDragEntry> entries;
        int expected[5];
    };
    // For example, a header followed by another entry gives 1, 1, 0, 0, 16. Between headers the
    // header decides and answers 16; on the two favourites targets it gives way, and the second
    // item answers 1.
    const ruleCase cases[] = {
        { { { K::nothing } }, { 0, 0, 0, 0, 0 } },
        { { { K::fileUrl, true } }, { 1, 1, 0, 0, 0 } },
        { { { K::fileUrl, false } }, { 0, 0, 0, 0, 0 } },
        { { { K::undecodable } }, { 0, 0, 0, 0, 0 } },
        { { { K::historyOrAddItem } }, { 0, 0, 0, 0, 0 } },
        { { { K::favorite } }, { 16, 0, 0, 0, 0 } },
        { { { K::header } }, { 0, 0, 0, 0, 16 } },
        { { { K::otherEntry } }, { 1, 1, 0, 0, 0 } },
        { { { K::folderItem } }, { 1, 1, 0, 0, 0 } },
        { { { K::otherItem } }, { 0, 0, 0, 0, 0 } },
        // Items that do not decide give way to the next; one that does ends the question.
        { { { K::historyOrAddItem }, { K::undecodable }, { K::favorite } }, { 16, 0, 0, 0, 0 } },
        { { { K::otherItem }, { K::folderItem } }, { 1, 1, 0, 0, 0 } },
        { { { K::nothing }, { K::folderItem } }, { 0, 0, 0, 0, 0 } },
        { { { K::fileUrl, false }, { K::folderItem } }, { 0, 0, 0, 0, 0 } },
        { { { K::header }, { K::otherEntry } }, { 1, 1, 0, 0, 16 } },
        { {}, { 0, 0, 0, 0, 0 } },
    };
    for (qsizetype i = 0; i < std::size(cases); ++i) {
        for (int t = 0; t < 5; ++t)
            EXPECT_EQ(sidebarDropOperation(cases[i].entries, targets[t]), cases[i].expected[t])
                << "case " << i << " target " << t;
    }
}

TEST(sidebarDropRules, rowTextsAndMovedPositions)
{
    // The limit of 12 rows is exclusive, so 11 is the last good row. A lenient number parser would
    // accept "+3" or " 3"; here they are refused, as are the largest qint64, which is out of
    // range, and a longer number that does not fit the type.
    const std::pair<QByteArray, std::optional<qint64>> rows[] = {
        { "0", 0 },
        { "11", 11 },
        { "12", std::nullopt },
        { "abc", std::nullopt },
        { "-1", std::nullopt },
        { "+3", std::nullopt },
        { " 3", std::nullopt },
        { "3 ", std::nullopt },
        { "", std::nullopt },
        { "9223372036854775807", std::nullopt },
        { "99999999999999999999999", std::nullopt },
        { "0x3", std::nullopt },
    };
    for (const auto& [text, row] : rows)
        EXPECT_EQ(sidebarRowFromText(text, 12), row) << text.toStdString();

    // childIndex is a gap counted while the dragged entry is still in the list; expected is the
    // entry's index once it has been taken out and put back.
    struct moveCase {
        qsizetype from, childIndex, count, expected;
    };
    // Going down, the entry's own removal shifts the gap by one: from 0 to gap 2 ends at 1, and to
    // gap 3 at 2. Going up nothing shifts. A gap of -1 or beyond the count ends at count - 1, here
    // 2.
    const moveCase moves[] = {
        { 2, 0, 3, 0 }, // up to the front
        { 0, 3, 3, 2 }, // past the last: the end
        { 0, 2, 3, 1 }, // down: counted before the move
        { 1, 1, 3, 1 }, // in place (before itself)
        { 1, 2, 3, 1 }, // in place (after itself)
        { 1, -1, 3, 2 }, // no position: the end
        { 0, 9, 3, 2 },
    };
    for (const moveCase& m : moves)
        EXPECT_EQ(sidebarMovedIndex(m.from, m.childIndex, m.count), m.expected) << m.from << "->" << m.childIndex;
}

TEST(sidebarDropping, realDragDataIsJudgedByTheTable)
{
    sidebarDragPane f;
    const QString file = f.dir.filePath(QStringLiteral("a.cbz"));
    // Creates an empty file; the temporary QFile closes it at once. It has to exist, so that it is
    // refused for not being a folder and not for being absent.
    QFile(file).open(QIODevice::WriteOnly);
    const auto favorites = f.favoritesHeader();
    const auto volumes = f.model->volumesHeaderItem();
    const auto aEntry = f.model->favorites().at(0);
    auto garbage = std::make_unique<QMimeData>();
    // The same data also carries the URL of a real folder, which alone would be copied onto the
    // header. Item data that cannot be decoded takes precedence, so the whole drag is refused.
    garbage->setData(sidebarItemPasteboardType, QByteArray("not an archive"));
    garbage->setUrls({ QUrl::fromLocalFile(f.a) });
    struct dropCase {
        const char* what;
        std::unique_ptr<QMimeData> data;
        std::shared_ptr<SidebarItem> item;
        qint64 childIndex;
        int expected;
    };
    // A child index of -1 means onto the item itself, any other a gap among its children; a null
    // item stands for the top level, where the headers are. Rows 2, 3 and 6 are the disk, the
    // favourites header and C.
    dropCase cases[] = {
        { "folder on the header", urlDrag({ f.a }), favorites, -1, sidebarDropCopy },
        { "folder between favourites", urlDrag({ f.a }), favorites, 1, sidebarDropCopy },
        { "folder onto a row", urlDrag({ f.a }), aEntry, -1, sidebarDropNone },
        { "folder between volumes", urlDrag({ f.a }), volumes, 0, sidebarDropNone },
        { "a file", urlDrag({ file }), favorites, -1, sidebarDropNone },
        { "a web address", urlDrag({ QStringLiteral("https://example.invalid/x") }), favorites, -1, sidebarDropNone },
        { "favourite between favourites", f.dragOfRow(6), favorites, 0, sidebarDropMove },
        { "favourite onto the header", f.dragOfRow(6), favorites, -1, sidebarDropNone },
        { "favourite between volumes", f.dragOfRow(6), volumes, 1, sidebarDropNone },
        { "header between headers", f.dragOfRow(3), nullptr, 0, sidebarDropMove },
        { "header between favourites", f.dragOfRow(3), favorites, 0, sidebarDropNone },
        { "volume on the favourites", f.dragOfRow(2), favorites, 2, sidebarDropCopy },
        { "volume between headers", f.dragOfRow(2), nullptr, 1, sidebarDropNone },
        { "browser folder", std::make_unique<itemMimeData>(FileListItem::initWithPath(f.b, -1, true)), favorites, -1,
            sidebarDropCopy },
        { "browser file", std::make_unique<itemMimeData>(FileListItem::initWithPath(file, -1, false)), favorites, -1,
            sidebarDropNone },
        { "undecodable data", std::move(garbage), favorites, -1, sidebarDropNone },
    };
    for (dropCase& c : cases)
        EXPECT_EQ(f.pane->validateDrop(c.data.get(), c.item, c.childIndex), c.expected) << c.what;
    // The history entry and the add rows are never dragged.
    for (const qint64 row : { 8, 10, 11 }) {
        // Both answers matter: the flag keeps the view from starting a drag, and the null data
        // covers a caller that asks without looking at the flag.
        EXPECT_FALSE(f.pane->outlineModel()->flags(f.pane->indexOfVisibleRow(row)) & Qt::ItemIsDragEnabled);
        EXPECT_EQ(f.pane->outlineModel()->mimeData({ f.pane->indexOfVisibleRow(row) }), nullptr);
    }
    EXPECT_EQ(f.dragOfRow(5)->data(sidebarItemIndexPasteboardType), QByteArray("5"));
    // A favourite folder called "favorites" is a row like any other, not the favourites header.
    const QString named = f.folder(QStringLiteral("favorites"));
    f.model->addFavoriteItem(SidebarItem::initLocal(named), -1);
    ASSERT_EQ(f.model->favorites().last()->titleString(), sidebarFavoritesHeaderKey);
    // The title equals the header's key, so a comparison by title would take this row for the
    // header and answer with a copy. The header has to be told apart by something other than its
    // text.
    EXPECT_EQ(f.pane->validateDrop(urlDrag({ f.b }).get(), f.model->favorites().last(), -1), sidebarDropNone);
}

TEST(sidebarDropping, aReorderedFavoriteKeepsItsPlaceAndHiddenOnesTheirNeighboursAfterARestart)
{
    // H's folder is missing this run: stored, not shown.
    const auto hidden = SidebarItem::initLocal(QStringLiteral("/nonexistent/tavrin-hidden"));
    // Nothing is built yet, because the list with the hidden entry must replace the one stored by
    // the constructor before the model reads it.
    sidebarDragPane f({}, false);
    sidebarItemList stored { SidebarItem::initLocal(f.a), hidden, SidebarItem::initLocal(f.b),
        SidebarItem::initLocal(f.c) };
    f.storeFavorites(stored);
    f.make();
    ASSERT_EQ(f.favoritePaths(), (QStringList { f.a, f.b, f.c }));

    // C, the third, to the top.
    EXPECT_TRUE(f.pane->acceptDrop(f.dragOfRow(6).get(), f.favoritesHeader(), 0));
    EXPECT_EQ(f.favoritePaths(), (QStringList { f.c, f.a, f.b }));
    EXPECT_EQ(f.pane->outlineModel()->childrenOfHeader(1), f.model->favorites());
    // The positions on screen do not match those in the settings: C is third of the shown entries
    // but fourth of the stored ones. Writing the shown list back would lose the hidden entry;
    // instead A, H, B, C becomes C, A, H, B.
    EXPECT_EQ(f.storedPaths(), (QStringList { f.c, f.a, hidden->fullPath(), f.b }));
    f.restart();
    EXPECT_EQ(f.favoritePaths(), (QStringList { f.c, f.a, f.b }));

    // A, now second, past the last: H stays between C and B, where it was.
    EXPECT_TRUE(f.pane->acceptDrop(f.dragOfRow(5).get(), f.favoritesHeader(), 3));
    // After the restart A is in row 5, index 1. Gap 3 counts A itself, so it ends at index 2. In
    // the settings C, A, H, B becomes C, H, B, A.
    EXPECT_EQ(f.favoritePaths(), (QStringList { f.c, f.b, f.a }));
    EXPECT_EQ(f.storedPaths(), (QStringList { f.c, hidden->fullPath(), f.b, f.a }));
    f.restart();
    EXPECT_EQ(f.favoritePaths(), (QStringList { f.c, f.b, f.a }));
}

TEST(sidebarDropping, aHeaderMoveReordersTheStoredHeaders)
{
    sidebarDragPane f;
    // Row 3 is the favourites header. The null item with position 0 places it before the volumes,
    // and the new order is written to its own settings key.
    EXPECT_TRUE(f.pane->acceptDrop(f.dragOfRow(3).get(), nullptr, 0));
    const QStringList expected { sidebarFavoritesHeaderKey, sidebarVolumesHeaderKey, sidebarHistoryHeaderKey,
        sidebarAddItemsHeaderKey };
    EXPECT_EQ(f.storedPaths(sidebarHeaderDefaultsKey), expected);
    EXPECT_EQ(f.pane->outlineModel()->headerAt(0), f.favoritesHeader());
    f.restart();
    EXPECT_EQ(f.pane->outlineModel()->headerAt(0)->titleString(), sidebarFavoritesHeaderKey);
}

TEST(sidebarDropping, droppedFoldersLandWhereDroppedOrAtTheEnd)
{
    sidebarDragPane f;
    const QString x = f.folder(QStringLiteral("X"));
    const QString y = f.folder(QStringLiteral("Y"));
    const QString p = f.folder(QStringLiteral("P"));
    const QString q = f.folder(QStringLiteral("Q"));
    // Several folders dropped together keep their order: X takes position 1 and Y position 2,
    // ahead of B. With -1 below, P and Q follow the last favourite in the same way.
    EXPECT_TRUE(f.pane->acceptDrop(urlDrag({ x, y }).get(), f.favoritesHeader(), 1));
    EXPECT_EQ(f.favoritePaths(), (QStringList { f.a, x, y, f.b, f.c }));
    EXPECT_TRUE(f.pane->acceptDrop(urlDrag({ p, q }).get(), f.favoritesHeader(), -1));
    EXPECT_EQ(f.favoritePaths(), (QStringList { f.a, x, y, f.b, f.c, p, q }));
    EXPECT_EQ(f.storedPaths(), f.favoritePaths());
    // A dragged volume becomes a favourite and stays a volume.
    EXPECT_TRUE(f.pane->acceptDrop(f.dragOfRow(2).get(), f.favoritesHeader(), 0));
    EXPECT_EQ(f.favoritePaths().first(), f.disk);
    // The disk was copied, not moved, so "/" and the disk are both still listed as volumes.
    EXPECT_EQ(f.model->volumesCount(), 2);
    EXPECT_EQ(f.pane->outlineModel()->childrenOfHeader(1), f.model->favorites());
    // A file adds nothing and answers NO.
    const QString file = f.dir.filePath(QStringLiteral("a.cbz"));
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_FALSE(f.pane->acceptDrop(urlDrag({ file }).get(), f.favoritesHeader(), -1));
    // Three at the start, four folders and the disk make eight; the file must not add a ninth.
    EXPECT_EQ(f.model->favoritesCount(), 8);
}

TEST(sidebarDropping, aReorderWithoutStoredFavoritesDoesNothing)
{
    sidebarDragPane f;
    // Takes the stored list away while the model still holds its own. The reorder is worked out on
    // the stored list, so without one it is refused and the model stays as it was.
    f.defaults->removeObjectForKey(favoritesListsDefaultsKey);
    EXPECT_FALSE(f.pane->acceptDrop(f.dragOfRow(4).get(), f.favoritesHeader(), 3));
    EXPECT_EQ(f.favoritePaths(), (QStringList { f.a, f.b, f.c }));
}

TEST(sidebarDropping, aFavoriteOntoARowRefusesAtOnceAndKeepsEarlierAdditions)
{
    sidebarDragPane f;
    const QString x = f.folder(QStringLiteral("X"));
    const auto aEntry = f.model->favorites().at(0);
    // The folder comes first and the favourite second, so the folder has been handled by the time
    // the favourite stops the drop.
    const QVariantList both { platform::keyedObjectVariant(FileListItem::initWithPath(x, -1, true)),
        platform::keyedObjectVariant(aEntry) };
    // acceptDrop() is called directly, without validateDrop(). The answer is false although X has
    // been appended, so false does not mean that nothing changed. The row text "4" is A's true
    // row, so the refusal comes from the target and not from a stale row.
    EXPECT_FALSE(f.pane->acceptDrop(archiveDrag(both, "4").get(), f.model->favorites().at(1), -1));
    EXPECT_EQ(f.favoritePaths(), (QStringList { f.a, f.b, f.c, x }));
}

TEST(sidebarDropping, staleOrForgedRowsMoveAndRemoveNothing)
{
    sidebarDragPane f;
    const auto aEntry = f.model->favorites().at(0);
    // Far outside the outline, where the release of a genuine favourite would remove it. The
    // position therefore cannot be what protects the list here.
    const QPoint farAway(-100000, -100000);
    // A's archive under rows that are not A's: junk, out of range, or another favourite's row.
    for (const QByteArray& row : { QByteArray("abc"), QByteArray("-1"), QByteArray("99999999999999999999"),
             QByteArray("9223372036854775807"), QByteArray(""), QByteArray("5"), QByteArray("3") }) {
        // The archived entry is genuine and only the row is wrong. Row 5 exists but holds B, and
        // row 3 is the header, so a range check alone would not be enough: the entry in the row
        // has to match the archive.
        const auto data = archiveDrag(platform::keyedObjectVariant(aEntry), row);
        EXPECT_FALSE(f.pane->acceptDrop(data.get(), f.favoritesHeader(), 3)) << row.toStdString();
        f.pane->draggingEnded(data.get(), Qt::IgnoreAction, farAway);
        EXPECT_EQ(f.favoritePaths(), (QStringList { f.a, f.b, f.c })) << row.toStdString();
    }
    // A row that changed hands during the drag: B's data names row 5, which holds C once A is gone.
    const auto bDrag = f.dragOfRow(5);
    f.model->deleteFavoriteItem(aEntry);
    // With A gone B is in row 4 and C in row 5. Going by the number alone, B's old drag would
    // remove C here, or move it to the front in the next call.
    f.pane->draggingEnded(bDrag.get(), Qt::IgnoreAction, farAway);
    EXPECT_FALSE(f.pane->acceptDrop(bDrag.get(), f.favoritesHeader(), 0));
    EXPECT_EQ(f.favoritePaths(), (QStringList { f.b, f.c }));
}

TEST(sidebarDropping, aPasswordInDragDataIsNeverTaken)
{
    platform::CredentialStore::setShared(platform::CredentialStore::createInMemory());
    {
        // The inner block destroys the pane and its entries before the shared store is set back to
        // null.
        sidebarDragPane f;
        const QVariantMap keys {
            { "category", 1 },
            { "networkType", qint64(sidebarFtp) },
            { "titleString", "Planted" },
            { "path", "ftp.example.invalid" },
            { "subDir", "" },
            { "idString", "eve" },
            { "portNumber", 21 },
            { "passwordString", "planted-pw" },
        };
        // No row text is given, so the entry cannot be taken for one of the sidebar's own rows and
        // counts as coming from elsewhere.
        const auto data = archiveDrag(platform::keyedObjectVariant(std::make_shared<handWrittenEntry>(keys)));
        const auto dragged = sidebarDraggedItems(data.get());
        ASSERT_EQ(dragged.size(), 1);
        ASSERT_TRUE(dragged.first().entry);
        // The password is already gone after decoding, before any drop is judged, so the code
        // further on never gets to see it.
        EXPECT_EQ(dragged.first().entry->passwordString(), QString(""));
        // Another program's server entry (no row) is copied onto the favourites, or does nothing;
        // it never brings its password.
        EXPECT_EQ(f.pane->validateDrop(data.get(), f.favoritesHeader(), -1), sidebarDropCopy);
        // The result is left unchecked on purpose: whether the entry is added is open, and the
        // checks below must hold either way.
        f.pane->acceptDrop(data.get(), f.favoritesHeader(), -1);
        for (const auto& item : f.model->favorites())
            EXPECT_NE(item->passwordString(), QStringLiteral("planted-pw"));
        EXPECT_FALSE(f.defaults->dataForKey(favoritesListsDefaultsKey).contains("planted-pw"));
    }
    platform::CredentialStore::setShared(nullptr);
}

TEST(sidebarDropping, aFavoriteDraggedOutGoesOnlyWhenReleasedOutsideTheOutline)
{
    sidebarDragPane f;
    const auto data = f.dragOfRow(4);
    QTreeView* tree = f.pane->sideView();
    // draggingEnded() takes a position on the screen, so both points are mapped from the tree to
    // global coordinates.
    const QPoint inside = tree->mapToGlobal(tree->rect().center());
    const QPoint outside = tree->mapToGlobal(QPoint(tree->width() + 50, 10));
    f.pane->draggingEnded(data.get(), Qt::IgnoreAction, inside);
    f.pane->draggingEnded(data.get(), Qt::IgnoreAction, std::nullopt); // the platform does not say
    // An action other than IgnoreAction means that a target accepted the drag, so the release is
    // not a request to remove the favourite.
    f.pane->draggingEnded(data.get(), Qt::MoveAction, outside); // taken by a target
    f.pane->draggingEnded(f.dragOfRow(2).get(), Qt::IgnoreAction, outside); // a volume
    EXPECT_EQ(f.favoritePaths(), (QStringList { f.a, f.b, f.c }));
    // The same data as in the refused calls, now with all conditions met: a favourite, no target
    // that took it, and a known position outside the outline. It still names row 4, because
    // nothing has changed since.
    f.pane->draggingEnded(data.get(), Qt::IgnoreAction, outside);
    EXPECT_EQ(f.favoritePaths(), (QStringList { f.b, f.c }));
    EXPECT_EQ(f.storedPaths(), (QStringList { f.b, f.c }));
    EXPECT_EQ(f.model->volumesCount(), 2);
}

TEST(sidebarDropRules, dragItemsPairUrlsWithTheArchiveByPosition)
{
    // The drag data is examined without a pane, so a temporary directory is enough.
    tavrintest::BuildTreeTempDir dir;
    const QString x = dir.filePath(QStringLiteral("X"));
    const QString y = dir.filePath(QStringLiteral("Y"));
    QDir().mkpath(x);
    QDir().mkpath(y);
    const QVariantList pair { platform::keyedObjectVariant(FileListItem::initWithPath(x, -1, true)),
        platform::keyedObjectVariant(FileListItem::initWithPath(y, -1, true)) };
    auto data = archiveDrag(pair);
    data->setUrls({ QUrl::fromLocalFile(x), QUrl::fromLocalFile(y) });
    auto items = sidebarDraggedItems(data.get());
    ASSERT_EQ(items.size(), 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(items.at(i).fileItem);
        // Entry i of the archive must belong to URL i; a mix-up in the pairing would show here as
        // two different paths.
        EXPECT_EQ(items.at(i).fileItem->fullPath(), items.at(i).url.toLocalFile());
        EXPECT_TRUE(items.at(i).rowText.isEmpty());
    }
    // An array that does not line up with the URLs says nothing about any of them.
    data->setUrls({ QUrl::fromLocalFile(x) });
    // Two archived entries against one URL leave no way to tell which belongs to it. The item is
    // kept with its URL and marked as having item data, but without a decoded entry, so it counts
    // as undecodable and not as a plain folder URL.
    items = sidebarDraggedItems(data.get());
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(items.first().hasItemData);
    EXPECT_FALSE(items.first().fileItem);
    EXPECT_EQ(sidebarDragEntryOf(items.first()).kind, sidebarDragKind::undecodable);
    // No data at all.
    EXPECT_TRUE(sidebarDraggedItems(nullptr).isEmpty());
    QMimeData empty;
    // Neither a null pointer nor data without any format yields an item, and an empty list is
    // refused for every target in the rules table.
    EXPECT_TRUE(sidebarDraggedItems(&empty).isEmpty());
}
