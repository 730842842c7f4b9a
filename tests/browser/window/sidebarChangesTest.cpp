// The sidebar's answers to the shared model's notifications, its context menu and the editing of
// favourites, on a real model in private settings.

#include "sidebarPaneFakes.h"

#include "access/AppSandboxFileAccess.h"
#include "platform/desktop/CredentialStore.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace sidebartest;

namespace {

// 0 volumes, 1 "/", 2 DISK, 3 favorites, 4 A, 5 B, 6 C, 7 history, 8 entry, 9 add Items, 10, 11
struct sidebarThreeFavorites : sidebarPane {
    // The members are initialised before the constructor body runs, so the three folders exist on
    // disk by the time their paths are stored as favourites.
    QString a = folder(QStringLiteral("A"));
    QString b = folder(QStringLiteral("B"));
    QString c = folder(QStringLiteral("C"));
    int resets = 0;
    explicit sidebarThreeFavorites(bool makeNow = true)
    {
        // Stored before make(), because the model built there reads its favourites from the
        // settings. The order given here fixes the rows that the tests use: A at 4, B at 5, C at
        // 6.
        storeFavorites({ SidebarItem::initLocal(a), SidebarItem::initLocal(b), SidebarItem::initLocal(c) });
        if (makeNow)
            makeCounting();
    }
    // The connection is made after make(), when the outline model exists, so resets during
    // building are not counted. A count that stays 0 shows that changes arrived as inserted, moved
    // or removed rows.
    void makeCounting()
    {
        make();
        QObject::connect(pane->outlineModel(), &QAbstractItemModel::modelReset, [this] { ++resets; });
    }
    // Opening an entry is recorded some time after it is chosen, so tests wait here. The test is
    // "at least count"; where an extra call would be wrong, they call settle() and compare the
    // exact size afterwards.
    bool waitForCalls(qsizetype count)
    {
        return tavrintest::waitUntil([&] { return delegate.calls.size() >= count; });
    }
    // The outline's entries under the favourites header, as paths.
    QStringList shownFavorites()
    {
        // Header 1 is the favourites header in the default order, volumes being 0. Once the
        // headers are reordered this would list another section's children.
        QStringList paths;
        for (const auto& item : pane->outlineModel()->childrenOfHeader(1))
            paths.append(item->fullPath());
        return paths;
    }
    // The model's own list, to hold against shownFavorites(): the two differ when the outline has
    // missed a change.
    QStringList modelFavorites()
    {
        QStringList paths;
        for (const auto& item : model->favorites())
            paths.append(item->fullPath());
        return paths;
    }
    // Building the menu makes the row the clicked one, and it stays so until
    // contextMenuDidClose(). The action is found by its name property, not by its visible text;
    // the answer is null if the menu has no such action.
    QAction* menuAction(qint64 row, const char* actionName)
    {
        QMenu* menu = pane->contextMenuForRow(row);
        for (QAction* action : menu->actions()) {
            if (action->property(responderChain::actionNameProperty).toString() == QLatin1String(actionName))
                return action;
        }
        return nullptr;
    }
};

// Records the folders granted through the access service.
class recordingFileAccess : public AppSandboxFileAccess {
public:
    // Static because the factory makes a new object on each call, while the list has to collect
    // the paths from all of them. scopedFileAccess empties it before a test.
    static inline QStringList granted;
    QByteArray persistPermissionURL(const QUrl& url) override
    {
        granted.append(url.toLocalFile());
        return QByteArrayLiteral("grant");
    }
};

class scopedFileAccess {
public:
    // Installs the recording service for the lifetime of this object. A test declares it before
    // its pane, so the pane is destroyed first and never outlives the factory it was given.
    scopedFileAccess()
    {
        recordingFileAccess::granted.clear();
        AppSandboxFileAccess::setFileAccessFactory([] { return std::make_shared<recordingFileAccess>(); });
    }
    ~scopedFileAccess() { AppSandboxFileAccess::setFileAccessFactory(nullptr); }
};

// Counts the notifications that arrive while action runs; one posted later, from the event loop,
// is not included. The observer writes to a local variable, so it has to be removed before this
// returns.
int countOf(const QString& name, const std::function<void()>& action)
{
    int posted = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(name, nullptr, [&](const platform::Notification&) { ++posted; });
    action();
    center.removeObserver(token);
    return posted;
}

} // namespace

// Follows B through four changes of the list. Its row goes from 5 to 6, 7, 6 and back to 5, and it
// must stay chosen without being opened again until it is deleted itself.
TEST(sidebarChanges, addDeleteAndMoveChangeRowsAndKeepTheChosenEntry)
{
    sidebarThreeFavorites f;
    // The tester checks the begin and end signals and the indexes after every change, and aborts
    // on the first inconsistency. It would catch a row that is announced at one place and changed
    // at another.
    QAbstractItemModelTester tester(f.pane->outlineModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(f.pane->outlineModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(f.pane->outlineModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(f.pane->outlineModel(), &QAbstractItemModel::rowsMoved);
    // Choosing B opens it once. That first call is the baseline for the later check that shifting
    // rows causes no further opening.
    f.pane->selectRow(5);
    ASSERT_TRUE(f.waitForCalls(1));

    const QString d = f.folder(QStringLiteral("D"));
    // Position 0 is row 4, just under the header, so D takes A's row and B moves from row 5 to row
    // 6.
    f.model->addFavoriteItem(SidebarItem::initLocal(d), 0);
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(f.shownFavorites(), (QStringList { d, f.a, f.b, f.c }));
    EXPECT_EQ(f.selectedPath(), f.b);
    EXPECT_EQ(f.pane->lastSelectedIndex(), 6);

    // C to the front: the model moves its list, then announces the move.
    f.model->favorites().move(3, 0);
    // The announcement uses the same two numbers as the list's move(), the second being the
    // position after the move: D, A, B, C with 3 to 0 becomes C, D, A, B.
    f.model->moveItemFromIndex(3, 0, f.model->favoritesHeaderItem(), f.model->favoritesHeaderItem());
    EXPECT_EQ(moved.size(), 1);
    EXPECT_EQ(f.shownFavorites(), (QStringList { f.c, d, f.a, f.b }));
    EXPECT_EQ(f.selectedPath(), f.b);
    // And back down past B.
    f.model->favorites().move(0, 3);
    f.model->moveItemFromIndex(0, 3, f.model->favoritesHeaderItem(), f.model->favoritesHeaderItem());
    EXPECT_EQ(f.shownFavorites(), (QStringList { d, f.a, f.b, f.c }));

    // Another favourite goes: one row, B stays chosen and its number follows it.
    f.model->deleteFavoriteItem(f.model->favorites().at(0));
    // D leaves row 4, so B drops from row 6 to row 5. The stored number has to follow, or the next
    // look at the last chosen row would find C.
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(f.selectedPath(), f.b);
    EXPECT_EQ(f.pane->lastSelectedIndex(), 5);
    f.settle();
    // Still the single call from selectRow(5): neither the insertion nor the moves nor the removal
    // of D opened B again.
    EXPECT_EQ(f.delegate.calls.size(), 1);
    EXPECT_EQ(f.resets, 0);

    // The chosen favourite goes: the one before it is chosen and opened.
    f.model->deleteFavoriteItem(f.model->favorites().at(1));
    // The list is A, B, C again, so index 1 is B. Its removal does cause an opening, since the
    // choice passes to A in row 4.
    ASSERT_TRUE(f.waitForCalls(2));
    EXPECT_EQ(f.delegate.calls.last(), QStringLiteral("1 ") + f.a);
    EXPECT_EQ(f.pane->lastSelectedIndex(), f.pane->selectedRow());
    EXPECT_EQ(f.resets, 0);
}

// Swapping the first two headers takes their children along: A goes from row 4 to row 1 and stays
// chosen. The size hints are announced after a delay, not at the move itself.
TEST(sidebarChanges, reorderedHeadersAreMeasuredAgainLater)
{
    sidebarThreeFavorites f;
    QAbstractItemModelTester tester(f.pane->outlineModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    int sizeHints = 0;
    QObject::connect(f.pane->outlineModel(), &QAbstractItemModel::dataChanged,
        [&](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
            if (roles.contains(Qt::SizeHintRole))
                ++sizeHints;
        });
    f.pane->selectRow(4);
    ASSERT_TRUE(f.waitForCalls(1));
    f.model->headerItems().move(1, 0);
    // Null parents say that the headers themselves moved, not entries under a header. As with
    // favourites, the list is changed before the move is announced.
    f.model->moveItemFromIndex(1, 0, nullptr, nullptr);
    EXPECT_EQ(f.pane->outlineModel()->headerAt(0), f.model->favoritesHeaderItem());
    EXPECT_EQ(f.pane->outlineModel()->headerAt(1), f.model->volumesHeaderItem());
    EXPECT_EQ(f.selectedPath(), f.a);
    EXPECT_EQ(f.resets, 0);
    // The test drives the clock by hand to pin the delay from both sides: nothing one millisecond
    // before it ends, exactly one size hint change when it is reached.
    f.clock->advance(sideViewController::headerRemeasureDelayMs - 1);
    EXPECT_EQ(sizeHints, 0);
    f.clock->advance(1);
    EXPECT_EQ(sizeHints, 1);
    f.settle();
    EXPECT_EQ(f.delegate.calls.size(), 1);
}

// B is updated first while A is chosen, which must open nothing; then A itself is updated, which
// must open it a second time even though its path is the same.
TEST(sidebarChanges, onlyAnUpdateOfTheChosenEntryOpensItAgain)
{
    sidebarThreeFavorites f;
    f.pane->selectRow(4);
    ASSERT_TRUE(f.waitForCalls(1));
    f.model->updateFavoriteItem(f.model->favorites().at(1));
    f.settle();
    EXPECT_EQ(f.delegate.calls.size(), 1);
    EXPECT_EQ(f.selectedPath(), f.a);
    f.model->updateFavoriteItem(f.model->favorites().at(0));
    ASSERT_TRUE(f.waitForCalls(2));
    EXPECT_EQ(f.delegate.calls.last(), QStringLiteral("1 ") + f.a);
    EXPECT_EQ(f.selectedPath(), f.a);
    EXPECT_EQ(f.resets, 0);
}

TEST(sidebarChanges, aRenamedFolderKeepsItsRowAndOpensAtItsNewPath)
{
    sidebarThreeFavorites f;
    QSignalSpy changed(f.pane->outlineModel(), &QAbstractItemModel::dataChanged);
    f.pane->selectRow(4);
    ASSERT_TRUE(f.waitForCalls(1));
    const auto entry = f.model->favorites().at(0);
    const QString renamed = f.dir.filePath(QStringLiteral("A2"));
    // The folder is renamed on disk before the outline hears of it, because a new path is accepted
    // only if it exists.
    ASSERT_TRUE(QDir().rename(f.a, renamed));
    // A rename whose old path is not the entry's, or whose new path is not there, changes nothing.
    f.pane->renameItem(entry, f.b, renamed);
    // The old path is right here but the new one is missing from the disk; the call before it has
    // an existing new path but names B's old one. Both conditions must hold for the entry to
    // change.
    f.pane->renameItem(entry, f.a, f.dir.filePath(QStringLiteral("nowhere")));
    EXPECT_EQ(QString(entry->fullPath()), f.a);

    // The notification carries the entry and a list of two paths, the old one first. The checks
    // follow without a wait, so the change has to be complete when post() returns.
    platform::NotificationCenter::defaultCenter().post(sidebarItemRenameAnimationNotification, nullptr,
        { { eventSidebarItemKey, QVariant::fromValue(entry) },
            { eventSidebarItemPathsKey, QStringList { f.a, renamed } } });
    EXPECT_EQ(QString(entry->fullPath()), renamed);
    EXPECT_EQ(f.rowOf(renamed), 4);
    EXPECT_EQ(f.selectedPath(), renamed);
    EXPECT_FALSE(changed.isEmpty());
    f.settle();
    // The rename repaints the row but does not open the entry again; the call count is still the
    // one from selectRow(4).
    EXPECT_EQ(f.delegate.calls.size(), 1);
    EXPECT_EQ(f.resets, 0);

    // Chosen again after another row, it opens at its new path.
    f.pane->selectRow(5);
    ASSERT_TRUE(f.waitForCalls(2));
    f.pane->selectRow(4);
    ASSERT_TRUE(f.waitForCalls(3));
    EXPECT_EQ(f.delegate.calls.last(), QStringLiteral("1 ") + renamed);
}

TEST(sidebarChanges, aChangeTheMirrorMissedResetsAndKeepsTheChoiceWithoutReopening)
{
    sidebarThreeFavorites f;
    f.pane->selectRow(5);
    ASSERT_TRUE(f.waitForCalls(1));
    // A changes behind the outline's back; the next announced change finds the lists differ.
    f.model->favorites().removeAt(0);
    const QString d = f.folder(QStringLiteral("D"));
    // The model now holds B, C and D while the outline still shows A, B and C. One inserted row
    // cannot bring them together, so the outline resets once and takes over the whole list.
    f.model->addFavoriteItem(SidebarItem::initLocal(d), -1);
    EXPECT_EQ(f.resets, 1);
    EXPECT_EQ(f.shownFavorites(), f.modelFavorites());
    EXPECT_EQ(f.selectedPath(), f.b);
    // With A gone B sits in row 4. It is found again by its entry, not by its old number 5, which
    // now belongs to C.
    EXPECT_EQ(f.pane->selectedRow(), 4);
    f.settle();
    EXPECT_EQ(f.delegate.calls.size(), 1);
}

TEST(sidebarMenu, commandsAreEnabledByTheEntryAtTheClickedRow)
{
    sidebarPane f;
    const QString a = f.folder(QStringLiteral("A"));
    f.storeFavorites({ SidebarItem::initLocal(a),
        SidebarItem::initNetDrive(sidebarFtp, QStringLiteral("ftp.local"), QString(""), QStringLiteral("F"),
            QString(""), QString(""), 21, true, 4) });
    // Only the disk is named as ejectable, so "/" in row 1 must have its eject command disabled
    // although it is a volume too.
    f.mounter->ejectables = { f.disk };
    f.make();
    sidebarRecordingBrowser browser;
    f.pane->setBrowserCtr(&browser);
    // 0 volumes, 1 "/", 2 DISK, 3 favorites, 4 A, 5 F, 6 history, 7 entry
    struct menuCase {
        qint64 row;
        bool edit, remove, eject, reveal;
    };
    // Editing and removing go with favourites, ejecting with the ejectable volume, revealing with
    // entries that have a local folder. The history entry in row 7 and the header in row 0 get
    // none of them.
    const menuCase cases[] = {
        { 1, false, false, false, true },
        { 2, false, false, true, true },
        { 4, true, true, false, true },
        { 5, true, true, false, false }, // a server: edited in the server sheet
        { 7, false, false, false, false },
        { 0, false, false, false, false },
    };
    // The menu is requested anew for each look-up, so its actions are validated for that row. The
    // cast on the last return is needed because all returns of a lambda with a deduced type must
    // agree, and a bare nullptr has a type of its own.
    auto actionOf = [&](qint64 row, const char* name) {
        for (QAction* action : f.pane->contextMenuForRow(row)->actions()) {
            if (action->property(responderChain::actionNameProperty).toString() == QLatin1String(name))
                return action;
        }
        return static_cast<QAction*>(nullptr);
    };
    for (const menuCase& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(actionOf(c.row, "editFavorite:")->isEnabled(), c.edit);
        EXPECT_EQ(actionOf(c.row, "deleteFavorite:")->isEnabled(), c.remove);
        EXPECT_EQ(actionOf(c.row, "ejectVolume:")->isEnabled(), c.eject);
        EXPECT_EQ(actionOf(c.row, "revealInFinder:")->isEnabled(), c.reveal);
        EXPECT_EQ(f.pane->clickedRow(), c.row);
    }
    EXPECT_EQ(responderChain::tagOf(actionOf(4, "revealInFinder:")), sideViewController::revealMenuTag);

    // Without a clicked row the chosen one counts; reveal is offered only by the tagged row.
    f.pane->contextMenuDidClose();
    f.pane->selectRow(4);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return f.delegate.calls.size() == 1; }));
    // This action belongs to no menu, so its name and tag properties are all that
    // validateMenuItem() has to go by. A is chosen throughout; reveal is refused before the tag is
    // set and allowed after.
    QAction plain;
    plain.setProperty(responderChain::actionNameProperty, QStringLiteral("revealInFinder:"));
    EXPECT_FALSE(f.pane->validateMenuItem(&plain));
    plain.setProperty(responderChain::tagProperty, sideViewController::revealMenuTag);
    EXPECT_TRUE(f.pane->validateMenuItem(&plain));
    plain.setProperty(responderChain::actionNameProperty, QStringLiteral("editFavorite:"));
    EXPECT_TRUE(f.pane->validateMenuItem(&plain));
    plain.setProperty(responderChain::actionNameProperty, QStringLiteral("ejectVolume:"));
    EXPECT_FALSE(f.pane->validateMenuItem(&plain));
    // The outline prints nothing.
    plain.setProperty(responderChain::actionNameProperty, QStringLiteral("print:"));
    // Responding to an action and having it enabled are separate answers: the pane claims print:
    // but validates it as disabled.
    EXPECT_TRUE(f.pane->respondsToAction(QStringLiteral("print:")));
    EXPECT_FALSE(f.pane->validateMenuItem(&plain));

    // The rows' commands: reveal, eject through the mounter, remove.
    actionOf(4, "revealInFinder:")->trigger();
    EXPECT_EQ(browser.reveals, QStringList { a });
    actionOf(2, "ejectVolume:")->trigger();
    EXPECT_EQ(f.mounter->unmounts, QStringList { f.disk });
    actionOf(5, "deleteFavorite:")->trigger();
    f.pane->contextMenuDidClose();
    ASSERT_EQ(f.model->favorites().size(), 1);
    EXPECT_EQ(QString(f.model->favorites().at(0)->fullPath()), a);
    // The removal must reach the settings as well as the model, or the server would be back at the
    // next start.
    EXPECT_EQ(sideViewItems::itemsFromArchivedData(f.defaults->dataForKey(favoritesListsDefaultsKey))->size(), 1);
}

TEST(sidebarMenu, aPressFirstClosesThePopoverAndTheRowIsChosenOnRelease)
{
    sidebarThreeFavorites f;
    sidebarRecordingBrowser browser;
    f.pane->setBrowserCtr(&browser);
    browser.popover = true;
    QTreeView* tree = f.pane->sideView();
    const QPoint at = tree->visualRect(f.pane->indexOfVisibleRow(5)).center();
    // The events go to the viewport, which is where an item view receives its mouse input and what
    // visualRect() is relative to.
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(browser.popover);
    EXPECT_EQ(browser.popoverToggles, 1);
    // Pressing a row to drag it chooses nothing yet.
    EXPECT_EQ(f.pane->selectedRow(), -1);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(f.selectedPath(), f.b);
    ASSERT_TRUE(f.waitForCalls(1));
    // With no popover shown, a press toggles nothing.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(f.pane->indexOfVisibleRow(4)).center());
    EXPECT_EQ(browser.popoverToggles, 1);
}

TEST(sidebarEditing, aFolderFavoriteIsRepointedAndGrantedOnlyForANewFolder)
{
    // Has to come before the pane, so that the recording service is in place when the edit asks
    // for access.
    scopedFileAccess access;
    sidebarThreeFavorites f;
    const QString elsewhere = f.folder(QStringLiteral("Elsewhere"));
    QFile file(f.dir.filePath(QStringLiteral("plain.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QAction* edit = f.menuAction(4, "editFavorite:");
    ASSERT_TRUE(edit && edit->isEnabled());

    struct editCase {
        QString answer;
        QString expected; // the favourite's path after the edit
        int updates;
    };
    // The cases run one after another on the same favourite. The first three leave it at A, which
    // is why each chooser, the fourth included, must start at A; the case that changes the path
    // has to stay last.
    const editCase cases[] = {
        { QString(), f.a, 0 }, // cancelled
        { file.fileName(), f.a, 0 }, // not a folder
        { f.a + QStringLiteral("/./"), f.a, 0 }, // the same folder, spelled otherwise
        { elsewhere, elsewhere, 1 },
    };
    for (const editCase& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        f.chooser->answer = c.answer;
        f.chooser->startFolders.clear();
        // The trigger runs inside countOf(), so an update announced by the edit is counted before
        // the observer is removed.
        const int updates
            = countOf(sidebarItemUpdateAnimationNotification, [&] { f.menuAction(4, "editFavorite:")->trigger(); });
        EXPECT_EQ(updates, c.updates);
        EXPECT_EQ(f.chooser->startFolders, QStringList { f.a });
        EXPECT_EQ(QString(f.model->favorites().at(0)->fullPath()), c.expected);
    }
    f.pane->contextMenuDidClose();
    // A single grant over four edits: a cancelled choice, a plain file and the same folder under
    // another spelling must not ask for access.
    EXPECT_EQ(recordingFileAccess::granted, QStringList { elsewhere });
    EXPECT_EQ(f.rowOf(elsewhere), 4);
    const auto stored = sideViewItems::itemsFromArchivedData(f.defaults->dataForKey(favoritesListsDefaultsKey));
    ASSERT_TRUE(stored && stored->size() == 3);
    EXPECT_EQ(QString(stored->at(0)->fullPath()), elsewhere);
}

TEST(sidebarEditing, aServerEditUpdatesTheEntryAndTheSecretStaysInTheStore)
{
    // The store is replaced before any entry is made, so the password typed below goes to memory
    // and not to the user's real credentials.
    platform::CredentialStore::setShared(platform::CredentialStore::createInMemory());
    sidebarPane f;
    const QString secret = QStringLiteral("s3cret-pw-77");
    f.storeFavorites({ SidebarItem::initNetDrive(sidebarFtp, QStringLiteral("ftp.local"), QString(""),
        QStringLiteral("Old"), QStringLiteral("ann"), QString(""), 21, true, 4) });
    int sheets = 0;
    // Stands in for the server sheet. It checks that the entry arrives with its old title and then
    // calls done at once, so the whole edit is over when editFavorite() returns.
    f.editServer = [&](const std::shared_ptr<SidebarItem>& item, std::function<void(const networkVolumeValues&)> done) {
        ++sheets;
        EXPECT_EQ(item->titleString(), QStringLiteral("Old"));
        networkVolumeValues values;
        values.workCategory = 1;
        values.networkType = sidebarFtp;
        values.address = QStringLiteral("ftp.example.invalid");
        values.subDir = QStringLiteral("comics");
        values.title = QStringLiteral("New");
        values.idString = QStringLiteral("bob");
        values.password = secret;
        values.port = 2121;
        values.passive = false;
        values.encoding = 4;
        done(values);
    };
    f.make();
    // 0 volumes, 1 "/", 2 DISK, 3 favorites, 4 the server
    const int updates = countOf(sidebarItemUpdateAnimationNotification, [&] {
        // Opening the menu is what tells editFavorite() which row is meant; nothing is chosen in
        // this test. Closing it afterwards clears the clicked row.
        f.pane->contextMenuForRow(4);
        f.pane->editFavorite();
        f.pane->contextMenuDidClose();
    });
    EXPECT_EQ(sheets, 1);
    EXPECT_EQ(updates, 1);
    const auto entry = f.model->favorites().at(0);
    EXPECT_EQ(entry->titleString(), QStringLiteral("New"));
    EXPECT_EQ(entry->idString(), QStringLiteral("bob"));
    EXPECT_EQ(entry->portNumber(), 2121);
    EXPECT_FALSE(entry->passiveMode());
    // The entry still answers with the password, so the two checks below on the stored and dragged
    // bytes are not passed simply because it was lost.
    EXPECT_EQ(entry->passwordString(), secret);
    EXPECT_EQ(f.pane->outlineModel()->data(f.pane->indexOfVisibleRow(4)).toString(), QStringLiteral("New"));
    // Neither the settings nor the entry's drag data hold the password.
    const QByteArray stored = f.defaults->dataForKey(favoritesListsDefaultsKey);
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(secret.toUtf8()));
    EXPECT_FALSE(SidebarItem::archivedData(entry).contains(secret.toUtf8()));
    EXPECT_TRUE(f.mounter->mounts.isEmpty());
    // Pane and model go before the shared store is taken away, so no entry is left that could ask
    // for its password afterwards.
    f.pane.reset();
    f.model.reset();
    platform::CredentialStore::setShared(nullptr);
}
