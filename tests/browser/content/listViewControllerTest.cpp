// The list view controller: sorting, the header menu, clicks and click-to-rename on a stepped clock,
// thumbnails of displayed rows, reading records, display notifications and scale, on offscreen widgets.
#include "browser/content/browserListModel.h"
#include "browser/content/browserListView.h"
#include "browser/content/contentViewController.h"
#include "browser/content/listCellRoles.h"
#include "browser/content/listPopUpCellDelegate.h"
#include "items/FileSystemItem.h"
#include "items/fileItemSourceManager.h"
#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"
#include "testHelpers.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include <fcntl.h>
#include <unistd.h>

// Stand-ins for the list view's tests: a browser window that keeps its sort order and display
// settings, a reading history answering records set by the test, and a list controller whose
// thumbnail requests and busy state the test sees and sets.

#include "contentTestFakes.h"

#include "browser/content/browserListModel.h"
#include "browser/content/listViewController.h"
#include "document/defaultHistoryInterface.h"
#include "items/FileListItem.h"
#include "locations/defaultHistoryItem.h"

#include <QHash>
#include <QMessageBox>
#include <QSizeF>

#include <memory>
#include <vector>

namespace {

// The list asks these overrides for its settings, so a test changes a plain field and the next
// query sees it; no notification is sent by the fields themselves.
class listFakeBrowser : public contenttest::contentFakeBrowser {
public:
    qint64 fileSortOrder() const override { return sortOrder; }
    void setFileSortOrder(qint64 order) override
    {
        // The field holds the latest order while the vector logs every call, repeats included.
        // Clicking Size twice leaves 11 in the field and 10, 11 in the log, which shows that no
        // extra store happened in between.
        sortOrder = order;
        storedOrders.push_back(order);
    }
    bool showFolderSize() const override { return folderSizes; }
    bool displayThumbnailIcon() const override { return thumbnails; }
    int listViewIconSize() const override { return iconSize; }
    bool isQuickLook() const override { return quickLook; }

    qint64 sortOrder = 0;
    std::vector<qint64> storedOrders;
    bool folderSizes = false;
    bool thumbnails = false;
    int iconSize = 16;
    bool quickLook = false;
};

// Answers the records it was given, by path, and counts the look-ups.
class listFakeHistory : public defaultHistoryInterface {
public:
    // Creating the object makes it the shared history and destroying it clears that pointer. A
    // history local to a test dies before the fixture's list does, so leaving the pointer set
    // would give the list a dangling history during TearDown.
    listFakeHistory() { defaultHistoryInterface::setSharedInstance(this); }
    ~listFakeHistory() override { defaultHistoryInterface::setSharedInstance(nullptr); }

    void updateSaveLimitNumber() override { }
    std::unique_ptr<QMessageBox> removeAlert() override { return nullptr; }
    bool removeHistoryFile() override { return false; }
    void renewHistory() override { }
    std::shared_ptr<defaultHistoryItem> getHistoryItemAtPath(const QString& path, const QString&) override
    {
        // The count rises for a path without a record too, and such a path answers a null pointer.
        // Tests use this to tell an answer the list has cached from one it asked for again.
        ++lookups[path];
        return records.value(path);
    }
    void renameHistoryItemAtOldPath(const QString& oldPath, const QString& newPath) override
    {
        // The call is logged even when no record exists at the old path. An existing record moves
        // to the new key, but the path stored inside the record is left as it was.
        renames.append({ oldPath, newPath });
        if (records.contains(oldPath))
            records.insert(newPath, records.take(oldPath));
    }

    // The numbers go into the record unchecked, so a test can build impossible ones, such as index
    // 12 of 10 pages.
    static std::shared_ptr<defaultHistoryItem> record(const QString& path, qint64 pages, qint64 index, bool read)
    {
        auto item = std::make_shared<defaultHistoryItem>();
        item->setFullPath(path);
        item->setTotalPageNumber(pages);
        item->setCurrentIndex(index);
        item->setWasRead(read);
        return item;
    }

    QHash<QString, std::shared_ptr<defaultHistoryItem>> records;
    QHash<QString, int> lookups;
    QList<QPair<QString, QString>> renames;
};

// A list without a content area: its rows are set straight into its model.
class listRecordingController : public listViewController {
public:
    explicit listRecordingController(browserControllerInterface* browser)
        : listViewController(browser, nullptr)
    { }

    // Requests are noted and no image is made. The row is resolved when the request arrives, so
    // replacing the rows later does not alter what was recorded.
    void makeThumbnailWithItemWithSize(
        const std::shared_ptr<FileListItem>& item, const QSizeF& size, bool asIcon) override
    {
        requests.push_back({ listModel()->rowOfItem(item), size, asIcon });
    }
    bool managerIsBusy() const override { return busy; }

    struct request {
        qint64 row;
        QSizeF size;
        bool asIcon;
    };
    std::vector<request> requests;
    bool busy = false;
};

// The items are built from their paths, which need not exist on disk. Passing ftpNetworkType gives
// rows that refuse renaming, while the default is used for the editable ones.
std::shared_ptr<browserListModel::itemList> listMakeItems(const QStringList& paths, qint64 networkType = -1)
{
    auto list = std::make_shared<browserListModel::itemList>();
    list->reserve(size_t(paths.size()));
    for (const QString& path : paths)
        list->push_back(FileListItem::initWithPath(path, networkType, false));
    return list;
}

// The number is padded to six digits, so item 42 is "Vol 000042.cbz". Up to a million items the
// order by name is therefore also the order by row.
std::shared_ptr<browserListModel::itemList> listMakeNumberedItems(qint64 count)
{
    auto list = std::make_shared<browserListModel::itemList>();
    list->reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i)
        list->push_back(FileListItem::initWithPath(
            QStringLiteral("/nowhere/l19/many/Vol %1.cbz").arg(i, 6, 10, QLatin1Char('0')), -1, false));
    return list;
}

// One clock serves every test in this process and is not wound back between them. Tests must
// therefore step it by differences and not rely on its absolute time.
std::shared_ptr<platform::ManualClock> listTestClock()
{
    static const auto clock = std::make_shared<platform::ManualClock>();
    return clock;
}

// A short write counts as a failure. The file object goes out of scope on return, which flushes
// and closes it, so the size on disk is complete when the caller starts a listing.
bool listWriteFile(const QString& path, int bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bytes, 'x')) == bytes;
}

// Whether a colour is within a few steps of the expected one.
bool listColourNear(const QColor& colour, const QColor& expected, int tolerance = 6)
{
    // The tolerance holds for each channel separately: with red 51 expected, 57 still matches and
    // 58 does not. Alpha is not compared.
    return std::abs(colour.red() - expected.red()) <= tolerance
        && std::abs(colour.green() - expected.green()) <= tolerance
        && std::abs(colour.blue() - expected.blue()) <= tolerance;
}

// A list controller on its own, its rows set into its model, shown offscreen.
class listStandaloneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock goes in before the controller is built so that its delays run on the stepped
        // time from the start. The list is made the front one because a list that is not in front
        // ignores history notifications.
        listViewController::setClock(listTestClock());
        list = std::make_unique<listRecordingController>(&browser);
        list->setIsFront(true);
    }
    void TearDown() override
    {
        // The list is destroyed while the stepped clock is still installed, and only then is the
        // clock taken away; the reverse order would remove it under a list with pending delays.
        list.reset();
        listViewController::setClock(nullptr);
    }
    // A test may call this more than once: the new snapshot replaces the rows. The wait for
    // exposure matters because clicks and grabs depend on a window that has been laid out.
    void show(const std::shared_ptr<browserListModel::itemList>& items, QSize size = QSize(700, 300))
    {
        list->listModel()->setSnapshot(items);
        list->listView()->resize(size);
        list->listView()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->listView()));
    }
    QPoint textPoint(int row, int column) const
    {
        // A cell without text has an empty text rectangle whose centre means nothing, so the click
        // goes to the middle of the cell instead. For a cell with text the point lies on the text
        // itself.
        const QRect text = list->textRectOfCell(list->listModel()->index(row, column));
        return text.isEmpty() ? list->listView()->visualRect(list->listModel()->index(row, column)).center()
                              : text.center();
    }
    void click(int row, int column)
    {
        QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, Qt::NoModifier, textPoint(row, column));
    }
    QLineEdit* editor() const
    {
        // The open editor may be a container that forwards its focus, so the proxies are followed
        // to the innermost widget. Null means that nothing is open or that the innermost widget is
        // not a line edit.
        QWidget* open = list->listView()->openEditor();
        while (open && open->focusProxy())
            open = open->focusProxy();
        return qobject_cast<QLineEdit*>(open);
    }

    // The browser is declared before the list, which keeps a pointer to it, so it is also
    // destroyed after it.
    listFakeBrowser browser;
    std::unique_ptr<listRecordingController> list;
};

// A list inside a content area that lists real folders.
class listContentTest : public contenttest::contentAreaFixture<listFakeBrowser> {
protected:
    void SetUp() override
    {
        // Clock and open handler are in place before the content area is built. The handler
        // captures this fixture, which is why TearDown has to remove it again after dropping the
        // content area.
        listViewController::setClock(listTestClock());
        baseViewController::setOpenFilesHandler([this](const QVariantList& files, int, int) { opened.append(files); });
        makeContentArea();
        ASSERT_TRUE(tree);
    }
    void TearDown() override
    {
        dropContentArea();
        baseViewController::setOpenFilesHandler(nullptr);
        listViewController::setClock(nullptr);
    }
    bool listFolder(const QString& folder, qint64 count)
    {
        selectFolder(folder);
        // The content area may have no list yet, so that is checked before the count. The count
        // must match exactly: a listing that is still growing, or that holds an extra entry, keeps
        // the wait going.
        return listSelected([&] { return list() && list()->numberOfItems() == count; });
    }
    // Lists a.cbz (300 bytes), b.cbz (100) and c.cbz (200) in dir and waits for their sizes.
    void listThreeSizedBooks(const tavrintest::ListedTempDir& dir)
    {
        // The sizes are chosen so that the order by size, b, c, a, is neither the order by name
        // nor its reverse. A sort that used the wrong key would show in the titles.
        ASSERT_TRUE(listWriteFile(dir.filePath(QStringLiteral("a.cbz")), 300));
        ASSERT_TRUE(listWriteFile(dir.filePath(QStringLiteral("b.cbz")), 100));
        ASSERT_TRUE(listWriteFile(dir.filePath(QStringLiteral("c.cbz")), 200));
        ASSERT_TRUE(listFolder(dir.path(), 3));
        // Sizes arrive after the rows do. Sorting by size before they are known would compare
        // itemSizeNotFound values and give an order unrelated to the files.
        ASSERT_TRUE(tavrintest::waitUntil([&] {
            for (qint64 row = 0; row < 3; ++row) {
                if (list()->itemAtIndex(row)->fileSize() == itemSizeNotFound)
                    return false;
            }
            return true;
        }));
    }
    void showSplit()
    {
        QSplitter* split = content->view();
        split->resize(900, 400);
        split->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(split));
    }
    // The answer is -1 for a title that is not listed, which callers must not pass on as a row.
    qint64 rowOf(const QString& title) const { return rowTitles().indexOf(title); }
    void clickHeader(int column)
    {
        // The position is asked in viewport coordinates, so a scrolled header works too. Clicking
        // the middle of the section stays clear of its edges, where a press would start a column
        // resize.
        QHeaderView* header = list()->listView()->header();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
    }
    void clickCell(qint64 row, int column)
    {
        const QModelIndex index = list()->listModel()->index(int(row), column);
        QRect text = list()->textRectOfCell(index);
        if (text.isEmpty())
            text = list()->listView()->visualRect(index);
        QTest::mouseClick(list()->listView()->viewport(), Qt::LeftButton, Qt::NoModifier, text.center());
    }

    // There is one entry for each call of the open handler, and it holds the files opened together
    // in that call.
    QList<QVariantList> opened;
};

} // namespace

// ---- Sorting

TEST_F(listContentTest, clickingSizeTwiceStoresElevenAndKeepsTheSelectionScrolledIntoView)
{
    tavrintest::ListedTempDir dir;
    // A failed assertion inside a helper only leaves the helper. This wrapper makes the test stop
    // as well, so it does not go on with missing files.
    ASSERT_NO_FATAL_FAILURE(listThreeSizedBooks(dir));
    showSplit();
    EXPECT_EQ(rowTitles(), QStringList({ QStringLiteral("a.cbz"), QStringLiteral("b.cbz"), QStringLiteral("c.cbz") }));
    // The content area remembers the selection it restores; a sort keeps those items.
    list()->chooseFileWithIndexSet(platform::IndexSet(rowOf(QStringLiteral("b.cbz"))), -1);
    list()->updateLastSelectedIndexSet();
    // The item itself is kept, not its title, so the later check proves that the same object is
    // still selected after its row has moved.
    const std::shared_ptr<FileListItem> selected = list()->itemAtIndex(rowOf(QStringLiteral("b.cbz")));

    // The first click on Size stores 10, ascending: 100, 200 and 300 bytes give b, c, a. The
    // second click on the same header stores 11 and turns the rows round, which puts the selected
    // b.cbz in row 2.
    clickHeader(browserListModel::sizeColumn);
    EXPECT_EQ(browser.storedOrders, std::vector<qint64>({ 10 }));
    EXPECT_EQ(rowTitles(), QStringList({ QStringLiteral("b.cbz"), QStringLiteral("c.cbz"), QStringLiteral("a.cbz") }));
    clickHeader(browserListModel::sizeColumn);
    EXPECT_EQ(browser.storedOrders, std::vector<qint64>({ 10, 11 }));
    EXPECT_EQ(browser.sortOrder, 11);
    EXPECT_EQ(rowTitles(), QStringList({ QStringLiteral("a.cbz"), QStringLiteral("c.cbz"), QStringLiteral("b.cbz") }));
    EXPECT_EQ(list()->listView()->header()->sortIndicatorSection(), int(browserListModel::sizeColumn));
    EXPECT_EQ(list()->listView()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The selected item moved with its row and is on screen.
    ASSERT_EQ(list()->currentSelectedItems().size(), 1);
    EXPECT_EQ(list()->currentSelectedItems().first(), selected);
    EXPECT_EQ(list()->lastSelectedIndexSet(), platform::IndexSet(2));
    EXPECT_TRUE(list()->isDisplayedRow(2));

    // Each header starts ascending with its own order; a third click on another column starts over.
    const struct {
        int column;
        qint64 order;
    } headers[] = {
        { browserListModel::fileNameColumn, 0 },
        { browserListModel::modDateColumn, 2 },
        { browserListModel::ratesColumn, 4 },
        { browserListModel::categoryColumn, 6 },
        { browserListModel::writerColumn, 8 },
        { browserListModel::pixelSizeColumn, 12 },
        { browserListModel::sizeColumn, 10 },
    };
    // The handler is called directly, so hidden columns can be tried as well. Size comes last on
    // purpose: it was left descending at 11 above, and starting again at 10 shows that a column
    // does not remember its former direction.
    for (const auto& h : headers) {
        list()->headerClicked(h.column);
        EXPECT_EQ(browser.sortOrder, h.order) << h.column;
    }
    content->view()->hide();
}

TEST_F(listStandaloneTest, sortingWithoutABrowserControllerDoesNothing)
{
    show(listMakeItems({ QStringLiteral("/nowhere/l19/b.zip"), QStringLiteral("/nowhere/l19/a.zip") }));
    // A list without a window never stores an order.
    listViewController orphan(nullptr, nullptr);
    orphan.headerClicked(browserListModel::sizeColumn);
    // The click still changes the list's own sort descriptor to ascending size, order 10, even
    // though there is no browser to store it in.
    EXPECT_EQ(tavoSortDescriptor::findIndexOfDescriptor(orphan.sortDescriptors().first()), 10);
    // With a browser but no item source, the order is stored and nothing is re-sorted.
    list->headerClicked(browserListModel::writerColumn);
    EXPECT_EQ(browser.storedOrders, std::vector<qint64>({ 8 }));
    // The new order reached the browser, but the rows keep their snapshot order, with b.zip ahead
    // of a.zip.
    EXPECT_EQ(list->listModel()->itemAtRow(0)->title(), QStringLiteral("b.zip"));
}

TEST_F(listStandaloneTest, theHeaderMenuShowsAndHidesOptionalColumns)
{
    show(listMakeItems({ QStringLiteral("/nowhere/l19/a.zip") }));
    QMenu* menu = list->headerMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    // This must be an assertion, as the loop below indexes the actions and both arrays up to 5.
    // The file name column has no entry, so the menu offers no way to hide it.
    ASSERT_EQ(actions.size(), 6);
    const int tags[] = { 31, 32, 33, 34, 35, 36 };
    const char* identifiers[] = { "Rates", "Category", "Writer", "Size", "pixelSize", "ModDate" };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(actions[i]->property("tag").toInt(), tags[i]);
        EXPECT_EQ(actions[i]->data().toString(), QString::fromLatin1(identifiers[i]));
        EXPECT_TRUE(actions[i]->isCheckable());
    }
    QAction* writer = actions[2];
    const int column = browserListModel::writerColumn;
    // The starting visibility is read and not assumed. Triggering the entry twice has to flip the
    // column and then bring it back to where it was.
    const bool shown = !list->listView()->isColumnHidden(column);
    EXPECT_EQ(writer->isChecked(), shown);
    writer->trigger();
    EXPECT_EQ(list->listView()->isColumnHidden(column), shown);
    writer->trigger();
    EXPECT_EQ(list->listView()->isColumnHidden(column), !shown);
    EXPECT_FALSE(list->listView()->isColumnHidden(browserListModel::fileNameColumn));
}

// ---- Clicks

TEST_F(listStandaloneTest, aRightClickOutsideTheSelectionNamesThatRowAloneAndKeepsTheSelection)
{
    show(listMakeItems({ QStringLiteral("/nowhere/l19/a.zip"), QStringLiteral("/nowhere/l19/b.zip"),
        QStringLiteral("/nowhere/l19/c.zip") }));
    // Row 0 is selected and row 1 gets the right click. The plain selection query must still
    // answer row 0, while the query that takes the clicked row into account answers row 1 alone.
    list->selectIndexes(platform::IndexSet(0), false);
    browserListView* view = list->listView();
    const QPoint second = view->visualRect(list->listModel()->index(1, 0)).center();
    QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, second);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::NoModifier, second);
    EXPECT_EQ(list->getCurrentSelectedIndexSet(), platform::IndexSet(0));
    EXPECT_EQ(list->getCurrentSelectedIndexSetCompareWithClickedIndex(), platform::IndexSet(1));
    // Inside the selection the selection acts.
    const QPoint first = view->visualRect(list->listModel()->index(0, 0)).center();
    QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, first);
    EXPECT_EQ(list->getCurrentSelectedIndexSetCompareWithClickedIndex(), platform::IndexSet(0));
    // Empty space below the rows: no clicked row.
    QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(10, view->viewport()->height() - 2));
    EXPECT_EQ(view->clickedRow(), -1);
    EXPECT_EQ(list->getCurrentSelectedIndexSetCompareWithClickedIndex(), platform::IndexSet(0));
}

TEST_F(listStandaloneTest, spaceGoesToTheContentAreaAndPrintIsRefused)
{
    show(listMakeItems({ QStringLiteral("/nowhere/l19/a.zip") }));
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // sendEvent delivers synchronously, so the accepted flag can be read straight away. An ignored
    // key press is what lets Qt pass the key on to the parent widget.
    QCoreApplication::sendEvent(list->listView(), &space);
    EXPECT_FALSE(space.isAccepted());
    QAction print;
    // Menu entries are matched by this property and not by their text, so bare actions are enough
    // here.
    print.setProperty(responderChain::actionNameProperty, QStringLiteral("print:"));
    QAction copy;
    copy.setProperty(responderChain::actionNameProperty, QStringLiteral("copy:"));
    list->listView()->setFocus();
    menuResponder* responder = responderChain::controllerOf(list->listView());
    ASSERT_NE(responder, nullptr);
    // The list answers for printing and then refuses it, which is different from not knowing the
    // action. Copy goes through the same responder and stays enabled, so the refusal is specific
    // to print.
    EXPECT_TRUE(responder->respondsToAction(QStringLiteral("print:")));
    EXPECT_FALSE(responder->validateMenuItem(&print));
    EXPECT_TRUE(responder->validateMenuItem(&copy));
    EXPECT_FALSE(responderChain::validate({ responder }, &print));
}

// ---- Click-to-rename

TEST_F(listStandaloneTest, aSlowSecondClickOnANameEditsItWithTheNameSelectedUpToItsExtension)
{
    show(listMakeItems({ QStringLiteral("/nowhere/l19/Vol 1.zip"), QStringLiteral("/nowhere/l19/b.zip") }));
    // The first click selects the row and arms the rename for that cell. Two delays follow: 500 ms
    // until the cell is ready, then 200 ms between the second click and the editor. Each is
    // checked one millisecond before it ends and at its end.
    click(0, browserListModel::fileNameColumn);
    EXPECT_EQ(list->clickedRenameRow(), 0);
    EXPECT_EQ(list->clickedRenameColumn(), browserListModel::fileNameColumn);
    EXPECT_TRUE(list->isRenameTimerPending());
    listTestClock()->advance(499);
    EXPECT_FALSE(list->canRename());
    listTestClock()->advance(1);
    EXPECT_TRUE(list->canRename());
    click(0, browserListModel::fileNameColumn);
    // The second click schedules the editor and does not open it. That gap is what a double click
    // needs in order to cancel the edit.
    EXPECT_TRUE(list->isEditStartPending());
    EXPECT_EQ(editor(), nullptr);
    listTestClock()->advance(199);
    EXPECT_EQ(editor(), nullptr);
    listTestClock()->advance(1);
    QLineEdit* field = editor();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Vol 1.zip"));
    // The whole name is in the field but the selection stops before the last dot, so typing
    // replaces "Vol 1" and keeps ".zip".
    EXPECT_EQ(field->selectedText(), QStringLiteral("Vol 1"));
    EXPECT_EQ(list->originalString(), QStringLiteral("Vol 1.zip"));
    // Escape ends the edit as unchanged.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(list->listView()->openEditor(), nullptr);
    EXPECT_EQ(list->originalString(), QString());
}

TEST_F(listStandaloneTest, whichCellsAndStatesNeverStartAnEdit)
{
    auto items = listMakeItems({ QStringLiteral("/nowhere/l19/Vol 1.zip"), QStringLiteral("/nowhere/l19/b.zip") });
    // The writer cell is given a text so that its editor can be told apart from one opened on the
    // file name.
    items->at(0)->setWriter(QStringLiteral("Writer A"));
    show(items);
    const struct {
        const char* name;
        int column;
        bool busy;
        bool quickLook;
        bool edits;
    } cases[] = {
        { "writer cell", browserListModel::writerColumn, false, false, true },
        { "size cell", browserListModel::sizeColumn, false, false, false },
        { "date cell", browserListModel::modDateColumn, false, false, false },
        { "busy manager", browserListModel::fileNameColumn, true, false, false },
        { "quick look", browserListModel::fileNameColumn, false, true, false },
    };
    for (const auto& c : cases) {
        // Selecting row 1 first disarms whatever the previous case left on row 0, so each case
        // starts with a click on an unselected row.
        list->selectIndexes(platform::IndexSet(1), false);
        list->busy = c.busy;
        browser.quickLook = c.quickLook;
        click(0, c.column);
        listTestClock()->advance(500);
        click(0, c.column);
        listTestClock()->advance(200);
        // A third click follows after a further full delay, so the cells that refuse must go on
        // refusing. A single pair of clicks would miss an edit that merely started late.
        listTestClock()->advance(500);
        click(0, c.column);
        listTestClock()->advance(200);
        EXPECT_EQ(editor() != nullptr, c.edits) << c.name;
        if (QLineEdit* field = editor()) {
            EXPECT_EQ(field->text(), QStringLiteral("Writer A")) << c.name;
            QTest::keyClick(field, Qt::Key_Escape);
        }
    }
    list->busy = false;
    browser.quickLook = false;
    // FTP rows are never edited.
    show(listMakeItems({ QStringLiteral("/srv/Vol 1.zip"), QStringLiteral("/srv/b.zip") }, ftpNetworkType));
    // Direct renaming and the click sequence are both tried on the FTP rows. The last check passes
    // index 5 to a list of two rows, which answers null as well.
    EXPECT_EQ(list->renameItemAtIndex(0), nullptr);
    list->selectIndexes(platform::IndexSet(1), false);
    click(0, browserListModel::fileNameColumn);
    listTestClock()->advance(500);
    click(0, browserListModel::fileNameColumn);
    listTestClock()->advance(200);
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(list->renameItemAtIndex(5), nullptr);
}

TEST_F(listStandaloneTest, aSelectionChangeDisarmsAndADoubleClickClearsTheReadyState)
{
    show(listMakeItems({ QStringLiteral("/nowhere/l19/Vol 1.zip"), QStringLiteral("/nowhere/l19/b.zip") }));
    click(0, browserListModel::fileNameColumn);
    EXPECT_EQ(list->clickedRenameRow(), 0);
    // Changing the selection resets the clicked row to -1 at once. The delay started by the click
    // has still not run out, so the step of 500 ms that follows checks that its end no longer
    // makes a cell ready.
    list->selectIndexes(platform::IndexSet(1), false);
    EXPECT_EQ(list->clickedRenameRow(), -1);
    // The delay of the arm the selection change ended makes nothing ready.
    listTestClock()->advance(500);
    EXPECT_FALSE(list->canRename());
    click(0, browserListModel::fileNameColumn);
    listTestClock()->advance(500);
    EXPECT_TRUE(list->canRename());
    // A double click's first click schedules nothing that the double click lets start.
    click(0, browserListModel::fileNameColumn);
    EXPECT_TRUE(list->isEditStartPending());
    // The edit scheduled by the preceding click is still waiting when the double click arrives.
    // The full 200 ms are then stepped through, so an edit that had not been cancelled would have
    // opened.
    QTest::mouseDClick(
        list->listView()->viewport(), Qt::LeftButton, Qt::NoModifier, textPoint(0, browserListModel::fileNameColumn));
    EXPECT_FALSE(list->canRename());
    listTestClock()->advance(200);
    EXPECT_EQ(editor(), nullptr);
    // The Rename command edits at once, whatever the timers say; it acts on the selection once no
    // row outside it was clicked.
    list->selectIndexes(platform::IndexSet(1), false);
    // Row 0 was the last one clicked and lies outside the new selection, so the command would act
    // on it. Resetting the clicked row makes it act on row 1, hence "b" from "b.zip".
    list->setClickedRow(-1);
    list->renameSelectedFile();
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->selectedText(), QStringLiteral("b"));
    EXPECT_EQ(list->clickedRenameColumn(), browserListModel::fileNameColumn);
    QTest::keyClick(editor(), Qt::Key_Escape);
}

TEST_F(listStandaloneTest, editingAddsOneWidgetAndRowsAddNone)
{
    show(listMakeNumberedItems(10));
    // The pending events are run and the list is painted once before counting, so widgets created
    // on first layout or paint are part of the base count.
    QTest::qWait(0);
    list->listView()->grab();
    const qsizetype small = list->listView()->findChildren<QWidget*>().size();
    show(listMakeNumberedItems(100000));
    // Scrolling to the middle and painting again brings up rows that were not shown before. With
    // 100000 rows, a widget per row or per painted cell would change the count.
    list->listView()->verticalScrollBar()->setValue(list->listView()->verticalScrollBar()->maximum() / 2);
    list->listView()->grab();
    EXPECT_EQ(list->listView()->findChildren<QWidget*>().size(), small);
    // The first displayed row may be cut off at the top, so the next one is edited.
    const qint64 middle = list->displayedIndexSet().firstIndex() + 1;
    list->selectIndexes(platform::IndexSet(middle), false);
    list->renameSelectedFile();
    ASSERT_NE(list->listView()->openEditor(), nullptr);
    const qsizetype editing = list->listView()->findChildren<QWidget*>().size();
    // The editor is either one line edit or a container with a line edit inside, which adds one or
    // two widgets.
    EXPECT_GE(editing, small + 1);
    EXPECT_LE(editing, small + 2);
    QTest::keyClick(list->listView()->openEditor(), Qt::Key_Escape);
    // Qt does not run deferred deletions from a plain sendPostedEvents call, so they are asked for
    // by type. Without this the closed editor could still be among the children when they are
    // counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list->listView()->findChildren<QWidget*>().size(), small);
}

TEST_F(listContentTest, aDoubleClickOpensInsteadOfEditing)
{
    tavrintest::ListedTempDir dir;
    ASSERT_TRUE(listWriteFile(dir.filePath(QStringLiteral("Vol 1.cbz")), 10));
    ASSERT_TRUE(listFolder(dir.path(), 1));
    showSplit();
    // One click and 500 ms make the name ready for editing, so the double click meets the state in
    // which a slow second click would have begun an edit.
    clickCell(0, browserListModel::fileNameColumn);
    listTestClock()->advance(500);
    const QModelIndex index = list()->listModel()->index(0, 0);
    QTest::mouseDClick(
        list()->listView()->viewport(), Qt::LeftButton, Qt::NoModifier, list()->textRectOfCell(index).center());
    // The step covers both delays together, 500 + 200 ms, before the editor is looked for. The
    // file must have been opened exactly once, as a list with one URL.
    listTestClock()->advance(700);
    EXPECT_EQ(list()->listView()->openEditor(), nullptr);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QVariantList({ QUrl::fromLocalFile(dir.filePath(QStringLiteral("Vol 1.cbz"))) }));
    content->view()->hide();
}

TEST_F(listContentTest, aWriterTypedIntoTheEmptyWriterCellRenamesTheFileOnDisk)
{
    listFakeHistory history;
    tavrintest::ListedTempDir dir;
    // The writer goes in brackets between the leading category and the title, so both existing
    // parts of the name have to survive the rename.
    const QString before = dir.filePath(QStringLiteral("(Manga) Story.zip"));
    const QString after = dir.filePath(QStringLiteral("(Manga) [Writer A] Story.zip"));
    ASSERT_TRUE(listWriteFile(before, 10));
    history.records.insert(before, listFakeHistory::record(before, 10, 4, false));
    ASSERT_TRUE(listFolder(dir.path(), 1));
    showSplit();
    const int writer = browserListModel::writerColumn;
    list()->listView()->setColumnHidden(writer, false);
    // The cell is empty, so the click lands in the middle of the cell. The column was shown
    // explicitly just before, since a hidden one has no rectangle to click.
    clickCell(0, writer);
    listTestClock()->advance(500);
    // The file facts read since the listing came as a change batch when the clock stepped: it is
    // shown before the cell is edited.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !content->isApplyingEventBatch(); }));
    clickCell(0, writer);
    listTestClock()->advance(200);
    QWidget* open = list()->listView()->openEditor();
    ASSERT_NE(open, nullptr);
    auto* field = qobject_cast<QLineEdit*>(open);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral(""));
    QTest::keyClicks(field, QStringLiteral("Writer A"));
    QTest::keyClick(field, Qt::Key_Return);
    // The file on disk is waited for first, as it shows that the rename itself was done; what the
    // list displays is checked separately further down.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return QFileInfo::exists(after); }));
    EXPECT_FALSE(QFileInfo::exists(before));
    // The rename reaches the list as a change event, applied after the batch's quiet period.
    listTestClock()->advance(qint64(contentViewController::processEventsDelay * 1000));
    // The reading record follows the file, and the list shows the new name selected.
    EXPECT_TRUE(history.renames.contains(qMakePair(before, after)));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return rowOf(QStringLiteral("(Manga) [Writer A] Story.zip")) == 0; }));
    content->view()->hide();
}

// ---- Thumbnails

TEST_F(listStandaloneTest, thumbnailsAreAskedForDisplayedRowsOnly)
{
    browser.thumbnails = true;
    show(listMakeNumberedItems(100000), QSize(500, 310));
    QScrollBar* bar = list->listView()->verticalScrollBar();
    // Seven steps past the middle keep the position away from a tidy boundary. Showing the list
    // has already caused requests for its first rows, so they are cleared before the paint that
    // counts.
    bar->setValue(bar->maximum() / 2 + 7);
    list->requests.clear();
    list->listView()->grab();
    ASSERT_FALSE(list->requests.empty());
    const platform::IndexSet displayed = list->displayedIndexSet();
    ASSERT_FALSE(displayed.isEmpty());
    // Half of 100000 rows is about row 50000, so a bound of 40000 proves that the scroll took
    // effect without depending on the row height.
    EXPECT_GT(displayed.firstIndex(), 40000);
    for (const auto& request : list->requests) {
        EXPECT_TRUE(displayed.containsIndex(request.row)) << request.row;
        EXPECT_EQ(request.size, QSizeF(16, 16));
        EXPECT_TRUE(request.asIcon);
    }
    // The partly visible rows at both ends were drawn and asked for too.
    std::set<qint64> rows;
    for (const auto& request : list->requests)
        rows.insert(request.row);
    // The set drops repeated requests for a row. The loop above showed that the requested rows are
    // all displayed; equal counts then mean that no displayed row was left out.
    EXPECT_EQ(qint64(rows.size()), displayed.count());
    // Without thumbnail icons nothing is asked.
    browser.thumbnails = false;
    list->requests.clear();
    list->listView()->grab();
    EXPECT_TRUE(list->requests.empty());
}

TEST_F(listStandaloneTest, aReadyThumbnailRedrawsOnlyThreeColumnsOfItsRowAfterATenthOfASecond)
{
    const auto items = listMakeNumberedItems(1000);
    show(items, QSize(500, 310));
    list->listView()->grab();
    QList<QPair<QModelIndex, QModelIndex>> changes;
    QObject::connect(list->listModel(), &QAbstractItemModel::dataChanged,
        [&](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
            changes.append({ topLeft, bottomRight });
        });
    // Row 1 is reported twice and still waits as a single entry. Rows 1 and 2 are adjacent, which
    // lets one change for each column cover both.
    list->reloadItem(items->at(1));
    list->reloadItem(items->at(1));
    list->reloadItem(items->at(2));
    // A row off screen and an item of no row wait for nothing.
    list->reloadItem(items->at(900));
    list->reloadItem(FileListItem::initWithPath(QStringLiteral("/nowhere/l19/other.cbz"), -1, false));
    EXPECT_EQ(list->waitingThumbIndexes(), platform::IndexSet(platform::IndexSet::Range { 1, 2 }));
    // The flush comes 100 ms after the reports: nothing at 99, everything at 100. Collecting them
    // this way turns a burst of finished thumbnails into one redraw.
    listTestClock()->advance(99);
    EXPECT_TRUE(changes.isEmpty());
    listTestClock()->advance(1);
    std::set<int> columns;
    for (const auto& change : changes) {
        // Each change spans a single column and both rows. One wide change would also redraw the
        // columns between and beside the three that depend on the thumbnail.
        EXPECT_EQ(change.first.column(), change.second.column());
        columns.insert(change.first.column());
        EXPECT_EQ(change.first.row(), 1);
        EXPECT_EQ(change.second.row(), 2);
    }
    EXPECT_EQ(columns,
        std::set<int>(
            { browserListModel::fileNameColumn, browserListModel::pixelSizeColumn, browserListModel::sizeColumn }));
    EXPECT_TRUE(list->waitingThumbIndexes().isEmpty());
    // While the manager makes the list nothing waits; a cancelled flush redraws nothing.
    changes.clear();
    list->busy = true;
    list->reloadItem(items->at(3));
    EXPECT_TRUE(list->waitingThumbIndexes().isEmpty());
    list->busy = false;
    list->reloadItem(items->at(3));
    list->cancelReloadThumbIndexes();
    // The step is twice the flush delay, so a flush that had survived the cancellation would have
    // shown up.
    listTestClock()->advance(200);
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(listStandaloneTest, aFailedListThumbnailIsNeverRetried)
{
    const auto items = listMakeNumberedItems(5);
    show(items);
    const struct {
        int iconSize;
        int failures;
        bool retried;
    } cases[] = {
        { 16, 0, false },
        { 32, 0, false },
        { 64, 0, true },
        { 64, 4, true },
        { 64, 5, false },
    };
    // Icons of 16 and 32 get no second attempt even with no failures counted. At 64 an item is
    // tried again with up to 4 failures and given up at 5, the two sides of the limit.
    for (const auto& c : cases) {
        browser.iconSize = c.iconSize;
        items->at(0)->setFailedCountToMakeThumbnail(c.failures);
        // Painting or an earlier case may have left requests behind, so the list starts empty and
        // whatever it holds afterwards comes from the failure report.
        list->requests.clear();
        list->failedToMakeThumbnailAtItem(items->at(0));
        // The retry waits failures × 0.5 s on the list's clock; a second beyond it settles every case.
        listTestClock()->advance(c.failures * 500 + 1000);
        tavrintest::processEvents();
        EXPECT_EQ(!list->requests.empty(), c.retried) << c.iconSize << " " << c.failures;
    }
}

// ---- Reading marks

TEST_F(listStandaloneTest, readingRecordsAreLookedUpOnceAndFollowHistoryNotifications)
{
    listFakeHistory history;
    const QString one = QStringLiteral("/nowhere/l19/Vol 1.cbz");
    const QString two = QStringLiteral("/nowhere/l19/Vol 2.cbz");
    history.records.insert(one, listFakeHistory::record(one, 10, 4, true));
    auto items = listMakeItems({ one, two, QStringLiteral("/nowhere/l19/Vol 3.cbz") });
    show(items);
    browserListModel* model = list->listModel();
    // The record is read the way a delegate would, through the model's data for the name column,
    // so the model's cache is part of what is tested.
    const auto recordAt = [&](int row) {
        return model->data(model->index(row, 0), listCellRoles::historyRecordRole)
            .value<std::shared_ptr<defaultHistoryItem>>();
    };
    EXPECT_EQ(recordAt(0), history.records.value(one));
    EXPECT_EQ(recordAt(1), nullptr);
    EXPECT_EQ(recordAt(0), history.records.value(one));
    // Row 0 has been read twice, and showing the list may have painted it as well, yet the history
    // was asked once. The same holds for the second path, whose answer was null.
    EXPECT_EQ(history.lookups.value(one), 1);
    EXPECT_EQ(history.lookups.value(two), 1);
    // Only FileName answers a record.
    EXPECT_FALSE(model->data(model->index(0, 1), listCellRoles::historyRecordRole).isValid());

    QList<QModelIndex> changed;
    QObject::connect(model, &QAbstractItemModel::dataChanged,
        [&](const QModelIndex& topLeft, const QModelIndex&) { changed.append(topLeft); });
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    const QString name = QString::fromLatin1(viewerHistoryUpdateNotification);
    // Row 2 is selected because none of the notifications concern it, so a selection that
    // disappears would point to a full reload.
    list->selectIndexes(platform::IndexSet(2), false);
    history.records.insert(two, listFakeHistory::record(two, 8, 7, true));
    // The record is put into the history before the notification is posted: on its arrival the
    // list drops what it cached for the path, and the next read fetches the new record.
    center.post(name, &history, { { QStringLiteral("fullPath"), two } });
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0].row(), 1);
    EXPECT_EQ(changed[0].column(), 0);
    EXPECT_EQ(recordAt(1), history.records.value(two));

    // Removals, as a list with junk members and as a set; the selection stays.
    const QVariant removals[] = {
        QVariant(QVariantList { one, 5, QVariant() }),
        QVariant::fromValue(QSet<QString> { one }),
        QVariant(QStringList { one, QStringLiteral("/elsewhere/x.cbz") }),
    };
    // The paths may come as a variant list, a set or a string list. Members that are not strings
    // and paths that are not listed are passed over, so each round yields exactly one changed row.
    for (const QVariant& removal : removals) {
        changed.clear();
        const int removedBefore = history.lookups.value(one);
        center.post(name, &history, { { QStringLiteral("fileRemovePaths"), removal } });
        EXPECT_EQ(changed.size(), 1);
        EXPECT_EQ(list->getCurrentSelectedIndexSet(), platform::IndexSet(2));
        recordAt(0);
        // The count before the round is taken afresh, since look-ups add up over the rounds. One
        // more means that the cached record was dropped and fetched again once.
        EXPECT_EQ(history.lookups.value(one), removedBefore + 1);
    }
    // No user info: the history file went, every record is looked up again.
    changed.clear();
    int before = history.lookups.value(one);
    center.post(name, &history);
    EXPECT_FALSE(changed.isEmpty());
    recordAt(0);
    EXPECT_EQ(history.lookups.value(one), before + 1);
    // Junk and an empty path change nothing and never crash.
    recordAt(0);
    changed.clear();
    center.post(name, &history, { { QStringLiteral("fullPath"), 12 } });
    center.post(name, &history, { { QStringLiteral("fullPath"), QString() } });
    center.post(name, &history, { { QStringLiteral("fileRemovePaths"), QStringLiteral("/nowhere") } });
    center.post(name, &history, { { QStringLiteral("other"), true } });
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(model->hasCachedHistoryRecordForPath(one));
    // A list that is not in front ignores the history.
    list->setIsFront(false);
    // This is the kind of notification that made a front list forget its record above; here the
    // record has to stay cached.
    center.post(name, &history, { { QStringLiteral("fullPath"), one } });
    EXPECT_TRUE(model->hasCachedHistoryRecordForPath(one));
    // A reload forgets every record.
    before = history.lookups.value(one);
    // The very same items are set again, so the new look-up comes from the reset of the model and
    // not from a changed path.
    show(items);
    recordAt(0);
    EXPECT_EQ(history.lookups.value(one), before + 1);
}

TEST_F(listStandaloneTest, badRecordsAndTitlesPaintWithoutCrashing)
{
    listFakeHistory history;
    // 251 letters and the 4 of ".cbz" make 255, the usual limit for a file name.
    const QString longName = QString(251, QLatin1Char('a')) + QStringLiteral(".cbz");
    const QStringList paths
        = { QStringLiteral("/nowhere/l19/x"), QStringLiteral("/nowhere/l19/.cbz"), QStringLiteral("/nowhere/l19/a.b.c"),
              QStringLiteral("/nowhere/l19/") + longName, QStringLiteral("/nowhere/l19/neg.cbz"),
              QStringLiteral("/nowhere/l19/past.cbz"), QStringLiteral("/nowhere/l19/huge.cbz") };
    // The records lie before the first page, past the last page and beyond 32 bits. An index of 2
    // to the power of 32 cut down to 32 bits would become 0 and look like an ordinary first page.
    history.records.insert(paths[4], listFakeHistory::record(paths[4], 10, -3, false));
    history.records.insert(paths[5], listFakeHistory::record(paths[5], 10, 12, true));
    history.records.insert(paths[6], listFakeHistory::record(paths[6], (qint64(1) << 33), (qint64(1) << 32), false));
    auto items = listMakeItems(paths);
    // The item with an empty path becomes the last row and has neither a title nor an extension to
    // work with.
    items->push_back(FileListItem::initWithPath(QStringLiteral(""), -1, false));
    show(items);
    // Grabbing paints the rows at once, which sends the odd titles and records through the
    // delegates.
    const QImage image = list->listView()->grab().toImage();
    EXPECT_FALSE(image.isNull());
    // The name editor of each title selects up to its last dot, or all of it.
    const struct {
        int row;
        const char* selected;
    } cases[] = { { 0, "x" }, { 1, ".cbz" }, { 2, "a.b" } };
    // A dot at the very start does not begin an extension, so ".cbz" is selected whole. In "a.b.c"
    // the last dot counts, which leaves "a.b", and "x" has no dot at all.
    for (const auto& c : cases) {
        list->selectIndexes(platform::IndexSet(c.row), false);
        list->renameSelectedFile();
        ASSERT_NE(editor(), nullptr) << c.row;
        EXPECT_EQ(editor()->selectedText(), QString::fromUtf8(c.selected)) << c.row;
        QTest::keyClick(editor(), Qt::Key_Escape);
    }
}

TEST_F(listStandaloneTest, aReadBookShowsTheReadBlueRightOfItsName)
{
    listFakeHistory history;
    const QString book = QStringLiteral("/nowhere/l19/Vol 1.cbz");
    history.records.insert(book, listFakeHistory::record(book, 10, 4, true));
    show(listMakeItems({ book, QStringLiteral("/nowhere/l19/Vol 2.cbz") }));
    const QRect cell = list->listView()->visualRect(list->listModel()->index(0, 0));
    const QImage image = list->listView()->viewport()->grab().toImage();
    // The mark sits at the cell's right end, right of the name's text.
    const QRect area(cell.right() - 3 - 12 + 1, cell.center().y() - 6, 12, 12);
    EXPECT_GT(area.left(), list->textRectOfCell(list->listModel()->index(0, 0)).right());
    const QColor blue = QColor::fromRgbF(0.2f, 0.561f, 0.988f);
    // One pixel near the blue, about 51, 143, 252, is enough, so the check does not depend on the
    // exact shape of the mark or on its smoothed edges.
    bool found = false;
    for (int y = area.top(); y <= area.bottom() && !found; ++y) {
        for (int x = area.left(); x <= area.right() && !found; ++x)
            found = listColourNear(image.pixelColor(x, y), blue);
    }
    EXPECT_TRUE(found);
    // The book without a record has no mark.
    const QRect second = list->listView()->visualRect(list->listModel()->index(1, 0));
    // The same 12 columns are scanned in the second row. Here a single matching pixel is a
    // failure, so the scan does not stop early.
    bool marked = false;
    for (int y = second.center().y() - 6; y <= second.center().y() + 6; ++y) {
        for (int x = second.right() - 14; x <= second.right() - 3; ++x)
            marked = marked || listColourNear(image.pixelColor(x, y), blue);
    }
    EXPECT_FALSE(marked);
}

// ---- Display notifications

TEST_F(listContentTest, displayNotificationsOfThisWindowResortOrRelistAndOthersAreIgnored)
{
    tavrintest::ListedTempDir dir;
    for (const char* name : { "b.cbz", "a.cbz", "c.cbz" })
        ASSERT_TRUE(listWriteFile(dir.filePath(QString::fromLatin1(name)), 5));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Sub"))));
    // The three files and the folder make four rows. The folder gives the folders-on-top setting
    // something to order, and the files are created out of name order.
    ASSERT_TRUE(listFolder(dir.path(), 4));
    showSplit();
    list()->chooseFileWithIndexSet(platform::IndexSet(rowOf(QStringLiteral("c.cbz"))), -1);
    int resets = 0;
    QObject::connect(list()->listModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    contenttest::contentFakeBrowser otherWindow;
    for (const char* name :
        { "browserFolderIsTopIsChanged", "browserDisplayShortNameIsChanged", "browserDisplayOnlyMediaFileIsChanged" }) {
        // The sender is what ties a notification to a window. Another window's browser and a
        // missing sender must both leave this list alone.
        center.post(QString::fromLatin1(name), static_cast<browserControllerInterface*>(&otherWindow));
        center.post(QString::fromLatin1(name), nullptr);
    }
    // Pending events are run before the count is checked, so a reaction that was merely queued
    // would be noticed too.
    tavrintest::processEvents();
    EXPECT_EQ(resets, 0);
    for (const char* name : { "browserFolderIsTopIsChanged", "browserDisplayShortNameIsChanged" }) {
        resets = 0;
        center.post(QString::fromLatin1(name), static_cast<browserControllerInterface*>(&browser));
        // The reset has happened by the time post returns, and exactly once. A model reset clears
        // a view's selection, so finding c.cbz selected afterwards shows that the list restored it
        // by item.
        EXPECT_EQ(resets, 1) << name;
        ASSERT_EQ(list()->currentSelectedItems().size(), 1) << name;
        EXPECT_EQ(list()->currentSelectedItems().first()->title(), QStringLiteral("c.cbz")) << name;
    }
    // Media-only lists the folder again.
    resets = 0;
    center.post(
        QStringLiteral("browserDisplayOnlyMediaFileIsChanged"), static_cast<browserControllerInterface*>(&browser));
    // Listing the folder again runs in the background, unlike the two re-sorts. The wait needs
    // both a reset and an idle indicator, since the first reset can come before the listing is
    // finished.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return resets > 0 && browser.indicator == 0; }, 20000));
    content->view()->hide();
}

TEST_F(listContentTest, theFirstRowsAreShownWhileTheFolderIsStillListed)
{
    tavrintest::ListedTempDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    for (int i = 0; i < 15000; ++i) {
        const QByteArray path = folder + QByteArrayLiteral("/Vol ") + QByteArray::number(i) + QByteArrayLiteral(".cbz");
        // The files are made with plain system calls because there are 15000 of them. Each
        // descriptor is closed within its round; kept open, they would soon exceed the limit of
        // the process.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    showSplit();
    // The folder is selected by hand and the listing started directly, so that the test can look
    // at the rows while it runs instead of getting control back at the end.
    tree->root = dir.path();
    browser.sidebarPath = dir.path();
    tree->selected = FileSystemItem::initWithPath(dir.path());
    const auto manager = content->itemSourceManager();
    ASSERT_TRUE(manager);
    content->setItemViewWithItem(tree->selected, true, false, QString(), true);
    // The value stays empty until the first rows are seen. It is then taken once, at that moment,
    // because a later look would find the listing complete.
    std::optional<bool> listingWhenShown;
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] {
            if (list()->listModel()->rowCount() == 0)
                return false;
            // repaint draws immediately, so the partial rows really go through painting while the
            // manager is still adding to them.
            list()->listView()->viewport()->repaint();
            // Both halves are needed: the manager must still be at work, and the model must hold
            // fewer than the 15000 files.
            listingWhenShown = manager->isProgressMaking() && list()->listModel()->rowCount() < 15000;
            return true;
        },
        20000));
    EXPECT_TRUE(*listingWhenShown);
    EXPECT_TRUE(
        tavrintest::waitUntil([&] { return list()->numberOfItems() == 15000 && !manager->isProgressMaking(); }, 60000));
    content->view()->hide();
}

TEST_F(listStandaloneTest, aPressOnARatesCellSelectsItsRowAloneAndOpensItsMenu)
{
    auto items = listMakeItems({ QStringLiteral("/nowhere/l19/a.zip"), QStringLiteral("/nowhere/l19/b.zip") });
    // The rating is a text of three identical marks, and the number of marks decides which menu
    // entry is checked.
    items->at(0)->setRates(QString(3, QChar(0x272D)));
    show(items);
    list->listView()->setColumnHidden(browserListModel::ratesColumn, false);
    // The other row is selected first, so the press has to move the selection and not merely leave
    // it in place.
    list->selectIndexes(platform::IndexSet(1), false);
    const QRect cell = list->listView()->visualRect(list->listModel()->index(0, browserListModel::ratesColumn));
    ASSERT_FALSE(cell.isEmpty());
    ASSERT_NE(
        qobject_cast<listPopUpCellDelegate*>(list->listView()->itemDelegateForColumn(browserListModel::ratesColumn)),
        nullptr);
    // The call returns with the menu still open, which is possible because the menu does not block
    // in a loop of its own.
    QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(list->getCurrentSelectedIndexSet(), platform::IndexSet(0));
    QMenu* menu = list->popUpMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 7);
    // Entry 0 is left out of the check. Entries 1 to 6 stand for 0 to 5 marks, so three marks must
    // check entry 4 and no other of these.
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(actions[i]->isChecked(), i - 1 == 3) << i;
    menu->hide();
    // No edit starts from a pull-down cell.
    listTestClock()->advance(500);
    QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    listTestClock()->advance(200);
    EXPECT_EQ(editor(), nullptr);
    menu->hide();
}

TEST_F(listContentTest, aSortRemembersTheItemsOfTheRowsShownNotOfTheManagersNewerList)
{
    tavrintest::ListedTempDir dir;
    ASSERT_NO_FATAL_FAILURE(listThreeSizedBooks(dir));
    ASSERT_EQ(rowOf(QStringLiteral("a.cbz")), 0);
    list()->chooseFileWithIndexSet(platform::IndexSet(0), -1);
    list()->updateLastSelectedIndexSet();
    // The manager re-sorts behind the view's back: its first item is now c.cbz, the view still shows a.cbz.
    content->itemSourceManager()->rearrangeFileItemsWithSortDescriptor(
        tavoSortDescriptor::makeSortDescriptorWithOrder(sortOrderNameReverse));
    // This makes sure that the manager and the view really disagree about row 0; otherwise the
    // rest of the test would pass without proving anything.
    ASSERT_EQ(content->itemSourceManager()->itemAtIndex(0)->title(), QStringLiteral("c.cbz"));
    list()->headerClicked(browserListModel::sizeColumn);
    EXPECT_EQ(rowTitles(), QStringList({ QStringLiteral("b.cbz"), QStringLiteral("c.cbz"), QStringLiteral("a.cbz") }));
    ASSERT_EQ(list()->currentSelectedItems().size(), 1);
    // The remembered row is 0. Looked up in the manager's list it would give c.cbz, while the rows
    // on screen give a.cbz, the book that was chosen.
    EXPECT_EQ(list()->currentSelectedItems().first()->title(), QStringLiteral("a.cbz"));
}
