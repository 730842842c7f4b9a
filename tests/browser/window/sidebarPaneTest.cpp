/*
 * Exercises the sidebar pane through its rows, its model and its stored settings: row numbers,
 * what a choice opens, restoring the last place, edits to the favourites, collapsed groups and
 * reveals. The last two tests try the path helpers alone. Pane tests start from sidebarPane, often
 * with the favourites A and B, and read the recorded calls, whose leading number is the opening
 * status. Openings arrive late, so a test waits for the count it expects and calls settle() before
 * it claims that nothing else opened. Stored favourites and settings must be in place before
 * make().
 */
#include "sidebarPaneFakes.h"

#include "browser/window/sidebarPaths.h"
#include "platform/KeyedArchiver.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QTest>

using namespace sidebartest;

namespace {

// Headers in the default order over "/" and DISK, two favourites:
//   0 volumes, 1 "/", 2 DISK, 3 favorites, 4 A, 5 B, 6 history, 7 entry, 8 add Items, 9 local, 10 server
struct sidebarTwoFavorites : sidebarPane {
    QString a = folder(QStringLiteral("A"));
    QString b = folder(QStringLiteral("B"));
    // The folders exist by the time the body runs, and the favourites are stored before make()
    // builds the model. A is favourite 0 and B favourite 1, at rows 4 and 5.
    sidebarTwoFavorites()
    {
        storeFavorites({ SidebarItem::initLocal(a), SidebarItem::initLocal(b) });
        make();
    }
    bool waitForCalls(qsizetype count)
    {
        return tavrintest::waitUntil([&] { return delegate.calls.size() >= count; });
    }
};

} // namespace

TEST(sidebarPaneRows, rowNumbersCountEveryHeaderAsExpanded)
{
    sidebarTwoFavorites f;
    // Stays attached for the whole test, so it also watches the added favourite and the collapsed
    // group. In this mode a broken model rule is logged and does not fail the test.
    QAbstractItemModelTester tester(f.pane->outlineModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
    struct rowCase {
        QString path;
        qint64 row;
    };
    const rowCase cases[] = {
        { QStringLiteral("/"), 1 },
        { f.disk, 2 },
        { f.a, 4 },
        { f.b, 5 },
        { historyViewSidebarItemPath, 7 },
    };
    for (const rowCase& c : cases) {
        // Starts as false so that the lookup itself has to set it. The lookup of an unknown path
        // below starts from true for the same reason.
        bool here = false;
        EXPECT_EQ(f.pane->indexOfItemAtPath(c.path, &here, false), c.row) << c.path.toStdString();
        EXPECT_TRUE(here);
        EXPECT_EQ(f.pane->itemAtRow(c.row)->fullPath(), c.path);
    }
    // A path in no entry: row 1, not found; a component-wise match is no match.
    bool here = true;
    // The path begins with the same characters as A but names another folder. Row 1 is a fallback
    // here, so callers need the flag to tell it from a real find of "/".
    EXPECT_EQ(f.pane->indexOfItemAtPath(f.a + QStringLiteral("x"), &here, true), 1);
    EXPECT_FALSE(here);
    EXPECT_FALSE(f.pane->isVolumeChanged());
    // NFD spelling of the same folder is found.
    const QString nfd = f.folder(QString::fromUtf8("Caf\xc3\xa9").normalized(QString::NormalizationForm_C));
    f.model->addFavoriteItem(SidebarItem::initLocal(nfd), -1);
    // Stored with é as one code point and looked up as e plus a combining accent. The index -1
    // appended the favourite behind B, hence row 6.
    EXPECT_EQ(f.rowOf(nfd.normalized(QString::NormalizationForm_D)), 6);

    // Headers: not selectable, the only rows with children; every row 22 pixels.
    QTreeView* tree = f.pane->sideView();
    for (int h = 0; h < f.pane->outlineModel()->rowCount(); ++h) {
        const QModelIndex header = f.pane->outlineModel()->index(h, 0);
        EXPECT_FALSE(f.pane->outlineModel()->flags(header) & Qt::ItemIsSelectable);
        EXPECT_TRUE(f.pane->outlineModel()->hasChildren(header));
        // A row inside a closed group has an empty rectangle, so the height checks also depend on
        // the groups starting out expanded.
        EXPECT_EQ(tree->visualRect(header).height(), sideViewController::rowHeight);
        for (int r = 0; r < f.pane->outlineModel()->rowCount(header); ++r) {
            const QModelIndex child = f.pane->outlineModel()->index(r, 0, header);
            EXPECT_FALSE(f.pane->outlineModel()->hasChildren(child));
            EXPECT_TRUE(f.pane->outlineModel()->flags(child) & Qt::ItemIsSelectable);
            EXPECT_EQ(tree->visualRect(child).height(), sideViewController::rowHeight);
        }
    }
    // Selecting a header row leaves the selection empty.
    f.pane->selectRow(3);
    EXPECT_EQ(f.pane->selectedRow(), -1);

    // Row numbers select visible rows: with the volumes group closed, row 4 is the history entry.
    tree->collapse(f.pane->outlineModel()->index(0, 0));
    // 0 volumes, 1 favorites, 2 A, 3 B, 4 Café, 5 history, 6 its entry
    EXPECT_EQ(f.pane->itemAtRow(6)->fullPath(), historyViewSidebarItemPath);
    // Closing the group hides "/" and DISK, so the rows below move up by two: A from 4 to 2, the
    // history entry from 8 to 6.
    EXPECT_EQ(f.pane->itemAtRow(2)->fullPath(), f.a);
    // Turning a visible row into an index and back must give the same row.
    EXPECT_EQ(f.pane->visibleRowOfIndex(f.pane->indexOfVisibleRow(4)), 4);
}

TEST(sidebarPaneOpening, aChosenFavoriteOpensOnceWithStatusOne)
{
    sidebarTwoFavorites f;
    f.pane->selectRow(4);
    ASSERT_TRUE(f.waitForCalls(1));
    EXPECT_EQ(f.delegate.calls, QStringList { QStringLiteral("1 ") + f.a });
    EXPECT_EQ(f.pane->lastSelectedIndex(), 4);
    // The same row again is no selection change.
    f.pane->selectRow(4);
    // Leaves time for a second opening to show up before the count is checked.
    f.settle();
    EXPECT_EQ(f.delegate.calls.size(), 1);
    // A click on another row.
    QTreeView* tree = f.pane->sideView();
    const QModelIndex bIndex = f.pane->indexOfVisibleRow(5);
    // Item views take mouse events on the viewport, and visualRect() is in viewport coordinates.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(bIndex).center());
    ASSERT_TRUE(f.waitForCalls(2));
    EXPECT_EQ(f.delegate.calls.last(), QStringLiteral("1 ") + f.b);
}

// Asks the pane for the mode directly, without selecting a row. AFP and SMB servers both go
// through a mount, while FTP has a mode of its own; headers, add rows and a missing item open
// nothing.
TEST(sidebarPaneOpening, openModesFollowTheEntryKind)
{
    sidebarTwoFavorites f;
    struct modeCase {
        std::shared_ptr<SidebarItem> item;
        int mode;
    };
    const modeCase cases[] = {
        { SidebarItem::initLocal(f.a), sideViewController::openModeLocal },
        { SidebarItem::initNetDrive(sidebarFtp, "ftp.local", "", "F", "", "", 21, true, 0),
            sideViewController::openModeFtp },
        { SidebarItem::initNetDrive(sidebarAfp, "mac.local", "", "M", "", "", 0, false, 0),
            sideViewController::openModeMount },
        { SidebarItem::initNetDrive(sidebarSmb, "nas.local/share", "", "S", "", "", 0, false, 0),
            sideViewController::openModeMount },
        { SidebarItem::initWebsite("https://example.invalid", "W"), sideViewController::openModeWebsite },
        { SidebarItem::initHistory(), sideViewController::openModeHistory },
        { SidebarItem::initAddItems(sidebarAddLocalFolder), sideViewController::openModeNothing },
        { SidebarItem::initHeader(sidebarVolumesHeaderKey), sideViewController::openModeNothing },
        { nullptr, sideViewController::openModeNothing },
    };
    // The label has to test the item because the last case is null.
    for (const modeCase& c : cases)
        EXPECT_EQ(f.pane->changeRightPaneWithItem(c.item), c.mode)
            << (c.item ? c.item->titleString().toStdString() : "none");
}

TEST(sidebarPaneOpening, addItemsKeepThePreviousSelection)
{
    sidebarTwoFavorites f;
    // No selection before: the add row does not stay chosen.
    f.chooser->answer = QString();
    // Row 9 acts as a button: it asks for a folder and then gives the selection back. With nothing
    // chosen before, that leaves no selection at all.
    f.pane->selectRow(9);
    EXPECT_EQ(f.pane->selectedRow(), -1);
    f.pane->selectRow(4);
    ASSERT_TRUE(f.waitForCalls(1));
    // Cancelled, then a folder added: A stays chosen and is not opened again.
    f.pane->selectRow(9);
    // Giving back the selection must not count as a new choice, or A would open a second time.
    EXPECT_EQ(f.pane->selectedRow(), 4);
    const QString c = f.folder(QStringLiteral("C"));
    f.chooser->answer = c;
    f.pane->selectRow(9);
    EXPECT_EQ(f.selectedPath(), f.a);
    // The new folder is appended behind B, so A keeps its row 4 and C gets row 6.
    EXPECT_EQ(f.rowOf(c), 6);
    f.pane->selectRow(10); // "Add Server": no sheet here, the selection stays
    EXPECT_EQ(f.selectedPath(), f.a);
    f.settle();
    // The one call is the first opening of A; none of the add rows caused another.
    EXPECT_EQ(f.delegate.calls.size(), 1);
    // The flag has to be down again after the selection was put back.
    EXPECT_FALSE(f.pane->isNoUpdate());
}

TEST(sidebarPaneRestore, firstRunAsksForAFavoriteStartingAtHome)
{
    sidebarPane f;
    f.chooser->answer = QDir::homePath();
    f.make();
    // With no favourites and no saved place, the pane asks for a folder, adds the answer as a
    // favourite and opens it with status 1.
    f.pane->selectLastItem();
    ASSERT_EQ(f.chooser->startFolders.size(), 1);
    // Canonical paths are compared because the home folder may be reached through a symbolic link.
    EXPECT_EQ(QDir(f.chooser->startFolders.first()).canonicalPath(), QDir::home().canonicalPath());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !f.delegate.calls.isEmpty(); }));
    EXPECT_EQ(f.delegate.calls.first(), QStringLiteral("1 ") + QDir::homePath());
    EXPECT_EQ(f.selectedPath(), QDir::homePath());
    EXPECT_EQ(f.model->favorites().size(), 1);
}

TEST(sidebarPaneRestore, bothFolderChoosersSayWhatTheyAskAndStartInTheSessionHome)
{
    sidebarPane f;
    // The session's home (HOME) is not the account's entry in the password database.
    const QString home = f.folder(QStringLiteral("session-home"));
    const QByteArray savedHome = qgetenv("HOME");
    // On Unix QDir::homePath() follows HOME, so this moves the session's home into the temp tree.
    // It has to be set before either question is asked.
    qputenv("HOME", home.toLocal8Bit());
    f.chooser->answer = f.folder(QStringLiteral("first"));
    f.make();
    f.pane->selectLastItem(); // the first-run question
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !f.delegate.calls.isEmpty(); }));
    // The chooser returns whatever is set when it is asked, so the second question gets a
    // different folder from the first.
    f.chooser->answer = f.folder(QStringLiteral("added"));
    // 0 volumes, 1 "/", 2 DISK, 3 favorites, 4 first, 5 history, 6 entry, 7 add Items, 8 local, 9 server
    f.pane->selectRow(8);
    // Both questions have been asked by now, so the real home can be put back before the checks.
    qputenv("HOME", savedHome);
    ASSERT_EQ(f.chooser->requests.size(), 2);
    for (const platform::FileChooserRequest& request : std::as_const(f.chooser->requests)) {
        EXPECT_EQ(request.startFolder, home);
        EXPECT_FALSE(request.message.isEmpty());
        EXPECT_FALSE(request.prompt.isEmpty());
    }
    // The answer still holds the second folder, so this shows that the add row made it a
    // favourite.
    EXPECT_NE(f.rowOf(f.chooser->answer), -1);
}

TEST(sidebarPaneRestore, firstRunWithoutAnAnswerListsTheHomeFolderUnderItsVolume)
{
    sidebarPane f;
    const QString home = f.folder(QStringLiteral("session-home"));
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.toLocal8Bit());
    // The chooser has no answer set, so the first-run question counts as cancelled.
    f.make();
    f.pane->selectLastItem();
    // A full wait and not a wait for one call, because the test must also see that no second
    // opening follows.
    f.settle();
    qputenv("HOME", savedHome);
    // The volume row holding the home folder is chosen, and the home folder opened under it.
    ASSERT_EQ(f.delegate.calls.size(), 1);
    // Guards the next check, which takes the item at the selected row.
    ASSERT_GE(f.pane->selectedRow(), 0);
    // Compares pointers: the opened item has to be the very object in the selected row, not an
    // equal one.
    EXPECT_EQ(f.delegate.items.first(), f.pane->itemAtRow(f.pane->selectedRow()));
    // The status comes from rootStatusRememberedFolder, the item is the volume and the sub-item is
    // the home folder. The last arg() call fills both paths in one pass, so a percent sign in one
    // of them cannot be taken for a placeholder.
    EXPECT_EQ(f.delegate.calls.first(),
        QStringLiteral("%1 %2 sub=%3").arg(rootStatusRememberedFolder).arg(f.delegate.items.first()->fullPath(), home));
    EXPECT_EQ(f.pane->moved(), sideViewController::originNormal);
}

TEST(sidebarPaneRestore, theSavedLocationReopensWhereItWas)
{
    struct restoreCase {
        const char* name;
        // The saved entry and the expected call are functions of the fixture because each case has
        // its own temp tree, with paths not known when the table is built.
        std::function<std::shared_ptr<SidebarItem>(sidebarTwoFavorites&)> saved;
        std::function<QString(sidebarTwoFavorites&)> expected;
    };
    const restoreCase cases[] = {
        { "local favourite: its tree place", [](sidebarTwoFavorites& f) { return SidebarItem::initLocal(f.b); },
            [](sidebarTwoFavorites& f) -> QString {
                // The folder "deep" is never created, so the remembered place has to be passed on
                // as it was stored. Status 2 marks this kind of opening, while the fallbacks below
                // use the plain status 1.
                return QStringLiteral("2 ") + f.b + QStringLiteral(" sub=") + f.b + "/deep";
            } },
        { "folder gone: first favourite",
            [](sidebarTwoFavorites& f) { return SidebarItem::initLocal(f.dir.filePath("gone")); },
            [](sidebarTwoFavorites& f) -> QString { return QStringLiteral("1 ") + f.a; } },
        { "SMB server: first favourite",
            [](sidebarTwoFavorites&) {
                return SidebarItem::initNetDrive(sidebarSmb, "nas.local/c", "", "S", "", "", 0, false, 0);
            },
            [](sidebarTwoFavorites& f) -> QString { return QStringLiteral("1 ") + f.a; } },
        { "entry not in the sidebar: row 1",
            [](sidebarTwoFavorites& f) { return SidebarItem::initLocal(f.folder("elsewhere")); },
            [](sidebarTwoFavorites&) -> QString { return QStringLiteral("1 /"); } },
    };
    // The two local fallbacks differ. A saved folder that is gone leads to the first favourite, A,
    // but one that exists without a row in the sidebar leads to row 1, "/".
    for (const restoreCase& c : cases) {
        sidebarTwoFavorites f;
        {
            // A short-lived history writes the place into the settings and is gone before the one
            // under test is made.
            browserHistory saving(f.defaults.get());
            // Runs first because it may create the folder that is saved.
            const auto saved = c.saved(f);
            saving.addSideViewItem(saved, FileSystemItem::initWithPath(f.b + "/deep"));
            // Puts the place into the settings; the new history below shares nothing else with
            // this one.
            saving.saveLastHistoryItem();
        }
        f.history = std::make_unique<browserHistory>(f.defaults.get());
        // The pane reads the history it was made with; make it again over the saved location.
        sideViewController::Options options;
        options.model = f.model.get();
        options.mounter = f.mounter;
        options.defaults = f.defaults.get();
        options.history = f.history.get();
        f.pane = std::make_unique<sideViewController>(options);
        // The delegate belongs to the pane, so the new pane has to be given it again.
        f.pane->setDelegate(&f.delegate);
        f.pane->selectLastItem();
        ASSERT_TRUE(f.waitForCalls(1)) << c.name;
        EXPECT_EQ(f.delegate.calls.first(), c.expected(f)) << c.name;
        // The restoring state has to be over once the place is open, for the fallbacks as well.
        EXPECT_EQ(f.pane->moved(), sideViewController::originNormal) << c.name;
    }
}

TEST(sidebarPaneRestore, backAndForwardOpenTheHistoryPlace)
{
    sidebarTwoFavorites f;
    // Favourite 1 is B, and the place is a folder below it, which becomes the sub-item of the
    // opening.
    f.history->addSideViewItem(f.model->favorites().at(1), FileSystemItem::initWithPath(f.b + "/x"));
    f.pane->openHistoryItem();
    ASSERT_TRUE(f.waitForCalls(1));
    EXPECT_EQ(f.delegate.calls.first(), QStringLiteral("4 ") + f.b + QStringLiteral(" sub=") + f.b + "/x");
    f.settle();
    // Choosing B's row is part of going to the place and must not add a plain "1 B" opening to the
    // status 4 one.
    EXPECT_EQ(f.delegate.calls.size(), 1);
    EXPECT_EQ(f.selectedPath(), f.b);
}

TEST(sidebarPaneFavorites, aFavoriteOnAnAbsentDiskIsKept)
{
    sidebarPane f;
    // Lies below the DISK mount point, so it belongs to that volume and not to "/".
    const QString onDisk = f.folder(QStringLiteral("media/DISK/Comics"));
    const QString plain = f.folder(QStringLiteral("plain"));
    const QString first = f.folder(QStringLiteral("first"));
    f.storeFavorites({ SidebarItem::initLocal(first), SidebarItem::initLocal(onDisk), SidebarItem::initLocal(plain) });
    f.make();
    // 0 volumes, 1 "/", 2 DISK, 3 favorites, 4 first, 5 Comics, 6 plain
    ASSERT_EQ(f.rowOf(onDisk), 5);
    f.pane->selectRow(4);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return f.delegate.calls.size() == 1; }));

    // The disk goes away (its folder with it): the favourite stays, nothing opens, the previous
    // row is chosen again.
    ASSERT_TRUE(QDir(f.disk).removeRecursively());
    // Removing the folder is not enough: the volume leaves the model once its line is gone from
    // the table and the monitor is reloaded.
    f.writeMountTable(false);
    f.model->volumeMonitor().reload();
    ASSERT_EQ(f.model->volumesCount(), 1);
    // Without the DISK row the favourites move up by one, so Comics goes from row 5 to 4. The row
    // is looked up again for that reason.
    const qint64 comicsRow = f.rowOf(onDisk);
    f.pane->selectRow(comicsRow);
    f.settle();
    // The one call is still the opening of "first" from before the disk went away.
    EXPECT_EQ(f.delegate.calls.size(), 1);
    EXPECT_EQ(f.rowOf(onDisk), comicsRow);
    EXPECT_EQ(f.selectedPath(), first);
    EXPECT_FALSE(f.pane->isNoUpdate());

    // A folder gone from a volume that is here is removed from the favourites.
    ASSERT_TRUE(QDir(plain).removeRecursively());
    // This folder lies on "/", which is still mounted, so its absence means it is really gone.
    f.pane->selectRow(f.rowOf(plain));
    f.settle();
    EXPECT_EQ(f.rowOf(plain), -1);
    // What remains is "first" and the kept Comics entry.
    EXPECT_EQ(f.model->favorites().size(), 2);
    EXPECT_EQ(f.delegate.calls.size(), 1);
}

TEST(sidebarPaneFavorites, modelChangesKeepTheChosenEntryWithoutReopening)
{
    sidebarTwoFavorites f;
    f.pane->selectRow(5);
    ASSERT_TRUE(f.waitForCalls(1));
    // A favourite added in front moves B down one row; B stays chosen, not reopened.
    const QString c = f.folder(QStringLiteral("C"));
    f.model->addFavoriteItem(SidebarItem::initLocal(c), 0);
    EXPECT_EQ(f.selectedPath(), f.b);
    // C takes row 4, A moves to 5 and B to 6. The pane follows the entry, not the row number.
    EXPECT_EQ(f.pane->selectedRow(), 6);
    f.settle();
    EXPECT_EQ(f.delegate.calls.size(), 1);
    // Deleting another favourite keeps B.
    f.model->deleteFavoriteItem(f.model->favorites().at(0));
    // With C gone B is back at row 5, and favourites 0 and 1 are A and B again, which the next
    // deletion by index relies on.
    EXPECT_EQ(f.selectedPath(), f.b);
    f.settle();
    EXPECT_EQ(f.delegate.calls.size(), 1);
    // Deleting the chosen one chooses and opens the favourite before it.
    f.model->deleteFavoriteItem(f.model->favorites().at(1));
    // Losing the chosen entry is a real change of place, so unlike the two edits above it leads to
    // an opening.
    ASSERT_TRUE(f.waitForCalls(2));
    EXPECT_EQ(f.delegate.calls.last(), QStringLiteral("1 ") + f.a);
    EXPECT_EQ(f.selectedPath(), f.a);
    // The only favourite deleted: row 1.
    f.model->deleteFavoriteItem(f.model->favorites().at(0));
    ASSERT_TRUE(f.waitForCalls(3));
    // No favourite is left to fall back on, so the choice goes to the first volume.
    EXPECT_EQ(f.delegate.calls.last(), QStringLiteral("1 /"));
}

TEST(sidebarPaneGroups, collapsingAndExpandingKeepsTheChosenFavorite)
{
    sidebarTwoFavorites f;
    f.pane->selectRow(5);
    ASSERT_TRUE(f.waitForCalls(1));
    QTreeView* tree = f.pane->sideView();
    // In the default order the favourites header is the second top-level row.
    const QModelIndex favorites = f.pane->outlineModel()->index(1, 0);
    tree->collapse(favorites);
    // A hidden row cannot stay selected, so both row numbers are -1 while the group is closed. The
    // pane still has to remember B for the moment it opens again.
    EXPECT_EQ(f.pane->selectedRow(), -1);
    EXPECT_EQ(f.pane->lastSelectedIndex(), -1);
    tree->expand(favorites);
    EXPECT_EQ(f.selectedPath(), f.b);
    f.settle();
    // Choosing B again after the expansion must not reopen it, so the count stays at one.
    EXPECT_EQ(f.delegate.calls.size(), 1);
}

namespace {

// Gives both the stored input and the expected bytes, so tests compare with exactly what the
// archiver writes for a value.
QByteArray sidebarArchive(const QVariant& value)
{
    return platform::KeyedArchiver::archivedDataWithRootObject(value);
}

// An archive whose array holds itself.
QByteArray sidebarCyclicArchive()
{
    // $top points to object 1, and the only element of that array is again object 1. A reader that
    // follows references without checking for a loop would never finish.
    return QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>$archiver</key><string>NSKeyedArchiver</string>
<key>$version</key><integer>100000</integer>
<key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>
<key>$objects</key><array>
<string>$null</string>
<dict><key>NS.objects</key><array><dict><key>CF$UID</key><integer>1</integer></dict></array>
<key>$class</key><dict><key>CF$UID</key><integer>2</integer></dict></dict>
<dict><key>$classname</key><string>NSArray</string><key>$classes</key><array><string>NSArray</string><string>NSObject</string></array></dict>
</array></dict></plist>)");
}

} // namespace

TEST(sidebarPaneGroups, expandedStateRoundTripsAndMigratesTheOlderKey)
{
    {
        // The first part stores the state under the current key, the second only under the older
        // one; each has its own fixture and so its own settings.
        sidebarPane f;
        f.defaults->setObject(
            sidebarArchive(QStringList { sidebarFavoritesHeaderKey }), sidebarExpandedStatusDefaultsKey);
        f.make();
        EXPECT_EQ(f.pane->currentSidebarExpandedStatus(), QStringList { sidebarFavoritesHeaderKey });
        // Top-level row 2 is the history header.
        f.pane->sideView()->expand(f.pane->outlineModel()->index(2, 0));
        f.pane->saveSidebarExpandedStatus();
        sideViewController::Options options;
        options.model = f.model.get();
        options.mounter = f.mounter;
        options.defaults = f.defaults.get();
        options.history = f.history.get();
        // A second pane over the same settings has nothing but the saved value to go by, so it
        // shows that the state was written and can be read back.
        sideViewController again(options);
        EXPECT_EQ(
            again.currentSidebarExpandedStatus(), (QStringList { sidebarFavoritesHeaderKey, sidebarHistoryHeaderKey }));
    }
    {
        sidebarPane f;
        f.defaults->setObject(sidebarArchive(QStringList { sidebarVolumesHeaderKey }), sidebarStatusDefaultsKey);
        f.make();
        EXPECT_EQ(f.pane->currentSidebarExpandedStatus(), QStringList { sidebarVolumesHeaderKey });
        // Reading the older key also removes it. The state then lives in the pane alone until
        // saveSidebarExpandedStatus() writes it under the current key, as the next checks show.
        EXPECT_FALSE(f.defaults->objectForKey(sidebarStatusDefaultsKey).isValid());
        EXPECT_FALSE(f.defaults->objectForKey(sidebarExpandedStatusDefaultsKey).isValid());
        f.pane->saveSidebarExpandedStatus();
        EXPECT_EQ(f.defaults->dataForKey(sidebarExpandedStatusDefaultsKey),
            sidebarArchive(QStringList { sidebarVolumesHeaderKey }));
    }
}

TEST(sidebarPaneGroups, junkStoredStateIsIgnored)
{
    QByteArray random(512, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator generator(18);
    for (char& byte : random)
        byte = char(generator.bounded(256));
    // The values go wrong at different depths: bytes that are no archive, archives of the wrong
    // type or with wrong elements, an endless array, and values that are not archived at all. The
    // list of "favorites" and 7 shows that one bad element rejects the whole list and the good
    // name is not kept.
    const QVariant junk[] = {
        random,
        sidebarArchive(QVariantMap { { QStringLiteral("volumes"), true } }),
        sidebarArchive(QVariantList { 1, 2, 3 }),
        sidebarArchive(QVariantList { QStringLiteral("favorites"), 7 }),
        sidebarCyclicArchive(),
        QStringLiteral("favorites"),
        qint64(4),
    };
    // The fallback is every group expanded, as with nothing stored.
    const QStringList all { sidebarVolumesHeaderKey, sidebarFavoritesHeaderKey, sidebarHistoryHeaderKey,
        sidebarAddItemsHeaderKey };
    int index = 0;
    for (const QVariant& value : junk) {
        // The older key is read as well when the state is migrated, so junk there must be survived
        // too. A new fixture for each key keeps one run from affecting the next.
        for (const QString& key : { sidebarExpandedStatusDefaultsKey, sidebarStatusDefaultsKey }) {
            sidebarPane f;
            f.defaults->setObject(value, key);
            f.make();
            EXPECT_EQ(f.pane->currentSidebarExpandedStatus(), all)
                << "junk " << index << " under " << key.toStdString();
        }
        ++index;
    }
}

TEST(sidebarPaneReveal, aPathOnAShownVolumeIsSelectedOnceWithStatusEight)
{
    sidebarTwoFavorites f;
    f.pane->selectRow(4);
    ASSERT_TRUE(f.waitForCalls(1));
    // The file has to exist, because a missing path is refused, as shown further down.
    QFile book(f.b + "/Vol 1.cbz");
    ASSERT_TRUE(book.open(QIODevice::WriteOnly));
    book.close();
    // The path lies on "/" (the provider's answer for the temp tree): that row is chosen without
    // its own opening, and the reveal is the only call.
    EXPECT_TRUE(f.pane->revealPath(book.fileName()));
    EXPECT_EQ(f.selectedPath(), QStringLiteral("/"));
    f.settle();
    // One call is the opening of A, the other is the reveal.
    ASSERT_EQ(f.delegate.calls.size(), 2);
    // The file is split into its folder as the sub-item and itself as the content. The row is the
    // volume "/", even though B is a favourite with a row of its own.
    EXPECT_EQ(
        f.delegate.calls.last(), QStringLiteral("8 / sub=") + f.b + QStringLiteral(" content=") + book.fileName());
    EXPECT_FALSE(f.pane->isVolumeChanged());
    // On the row already chosen, once more.
    EXPECT_TRUE(f.pane->revealPath(f.a));
    f.settle();
    // Revealing on a row that is already selected causes no selection change, yet the call must
    // still be made.
    EXPECT_EQ(f.delegate.calls.size(), 3);
    // Missing paths and paths on volumes without a row change nothing.
    EXPECT_FALSE(f.pane->revealPath(f.dir.filePath("missing")));
    // The folder exists, but the provider puts it on a volume media/OTHER that the mount table
    // does not list, so there is no row to select.
    const QString other = f.folder(QStringLiteral("media/OTHER/x"));
    EXPECT_FALSE(f.pane->revealPath(other));
    f.settle();
    EXPECT_EQ(f.delegate.calls.size(), 3);
    EXPECT_EQ(f.selectedPath(), QStringLiteral("/"));
}

TEST(sidebarPanePaths, pathTestsCompareWholeComponentsInNfc)
{
    struct pathCase {
        QString path;
        QString folder;
        bool inside;
    };
    const QString cafeNfc = QString::fromUtf8("/x/Caf\xc3\xa9");
    // "/a/bc" and "/x/share-1" begin with the folder's characters but differ in the last
    // component, so a plain prefix test would get them wrong. A trailing slash makes no
    // difference, and a folder counts as inside itself.
    const pathCase cases[] = {
        { "/a/b", "/a/b", true },
        { "/a/b/c", "/a/b", true },
        { "/a/bc", "/a/b", false },
        { "/x/share-1", "/x/share", false },
        { "/x/share/", "/x/share", true },
        { "/anything", "/", true },
        { cafeNfc.normalized(QString::NormalizationForm_D) + "/y", cafeNfc, true },
        { "", "/a", false },
        { "/a", "", false },
    };
    for (const pathCase& c : cases)
        EXPECT_EQ(sidebarPathIsInside(c.path, c.folder), c.inside)
            << c.path.toStdString() << " in " << c.folder.toStdString();
    EXPECT_TRUE(sidebarPathsEqual(cafeNfc, cafeNfc.normalized(QString::NormalizationForm_D)));
    // Two null paths name no place, so they do not count as the same one.
    EXPECT_FALSE(sidebarPathsEqual(QString(), QString()));
}

TEST(sidebarPaths, sameNamedEntriesAreToldApartByTheFewestEnclosingFolders)
{
    const QString dash = QStringLiteral(" \u2014 ");
    struct titleCase {
        QString path;
        QStringList others;
        QString shown;
    };
    // Parent folders are added from the inside out until the paths differ. For "/x/one/lib/books"
    // and "/y/two/lib/books" the parent "lib" is the same on both sides, so one more level is
    // needed and the title shows "one/lib". With no other entry of that name the title stays as it
    // is.
    const titleCase cases[] = {
        { "/home/a/Comics/books", { "/home/a/Manga/books" }, "books" + dash + "Comics" },
        { "/x/one/lib/books", { "/y/two/lib/books" }, "books" + dash + "one/lib" },
        { "/x/books", { "/x/books/" }, "books" }, // the same folder: nothing to tell apart
        { "/books", { "/mnt/books" }, "books" }, // nothing encloses it but the root
        { "/mnt/books", { "/books" }, "books" + dash + "mnt" },
        { "/a/books", {}, "books" },
    };
    for (const titleCase& c : cases)
        EXPECT_EQ(sidebarDistinguishedTitle(QStringLiteral("books"), c.path, c.others), c.shown) << c.path.toStdString();
}
