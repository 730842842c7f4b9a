// The browser window's toolbar, search field, menu validation and folder commands, on a real window
// (offscreen) with real folders, and an FTP server on 127.0.0.1 where the server matters.
#include "app/mainMenu.h"
#include "browser/content/baseViewController.h"
#include "browser/content/contentViewController.h"
#include "browser/content/listViewController.h"
#include "browser/window/browserCodes.h"
#include "browser/window/browserController.h"
#include "browser/window/sideViewController.h"
#include "browser/window/tavoBrowserDefaultToolbarItem.h"
#include "browser/window/tavoBrowserToolbar.h"
#include "items/FileSystemItem.h"
#include "items/fileItemSourceManager.h"
#include "locations/SidebarItem.h"
#include "locations/browserHistory.h"
#include "locations/sideViewItems.h"
#include "platform/IndexSet.h"
#include "platform/PermissionTester.h"
#include "platform/UserDefaults.h"
#include "ui/responderChain.h"
#include "ui/settingsTable.h"
#include "ui/tavoDefaultTypeWindow.h"
#include "ui/tavoSortOrderMenu.h"

#include "browserWindowTest.h"
#include "ftpTestServer.h"
#include "testHelpers.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

platform::UserDefaults& commandDefaults()
{
    return platform::UserDefaults::standard();
}

// The standard defaults are shared by the whole test process, so an option stored by one test
// would steer the next. The fixture calls this before and after each test; a test that stores
// another key has to add it here.
void forgetCommandSettings()
{
    for (const char* key : { "lastSelectedItem", "searchMethod", "searchKeyword", "browserFileSortOrder",
             "folderIsAlwaysTop", "displayShortName", "displayOnlyMediaFile", "displayThumbnailFromQuickLook",
             "showFolderSize", "thumbnailSizeFactor", "itemViewCategory" })
        commandDefaults().removeObjectForKey(QString::fromLatin1(key));
}

// Opening for writing creates an empty file, or empties an existing one. A failed ASSERT here
// returns from this helper alone: it marks the test failed but does not stop it.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Writes allowed or refused everywhere; reading follows the disk (CI runs as root).
class commandsWriteTester : public platform::PermissionTester {
public:
    // The one answer given here serves for writing and deleting at every path, so a test can rule
    // permission in or out as the reason for a result.
    explicit commandsWriteTester(bool writable)
        : m_writable(writable)
    { }
    // Counts a path as readable when it exists, without asking for the process's rights.
    bool isReadableFileAtPath(const QString& path) override { return QFileInfo::exists(path); }
    bool isWritableFileAtPath(const QString&) override { return m_writable; }
    bool isDeletableFileAtPath(const QString&) override { return m_writable; }

private:
    bool m_writable;
};

class browserCommandsTest : public browserWindowTest {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        forgetCommandSettings();
    }
    void TearDown() override
    {
        forgetSidebarEntries();
        // Drops the tester a test may have installed. It is shared, so a refusing one would
        // otherwise stay in force for the tests after it.
        platform::PermissionTester::setShared(nullptr);
        forgetCommandSettings();
    }

    static qint64 listed(browserController& controller)
    {
        return controller.contentViewCtrl()->itemSourceManager()->numberOfItems();
    }
    static tavoBrowserDefaultToolbarItem* item(browserController& controller, int tag)
    {
        return controller.toolBar() ? controller.toolBar()->itemWithTag(tag) : nullptr;
    }
    static QAction* searchMenuItem(browserController& controller, qint64 method, qint64 keyword)
    {
        // Entries are found by the two numbers they carry, not by their text or place. An entry
        // without them yields an empty list from toList() and is passed over, and the size check
        // keeps at(1) within bounds.
        for (QAction* entry : controller.searchMenu()->actions()) {
            const QVariantList numbers = entry->property("searchMethodAndKeyword").toList();
            if (numbers.size() == 2 && numbers.at(0).toLongLong() == method && numbers.at(1).toLongLong() == keyword)
                return entry;
        }
        return nullptr;
    }
};

} // namespace

// ---- New Folder

TEST(newFolderNameTest, takenNamesMoveToTheNextSuffixAndAnyEntryTakesAName)
{
    struct nameCase {
        const char* label;
        QStringList folders;
        QStringList files;
        QStringList danglingLinks;
        QString expected;
    };
    // The search goes from the plain name to -1, -2 and so on: with the name and -1 taken the
    // folder is -2. Files and dangling links count as taken just as folders do, so the last row, a
    // link on the plain name and a folder on -1, also ends at -2.
    const QList<nameCase> cases {
        { "free", {}, {}, {}, QStringLiteral("New Folder") },
        { "plain and -1 taken", { QStringLiteral("New Folder"), QStringLiteral("New Folder-1") }, {}, {},
            QStringLiteral("New Folder-2") },
        { "a file takes the name", {}, { QStringLiteral("New Folder") }, {}, QStringLiteral("New Folder-1") },
        // A link to nowhere does not "exist" for a test of the name, yet no folder can be made there.
        { "a dangling link takes the name", { QStringLiteral("New Folder-1") }, {}, { QStringLiteral("New Folder") },
            QStringLiteral("New Folder-2") },
    };
    for (const nameCase& c : cases) {
        // A new directory for each row, or the folders made for one row would take names in the
        // next.
        tavrintest::BuildTreeTempDir dir;
        for (const QString& name : c.folders)
            ASSERT_TRUE(QDir(dir.path()).mkdir(name));
        for (const QString& name : c.files)
            touch(dir.filePath(name));
        for (const QString& name : c.danglingLinks)
            ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(name)));
        const QString made = browserController::makeFolderWithUniqueName(dir.path(), QStringLiteral("New Folder"));
        EXPECT_EQ(made, dir.filePath(c.expected)) << c.label;
        EXPECT_TRUE(QFileInfo(made).isDir()) << c.label;
    }
    // No folder to make it in: nothing, and no endless search.
    EXPECT_TRUE(browserController::makeFolderWithUniqueName(
        QStringLiteral("/nonexistent-parent-folder/x"), QStringLiteral("New Folder"))
                    .isNull());
}

TEST_F(browserCommandsTest, newFolderMakesNumberedFoldersOnlyInAWritableLocalFolder)
{
    tavrintest::ListedTempDir folder;
    touch(folder.filePath(QStringLiteral("a.cbz")));
    auto controller = windowShown();
    openFolder(*controller, folder.path(), 1);

    // touch() has just written into this directory, so the refusal comes from the tester alone.
    // The command must then do nothing on disk.
    platform::PermissionTester::setShared(std::make_shared<commandsWriteTester>(false));
    controller->performAction(QStringLiteral("newFolder:"), nullptr);
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("New Folder"))));

    platform::PermissionTester::setShared(std::make_shared<commandsWriteTester>(true));
    QAction* row = nullptr;
    mainMenu menu(nullptr);
    row = menu.actionNamed(QStringLiteral("newFolder:"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    // Run twice on the same row: the first call makes New Folder, and the second finds that name
    // taken and makes New Folder-1.
    controller->performAction(QStringLiteral("newFolder:"), row);
    controller->performAction(QStringLiteral("newFolder:"), row);
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("New Folder"))).isDir());
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("New Folder-1"))).isDir());
}

// ---- FTP: the search field, its menu, Quick Look and New Folder

TEST_F(browserCommandsTest, onAnFtpServerTheNameSearchStandsInForTheMetadataSearch)
{
    tavrintest::ftpTestServer server;
    ASSERT_TRUE(server.writeFile(QStringLiteral("books/Vol 1.cbz"), QByteArray("x")));
    ASSERT_TRUE(server.start(
        { QStringLiteral("--user"), QStringLiteral("tester"), QStringLiteral("--password"), QStringLiteral("pw") }));
    auto controller = windowShown();
    const auto entry = SidebarItem::initNetDrive(sidebarFtp, QStringLiteral("127.0.0.1"), QStringLiteral("books"),
        QStringLiteral("Server"), QStringLiteral("tester"), QStringLiteral("pw"), server.port(), true, 4);
    openEntry(*controller, entry, 1);
    // Writing is allowed everywhere, so that when no folder appears at the end the reason is the
    // server and not a refused permission.
    platform::PermissionTester::setShared(std::make_shared<commandsWriteTester>(true));
    controller->validateVisibleItems();

    EXPECT_EQ(controller->searchField()->placeholderText(), QStringLiteral("Search By Filename"));
    EXPECT_TRUE(controller->searchField()->isEnabled());
    // (2, 0) is the metadata search, (0, 1) the search by name and (1, 1) the filter. The fixture
    // cleared the stored choice, so the metadata search is in force by default: it is disabled
    // here but keeps the state 1. The name search that runs in its place has -1, the mixed state,
    // which must not show as checked, and the filter has 0.
    QAction* spotlight = searchMenuItem(*controller, 2, 0);
    QAction* byName = searchMenuItem(*controller, 0, 1);
    QAction* filter = searchMenuItem(*controller, 1, 1);
    ASSERT_TRUE(spotlight && byName && filter);
    EXPECT_FALSE(controller->validateMenuItem(spotlight));
    EXPECT_EQ(spotlight->property("state").toInt(), 1);
    EXPECT_TRUE(controller->validateMenuItem(byName));
    EXPECT_EQ(byName->property("state").toInt(), -1);
    EXPECT_FALSE(byName->isChecked());
    EXPECT_TRUE(controller->validateMenuItem(filter));
    EXPECT_EQ(filter->property("state").toInt(), 0);

    // Quick Look is never offered on a server, and no folder is made there.
    controller->contentViewCtrl()->makeItemViewToFirstResponder(true);
    controller->validateVisibleItems();
    EXPECT_FALSE(item(*controller, tavoBrowserDefaultToolbarItem::quickLookTag)->view()->isEnabled());
    // Calls the command directly, past the disabled button: it has to refuse by itself. Events are
    // processed before the check so that a panel opened with a delay would be noticed.
    controller->toggleQuickLookPreviewPanel();
    tavrintest::processEvents();
    EXPECT_FALSE(controller->isQuickLook());
    controller->performAction(QStringLiteral("newFolder:"), nullptr);
    tavrintest::processEvents();
    EXPECT_FALSE(QFileInfo::exists(server.rootPath() + QStringLiteral("/books/New Folder")));
}

// ---- Search field

TEST_F(browserCommandsTest, theSearchFieldIsLabelledByTheStoredMethodAndDisabledWithoutASearchablePlace)
{
    auto controller = windowShown();
    QLineEdit* field = controller->searchField();
    ASSERT_NE(field, nullptr);
    controller->validateVisibleItems();
    // No sidebar entry: nothing to search.
    if (!controller->currentSelectedSidebarItem())
        EXPECT_FALSE(field->isEnabled());

    tavrintest::ListedTempDir folder;
    openFolder(*controller, folder.path(), 0);
    struct labelCase {
        qint64 method;
        qint64 keyword;
        QString label;
    };
    // The order of the rows matters: the (7, 7) row expects the label that (1, 1) has just set.
    const QList<labelCase> cases {
        { 2, 0, QStringLiteral("Search By Words in Names") },
        { 0, 1, QStringLiteral("Search By Filename") },
        { 1, 1, QStringLiteral("Filter By Filename") },
        // A pair no menu item makes leaves the label as it was.
        { 7, 7, QStringLiteral("Filter By Filename") },
    };
    for (const labelCase& c : cases) {
        // The pair goes straight into the defaults without the menu, and the label is checked
        // after validateVisibleItems() has read them again. The tooltip has to match the
        // placeholder, and the field stays enabled even for the unknown pair.
        commandDefaults().setInteger(c.method, QStringLiteral("searchMethod"));
        commandDefaults().setInteger(c.keyword, QStringLiteral("searchKeyword"));
        controller->validateVisibleItems();
        EXPECT_EQ(field->placeholderText(), c.label) << c.method << "," << c.keyword;
        EXPECT_EQ(field->toolTip(), c.label) << c.method << "," << c.keyword;
        EXPECT_TRUE(field->isEnabled());
    }

    controller->setupRightPaneToHistoryView();
    controller->validateVisibleItems();
    EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(field->isReadOnly());
    controller->setupRightPaneToContentView();
    controller->validateVisibleItems();
    EXPECT_TRUE(field->isEnabled());
}

TEST_F(browserCommandsTest, typingFiltersClearingWithoutResetListsAgainAndWithResetDoesNot)
{
    tavrintest::ListedTempDir folder;
    touch(folder.filePath(QStringLiteral("apple.cbz")));
    touch(folder.filePath(QStringLiteral("berry.cbz")));
    // (1, 1) is the filter by filename. It is stored before the window is made, so that the window
    // starts out with it.
    commandDefaults().setInteger(1, QStringLiteral("searchMethod"));
    commandDefaults().setInteger(1, QStringLiteral("searchKeyword"));
    auto controller = windowShown();
    openFolder(*controller, folder.path(), 2);
    QLineEdit* field = controller->searchField();
    controller->validateVisibleItems();
    ASSERT_TRUE(field->isEnabled());

    // Typing runs the search once the keys rest.
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("appl"));
    // Checked right after the last key, before the delay has run out, so the search string must
    // still be empty. "appl" then matches apple.cbz alone and the listing drops from 2 to 1.
    EXPECT_EQ(controller->searchString(), QStringLiteral(""));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return controller->searchString() == QStringLiteral("appl"); }));
    ASSERT_TRUE(waitForListing(*controller, 1));

    // With reset: the text goes, the filtered listing stays.
    controller->clearSearchFieldWithReset(true);
    EXPECT_EQ(controller->searchString(), QStringLiteral(""));
    EXPECT_TRUE(field->text().isEmpty());
    tavrintest::processEvents();
    EXPECT_FALSE(controller->isProgressLoading());
    EXPECT_EQ(listed(*controller), 1);

    // Return searches at once; clearing without reset lists the folder again.
    field->setText(QStringLiteral("berry"));
    QTest::keyClick(field, Qt::Key_Return);
    // Read straight after the key without waiting: Return has to bypass the typing delay.
    EXPECT_EQ(controller->searchString(), QStringLiteral("berry"));
    ASSERT_TRUE(waitForListing(*controller, 1));
    controller->clearSearchFieldWithReset(false);
    EXPECT_EQ(controller->searchString(), QStringLiteral(""));
    EXPECT_TRUE(waitForListing(*controller, 2));
}

TEST_F(browserCommandsTest, aTitleWithCapitalsResetsTheAddressForItsOwnName)
{
    tavrintest::ListedTempDir folder;
    touch(folder.filePath(QStringLiteral("Book.cbz")));
    auto controller = windowShown();
    // The test selects through the list view's controller, so the window must be in list view
    // whatever the default is.
    controller->setItemViewCategory(itemViewCategoryList);
    openFolder(*controller, folder.path(), 1);
    listViewController* list = controller->contentViewCtrl()->listViewCtr();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(controller->searchResetsAddress(QStringLiteral("Book"))) << "no selection";
    // A listing still settling on a loaded machine may drop a first selection: select until it holds.
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        list->selectIndexes(platform::IndexSet(0), false);
        return controller->contentViewCtrl()->currentViewHasSelectedItem();
    }));
    // Book.cbz is selected. A fragment of its name in either case, "ook" or "OOK", keeps the
    // address, while "zz", which the name does not contain, resets it. "Book" resets it too,
    // although the name begins with it, and an empty text does not.
    struct resetCase {
        QString text;
        bool reset;
    };
    for (const resetCase& c : { resetCase { QStringLiteral("Book"), true }, resetCase { QStringLiteral("ook"), false },
             resetCase { QStringLiteral("OOK"), false }, resetCase { QStringLiteral("zz"), true },
             resetCase { QStringLiteral(""), false } })
        EXPECT_EQ(controller->searchResetsAddress(c.text), c.reset) << c.text.toStdString();
}

TEST_F(browserCommandsTest, aNewMethodWithAnEmptyFieldIsStoredAndListsNothing)
{
    tavrintest::ListedTempDir folder;
    touch(folder.filePath(QStringLiteral("a.cbz")));
    auto controller = windowShown();
    openFolder(*controller, folder.path(), 1);
    QAction* filter = searchMenuItem(*controller, 1, 1);
    ASSERT_NE(filter, nullptr);
    // Triggering the entry stores both numbers and relabels the field at once, with no validation
    // call in between. With no text to search for, it must not start a listing; events are
    // processed before that check so that a queued one would show.
    filter->trigger();
    EXPECT_EQ(commandDefaults().integerForKey(QStringLiteral("searchMethod")), 1);
    EXPECT_EQ(commandDefaults().integerForKey(QStringLiteral("searchKeyword")), 1);
    EXPECT_EQ(controller->searchField()->placeholderText(), QStringLiteral("Filter By Filename"));
    tavrintest::processEvents();
    EXPECT_FALSE(controller->isProgressLoading());
    EXPECT_EQ(controller->searchString(), QStringLiteral(""));
}

TEST_F(browserCommandsTest, tabAndBacktabLeaveTheSearchField)
{
    tavrintest::ListedTempDir folder;
    auto controller = windowShown();
    openFolder(*controller, folder.path(), 0);
    controller->validateVisibleItems();
    QLineEdit* field = controller->searchField();
    // hasFocus() is true just in the active window, and the wait below lets the focus change
    // arrive before the key is sent.
    QApplication::setActiveWindow(controller->window());
    for (const Qt::Key key : { Qt::Key_Tab, Qt::Key_Backtab }) {
        field->setFocus();
        ASSERT_TRUE(tavrintest::waitUntil([&] { return field->hasFocus(); }));
        QTest::keyClick(field, key);
        EXPECT_FALSE(field->hasFocus()) << int(key);
        EXPECT_NE(QApplication::focusWidget(), nullptr);
    }
}

// ---- Toolbar

TEST_F(browserCommandsTest, optionButtonsExplainTheirOptionAndRestWhileTheHistoryShows)
{
    tavrintest::ListedTempDir folder;
    auto controller = windowShown();
    openFolder(*controller, folder.path(), 0);
    // A member function pointer in each row lets one loop drive five commands. The tip tells what
    // a click would do, so tipOn describes switching the option off.
    struct buttonCase {
        int tag;
        void (browserController::*toggle)(const QVariant&);
        QString tipOn;
        QString tipOff;
    };
    const QList<buttonCase> cases {
        { 106, &browserController::toggleDisplayThumbnailIcon,
            QStringLiteral("Switch to display icon as normal file icon"),
            QStringLiteral("Switch to display icon as thumbnail") },
        { 107, &browserController::toggleDisplayShortName, QStringLiteral("Switch to display full file name"),
            QStringLiteral("Switch to display short file name except category and writer") },
        { 108, &browserController::toggleFolderIsTop, QStringLiteral("Switch off to align folders with other files"),
            QStringLiteral("Swith on to align folders to top position") },
        { 109, &browserController::toggleDisplayOnlyMediaFile, QStringLiteral("Switch to display all files"),
            QStringLiteral("Switch on to display only image, archive, movie files") },
        { 110, &browserController::toggleShowFolderSize, QStringLiteral("Don't calculate folder size"),
            QStringLiteral("Calculate and show entire folder size") },
    };
    for (const buttonCase& c : cases) {
        tavoBrowserDefaultToolbarItem* button = item(*controller, c.tag);
        ASSERT_NE(button, nullptr) << c.tag;
        // Two rounds, each ending in a toggle, show the button in both states whatever it starts
        // with, and the second toggle puts the option back.
        for (int step = 0; step < 2; ++step) {
            controller->validateVisibleItems();
            const bool on = button->view()->property("state").toInt() == 1;
            EXPECT_EQ(button->view()->toolTip(), on ? c.tipOn : c.tipOff) << c.tag;
            EXPECT_TRUE(button->view()->isEnabled()) << c.tag;
            // Button 107 also changes its label and 109 its image with the option; for the other
            // three, label and image are not checked.
            if (c.tag == 107)
                EXPECT_EQ(button->label(), on ? QStringLiteral("Short Name") : QStringLiteral("Full Name"));
            if (c.tag == 109)
                EXPECT_EQ(button->view()->property("imageName").toString(),
                    on ? QStringLiteral("displayOnlyMediaOnTemplate") : QStringLiteral("displayOnlyMediaOffTemplate"));
            (controller.get()->*c.toggle)(QVariant());
        }
    }

    controller->setupRightPaneToHistoryView();
    controller->validateVisibleItems();
    // Buttons 106 to 110 were enabled in the loop above, so it is the history pane that disables
    // them.
    for (int tag : { 105, 106, 107, 108, 109, 110, 200 })
        EXPECT_FALSE(item(*controller, tag)->view()->isEnabled()) << tag;
    EXPECT_FALSE(item(*controller, 103)->view()->isEnabled());
}

TEST_F(browserCommandsTest, theSizeSliderShowsWithTheGridAndDrivesTheIconSize)
{
    auto controller = windowShown();
    tavoBrowserDefaultToolbarItem* slider = item(*controller, tavoBrowserDefaultToolbarItem::otherTag);
    ASSERT_NE(slider, nullptr);
    controller->setItemViewCategory(itemViewCategoryGrid);
    controller->setThumbnailIconSize(200.0f);
    controller->validateVisibleItems();
    // A widget in a toolbar is shown and hidden through its action, so the action's visibility is
    // what counts.
    EXPECT_TRUE(slider->action()->isVisible());
    EXPECT_EQ(controller->toolBar()->sizeSlider()->value(), 200);
    // The link runs both ways: a size of 200 reached the slider through validation, and moving the
    // slider to 300 writes the size back.
    controller->toolBar()->sizeSlider()->setValue(300);
    EXPECT_EQ(controller->thumbnailIconSize(), 300);
    controller->setItemViewCategory(itemViewCategoryList);
    controller->validateVisibleItems();
    EXPECT_FALSE(slider->action()->isVisible());
}

TEST_F(browserCommandsTest, segmentsFollowTheHistoryAndTheSelection)
{
    tavrintest::ListedTempDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    auto controller = windowShown();
    controller->setItemViewCategory(itemViewCategoryList);
    openFolder(*controller, folder.path(), 1);
    controller->validateVisibleItems();
    tavoBrowserDefaultToolbarItem* upDown = item(*controller, tavoBrowserDefaultToolbarItem::upDownTag);
    ASSERT_EQ(upDown->segments().size(), 2);
    // The second segment needs a selected item to go into: it is off with nothing selected and on
    // once row 0, the folder sub, is selected.
    EXPECT_FALSE(upDown->segments().at(1)->isEnabled());
    controller->contentViewCtrl()->listViewCtr()->selectIndexes(platform::IndexSet(0), false);
    controller->validateVisibleItems();
    EXPECT_TRUE(upDown->segments().at(1)->isEnabled());
    tavoBrowserDefaultToolbarItem* backForward = item(*controller, tavoBrowserDefaultToolbarItem::backForwardTag);
    // Compared with the controller's own answer, because whether a step back exists depends on
    // what the window opened with. Nothing has gone back yet, so the forward segment is off.
    EXPECT_EQ(backForward->segments().at(0)->isEnabled(), controller->canMoveBackwardHistory());
    EXPECT_FALSE(backForward->segments().at(1)->isEnabled());
}

// ---- Menu validation

TEST_F(browserCommandsTest, sortEntriesAreMarkedAndChosenByTheirPlaceInTheirMenu)
{
    auto controller = windowShown();
    QMenu plain;
    tavoSortOrderMenu::setSortOrderMenu(&plain, tavoSortOrderMenu::plainCategory);
    // The plain menu holds the 14 orders from place 0. The pull-down has one entry more at its
    // head, which is no sort order and gives -1, so its places are shifted by one: place 1 is
    // order 0 and place 4 is order 3.
    ASSERT_EQ(plain.actions().size(), 14);
    QMenu* pullDown = controller->toolBar()->sortMenu();
    ASSERT_EQ(pullDown->actions().size(), 15);
    EXPECT_EQ(tavoSortOrderMenu::sortOrderOfItem(pullDown->actions().at(0)), -1);

    // Choosing the pull-down's first sort entry and the plain menu's first entry both give order 0.
    controller->changeSortOrder(QVariant::fromValue<QObject*>(plain.actions().at(5)));
    EXPECT_EQ(controller->fileSortOrder(), 5);
    pullDown->actions().at(1)->trigger();
    EXPECT_EQ(controller->fileSortOrder(), 0);
    // Moves to order 3 first, so that the return to 0 is a real change and not left over from the
    // pull-down.
    controller->changeSortOrder(QVariant::fromValue<QObject*>(plain.actions().at(3)));
    controller->changeSortOrder(QVariant::fromValue<QObject*>(plain.actions().at(0)));
    EXPECT_EQ(controller->fileSortOrder(), 0);

    controller->setFileSortOrder(3);
    for (QAction* entry : plain.actions()) {
        EXPECT_TRUE(controller->validateMenuItem(entry));
        EXPECT_EQ(entry->isChecked(), entry->data().toInt() == 3) << entry->text().toStdString();
    }
    controller->validateVisibleItems();
    // Starts at 1 to pass over the leading entry. The pull-down's marks are set by
    // validateVisibleItems(), whereas the plain entries were validated one by one.
    for (qsizetype i = 1; i < pullDown->actions().size(); ++i)
        EXPECT_EQ(pullDown->actions().at(i)->isChecked(), i == 4) << i;
    EXPECT_EQ(tavoSortOrderMenu::menuLists().value(13), QStringLiteral("Pixel Size (Reverse)"));
}

TEST_F(browserCommandsTest, optionTogglesHistoryTitleAndTabsAreValidated)
{
    auto controller = windowShown();
    mainMenu menu(nullptr);
    for (const char* name : { "toggleDisplayThumbnailIcon:", "toggleDisplayShortName:", "toggleFolderIsTop:",
             "toggleDisplayOnlyMediaFile:", "toggleShowFolderSize:" }) {
        QAction* row = menu.actionNamed(QString::fromLatin1(name));
        ASSERT_NE(row, nullptr) << name;
        // Two rounds flip the mark once each way and leave the option as it began. The mark is
        // read after validation, because it is validateMenuItem() that sets it from the option.
        for (int step = 0; step < 2; ++step) {
            EXPECT_TRUE(controller->validateMenuItem(row));
            const bool checked = row->isChecked();
            controller->performAction(QString::fromLatin1(name), row);
            EXPECT_TRUE(controller->validateMenuItem(row));
            EXPECT_NE(row->isChecked(), checked) << name;
        }
    }
    QAction* history = menu.actionNamed(QStringLiteral("toggleHistoryView:"));
    // Validation also rewrites the title, so it is called again after the pane has changed and
    // before the text is read.
    EXPECT_TRUE(controller->validateMenuItem(history));
    EXPECT_EQ(history->text(), QStringLiteral("Show History"));
    controller->setupRightPaneToHistoryView();
    EXPECT_TRUE(controller->validateMenuItem(history));
    EXPECT_EQ(history->text(), QStringLiteral("Hide History"));
    EXPECT_TRUE(controller->validateMenuItem(menu.actionNamed(QStringLiteral("newWindowForTab:"))));
    for (const char* name :
        { "moveUpperPath:", "moveDeeperPath:", "reload:", "toggleQuickLookPreviewPanel:", "performFindInBrowser:" })
        EXPECT_NE(menu.actionNamed(QString::fromLatin1(name)), nullptr) << name;
}

TEST_F(browserCommandsTest, floatOnTopIsMarkedByTheWindowLevelAndRefusedInFullScreen)
{
    auto controller = windowShown();
    auto* window = qobject_cast<tavoDefaultTypeWindow*>(controller->window());
    ASSERT_NE(window, nullptr);
    // A bare row carrying just the action name, by which validateMenuItem() recognises the
    // command.
    QAction row;
    row.setCheckable(true);
    row.setProperty(responderChain::actionNameProperty, QStringLiteral("toggleFloatOnTop:"));
    struct levelCase {
        int level;
        bool before;
        bool after;
    };
    // Level 0 clears the mark and 25 sets it, and both rows start from the opposite mark so that
    // doing nothing would fail. Level 3 leaves the mark as it is, which takes two rows to show,
    // one for each starting value.
    for (const levelCase& c : { levelCase { 0, true, false }, levelCase { 25, false, true },
             levelCase { 3, true, true }, levelCase { 3, false, false } }) {
        window->setLevel(c.level);
        row.setChecked(c.before);
        EXPECT_TRUE(controller->validateMenuItem(&row)) << c.level;
        EXPECT_EQ(row.isChecked(), c.after) << c.level;
    }
    // Back to level 0, where validation accepted the row a moment ago, so the refusal comes from
    // full screen.
    window->setLevel(0);
    window->showFullScreen();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return window->isFullScreen(); }));
    EXPECT_FALSE(controller->validateMenuItem(&row));
    window->showNormal();
}

TEST_F(browserCommandsTest, historyMenuEntriesTakeTheNameOfARenamedFolder)
{
    tavrintest::ListedTempDir root;
    const QString first = root.filePath(QStringLiteral("First"));
    const QString second = root.filePath(QStringLiteral("Second"));
    ASSERT_TRUE(QDir().mkpath(first));
    ASSERT_TRUE(QDir().mkpath(second));
    auto controller = windowShown();
    browserHistory* history = controller->history();
    const auto firstFolder = FileSystemItem::initWithPath(first);
    // The bookmark is made while the folder is still called First, so that the item can be
    // followed through the rename further down.
    firstFolder->makeBookmark();
    history->addSideViewItem(SidebarItem::initLocal(first), firstFolder);
    // Second becomes the current place, which moves First into the backward menu.
    history->addSideViewItem(SidebarItem::initLocal(second), FileSystemItem::initWithPath(second));
    controller->makeBackwardHistoryMenu();
    QMenu* back = controller->backwardHistoryMenu();
    ASSERT_GE(back->actions().size(), 1);
    EXPECT_EQ(back->actions().first()->text(), QStringLiteral("First"));

    const QString renamed = root.filePath(QStringLiteral("Renamed"));
    ASSERT_TRUE(QDir().rename(first, renamed));
    // Emits by hand the signal that opening the menu would send. The test does not rebuild the
    // menu after the rename, so the new title comes from what runs on this signal, and the item's
    // own path has to follow as well.
    Q_EMIT back->aboutToShow();
    EXPECT_EQ(back->actions().first()->text(), QStringLiteral("Renamed"));
    EXPECT_EQ(QString(firstFolder->fullPath()), renamed);
}
