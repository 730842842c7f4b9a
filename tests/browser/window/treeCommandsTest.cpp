// The folder tree's commands: its context menu, which commands are enabled for which rows, what
// each command hands on, renaming a folder in place on a stepped clock, and the row geometry.

#include "browser/content/clickRenameArming.h"
#include "browser/window/browserTreeView.h"
#include "browser/window/treeOutlineModel.h"
#include "browser/window/treeRowDelegate.h"
#include "browser/window/treeViewController.h"
#include "items/FileSystemItem.h"
#include "items/treeItemCodes.h"
#include "platform/Coalescer.h"
#include "platform/KeyedCoding.h"
#include "tasks/FBFileManagerInterface.h"
#include "testHelpers.h"
#include "treePaneFakes.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using treepanetest::treePaneRig;

namespace {

// The file service as the rating command reaches it.
class treeCommandsFiles : public FBFileManagerInterface {
public:
    // Path and stars in the order the calls came. A null item is recorded with an empty path, so a
    // command that lost its item still shows up as an entry.
    QList<QPair<QString, int>> ratings;
    void addCopyFileFrom(const QStringList&, const QString&) override { }
    void addMoveFileFrom(const QStringList&, const QString&) override { }
    qint64 numberOfFBOperations() const override { return 0; }
    bool willStopFBOperations() override { return true; }
    void changeRatesAtItem(const std::shared_ptr<FileListItem>& item, int rates) override
    {
        ratings.append({ item ? item->fullPath() : QString(), rates });
    }
    void changeRatesAtPath(const QString&, int, int) override { }
    bool removeFiles(const QStringList&) override { return false; }
    bool renameFrom(const QString&, const QString&) override { return false; }
};

// One call of the open handler as the pane made it. The rig fills the three fields together in its
// handler; -1 is just the value before that.
struct treeOpenRequest {
    QVariantList files;
    int openEvent = -1;
    int tabMode = -1;
};

// A pane over folders "a" (holding "a/inner") and "b", its root listed and shown, with recording
// openers and a stepped clock.
struct treeCommandsRig : treePaneRig {
    // Time stands still until a test calls advance(), so the rename delays can be checked to the
    // millisecond without sleeping.
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    QList<treeOpenRequest> opened;
    QList<int> panels;

    explicit treeCommandsRig(const QStringList& folders = { QStringLiteral("a/inner"), QStringLiteral("b") })
        : treePaneRig(folders)
    {
        // The clock and both handlers go in before the root is set, so whatever the listing sets
        // off already meets them.
        pane->setEventClock(clock);
        pane->setOpenFilesHandler([this](const QVariantList& files, int event, int tab) {
            opened.append({ files, event, tab });
        });
        pane->setOpenPanelHandler([this](int tab) { panels.append(tab); });
        setRoot(treeStatusRootFromSidebar);
        // The && chain fixes the order: the row of "b" is looked up only after the root is shown
        // and the hand-over has been waited for. Row 0 is the root, so > 0 means "b" was found
        // beneath it.
        ready = waitRootShown() && waitHandOvers(1) && rowOf(QStringLiteral("b")) > 0;
    }
    // A constructor cannot use the ASSERT macros, so the outcome of the waiting is kept here for
    // the test body to assert.
    bool ready = false;
    // The wait sits in the destructor body because the rig's members and its base are still whole
    // there; they are torn down right after it.
    ~treeCommandsRig() { waitListingsEnded(); }

    int rowOf(const QString& relative) const
    {
        // "." stands for the root folder itself, any other text for a path below it.
        return pane->findRowAtPath(relative == QStringLiteral(".") ? path() : path(relative));
    }
    // visualRect answers in viewport coordinates, which is why the clicks and menu events below
    // are sent to the viewport and not to the view.
    QRect rowRect(int row) const { return pane->treeView()->visualRect(pane->outlineModel()->indexAtVisibleRow(row)); }
    // A point on the row's title, and one beside it (far right, past the short title).
    QPoint onTitle(int row) const
    {
        const QRect rect = rowRect(row);
        QStyleOptionViewItem option;
        option.rect = rect;
        option.widget = pane->treeView();
        option.decorationSize = pane->treeView()->iconSize();
        // Asks the delegate for its own layout instead of assuming offsets, so the point stays on
        // the title if icon size or insets change. The option has to be filled by hand, since no
        // painting is going on.
        const treeRowLayout parts = treeRowDelegate::layoutFor(option, pane->outlineModel()->indexAtVisibleRow(row));
        return QPoint(parts.text.left() + 3, rect.center().y());
    }
    QPoint besideTitle(int row) const
    {
        const QRect rect = rowRect(row);
        return QPoint(rect.right() - 4, rect.center().y());
    }
    void click(const QPoint& point)
    {
        QTest::mouseClick(pane->treeView()->viewport(), Qt::LeftButton, {}, point);
        tavrintest::processEvents();
    }
    // Opens the context menu on a row (-1: the empty area) and answers it.
    QMenu* rightClick(int row)
    {
        // The empty-area point lies 5 pixels above the viewport's bottom edge, so it misses the
        // rows as long as they do not fill the view.
        const QPoint point = row >= 0 ? rowRect(row).center() : QPoint(10, pane->treeView()->viewport()->height() - 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, pane->treeView()->viewport()->mapToGlobal(point));
        // sendEvent delivers before it returns, so the pane has handled the request by the time
        // its menu is read on the next line.
        QCoreApplication::sendEvent(pane->treeView()->viewport(), &event);
        return pane->contextMenu();
    }
    QAction* action(QMenu* menu, const QString& name) const
    {
        // findChildren also looks inside submenus, but it finds only actions owned by the menu or
        // its children. The second loop catches actions that are listed in the menu and owned
        // elsewhere. The result is null if neither has the name.
        const QList<QAction*> actions = menu->findChildren<QAction*>();
        for (QAction* action : actions) {
            if (action->property("actionName").toString() == name)
                return action;
        }
        for (QAction* action : menu->actions()) {
            if (action->property("actionName").toString() == name)
                return action;
        }
        return nullptr;
    }
    QMenu* ratingMenu() const { return pane->contextMenu()->findChild<QMenu*>(QStringLiteral("treeRatingMenu")); }
    void closeMenu()
    {
        // Hiding alone is not the end of it: the events run afterwards give the pane its chance to
        // let go of the clicked row, which a later test checks.
        pane->contextMenu()->hide();
        tavrintest::processEvents();
    }
    // Null when no editor is open, so the tests use it both to reach the editor and to show that
    // none has started.
    QLineEdit* editor() const { return qobject_cast<QLineEdit*>(pane->treeView()->openEditor()); }
};

} // namespace

TEST(treeCommandsTest, commandsAreEnabledByTheRowTheyWouldActOn)
{
    treeCommandsRig rig;
    ASSERT_TRUE(rig.ready);
    browserTreeView* view = rig.pane->treeView();
    const int aRow = rig.rowOf(QStringLiteral("a"));
    const int bRow = rig.rowOf(QStringLiteral("b"));

    struct validationCase {
        const char* what;
        int clickedRow; // -2: past the rows
        int selectedRow;
        bool quickLook;
        bool ftp;
        bool openInMenu, rates, reveal, favourites;
    };
    // A row number with no item behind it: with 3 rows it is 6, while the last real row is 2.
    const int pastRows = view->numberOfRows() + 3;
    // A click outranks the selection. Past the rows, "b" is selected and yet reveal is off; with
    // no click at all, the same selection turns reveal on. The menu's open commands go by the
    // click alone, as the second and fourth cases show.
    const validationCase cases[] = {
        { "a row clicked", aRow, bRow, false, false, true, true, true, true },
        { "no click: the selection", -1, bRow, false, false, false, false, true, false },
        { "no click, no selection", -1, -1, false, false, false, false, false, false },
        { "a click past the rows", pastRows, bRow, false, false, true, false, false, false },
        { "Quick Look up", aRow, aRow, true, false, true, true, false, true },
        { "an FTP folder", aRow, aRow, false, true, true, false, false, true },
    };
    const auto aItem = view->itemAtRow(aRow);
    for (const validationCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The selection, clicked row, Quick Look flag and network type are all set again in each
        // pass, so no case inherits from the one before.
        view->selectRow(c.selectedRow, false);
        view->setClickedRow(c.clickedRow);
        rig.browser.quickLook = c.quickLook;
        // In these tests 2 makes the row an FTP folder and -1 a local one. The item belongs to the
        // tree and is shared by the passes, hence the reset after the loop.
        aItem->setNetworkType(c.ftp ? 2 : -1);
        EXPECT_EQ(rig.pane->validateAction(QStringLiteral("openDocumentInContextMenu:")), c.openInMenu);
        EXPECT_EQ(rig.pane->validateAction(QStringLiteral("openDocumentInTabInContextMenu:")), c.openInMenu);
        EXPECT_EQ(rig.pane->validateAction(QStringLiteral("setRates:")), c.rates);
        // These three share one column because they are enabled under the same conditions: a real
        // row, a local folder and no Quick Look.
        for (const char* name : { "revealInFinder:", "renameFileName:", "deleteFolder:" })
            EXPECT_EQ(rig.pane->validateAction(QString::fromLatin1(name)), c.reveal) << name;
        EXPECT_EQ(rig.pane->validateAction(QStringLiteral("addItemToFavortes:")), c.favourites);
        // Neither of these two depends on the row: opening stays enabled even with nothing
        // selected, and printing is refused throughout.
        EXPECT_TRUE(rig.pane->validateAction(QStringLiteral("openDocument:")));
        EXPECT_FALSE(rig.pane->validateAction(QStringLiteral("print:")));
    }
    aItem->setNetworkType(-1);
    // The main menu's commands reach the pane through the tree view's controller; others fall through.
    EXPECT_EQ(responderChain::controllerOf(view), rig.pane.get());
    // Responding and validating are separate answers. The pane claims "print:" and then refuses
    // it, which leaves it disabled, while "newFolder:" is not claimed and can go on to another
    // responder.
    EXPECT_TRUE(rig.pane->respondsToAction(QStringLiteral("print:")));
    EXPECT_FALSE(rig.pane->respondsToAction(QStringLiteral("newFolder:")));
}

TEST(treeCommandsTest, theRatingMenuMarksTheClickedFoldersRating)
{
    treeCommandsRig rig;
    ASSERT_TRUE(rig.ready);
    const int aRow = rig.rowOf(QStringLiteral("a"));
    // Three star characters should put the mark on entry 3, because an entry's index in the rating
    // menu is its number of stars.
    rig.pane->treeView()->itemAtRow(aRow)->setRates(QStringLiteral("\u272D\u272D\u272D"));
    struct markCase {
        const char* what;
        bool ftp;
        bool severalRows;
        int checked; // -1: none
    };
    const markCase cases[] = {
        { "three stars", false, false, 3 },
        { "several rows", false, true, -1 },
        { "an FTP folder", true, false, -1 },
    };
    for (const markCase& c : cases) {
        SCOPED_TRACE(c.what);
        rig.pane->treeView()->itemAtRow(aRow)->setNetworkType(c.ftp ? 2 : -1);
        rig.pane->treeView()->selectRow(aRow, false);
        if (c.severalRows)
            rig.pane->treeView()->selectionModel()->select(
                rig.pane->outlineModel()->indexAtVisibleRow(rig.rowOf(QStringLiteral("b"))),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QMenu* menu = rig.rightClick(aRow);
        ASSERT_TRUE(menu && menu->isVisible());
        QMenu* rating = rig.ratingMenu();
        ASSERT_TRUE(rating);
        ASSERT_EQ(rating->actions().size(), 6);
        // Validation comes before the marks are read, as it would for a menu about to be shown.
        for (QAction* entry : rating->actions())
            rig.pane->validateMenuItem(entry);
        // With checked at -1 no index matches, so the same loop then demands that all six entries
        // be unmarked.
        for (qsizetype i = 0; i < rating->actions().size(); ++i)
            EXPECT_EQ(rating->actions()[i]->isChecked(), i == c.checked) << i;
        rig.closeMenu();
    }
}

TEST(treeCommandsTest, eachCommandHandsOnTheClickedFolder)
{
    treeCommandsRig rig;
    ASSERT_TRUE(rig.ready);
    treeCommandsFiles files;
    FBFileManagerInterface* installed = FBFileManagerInterface::sharedInstance();
    // The rating command finds the file service through this shared pointer, so the recorder has
    // to be installed before any command runs.
    FBFileManagerInterface::setSharedInstance(&files);
    const int aRow = rig.rowOf(QStringLiteral("a"));
    const QString aPath = rig.path(QStringLiteral("a"));

    // Opens a fresh menu for each command, because closing it gives up the clicked row. Validation
    // runs before trigger(), which does nothing on a disabled action.
    const auto choose = [&](const char* name) {
        QMenu* menu = rig.rightClick(aRow);
        QAction* action = rig.action(menu, QString::fromLatin1(name));
        EXPECT_TRUE(action) << name;
        if (action) {
            EXPECT_TRUE(rig.pane->validateMenuItem(action)) << name;
            action->trigger();
        }
        rig.closeMenu();
    };
    choose("openDocumentInContextMenu:");
    choose("openDocumentInTabInContextMenu:");
    ASSERT_EQ(rig.opened.size(), 2);
    // The loop value serves twice: it is the position of the call, plain open first and tab
    // second, and also the tab mode expected from it.
    for (int tab : { 0, 1 }) {
        EXPECT_EQ(rig.opened[tab].files, QVariantList { QUrl::fromLocalFile(aPath) });
        EXPECT_EQ(rig.opened[tab].openEvent, 0);
        EXPECT_EQ(rig.opened[tab].tabMode, tab);
    }
    choose("revealInFinder:");
    EXPECT_EQ(rig.browser.revealed, QStringList { aPath });
    choose("deleteFolder:");
    ASSERT_EQ(rig.content.deletions.size(), 1);
    EXPECT_EQ(rig.content.deletions[0], QStringList { aPath });
    // A deletion carries the row number along with the path.
    EXPECT_EQ(rig.content.deletedIndexes[0], QList<qint64> { aRow });
    choose("addItemToFavortes:");
    EXPECT_EQ(rig.browser.favourites, QStringList { aPath });

    // The fourth rating entry: three stars.
    rig.rightClick(aRow);
    // value(3) yields null instead of failing on a shorter list, so the assertion below can report
    // it.
    QAction* threeStars = rig.ratingMenu()->actions().value(3);
    ASSERT_TRUE(threeStars);
    threeStars->trigger();
    rig.closeMenu();
    ASSERT_EQ(files.ratings.size(), 1);
    EXPECT_EQ(files.ratings[0], qMakePair(aPath, 3));

    // Once the menu has gone, the clicked row is let go: the menu bar's commands take the selection.
    EXPECT_EQ(rig.pane->treeView()->clickedRow(), -1);
    // The earlier service goes back while the local recorder is still alive; otherwise the shared
    // pointer would be left on a destroyed object.
    FBFileManagerInterface::setSharedInstance(installed);
}

TEST(treeCommandsTest, openingFromTheMenuBarFallsBackToTheOpenPanelOnTheRoot)
{
    treeCommandsRig rig;
    ASSERT_TRUE(rig.ready);
    browserTreeView* view = rig.pane->treeView();
    // With no clicked row the commands have to take the selection, which here is the root.
    view->setClickedRow(-1);
    view->selectRow(0, false);
    rig.pane->performAction(QStringLiteral("openDocument:"), nullptr);
    rig.pane->performAction(QStringLiteral("openDocumentInTab:"), nullptr);
    // One panel request per command, 0 for the plain open and 1 for the tab. The root itself is
    // not handed to the open handler.
    EXPECT_EQ(rig.panels, (QList<int> { 0, 1 }));
    EXPECT_TRUE(rig.opened.isEmpty());

    view->selectRow(rig.rowOf(QStringLiteral("b")), false);
    rig.pane->openItemInContextMenu(true, false);
    ASSERT_EQ(rig.opened.size(), 1);
    EXPECT_EQ(rig.opened[0].files, QVariantList { QUrl::fromLocalFile(rig.path(QStringLiteral("b"))) });

    // A folder of a server goes as itself, with the FTP open event.
    const auto ftp = FileSystemItem::initWithFtp(
        QStringLiteral("ftp://127.0.0.1/books"), QStringLiteral("reader"), QString(), 21, true, 0);
    rig.pane->openFile(ftp, true);
    ASSERT_EQ(rig.opened.size(), 2);
    EXPECT_EQ(rig.opened[1].openEvent, 1);
    EXPECT_EQ(rig.opened[1].tabMode, 1);
    ASSERT_EQ(rig.opened[1].files.size(), 1);
    // Compares addresses: the handler receives the very same item, wrapped in a KeyedObject, where
    // a local folder goes as a file URL.
    EXPECT_EQ(rig.opened[1].files[0].value<platform::KeyedObject>().get(), ftp.get());
}

TEST(treeCommandsTest, aFolderGoneWhileTheMenuIsUpIsNotActedOn)
{
    treeCommandsRig rig;
    ASSERT_TRUE(rig.ready);
    const int bRow = rig.rowOf(QStringLiteral("b"));
    const auto root = rig.pane->outlineModel()->rootItem();
    QMenu* menu = rig.rightClick(bRow);
    // The listing changes under the open menu: "b" leaves the tree.
    root->removeChildItemAtPath(rig.path(QStringLiteral("b")));
    // The actions are triggered without being validated again, so the refusal has to come from the
    // commands, which must notice that the row they were opened on no longer has its folder.
    rig.action(menu, QStringLiteral("deleteFolder:"))->trigger();
    rig.action(menu, QStringLiteral("addItemToFavortes:"))->trigger();
    rig.action(menu, QStringLiteral("openDocumentInContextMenu:"))->trigger();
    rig.closeMenu();
    EXPECT_TRUE(rig.content.deletions.isEmpty());
    EXPECT_TRUE(rig.browser.favourites.isEmpty());
    EXPECT_TRUE(rig.opened.isEmpty());
}

TEST(treeCommandsTest, aSlowSecondClickOnTheNameEditsItAndDoubleClicksNever)
{
    treeCommandsRig rig;
    ASSERT_TRUE(rig.ready);
    const int aRow = rig.rowOf(QStringLiteral("a"));
    clickRenameArming& arming = rig.pane->renameArming();

    // The first click selects and arms; a second 0.3 s later only starts the arming again.
    rig.click(rig.onTitle(aRow));
    EXPECT_EQ(arming.armedRow(), aRow);
    // Two seconds are far beyond every delay in this test, so a lone click is shown to arm the row
    // without ever opening an editor.
    rig.clock->advance(2000);
    EXPECT_FALSE(rig.editor());
    // Clicking "b" takes the arm away from "a", so the next click on "a" counts as a first one
    // again.
    rig.click(rig.onTitle(rig.rowOf(QStringLiteral("b"))));
    rig.click(rig.onTitle(aRow));
    // The two waits bracket the arming time: a click after 300 ms is too early and restarts it,
    // while 500 ms after that restart renaming is allowed.
    rig.clock->advance(300);
    rig.click(rig.onTitle(aRow));
    EXPECT_FALSE(arming.canRename());
    EXPECT_FALSE(arming.isEditStartPending());
    // A click beside the name keeps the arm and starts nothing.
    rig.clock->advance(500);
    ASSERT_TRUE(arming.canRename());
    rig.click(rig.besideTitle(aRow));
    EXPECT_EQ(arming.armedRow(), aRow);
    EXPECT_FALSE(arming.isEditStartPending());
    EXPECT_FALSE(arming.isRenameTimerPending());
    // A third on the name: the editor 0.2 s later, not before, with the whole name selected.
    rig.click(rig.onTitle(aRow));
    // 199 ms plus 1 ms make exactly the 200 ms delay, which pins the edge from both sides.
    rig.clock->advance(199);
    EXPECT_FALSE(rig.editor());
    rig.clock->advance(1);
    QLineEdit* editor = rig.editor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("a"));
    QTest::keyClick(editor, Qt::Key_Escape);
    tavrintest::processEvents();
    ASSERT_EQ(rig.content.renames.size(), 1);
    // Escape still reports the end of the edit, with the old name as the new one, so a receiver
    // has to compare the two to see that nothing changed.
    EXPECT_EQ(rig.content.renames[0].after, rig.content.renames[0].before);

    // A double click toggles the folder once and never edits.
    const QModelIndex aIndex = rig.pane->outlineModel()->indexAtVisibleRow(aRow);
    const bool expanded = rig.pane->treeView()->isExpanded(aIndex);
    // Moves well clear of the earlier clicks, so the double click is judged by itself.
    rig.clock->advance(1000);
    QTest::mouseDClick(rig.pane->treeView()->viewport(), Qt::LeftButton, {}, rig.onTitle(aRow));
    tavrintest::processEvents();
    // Gives an edit start left pending by the double click time to fire; without this step the
    // missing editor would prove nothing.
    rig.clock->advance(1000);
    EXPECT_NE(rig.pane->treeView()->isExpanded(aIndex), expanded);
    EXPECT_FALSE(rig.editor());
}

TEST(treeCommandsTest, theRenameCommandEditsAtOnceAndReturnHandsTheTypedName)
{
    treeCommandsRig rig;
    ASSERT_TRUE(rig.ready);
    const int bRow = rig.rowOf(QStringLiteral("b"));
    // Sets the clicked row but leaves the selection alone, so the check on selectedRow() shows
    // that the command selects the row itself.
    rig.pane->treeView()->setClickedRow(bRow);
    rig.pane->performAction(QStringLiteral("renameFileName:"), nullptr);
    // The clock has not been advanced: unlike the slow second click, the command opens its editor
    // without a delay.
    QLineEdit* editor = rig.editor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(rig.pane->treeView()->selectedRow(), bRow);
    EXPECT_EQ(rig.pane->originalString(), QStringLiteral("b"));
    editor->setText(QStringLiteral("Vol 2"));
    QTest::keyClick(editor, Qt::Key_Return);
    tavrintest::processEvents();
    ASSERT_EQ(rig.content.renames.size(), 1);
    EXPECT_EQ(rig.content.renames[0].path, rig.path(QStringLiteral("b")));
    EXPECT_EQ(rig.content.renames[0].before, QStringLiteral("b"));
    EXPECT_EQ(rig.content.renames[0].after, QStringLiteral("Vol 2"));
    // The editor never writes the row: its title changes only when the disk does.
    EXPECT_EQ(rig.pane->outlineModel()->indexAtVisibleRow(bRow).data().toString(), QStringLiteral("b"));
}

TEST(treeCommandsTest, theRootRowStartsInsetAndDeeperRowsOneStepIn)
{
    treeCommandsRig rig;
    ASSERT_TRUE(rig.ready);
    const QRect root = rig.rowRect(0);
    const QRect child = rig.rowRect(rig.rowOf(QStringLiteral("a")));
    // One level of indentation is 16 pixels, measured on the row rectangle the view reports.
    EXPECT_EQ(child.left(), 16);
    QStyleOptionViewItem option;
    option.widget = rig.pane->treeView();
    option.rect = root;
    EXPECT_EQ(treeRowDelegate::layoutFor(option, rig.pane->outlineModel()->indexAtVisibleRow(0)).cell.left(),
        treeRowLayout::rootCellInset);
    option.rect = child;
    const treeRowLayout childParts = treeRowDelegate::layoutFor(
        option, rig.pane->outlineModel()->indexAtVisibleRow(rig.rowOf(QStringLiteral("a"))));
    // The child's cell begins exactly where its row rectangle does. The extra inset belongs to the
    // root row alone.
    EXPECT_EQ(childParts.cell.left(), 16);
    // The title's own rectangle is as wide as the title, inside the text space.
    const QRect title = treeRowLayout::titleRect(childParts, 12);
    EXPECT_EQ(title.left(), childParts.text.left());
    // The 12 passed in is the title's width, and it comes back unchanged because the text space
    // has room for it.
    EXPECT_EQ(title.width(), 12);
}

TEST(treeCommandsTest, theTreeFollowsQuickLookAndClosesTheSandboxPopoverOnAPress)
{
    treeCommandsRig rig;
    ASSERT_TRUE(rig.ready);
    const int before = rig.content.previewReloads;
    rig.browser.quickLook = true;
    QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
    // The focus event is sent by hand, so the result does not hang on whether the test window is
    // really active.
    QCoreApplication::sendEvent(rig.pane->treeView(), &focusIn);
    EXPECT_EQ(rig.content.previewReloads, before + 1);
    // Quick Look is switched off again so that the popover part starts from the ordinary state.
    rig.browser.quickLook = false;

    rig.browser.sandboxPopover = true;
    rig.click(rig.rowRect(rig.rowOf(QStringLiteral("b"))).center());
    // Exactly one toggle: a second would bring the popover up again.
    EXPECT_EQ(rig.browser.popoverToggles, 1);
    EXPECT_FALSE(rig.browser.sandboxPopover);
}

TEST(treeCommandsTest, longDecomposedAndMultiLineNamesShowAndGoToTheRenameAsTheyAre)
{
    const QString longest = QString(255, QLatin1Char('n'));
    // An "e" followed by the combining acute accent, two code points for one visible letter. A
    // lookup that needed the composed form would miss this row.
    const QString decomposed = QStringLiteral("Caf") + QStringLiteral("e\u0301");
    const QString twoLines = QStringLiteral("two\nlines");
    treeCommandsRig rig({ longest, decomposed, twoLines });
    // Asserts the shown root and not rig.ready, which looks for a folder "b" that this rig does
    // not have.
    ASSERT_TRUE(rig.waitRootShown());
    for (const QString& name : { longest, decomposed, twoLines }) {
        SCOPED_TRACE(name.left(20).toStdString());
        const int row = rig.rowOf(name);
        ASSERT_GT(row, 0);
        rig.pane->treeView()->setClickedRow(row);
        rig.pane->renameSelectedFile();
        QLineEdit* editor = rig.editor();
        ASSERT_TRUE(editor);
        editor->setText(QStringLiteral("Renamed"));
        QTest::keyClick(editor, Qt::Key_Return);
        tavrintest::processEvents();
        ASSERT_FALSE(rig.content.renames.isEmpty());
        // The path must match the name as it was created, with its full length, its separate
        // accent and its line break. last() picks this pass's entry, since the list grows over the
        // loop.
        EXPECT_EQ(rig.content.renames.last().path, rig.path(name));
        EXPECT_EQ(rig.content.renames.last().after, QStringLiteral("Renamed"));
    }
}
