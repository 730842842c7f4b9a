// The item commands of the list and the grid: the context menus, their validation and marks, the
// renames by the file-name convention, ratings, deleting with its alert, history, and Open With.

#include "contentTestFakes.h"

#include "browser/content/baseViewController.h"
#include "browser/content/contentViewController.h"
#include "browser/content/fileThumbViewController.h"
#include "browser/content/listPopUpCellDelegate.h"
#include "browser/content/listViewController.h"
#include "document/defaultHistoryInterface.h"
#include "items/FileListItem.h"
#include "locations/defaultHistoryItem.h"
#include "platform/UserDefaults.h"
#include "platform/Xattr.h"
#include "tasks/FBFileManagerInterface.h"
#include "testHelpers.h"
#include "ui/FBApplicationsMenu.h"
#include "ui/contextMenuController.h"
#include "ui/responderChain.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace contenttest;

namespace {

// One star of a rating. Items hold a rating as that many stars in a row, so three stars are
// cmdStar.repeated(3), and the tests find a rating entry in the menu by the same text.
const QString cmdStar = QString(QChar(0x272D));

// A file service that records what it is asked and changes nothing on disk.
class cmdFileManager : public FBFileManagerInterface {
public:
    // Constructing the fake installs it as the shared file service and destroying it leaves none
    // installed. Two alive at once do not nest: the later one replaces the earlier, and the first
    // to go clears the instance for both.
    cmdFileManager() { FBFileManagerInterface::setSharedInstance(this); }
    ~cmdFileManager() override { FBFileManagerInterface::setSharedInstance(nullptr); }
    void addCopyFileFrom(const QStringList&, const QString&) override { }
    void addMoveFileFrom(const QStringList&, const QString&) override { }
    qint64 numberOfFBOperations() const override { return 0; }
    bool willStopFBOperations() override { return true; }
    // Each call is kept as one list, so removed.size() counts requests, not files. The files stay
    // on disk, which is why the delete test can ask for a.png several times in a row.
    bool removeFiles(const QStringList& paths) override
    {
        removed.append(paths);
        return false;
    }
    // Unlike the other overrides this one does touch the disk: it logs "old -> new" by file name
    // and then really renames, because the category and writer test looks for the new name in the
    // folder and in the list.
    bool renameFrom(const QString& oldPath, const QString& newPath) override
    {
        renames.append(QFileInfo(oldPath).fileName() + QStringLiteral(" -> ") + QFileInfo(newPath).fileName());
        return QFile::rename(oldPath, newPath);
    }
    // Logs title and rating, such as "a.cbz=4". A null item is logged with an empty title instead
    // of being dereferenced.
    void changeRatesAtItem(const std::shared_ptr<FileListItem>& item, int rates) override
    {
        ratings.append(QStringLiteral("%1=%2").arg(item ? item->title() : QString()).arg(rates));
    }
    void changeRatesAtPath(const QString&, int, int) override { }
    QList<QStringList> removed;
    QStringList renames;
    QStringList ratings;
};

// The reading history: records by path, and the removals asked for.
class cmdHistory : public defaultHistoryInterface {
public:
    cmdHistory() { defaultHistoryInterface::setSharedInstance(this); }
    ~cmdHistory() override { defaultHistoryInterface::setSharedInstance(nullptr); }
    void updateSaveLimitNumber() override { }
    std::unique_ptr<QMessageBox> removeAlert() override { return nullptr; }
    bool removeHistoryFile() override { return false; }
    void renewHistory() override { }
    // A path without a record gives a null pointer, the default value of the hash. The second
    // argument plays no part in the lookup.
    std::shared_ptr<defaultHistoryItem> getHistoryItemAtPath(const QString& path, const QString&) override
    {
        return records.value(path);
    }
    // Only logs the request, such as "a.cbz 0" for category 0; the entry in records stays, so
    // validation would still find it afterwards.
    void removeHistoryItemAtPath(const QString& path, int category) override
    {
        removals.append(QStringLiteral("%1 %2").arg(QFileInfo(path).fileName()).arg(category));
    }
    // Records are keyed by the full path, so a test must pass the very path its item has; cmdItem
    // puts its items under /nowhere/cmd/.
    void add(const QString& path, bool read)
    {
        auto record = std::make_shared<defaultHistoryItem>();
        record->setFullPath(path);
        record->setWasRead(read);
        records.insert(path, record);
    }
    QHash<QString, std::shared_ptr<defaultHistoryItem>> records;
    QStringList removals;
};

// The user's categories for one test, removed afterwards.
struct cmdUserCategories {
    explicit cmdUserCategories(const QVariant& value)
    {
        platform::UserDefaults::standard().setObject(value, QStringLiteral("fileCategory"));
    }
    // The key is removed, not set back to an earlier value. Being a destructor, this also runs
    // when a failed ASSERT returns from the test early, so the next test does not inherit the
    // categories.
    ~cmdUserCategories() { platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("fileCategory")); }
};

// Builds one entry in the form the "fileCategory" setting holds: a dictionary with the name under
// "defaultCategoryName". The menu builder takes the folder's own categories in the same form.
QVariantMap cmdCategory(const QString& name)
{
    return QVariantMap { { QStringLiteral("defaultCategoryName"), name } };
}

// Holds the "ask before deleting" setting for one scope and removes the key at its end, so no
// stored answer is left for the tests that follow.
struct cmdAlertSetting {
    explicit cmdAlertSetting(bool on)
    {
        platform::UserDefaults::standard().setBool(on, QStringLiteral("alertBeforeDeleteFileInBrowser"));
    }
    ~cmdAlertSetting()
    {
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("alertBeforeDeleteFileInBrowser"));
    }
};

// Writes a single byte so that the file is not empty. False means the file could not be opened or
// written; callers assert on it, since a missing file would later look like a listing failure.
bool cmdMakeFile(const QString& folder, const QString& name)
{
    QFile file(folder + QLatin1Char('/') + name);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// Names of the files and folders in a folder, sorted so that the text is the same whatever order
// the directory gives. It feeds the message of a failed rename check.
QStringList cmdEntries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Finds a submenu's entry by its tag, which does not depend on the entry's title or place. Null
// when no entry has the tag, and several tests go straight on to ->menu(), so a lost tag stops
// them there.
QAction* cmdEntryByTag(QMenu* menu, int tag)
{
    for (QAction* action : menu->actions()) {
        if (responderChain::tagOf(action) == tag)
            return action;
    }
    return nullptr;
}

// Finds an entry by the command name stored as a property on the action. The first match wins,
// which matters when a test appends a second entry with the same command.
QAction* cmdEntryByAction(QMenu* menu, const QString& name)
{
    for (QAction* action : menu->actions()) {
        if (action->property(responderChain::actionNameProperty).toString() == name)
            return action;
    }
    return nullptr;
}

// Matches the whole visible text, so "A" does not match "A/B". Null when nothing has that title.
QAction* cmdEntryTitled(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// Makes an item in memory whose path lies in a folder that is not expected to exist, so tests
// using it must not depend on the disk. Rating, category and writer are set directly instead of
// being read from the title. Pass ftpNetworkType to get a remote item.
std::shared_ptr<FileListItem> cmdItem(const QString& title, const QString& rates = QString(),
    const QString& category = QString(), const QString& writer = QString(), qint64 networkType = -1)
{
    auto item = FileListItem::initWithPath(QStringLiteral("/nowhere/cmd/") + title, networkType, false);
    item->setRates(rates);
    item->setCategory(category);
    item->setWriter(writer);
    return item;
}

// A grid without a content area over items the test gives, with a selection the test may force
// (a stale index past the end among them).
class cmdGrid : public fileThumbViewController {
public:
    explicit cmdGrid(browserControllerInterface* browser)
        : fileThumbViewController(browser, nullptr)
    { }
    // Replaces the grid's items through takeSnapshot, the controller's own way in, so indexes in
    // forced refer to positions in this vector.
    void show(const std::vector<std::shared_ptr<FileListItem>>& items)
    {
        takeSnapshot(std::make_shared<itemList>(items));
    }
    // Returns forced exactly as the test set it, with no check against the number of items. That
    // is what lets a test hand the controller index 3 of a three-item grid.
    platform::IndexSet getCurrentSelectedIndexSet() const override { return forced; }
    // Stands in for a file operation in progress, so the busy case needs no real copy or move.
    bool managerIsBusy() const override { return busy; }
    platform::IndexSet forced;
    bool busy = false;
};

// A list without a content area over items the test gives.
class cmdList : public listViewController {
public:
    explicit cmdList(browserControllerInterface* browser)
        : listViewController(browser, nullptr)
    { }
    // Only the items are supplied here. Unlike cmdGrid, the list keeps its real selection, so
    // tests go through selectIndexes and setClickedRow.
    void show(const std::vector<std::shared_ptr<FileListItem>>& items)
    {
        takeSnapshot(std::make_shared<itemList>(items));
    }
    bool managerIsBusy() const override { return busy; }
    bool busy = false;
};

class cmdFakeBrowser : public contentFakeBrowser {
public:
    // Lets a test switch Quick Look on and off between two validations without showing a panel.
    bool isQuickLook() const override { return quickLook; }
    void revealInFinderWithPath(const QString& path) override { revealed.append(path); }
    bool quickLook = false;
    QStringList revealed;
};

// Validates a command through a throwaway action carrying only the name and tag properties. This
// is the route of an entry outside the context menu, such as one in the main menu, so no menu has
// to be opened or filled first.
bool cmdEnabled(baseViewController& view, const QString& name, int tag = 0)
{
    QAction action;
    action.setProperty(responderChain::actionNameProperty, name);
    action.setProperty(responderChain::tagProperty, tag);
    return view.validateMenuItem(&action);
}

} // namespace

// ---- Names by the convention

TEST(itemCommands, titlesChangeByTheNamingConvention)
{
    // One row per change of a title. An empty oldValue means the title has no such tag yet, and a
    // null newValue asks for removal. A null expected value means the function must refuse, which
    // it reports with an empty string.
    struct Case {
        const char* title;
        const char* oldValue;
        const char* newValue; // null: remove
        int kind;
        const char* expected; // null: not renamed
    };
    const int category = baseViewController::categoryKind;
    const int writer = baseViewController::writerKind;
    // Categories stand in round brackets and writers in square ones. Replacing changes every
    // occurrence, so "(A) Title (A).cbz" becomes "(B) Title (B).cbz". Removing takes the following
    // space along. Where removal would leave nothing, as with "(Comics)", or just an extension, as
    // with "(Comics).cbz", the rename is refused.
    const Case cases[] = {
        { "(Old) Title.cbz", "Old", "Comics", category, "(Comics) Title.cbz" },
        { "Title.cbz", "", "Comics", category, "(Comics) Title.cbz" },
        { "(A) Title (A).cbz", "A", "B", category, "(B) Title (B).cbz" },
        { "[Writer A] Title.cbz", "Writer A", nullptr, writer, "Title.cbz" },
        { "(Manga) [Writer A] Title.cbz", "Writer A", "Writer B", writer, "(Manga) [Writer B] Title.cbz" },
        { "Title.cbz", "", "Writer B", writer, "[Writer B] Title.cbz" },
        { "(Comics) Title.cbz", "Comics", nullptr, category, "Title.cbz" },
        { "Title.cbz", "", nullptr, category, nullptr },
        { "(Comics)", "Comics", nullptr, category, nullptr },
        { "(Comics).cbz", "Comics", nullptr, category, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A null newValue is passed on as a null QString, the form that means "remove". The kind
        // decides which brackets are searched and written.
        const QString result = baseViewController::titleWithChangedTag(QString::fromUtf8(c.title),
            QString::fromUtf8(c.oldValue), c.newValue ? QString::fromUtf8(c.newValue) : QString(), c.kind);
        if (c.expected)
            EXPECT_EQ(result, QString::fromUtf8(c.expected));
        else
            EXPECT_TRUE(result.isEmpty()) << result.toStdString();
    }
}

TEST(itemCommands, damagedCategorySettingsGiveASaneMenu)
{
    // Ten thousand valid names check that a very long setting is neither cut short nor refused.
    QVariantList many;
    for (int i = 0; i < 10000; ++i)
        many.append(cmdCategory(QStringLiteral("C%1").arg(i)));
    struct Case {
        const char* name;
        QVariant value;
        qsizetype expected;
    };
    // Entries are dropped one by one, not the whole setting: of the empty dictionary, the number
    // 7, the dictionary whose name is the number 5 and "Kept", just "Kept" survives. A setting
    // that is no list at all counts as no categories.
    const Case cases[] = {
        { "a string", QVariant(QStringLiteral("Comics")), 0 },
        { "nameless dictionaries and other types",
            QVariantList { QVariantMap(), QVariant(7), QVariantMap { { QStringLiteral("defaultCategoryName"), 5 } },
                cmdCategory(QStringLiteral("Kept")) },
            1 },
        { "ten thousand entries", many, 10000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored anew for each case and removed at the end of the loop body, so no case sees the
        // setting of the one before.
        cmdUserCategories user(c.value);
        EXPECT_EQ(contextMenuController::userCategories().size(), c.expected);
        QMenu menu;
        // The index 0 stands for a clicked item, which brings in the section for the folder's
        // categories and its separator even though that section is empty. With one valid category
        // the menu therefore has 1 + 3 = 4 entries.
        contextMenuController::setCategoryMenuAtMenu(&menu, {}, cmdItem(QStringLiteral("a.cbz")), 0);
        // The categories, a separator, the folder's (none) and a separator, "Remove Category".
        EXPECT_EQ(menu.actions().size(), c.expected + 3);
        // However damaged the setting is, the removal command must still close the menu.
        EXPECT_EQ(menu.actions().last()->property(responderChain::actionNameProperty).toString(),
            QStringLiteral("removeCategory:"));
    }
}

TEST(itemCommands, sharedBuildersLayOutTheSubmenus)
{
    cmdUserCategories user(QVariantList { cmdCategory(QStringLiteral("Comics")) });
    const auto item = cmdItem(QStringLiteral("a.cbz"));
    QMenu category;
    // No clicked index: the folder's categories are left out.
    contextMenuController::setCategoryMenuAtMenu(&category, { cmdCategory(QStringLiteral("Manga")) }, nullptr, -1);
    // "Comics", one separator and the removal entry. "Manga" is missing because the index is -1.
    ASSERT_EQ(category.actions().size(), 3);
    EXPECT_EQ(category.actions()[0]->text(), QStringLiteral("Comics"));
    // Without an item the entry carries no data, which is how a command knows to work on the
    // selection instead of one given item.
    EXPECT_FALSE(category.actions()[0]->data().isValid());
    // The same menu is filled a second time on purpose. The result must be 5 entries, not 3 + 5 =
    // 8, so the builder has to empty the menu before it adds anything.
    contextMenuController::setCategoryMenuAtMenu(&category, { cmdCategory(QStringLiteral("Manga")) }, item, 2);
    ASSERT_EQ(category.actions().size(), 5);
    EXPECT_EQ(category.actions()[2]->text(), QStringLiteral("Manga"));
    // With an item given, the entry carries that very object, so the command can act on it
    // whatever is selected.
    EXPECT_EQ(category.actions()[2]->data().value<std::shared_ptr<FileListItem>>(), item);

    QMenu writer;
    contextMenuController::setWriterMenuAtMenu(
        &writer, { QStringLiteral("Writer A"), QStringLiteral("Writer B") }, item, 0);
    // Two writers, a separator and the removal entry, in that order; the checks below address them
    // by position.
    ASSERT_EQ(writer.actions().size(), 4);
    EXPECT_EQ(
        writer.actions()[1]->property(responderChain::actionNameProperty).toString(), QStringLiteral("renameWriter:"));
    EXPECT_TRUE(writer.actions()[2]->isSeparator());
    EXPECT_EQ(
        writer.actions()[3]->property(responderChain::actionNameProperty).toString(), QStringLiteral("removeWriter:"));

    // An FTP item's Open With offers nothing but "<None>".
    FBApplicationsMenu ftp(cmdItem(QStringLiteral("b.png"), {}, {}, {}, ftpNetworkType));
    ASSERT_EQ(ftp.actions().size(), 1);
    EXPECT_FALSE(ftp.actions()[0]->isEnabled());
    EXPECT_EQ(ftp.actions()[0]->text(), QStringLiteral("<None>"));
}

// ---- Validation

TEST(itemCommands, gridValidationTable)
{
    cmdFakeBrowser browser;
    cmdGrid grid(&browser);
    // Indexes 0 and 1 are local files, index 2 is an FTP item, and 3 is the first index past the
    // end. The cases below rely on these places.
    grid.show({ cmdItem(QStringLiteral("a.cbz")), cmdItem(QStringLiteral("b.cbz")),
        cmdItem(QStringLiteral("c.cbz"), {}, {}, {}, ftpNetworkType) });
    struct Case {
        const char* name;
        platform::IndexSet selected;
        bool busy;
        bool quickLook;
        bool rename; // renameFileName: and deleteFile:
        bool reveal;
        bool separateTabs;
        bool rates;
    };
    // Being busy or showing Quick Look blocks rename and delete alone, since revealing and rating
    // stay allowed. Separate tabs need at least two items, so a single file gives false. An FTP
    // item refuses all four groups, just as an empty selection does.
    const Case cases[] = {
        { "one selected", platform::IndexSet(0), false, false, true, true, false, true },
        { "two selected", platform::IndexSet(platform::IndexSet::Range { 0, 2 }), false, false, true, true, true,
            true },
        { "none selected", platform::IndexSet(), false, false, false, false, false, false },
        { "an FTP item", platform::IndexSet(2), false, false, false, false, false, false },
        { "the manager busy", platform::IndexSet(0), true, false, false, true, false, true },
        { "Quick Look shown", platform::IndexSet(0), false, true, false, true, false, true },
        // A stale index equal to the count names no item, never the shown folder.
        { "a stale index at the count", platform::IndexSet(3), false, false, false, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three inputs are set again for each case, because grid and browser are shared and
        // would otherwise keep the values of the previous one.
        grid.forced = c.selected;
        grid.busy = c.busy;
        browser.quickLook = c.quickLook;
        EXPECT_EQ(cmdEnabled(grid, QStringLiteral("renameFileName:")), c.rename);
        EXPECT_EQ(cmdEnabled(grid, QStringLiteral("deleteFile:")), c.rename);
        EXPECT_EQ(cmdEnabled(grid, QStringLiteral("revealInFinder:")), c.reveal);
        EXPECT_EQ(cmdEnabled(grid, QStringLiteral("openDocumentInSeparatedTabInContextMenu:")), c.separateTabs);
        EXPECT_TRUE(cmdEnabled(grid, QStringLiteral("openDocument:")));
        // The rating submenu's entries, validated as the menu opens.
        grid.menuWillOpen();
        QMenu* rates = cmdEntryByTag(grid.menu(), baseViewController::ratesSubMenuTag)->menu();
        EXPECT_EQ(rates->actions()[3]->isEnabled(), c.rates);
    }
}

TEST(itemCommands, listValidationFollowsTheClickedRow)
{
    cmdFakeBrowser browser;
    cmdList list(&browser);
    list.show({ cmdItem(QStringLiteral("a.cbz")), cmdItem(QStringLiteral("b.cbz")), cmdItem(QStringLiteral("c.cbz")) });
    QMenu* menu = list.contextMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), QStringLiteral("listViewContextMenu"));
    // The tags identify the submenus; later tests use 501 for categories and 502 for writers, so a
    // changed number breaks them as well.
    for (const int tag : { 500, 501, 502, 503 })
        EXPECT_TRUE(cmdEntryByTag(menu, tag)) << tag;
    const QStringList subjectCommands { QStringLiteral("renameFileName:"), QStringLiteral("deleteFile:"),
        QStringLiteral("revealInFinder:"), QStringLiteral("addItemToFavortes:") };

    struct Case {
        const char* name;
        platform::IndexSet selected;
        qint64 clicked;
        bool subject; // rename, delete, reveal enabled
        bool separateTabs;
    };
    // Rows 0 and 1 are selected in the first two cases. A click on row 1 lies inside, so both rows
    // are the subject and separate tabs are offered. A click on row 2 makes that row alone the
    // subject: rename still works, but one file is not enough for separate tabs. On the empty area
    // nothing is the subject, although row 0 is selected.
    const Case cases[] = {
        { "click inside the selection", platform::IndexSet(platform::IndexSet::Range { 0, 2 }), 1, true, true },
        { "click outside the selection", platform::IndexSet(platform::IndexSet::Range { 0, 2 }), 2, true, false },
        { "the empty area", platform::IndexSet(0), -1, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Selection and clicked row must both be set before the menu opens, because opening it
        // validates the entries against the two together.
        list.selectIndexes(c.selected, false);
        list.setClickedRow(c.clicked);
        list.menuWillOpenContextMenu();
        for (const QString& name : subjectCommands) {
            if (name == QLatin1String("addItemToFavortes:"))
                continue; // files: never enabled
            EXPECT_EQ(cmdEntryByAction(menu, name)->isEnabled(), c.subject) << name.toStdString();
        }
        EXPECT_FALSE(cmdEntryByAction(menu, QStringLiteral("addItemToFavortes:"))->isEnabled());
        EXPECT_EQ(cmdEntryByAction(menu, QStringLiteral("openDocumentInSeparatedTabInContextMenu:"))->isEnabled(),
            c.separateTabs);
    }
    // Off the rows, an entry tagged 400 to 402 stays enabled.
    list.setClickedRow(-1);
    // The extra entry has the same command as a built-in one, so the tag is the only difference
    // between the enabled and the disabled result.
    QAction tagged;
    tagged.setProperty(responderChain::actionNameProperty, QStringLiteral("revealInFinder:"));
    tagged.setProperty(responderChain::tagProperty, 401);
    menu->addAction(&tagged);
    list.menuWillOpenContextMenu();
    EXPECT_TRUE(tagged.isEnabled());
    // The lookup returns the first match, which is the built-in entry, because the tagged one was
    // appended at the end.
    EXPECT_FALSE(cmdEntryByAction(menu, QStringLiteral("revealInFinder:"))->isEnabled());
    menu->removeAction(&tagged);
    // The main menu and the keys act on the selection: F2 renames the selected row.
    EXPECT_TRUE(cmdEnabled(list, QStringLiteral("renameFileName:")));
    // The check before this passed on row 0, which the last case left selected, while the clicked
    // row was -1. With the selection emptied as well, the command has nothing left to act on.
    list.selectIndexes(platform::IndexSet(), false);
    EXPECT_FALSE(cmdEnabled(list, QStringLiteral("renameFileName:")));
    // The enclosing folder needs a search text.
    list.selectIndexes(platform::IndexSet(0), false);
    EXPECT_FALSE(cmdEnabled(list, QStringLiteral("openEnclosingFolder:")));
    // Only the search text changes between the two checks, so the same selected row turns the
    // command from disabled to enabled.
    browser.search = QStringLiteral("a");
    EXPECT_TRUE(cmdEnabled(list, QStringLiteral("openEnclosingFolder:")));
}

TEST(itemCommands, marksOfRatingCategoryAndWriterEntries)
{
    cmdUserCategories user(QVariantList { cmdCategory(QStringLiteral("A")), cmdCategory(QStringLiteral("B")) });
    cmdFakeBrowser browser;
    cmdGrid grid(&browser);
    // Two files share category A and two share three stars, but only "3.cbz" has both. That lets
    // overlapping pairs agree on one mark while they differ on the other.
    grid.show({ cmdItem(QStringLiteral("1.cbz"), cmdStar, QStringLiteral("A"), QStringLiteral("Writer A")),
        cmdItem(QStringLiteral("3.cbz"), cmdStar.repeated(3), QStringLiteral("A"), QStringLiteral("Writer B")),
        cmdItem(QStringLiteral("3b.cbz"), cmdStar.repeated(3), QStringLiteral("B")),
        cmdItem(QStringLiteral("none.cbz")) });
    // stars is the title of the rating entry to look at; the remaining numbers are expected states
    // in the terms of contextMenuController::itemState.
    struct Case {
        const char* name;
        platform::IndexSet selected;
        QString stars;
        int starState;
        int noneState;
        int categoryA;
        int categoryB;
    };
    // The numbers itemState returns. Mixed is a state of its own and not a checked entry, as the
    // checks in the loop confirm.
    const int on = 1, off = 0, mixed = -1;
    // Range is a start and a length, so { 1, 2 } selects items 1 and 2. Two files with three stars
    // each give a plain mark. Categories differ here: for files 0 and 1, both in A, the expected
    // state is mixed, so with several files selected a shared category is not shown as on.
    const Case cases[] = {
        { "one and three stars", platform::IndexSet(platform::IndexSet::Range { 0, 2 }), cmdStar.repeated(3), mixed,
            off, mixed, off },
        { "one file", platform::IndexSet(0), cmdStar, on, off, on, off },
        { "three and three stars", platform::IndexSet(platform::IndexSet::Range { 1, 2 }), cmdStar.repeated(3), on, off,
            mixed, mixed },
        { "an unrated file", platform::IndexSet(3), QStringLiteral("None"), on, on, off, off },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid.forced = c.selected;
        grid.menuWillOpen();
        QMenu* rates = cmdEntryByTag(grid.menu(), baseViewController::ratesSubMenuTag)->menu();
        EXPECT_EQ(contextMenuController::itemState(cmdEntryTitled(rates, c.stars)), c.starState);
        EXPECT_EQ(contextMenuController::itemState(cmdEntryTitled(rates, QStringLiteral("None"))), c.noneState);
        // When the ratings differ, each rating that occurs is marked mixed, so the one-star entry
        // is checked in addition to the three-star one. A mixed mark is drawn as an icon while the
        // entry itself stays unchecked.
        if (c.starState == mixed) {
            EXPECT_EQ(contextMenuController::itemState(cmdEntryTitled(rates, cmdStar)), mixed);
            EXPECT_FALSE(cmdEntryTitled(rates, cmdStar)->isChecked());
            EXPECT_FALSE(cmdEntryTitled(rates, cmdStar)->icon().isNull());
        }
        QMenu* categories = cmdEntryByTag(grid.menu(), baseViewController::categorySubMenuTag)->menu();
        // The unrated file has no category and expects both states to be off; its category entries
        // are then not looked at.
        if (c.categoryA != off || c.categoryB != off) {
            EXPECT_EQ(contextMenuController::itemState(cmdEntryTitled(categories, QStringLiteral("A"))), c.categoryA);
            EXPECT_EQ(contextMenuController::itemState(cmdEntryTitled(categories, QStringLiteral("B"))), c.categoryB);
        }
    }
}

// ---- Ratings and history on a standalone grid

TEST(itemCommands, theGridsRatingSubmenuRatesEverySelectedItem)
{
    // Declared before the grid, so it is destroyed after it and the shared file service outlives
    // the controller that uses it.
    cmdFileManager files;
    cmdFakeBrowser browser;
    cmdGrid grid(&browser);
    grid.show({ cmdItem(QStringLiteral("a.cbz")), cmdItem(QStringLiteral("b.cbz")), cmdItem(QStringLiteral("c.cbz")) });
    grid.forced = platform::IndexSet(platform::IndexSet::Range { 0, 2 });
    grid.menuWillOpen();
    QMenu* rates = cmdEntryByTag(grid.menu(), baseViewController::ratesSubMenuTag)->menu();
    // None of the entries may carry an item: data would tie the command to that one file instead
    // of the whole selection.
    for (QAction* entry : rates->actions())
        EXPECT_FALSE(entry->data().isValid());
    // In this submenu entry 4 gives four stars. The command must go to a.cbz and b.cbz, one call
    // each in row order, and leave out the unselected c.cbz.
    rates->actions()[4]->trigger();
    EXPECT_EQ(files.ratings, (QStringList { QStringLiteral("a.cbz=4"), QStringLiteral("b.cbz=4") }));
}

TEST(itemCommands, historyEntriesFollowTheirRecords)
{
    cmdHistory history;
    cmdFakeBrowser browser;
    cmdGrid grid(&browser);
    grid.show({ cmdItem(QStringLiteral("a.cbz")), cmdItem(QStringLiteral("b.cbz")) });
    struct Case {
        const char* name;
        bool hasRecord;
        bool read;
        bool reset;
        bool clear;
    };
    // Clearing needs a record of any kind; resetting needs one that says the file was read. A
    // record not yet read can therefore be cleared but not reset.
    const Case cases[] = {
        { "no record", false, false, false, false },
        { "a record not read", true, false, false, true },
        { "a read record", true, true, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        history.records.clear();
        if (c.hasRecord)
            history.add(QStringLiteral("/nowhere/cmd/b.cbz"), c.read);
        // Selected again in each round; the range covers rows 0 and 1.
        grid.forced = platform::IndexSet(platform::IndexSet::Range { 0, 2 });
        EXPECT_EQ(cmdEnabled(grid, QStringLiteral("resetOnlyWasRead:")), c.reset);
        EXPECT_EQ(cmdEnabled(grid, QStringLiteral("clearHistoryInContextMenu:")), c.clear);
    }
    EXPECT_FALSE(grid.canClearHistoryAtIndexes(platform::IndexSet()));
}

// ---- On real files in a listed folder

class itemCommandsAreaTest : public contentAreaFixture<cmdFakeBrowser> {
protected:
    // The area is built anew for each test. Without the tree no folder can be selected, so the
    // test ends here instead of failing later in listFolder.
    void SetUp() override
    {
        makeContentArea();
        ASSERT_TRUE(tree);
    }
    // A test may already have dropped the content area itself, as the delete test does, hence the
    // check. The factory is shared by the whole program and must be reset in either case.
    void TearDown() override
    {
        if (content)
            dropContentArea();
        contentViewController::setTreePaneFactory(nullptr);
    }
    // Selects the folder and then waits for or requests its listing through the fixture; files
    // must be created before this call for the tests to find their rows. False means the folder
    // was not listed.
    bool listFolder(const QString& folder)
    {
        selectFolder(folder);
        return listSelected();
    }
    // Searches the rows afresh each time, since a rename or a new sort can move a file. -1 when no
    // row has the title, which also makes this usable as a condition to wait for.
    qint64 rowTitled(const QString& title) const
    {
        for (qint64 row = 0; row < list()->numberOfItems(); ++row) {
            if (list()->itemAtIndex(row)->title() == title)
                return row;
        }
        return -1;
    }
    // Right click on a row: its context menu is filled and validated.
    QMenu* openContextMenuAt(const QString& title)
    {
        // The title must already be listed: a missing one gives -1, and the menu would open as if
        // the empty area had been clicked. Selecting and clicking the same row makes that file
        // alone the subject.
        const qint64 row = rowTitled(title);
        list()->selectIndexes(platform::IndexSet(row), false);
        list()->setClickedRow(row);
        list()->menuWillOpenContextMenu();
        return list()->contextMenu();
    }
    cmdFileManager files;
};

TEST_F(itemCommandsAreaTest, categoriesAndWritersRenameOnDisk)
{
    // The last two names are legal as settings but not as parts of a file name, so they do reach
    // the menu and must be refused at the rename.
    cmdUserCategories user(QVariantList { cmdCategory(QStringLiteral("Comics")), cmdCategory(QStringLiteral("A/B")),
        cmdCategory(QString(300, QLatin1Char('c'))) });
    tavrintest::BuildTreeTempDir dir;
    for (const QString& name : { QStringLiteral("(Old) Title.cbz"), QStringLiteral("Plain.cbz"),
             QStringLiteral("[Writer A] Story.cbz"), QStringLiteral("Bare.cbz") })
        ASSERT_TRUE(cmdMakeFile(dir.path(), name));
    ASSERT_TRUE(listFolder(dir.path()));

    struct Case {
        const char* name;
        QString title;
        int tag;
        QString entry;
        QString expected; // the entry's name afterwards
    };
    // As a tag on "Bare.cbz" this gives 300 characters, two brackets, a space and the 8 of the
    // name: 311 bytes, past the limit of 255 for one file name.
    const QString tooLong = QString(300, QLatin1Char('c'));
    // Bare.cbz serves three cases in a row, which works only because each of them must leave its
    // name alone. Where no rename is expected, the expected name is simply the title again.
    const Case cases[] = {
        { "category replaced", "(Old) Title.cbz", 501, "Comics", "(Comics) Title.cbz" },
        { "category added", "Plain.cbz", 501, "Comics", "(Comics) Plain.cbz" },
        { "a category holding a slash is refused", "Bare.cbz", 501, "A/B", "Bare.cbz" },
        { "a category past 255 bytes is refused", "Bare.cbz", 501, tooLong, "Bare.cbz" },
        { "removing an absent category changes nothing", "Bare.cbz", 501, "Remove Category", "Bare.cbz" },
        { "writer removed without a leading space", "[Writer A] Story.cbz", 502, "Remove Writer", "Story.cbz" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened anew for each case, since the entries are built and validated for the clicked
        // row.
        QMenu* menu = openContextMenuAt(c.title);
        ASSERT_TRUE(menu);
        QAction* entry = cmdEntryTitled(cmdEntryByTag(menu, c.tag)->menu(), c.entry);
        ASSERT_TRUE(entry);
        entry->trigger();
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(c.expected))) << cmdEntries(dir.path()).join(", ").toStdString();
        // The list follows the rename (a move event of the next batch).
        EXPECT_TRUE(tavrintest::waitUntil([&] { return rowTitled(c.expected) >= 0; }, 5000));
    }
}

TEST_F(itemCommandsAreaTest, theListsPullDownRatesItsOwnRow)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(cmdMakeFile(dir.path(), QStringLiteral("a.png")));
    ASSERT_TRUE(cmdMakeFile(dir.path(), QStringLiteral("b.png")));
    ASSERT_TRUE(listFolder(dir.path()));
    // Both rows selected; the pull-down of b's cell rates b alone.
    list()->selectIndexes(platform::IndexSet(platform::IndexSet::Range { 0, 2 }), false);
    // The item is fetched by title instead of by a fixed row, so the test does not depend on the
    // sort order.
    const auto item = list()->itemAtIndex(rowTitled(QStringLiteral("b.png")));
    QMenu menu;
    // Passing the item ties the entries to this cell's file. The menu is then connected so that
    // the entries reach the list, and validated so that they are enabled, before one is triggered.
    setSubMenu(&menu, item, listPopUpCellDelegate::ratesKind, {});
    list()->connectMenuEntries(&menu);
    list()->validateMenuEntries(&menu);
    // An action that is explicitly disabled ignores trigger(), so a failed validation would
    // otherwise show up only as a missing rating.
    ASSERT_TRUE(menu.actions()[3]->isEnabled());
    // Entry 3 gives two stars here, whereas in the grid's submenu entry 4 gives four: the two
    // menus are not indexed alike.
    menu.actions()[3]->trigger();
    EXPECT_EQ(files.ratings, QStringList { QStringLiteral("b.png=2") });
}

TEST_F(itemCommandsAreaTest, deleteAsksWhenTheSettingSaysSo)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(cmdMakeFile(dir.path(), QStringLiteral("a.png")));
    ASSERT_TRUE(cmdMakeFile(dir.path(), QStringLiteral("b.png")));
    ASSERT_TRUE(listFolder(dir.path()));
    const QString a = dir.filePath(QStringLiteral("a.png"));
    const QString b = dir.filePath(QStringLiteral("b.png"));
    {
        // With the setting off the request must go straight to the file service and no alert may
        // be left open.
        cmdAlertSetting setting(false);
        list()->selectIndexes(platform::IndexSet(rowTitled(QStringLiteral("a.png"))), false);
        list()->deleteFile(nullptr);
        EXPECT_FALSE(content->deleteAlert());
        ASSERT_EQ(files.removed.size(), 1);
        EXPECT_EQ(files.removed.last(), QStringList { a });
    }
    cmdAlertSetting setting(true);
    files.removed.clear();
    struct Case {
        const char* name;
        bool yes;
        int removals;
    };
    // "No" comes first and "Yes" second; both act on the selected a.png, which is still there
    // because the fake service deletes nothing.
    for (const Case& c : { Case { "No keeps", false, 0 }, Case { "Yes trashes", true, 1 } }) {
        SCOPED_TRACE(c.name);
        files.removed.clear();
        list()->deleteFile(nullptr);
        // deleteFile returns while the alert is still open, so the test can inspect it and press
        // its buttons. The request reaches the file service only after the answer.
        QMessageBox* alert = content->deleteAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), QStringLiteral("Delete File"));
        EXPECT_EQ(alert->informativeText(), QStringLiteral("Do you want to delete this file? \n\"%1\"").arg(a));
        EXPECT_EQ(alert->icon(), QMessageBox::Warning);
        EXPECT_EQ(alert->defaultButton()->text(), QStringLiteral("Yes"));
        EXPECT_EQ(alert->escapeButton()->text(), QStringLiteral("No"));
        (c.yes ? alert->defaultButton() : static_cast<QPushButton*>(alert->escapeButton()))->click();
        EXPECT_EQ(files.removed.size(), c.removals);
        // The alert is let go some time after the click. Waiting for that makes sure the next
        // round gets its own alert and not the answered one.
        EXPECT_TRUE(tavrintest::waitUntil([&] { return !content->deleteAlert(); }));
    }
    // Several rows: the count and the first path.
    EXPECT_EQ(contentViewController::deleteAlertText({ a, b }, 2),
        QStringLiteral("Do you want to delete 2 files?\n(Including %1)").arg(a));
    // The content area goes before the answer: nothing is deleted.
    files.removed.clear();
    list()->deleteFile(nullptr);
    // A guarded pointer, because the box may be destroyed on its own after the click; it then
    // turns null and the final delete does nothing.
    QPointer<QMessageBox> alert = content->deleteAlert();
    ASSERT_TRUE(alert);
    // Without a parent the box is not destroyed together with the content area, so its button can
    // still be pressed afterwards. From here on the test owns it.
    alert->setParent(nullptr);
    dropContentArea();
    // "Yes" is pressed after its controller has gone. The answer must not reach the deleted
    // object, nor the file service.
    alert->defaultButton()->click();
    EXPECT_TRUE(files.removed.isEmpty());
    delete alert.data();
}

TEST_F(itemCommandsAreaTest, historyCommandsReachTheHistory)
{
    cmdHistory history;
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(cmdMakeFile(dir.path(), QStringLiteral("a.cbz")));
    ASSERT_TRUE(cmdMakeFile(dir.path(), QStringLiteral("b.cbz")));
    ASSERT_TRUE(listFolder(dir.path()));
    list()->selectIndexes(platform::IndexSet(platform::IndexSet::Range { 0, 2 }), false);
    // No row is clicked and the sender is null, so both commands work on the two selected rows.
    list()->setClickedRow(-1);
    // Resetting asks for removals in category 0 and clearing for category 1, each for the files in
    // row order. Called directly, the commands skip validation, so no records are needed.
    list()->resetOnlyWasRead(nullptr);
    list()->clearHistoryInContextMenu(nullptr);
    EXPECT_EQ(history.removals,
        (QStringList { QStringLiteral("a.cbz 0"), QStringLiteral("b.cbz 0"), QStringLiteral("a.cbz 1"),
            QStringLiteral("b.cbz 1") }));
}

TEST_F(itemCommandsAreaTest, openWithHandsThePathAsOneArgument)
{
    tavrintest::BuildTreeTempDir dir;
    // The second name has a leading dash, spaces and both kinds of quotes: joined into a command
    // line, it would be split up or taken for an option.
    const QStringList names { QStringLiteral("b.png"), QStringLiteral("-lead 'quoted' \"two\".png") };
    for (const QString& name : names)
        ASSERT_TRUE(cmdMakeFile(dir.path(), name));
    // A test application: its script writes each argument on a line of its own.
    const QString out = dir.filePath(QStringLiteral("args.txt"));
    const QString script = dir.filePath(QStringLiteral("record.sh"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The shell loop writes one line per argument, so a path split in two would show up as two
        // lines. Of the percent signs only %1 is a place marker for arg(); the %s for printf stays
        // as it is.
        file.write(
            QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n").arg(out).toUtf8());
        file.close();
        // Without the execute permission the desktop entry could not start the script.
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    const QString desktop = dir.filePath(QStringLiteral("recorder.desktop"));
    {
        QFile file(desktop);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // arg() fills in %1 with the script's path and leaves %f alone, the field code that a
        // launcher replaces with a single file.
        file.write(
            QStringLiteral("[Desktop Entry]\nType=Application\nName=Recorder\nExec=%1 %f\n").arg(script).toUtf8());
    }
    ASSERT_TRUE(listFolder(dir.path()));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Removes the output of the previous name, which would otherwise satisfy the wait below at
        // once.
        QFile::remove(out);
        const auto item = list()->itemAtIndex(rowTitled(name));
        ASSERT_TRUE(item);
        FBApplicationsMenuItem entry(QStringLiteral("Recorder"), desktop, item);
        list()->openFileItemWithApplication(&entry);
        // Waits for content, not for existence: the shell creates the file empty by the
        // redirection before the first printf runs. A missing file has size 0 as well, so both
        // states keep waiting.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return QFileInfo(out).size() > 0; }, 10000));
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Comparing the whole output proves that there was exactly one argument, with its quotes
        // and spaces unchanged.
        EXPECT_EQ(QString::fromUtf8(file.readAll()), dir.filePath(name) + QLatin1Char('\n'));
    }
    // A program that is no desktop entry is never started.
    QFile::remove(out);
    // The script is the one that worked above, but here it is named directly in place of the
    // desktop entry. A missing output file shows that it was not run.
    FBApplicationsMenuItem executable(QStringLiteral("Script"), script, list()->itemAtIndex(rowTitled(names[0])));
    list()->openFileItemWithApplication(&executable);
    tavrintest::processEvents();
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(itemCommandsAreaTest, removeCustomIconClearsTheFlagOnDisk)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(cmdMakeFile(dir.path(), QStringLiteral("a.cbz")));
    const QString path = dir.filePath(QStringLiteral("a.cbz"));
    // A FinderInfo record whose Finder flags say "has a custom icon".
    QByteArray info(32, '\0');
    info[8] = char(0x04);
    // User attributes depend on the file system, so a failure here says nothing about the command,
    // and the test is skipped.
    if (!platform::Xattr::set(path, "user.com.apple.FinderInfo", info))
        GTEST_SKIP() << "the file system keeps no user attributes";
    ASSERT_TRUE(listFolder(dir.path()));
    const qint64 row = rowTitled(QStringLiteral("a.cbz"));
    ASSERT_GE(row, 0);
    // Set by hand so that validation does not depend on whether listing the folder noticed the
    // attribute.
    list()->itemAtIndex(row)->setHasCustomIcon(true);
    list()->selectIndexes(platform::IndexSet(row), false);
    EXPECT_TRUE(cmdEnabled(*list(), QStringLiteral("removeCustomIcon:")));
    list()->removeCustomIcon(nullptr);
    const std::optional<QByteArray> after = platform::Xattr::get(path, "user.com.apple.FinderInfo", 256);
    // The record itself must still exist: the command is expected to clear the flag within it, not
    // to drop the whole attribute. This also guards the access to byte 8 of a missing value.
    ASSERT_TRUE(after);
    // Masks the same bit of the same byte that was set above, so other flags in that byte would
    // not matter. The cast avoids a signed char in the comparison.
    EXPECT_EQ(quint8(after->at(8)) & 0x04, 0);
}
