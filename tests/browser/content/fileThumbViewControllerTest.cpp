// The thumbnail grid's controller and view on offscreen widgets: cells and thumbnails, clicks and
// click-to-rename on a stepped clock, reading pies, drops, and the grid in a content area (switching
// views, renaming files on disk, opening).
#include "contentTestFakes.h"

#include "browser/content/browserListModel.h"
#include "browser/content/fileThumbIconView.h"
#include "browser/content/fileThumbViewController.h"
#include "document/defaultHistoryInterface.h"
#include "items/FileListItem.h"
#include "items/fileItemSourceManager.h"
#include "locations/defaultHistoryItem.h"
#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"
#include "testHelpers.h"
#include "ui/collectionViewExtendedIndexPaths.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

using namespace contenttest;

namespace {

// Stands in for the browser window. The overrides read plain fields, so a test can change a
// setting between two calls on a grid that already exists. The defaults give 128-pixel thumbnails,
// no Quick Look and no popover.
class gridFakeBrowser : public contentFakeBrowser {
public:
    bool displayThumbnailIcon() const override { return thumbnails; }
    // Adding 0.5 before the cut to int rounds a positive size to the nearest whole number, so
    // 127.6 becomes 128 where a bare cast would give 127. The float getter below hands out the
    // size unrounded.
    int thumbnailIconSize() const override { return int(iconSize + 0.5f); }
    float thumbnailIconSizeValue() const override { return iconSize; }
    bool isQuickLook() const override { return quickLook; }
    bool isSandboxPopover() const override { return popover; }
    void toggleSandboxPopover(QWidget*) override
    {
        popover = !popover;
        // The count tells one toggle from three, which would leave the flag in the same state.
        ++popoverToggles;
    }
    bool popover = false;
    int popoverToggles = 0;
    bool thumbnails = true;
    float iconSize = 128.0f;
    bool quickLook = false;
};

// Registers itself as the shared history for as long as it lives, so a test declares one before it
// shows the grid. It is a local of the test body and goes before TearDown() destroys the grid; by
// then its destructor has set the shared instance back to null.
class gridFakeHistory : public defaultHistoryInterface {
public:
    gridFakeHistory() { defaultHistoryInterface::setSharedInstance(this); }
    ~gridFakeHistory() override { defaultHistoryInterface::setSharedInstance(nullptr); }
    void updateSaveLimitNumber() override { }
    std::unique_ptr<QMessageBox> removeAlert() override { return nullptr; }
    bool removeHistoryFile() override { return false; }
    void renewHistory() override { }
    std::shared_ptr<defaultHistoryItem> getHistoryItemAtPath(const QString& path, const QString&) override
    {
        // QHash::value() answers an unknown path with a default value, here a null pointer, which
        // stands for a book without a record.
        return records.value(path);
    }
    // Builds a record of a half-read book: 10 pages put the current index at 5. With 0 pages both
    // numbers are 0, the case in which the tests expect no pie although a record exists.
    static std::shared_ptr<defaultHistoryItem> record(const QString& path, qint64 pages)
    {
        auto item = std::make_shared<defaultHistoryItem>();
        item->setFullPath(path);
        item->setTotalPageNumber(pages);
        item->setCurrentIndex(pages > 0 ? pages / 2 : 0);
        return item;
    }
    QHash<QString, std::shared_ptr<defaultHistoryItem>> records;
};

// A grid without a content area: its entries are handed in by the test; thumbnail requests and
// the pane base's drop answers are the test's.
class gridRecordingController : public fileThumbViewController {
public:
    // The null second argument leaves the controller without a content area, so the overrides
    // below have to answer what would otherwise depend on one: the busy state, the file list,
    // reloads and drops.
    explicit gridRecordingController(browserControllerInterface* browser)
        : fileThumbViewController(browser, nullptr)
    { }
    // Opens the inherited takeSnapshot() to the tests. The list goes straight in, without the
    // reload counter being touched, so wholeReloads counts just the reloads the controller asks
    // for itself.
    void show(const itemListSnapshot& items) { takeSnapshot(items); }
    void makeThumbnailWithItemWithSize(
        const std::shared_ptr<FileListItem>& item, const QSizeF& size, bool asIcon) override
    {
        // Notes the row the entry has at the time of the request, which the tests can compare with
        // the displayed rows. The base is not called, so no thumbnail gets made and the entry
        // stays as the test prepared it.
        requests.push_back({ listModel()->rowOfItem(item), size, asIcon });
    }
    void selectionDidChange(bool added, bool removed) override
    {
        // Counts first and then passes the call on, so the base still does its own work on a
        // selection change.
        ++selectionChanges;
        fileThumbViewController::selectionDidChange(added, removed);
    }
    int selectionChanges = 0;
    // Lets a test pretend that the list is still being made, a state in which renaming is refused.
    bool managerIsBusy() const override { return busy; }
    // The manager's list, when the test stands one in: a whole reload takes it.
    std::optional<itemListSnapshot> managerFileItems() const override { return managerItems; }
    void reloadData() override
    {
        // Counting the call shows whether a batch of changes was carried out in steps (no reload)
        // or given up for the whole list. Without managerItems the grid keeps the list it has.
        ++wholeReloads;
        if (managerItems)
            takeSnapshot(*managerItems);
    }
    int determineDragOperation(const FBDraggingInfos& infos, bool* canDropOnItem) override
    {
        // Keeps a copy of what the view proposed, then gives the canned answer. In the tests 0
        // refuses the drop, 1 ends as a copy and 16 as a move; dropOnItems says whether the entry
        // under the pointer may take it.
        proposals.push_back(infos);
        *canDropOnItem = dropOnItems;
        return operation;
    }
    bool determineAcceptDrop(const QMimeData*, qint64 index, bool isDropOn) override
    {
        // Records the target after the controller has translated it: a row for a drop on an entry,
        // noIndex for the shown folder.
        accepted.push_back({ index, isDropOn });
        return true;
    }

    struct request {
        qint64 row;
        QSizeF size;
        bool asIcon;
    };
    std::vector<request> requests;
    std::vector<FBDraggingInfos> proposals;
    std::vector<std::pair<qint64, bool>> accepted;
    bool busy = false;
    int operation = 1;
    bool dropOnItems = true;
    std::optional<itemListSnapshot> managerItems;
    int wholeReloads = 0;
};

// One clock serves all tests of the run and is not set back between them. Tests must therefore
// count in steps from wherever it stands and not expect a particular time.
std::shared_ptr<platform::ManualClock> gridTestClock()
{
    static const auto clock = std::make_shared<platform::ManualClock>();
    return clock;
}

// Makes entries with six-digit numbers, so entry 7 is "Vol 000007.cbz" and the order by name
// equals the order by number. The network type goes to each entry unchanged; -1 serves for local
// entries and 2 for the FTP test.
std::shared_ptr<baseViewController::itemList> gridMakeItems(qint64 count, qint64 networkType = -1)
{
    auto list = std::make_shared<baseViewController::itemList>();
    list->reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i)
        list->push_back(FileListItem::initWithPath(
            QStringLiteral("/nowhere/g51/Vol %1.cbz").arg(i, 6, 10, QLatin1Char('0')), networkType, false));
    return list;
}

// Fills the whole image with one colour. Given an opaque colour, no pixel of it is transparent,
// which matters where a click is tested against the picture.
QImage gridPicture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Runs a grid on its own, with a fake browser and the stepped clock. show() lays the cells out and
// iconPoint() and namePoint() turn a row into a place to click, so a test depends on no fixed
// pixel positions.
class gridStandaloneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock is put in place before the controller is made and taken away after it is
        // destroyed in TearDown(), so no controller of this fixture lives through a change of
        // clock.
        fileThumbViewController::setClock(gridTestClock());
        grid = std::make_unique<gridRecordingController>(&browser);
        grid->setIsFront(true);
    }
    void TearDown() override
    {
        grid.reset();
        fileThumbViewController::setClock(nullptr);
    }
    // Hands in a list and waits until the window is on screen, so that positions and clicks refer
    // to a finished layout. A failed ASSERT here returns from this helper alone; the calling test
    // goes on.
    void show(const std::shared_ptr<baseViewController::itemList>& items, QSize size = QSize(600, 400))
    {
        // Every entry shows an opaque picture, so a press on its icon square belongs to it.
        for (const auto& item : *items)
            item->setThumbnailIconImage(itemPicture::fromImage(gridPicture(64, 64, Qt::darkCyan)), QSizeF(128, 128));
        grid->show(items);
        view()->resize(size);
        view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view()));
    }
    fileThumbIconView* view() const { return grid->thumbIconView(); }
    // Gives the middle of a row's icon square in viewport coordinates. The cell geometry is
    // relative to the cell's corner and the same for each row, so the cell's position is added.
    // Scrolling moves that position: work the point out after scrolling, not before.
    QPoint iconPoint(qint64 row) const
    {
        const QRect cell = view()->visualRect(grid->listModel()->index(int(row), 0));
        return cell.topLeft() + view()->cellGeometry().icon.center().toPoint();
    }
    // Works like iconPoint(), but for the middle of the name line, where a slow second click
    // starts a rename.
    QPoint namePoint(qint64 row) const
    {
        const QRect cell = view()->visualRect(grid->listModel()->index(int(row), 0));
        return cell.topLeft() + view()->cellGeometry().fileName.center().toPoint();
    }

    // Declared before the grid, which is given its address. Members are destroyed in reverse
    // order, so the browser outlives the controller.
    gridFakeBrowser browser;
    std::unique_ptr<gridRecordingController> grid;
};

} // namespace

// ---- Cells and thumbnails

TEST_F(gridStandaloneTest, withoutAListThereAreNoCells)
{
    view()->resize(400, 300);
    view()->show();
    EXPECT_EQ(grid->listModel()->rowCount(), 0);
    EXPECT_TRUE(grid->displayedIndexSet().isEmpty());
    // With no rows a point inside the viewport must give an invalid index, not row 0.
    EXPECT_EQ(view()->indexAt(QPoint(50, 50)), QModelIndex());
    const auto items = gridMakeItems(7);
    // The counts below are checked without running the event loop: taking a list updates the model
    // before the call returns.
    grid->show(items);
    EXPECT_EQ(grid->listModel()->rowCount(), 7);
    EXPECT_EQ(grid->numberOfItems(), 7);
}

// Calls grid->show() directly and not the fixture's show(), since that one gives each entry a
// picture beforehand and would leave nothing to ask for.
TEST_F(gridStandaloneTest, onlyDisplayedCellsAskForThumbnailsOfTheIconSize)
{
    const auto items = gridMakeItems(500);
    grid->show(items);
    view()->resize(600, 400);
    view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view()));
    // Requests may come a little after the window appears, so the test waits for the first one
    // before it compares rows.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !grid->requests.empty(); }));
    const platform::IndexSet displayed = grid->displayedIndexSet();
    ASSERT_FALSE(displayed.isEmpty());
    for (const auto& request : grid->requests) {
        EXPECT_TRUE(displayed.containsIndex(request.row)) << request.row;
        EXPECT_EQ(request.size, QSizeF(128, 128));
        EXPECT_FALSE(request.asIcon);
    }
    // A loose upper limit: a 600 by 400 view has room for a few rows of 128-pixel icons, far fewer
    // than 40 cells. A grid that took all 500 entries as displayed would fail here.
    EXPECT_LT(displayed.lastIndex(), 40);
    // Without thumbnails wanted nothing is asked for.
    grid->requests.clear();
    browser.thumbnails = false;
    // repaint() paints before it returns, unlike update(), so a request made while painting would
    // already be in the list on the next line.
    view()->viewport()->repaint();
    EXPECT_TRUE(grid->requests.empty());
}

TEST_F(gridStandaloneTest, aCellShowsItsIconUntilItsThumbnailExists)
{
    auto items = gridMakeItems(1);
    grid->show(items);
    const auto& item = items->at(0);
    item->setDisplayThumbnailIcon(true);
    // No thumbnail has been set yet, but the picture must not be null: the cell falls back to an
    // icon. Comparing QImages with == compares their contents, so the checks below are about
    // pixels.
    const QImage icon = view()->pictureOfRow(0);
    ASSERT_FALSE(icon.isNull());
    const QImage thumbnail = gridPicture(90, 120, Qt::magenta);
    item->setThumbnailIconImage(itemPicture::fromImage(thumbnail), QSizeF(128, 128));
    EXPECT_EQ(view()->pictureOfRow(0), thumbnail);
    // The entry's flag decides the drawing, the window's setting the clicks.
    item->setDisplayThumbnailIcon(false);
    // Only the entry's flag was switched off, while browser.thumbnails is still true. The drawn
    // picture changes back and the picture used for hit tests stays the thumbnail, which shows
    // that the two follow different settings.
    EXPECT_NE(view()->pictureOfRow(0), thumbnail);
    EXPECT_EQ(view()->hitPictureOfRow(0), thumbnail);
}

// The cases sit on both sides of the two limits: icon size 32 against 33, and 4 failures against
// 5. For 33 and 4 the clock goes to 1999 ms, where nothing may happen, then to 2999 ms, past the
// 2000 ms wait. For 33 and 5 it passes 2500 ms and still nothing is asked for.
TEST_F(gridStandaloneTest, failedThumbnailsAreRetriedByIconSizeAndFailures)
{
    const auto items = gridMakeItems(3);
    grid->show(items);
    const struct {
        float iconSize;
        int failures;
        bool retried;
    } cases[] = { { 32, 0, false }, { 33, 4, true }, { 33, 5, false }, { 128, 0, true } };
    for (const auto& c : cases) {
        browser.iconSize = c.iconSize;
        items->at(0)->setFailedCountToMakeThumbnail(c.failures);
        // Clears what earlier cases asked for, so that a request found below belongs to this case.
        grid->requests.clear();
        grid->failedToMakeThumbnailAtItem(items->at(0));
        // The retry waits failures × 0.5 s: not a moment earlier.
        if (c.failures > 0) {
            gridTestClock()->advance(c.failures * 500 - 1);
            EXPECT_TRUE(grid->requests.empty());
        }
        // This step carries the clock beyond the longest wait that is left, which is 1 ms after a
        // positive failure count. An empty list afterwards means the retry was given up, not that
        // it is late.
        gridTestClock()->advance(1000);
        EXPECT_EQ(!grid->requests.empty(), c.retried) << c.iconSize << " " << c.failures;
    }
}

TEST_F(gridStandaloneTest, indexAtAndVisualRectAgreeAtTheEndOfAHundredThousandCells)
{
    const auto items = gridMakeItems(100000);
    grid->show(items);
    view()->resize(700, 500);
    view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view()));
    QScrollBar* bar = view()->verticalScrollBar();
    // Start, middle and end of the scroll range. An error in the row arithmetic that grows with
    // the row number would not show near the top.
    for (const int value : { 0, bar->maximum() / 2, bar->maximum() }) {
        bar->setValue(value);
        // Both ends of the range are included, hence the <= in the loop; the check after the loop
        // expects its second value to be the last row itself.
        const auto [first, last] = view()->displayedRange();
        ASSERT_LE(first, last);
        for (qint64 row = first; row <= last; ++row) {
            const QModelIndex index = grid->listModel()->index(int(row), 0);
            const QRect rect = view()->visualRect(index);
            // A cell at the edge can be displayed in part while its centre lies outside the
            // viewport. No point of the viewport hits that centre, so the cell is skipped.
            if (!view()->viewport()->rect().contains(rect.center()))
                continue;
            EXPECT_EQ(view()->indexAt(rect.center()), index);
        }
    }
    // The loop left the bar at its maximum, so the last row of 100000, number 99999, must be on
    // display.
    EXPECT_EQ(view()->displayedRange().second, 99999);
    // Only the viewport's cells are children: no widget per cell.
    EXPECT_TRUE(view()->viewport()->findChildren<QWidget*>().isEmpty());
}

// ---- Clicks

TEST_F(gridStandaloneTest, pressesOffTheIconAndTextsGoToTheGrid)
{
    const auto items = gridMakeItems(6);
    // A picture with a transparent left half.
    show(items);
    QImage half = gridPicture(64, 64, Qt::darkCyan);
    // Columns 0 to 31 of 64 become transparent; 32 to 63 keep their colour.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 32; ++x)
            half.setPixelColor(x, y, Qt::transparent);
    // Must come after show(), which gives each entry an opaque picture and would overwrite this
    // one.
    items->at(1)->setThumbnailIconImage(itemPicture::fromImage(half), QSizeF(128, 128));
    items->at(1)->setDisplayThumbnailIcon(true);

    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, iconPoint(0));
    // A selection has to exist first. Otherwise the empty selection expected after the next click
    // would prove nothing.
    EXPECT_EQ(grid->getCurrentSelectedIndexSet(), platform::IndexSet(0));
    // The transparent half of cell 1's icon is not the cell's: the press clears the selection.
    const QRect cell = view()->visualRect(grid->listModel()->index(1, 0));
    // Ten pixels in from the left edge of the icon square, so well inside its left half. The click
    // further down lands 20 pixels from the cell's right edge at the same height, on the side that
    // is still opaque.
    const QPoint clear = cell.topLeft() + QPoint(int(view()->cellGeometry().icon.left()) + 10, 60);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, clear);
    EXPECT_TRUE(grid->getCurrentSelectedIndexSet().isEmpty());
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(cell.width() - 20, 60));
    EXPECT_EQ(grid->getCurrentSelectedIndexSet(), platform::IndexSet(1));
    // The name line takes the press.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, namePoint(2));
    EXPECT_EQ(grid->getCurrentSelectedIndexSet(), platform::IndexSet(2));
}

TEST_F(gridStandaloneTest, aRightPressSelectsTheCellOutsideTheSelectionOnly)
{
    const auto items = gridMakeItems(8);
    show(items);
    // Selects rows 0 to 3, so cell 2 lies inside the selection and cell 5 outside it.
    grid->selectIndexes(platform::IndexSet(platform::IndexSet::Range { 0, 4 }), false);
    QTest::mousePress(view()->viewport(), Qt::RightButton, {}, iconPoint(2));
    EXPECT_EQ(grid->getCurrentSelectedIndexSet().count(), 4);
    // The right press has opened the menu. An open popup takes the mouse input in Qt, so it is
    // closed before the next press.
    grid->menu()->hide();
    QTest::mousePress(view()->viewport(), Qt::RightButton, {}, iconPoint(5));
    EXPECT_EQ(grid->getCurrentSelectedIndexSet(), platform::IndexSet(5));
    grid->menu()->hide();
    // The menu's entries act on that selection.
    grid->menuWillOpen();
    QAction* rates = nullptr;
    for (QAction* action : grid->menu()->actions()) {
        // The entry is found by its tag and not by its text, so the wording of the menu can change
        // without breaking the test.
        if (action->property("tag").toInt() == fileThumbViewController::ratesMenuTag)
            rates = action;
    }
    ASSERT_TRUE(rates);
    EXPECT_TRUE(rates->isEnabled());
    EXPECT_EQ(grid->openWithMenuItem()->property("tag").toInt(), fileThumbViewController::openWithMenuTag);
}

TEST_F(gridStandaloneTest, printIsRefusedWhileTheGridIsInFront)
{
    // Two separate questions: the view does answer to print: (last line), yet calls it invalid.
    // Copying is the counterexample that shows validation does not refuse everything.
    EXPECT_FALSE(fileThumbIconView::validateActionName(QStringLiteral("print:")));
    EXPECT_TRUE(fileThumbIconView::validateActionName(QStringLiteral("copy:")));
    EXPECT_TRUE(view()->respondsToAction(QStringLiteral("print:")));
}

// ---- Click-to-rename

TEST_F(gridStandaloneTest, renameSelectsTheNameUpToItsExtension)
{
    auto items = std::make_shared<baseViewController::itemList>();
    // Three shapes of name: one dot, two dots and none. The last dot alone counts, so
    // "archive.tar.gz" is selected up to "archive.tar", and without a dot the whole name is
    // selected.
    for (const char* name : { "comic.cbz", "archive.tar.gz", "README" })
        items->push_back(FileListItem::initWithPath(QStringLiteral("/nowhere/g51/") + QLatin1String(name), -1, false));
    show(items);
    const char* selected[] = { "comic", "archive.tar", "README" };
    for (int row = 0; row < 3; ++row) {
        ASSERT_TRUE(view()->renameFileName(row)) << row;
        ASSERT_TRUE(view()->editor());
        EXPECT_EQ(view()->editor()->selectedText(), QLatin1String(selected[row]));
        EXPECT_EQ(view()->renamingItem(), row);
        // Each edit is ended before the next row's begins. The row then reads -1, the value for no
        // rename in progress.
        view()->endEditing(true);
        EXPECT_EQ(view()->renamingItem(), -1);
        EXPECT_FALSE(view()->editor());
    }
}

TEST_F(gridStandaloneTest, ftpNamesNeverBecomeEditable)
{
    // The second argument makes these entries FTP ones. The two clicks below are 600 ms apart,
    // longer than the 500 ms that is enough to start an edit on a local name in another test, so
    // timing is not what prevents the editor.
    const auto items = gridMakeItems(2, 2);
    show(items);
    EXPECT_FALSE(view()->renameFileName(0));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, namePoint(0));
    gridTestClock()->advance(600);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, namePoint(0));
    EXPECT_FALSE(view()->editor());
    // Nor while the list is being made or Quick Look is shown.
    const auto local = gridMakeItems(2);
    show(local);
    // Each obstacle is set and removed alone. The rename that succeeds at the end shows that the
    // refusals came from these states and that nothing of them is left behind.
    grid->busy = true;
    EXPECT_FALSE(view()->renameFileName(0));
    grid->busy = false;
    browser.quickLook = true;
    EXPECT_FALSE(view()->renameFileName(0));
    browser.quickLook = false;
    EXPECT_TRUE(view()->renameFileName(0));
    view()->endEditing(true);
}

TEST_F(gridStandaloneTest, aSlowSecondClickEditsAndADoubleClickOpensOnce)
{
    const auto items = gridMakeItems(3);
    show(items);
    std::vector<QVariantList> opened;
    // The handler is shared by all controllers and refers to a local vector here. It has to be
    // reset at the end of the test, before that vector goes.
    baseViewController::setOpenFilesHandler([&](const QVariantList& files, int, int) { opened.push_back(files); });

    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, namePoint(1));
    EXPECT_FALSE(view()->editor());
    // Half a second on the stepped clock makes the next click a second, slow one instead of the
    // second half of a double click.
    gridTestClock()->advance(500);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, namePoint(1));
    ASSERT_TRUE(view()->editor());
    EXPECT_TRUE(view()->editor()->isVisible());
    EXPECT_EQ(view()->renamingItem(), 1);
    // Only the editor exists while editing.
    EXPECT_EQ(view()->viewport()->findChildren<QLineEdit*>().size(), 1);
    view()->endEditing(true);

    // A double click on a name opens the entry once and leaves the name idle.
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, namePoint(2));
    EXPECT_EQ(opened.size(), 1u);
    // Two seconds later a single click must still not open the editor: the double click did not
    // count as the first click of a rename.
    gridTestClock()->advance(2000);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, namePoint(2));
    EXPECT_FALSE(view()->editor());
    // On the icon too.
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, iconPoint(0));
    EXPECT_EQ(opened.size(), 2u);
    baseViewController::setOpenFilesHandler(nullptr);
}

TEST_F(gridStandaloneTest, anEditScrolledOutOfViewEndsAfterTheRenameCheck)
{
    const auto items = gridMakeItems(400);
    show(items);
    ASSERT_TRUE(view()->renameFileName(0));
    view()->editor()->setText(QStringLiteral("Renamed.cbz"));
    view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
    // Scrolling does not end the edit at once but schedules a check 100 ms later. The steps of 99
    // and 1 ms test both sides of that moment.
    EXPECT_TRUE(grid->isRenameCheckPending());
    gridTestClock()->advance(99);
    EXPECT_TRUE(view()->editor());
    gridTestClock()->advance(1);
    EXPECT_FALSE(view()->editor());
    EXPECT_EQ(view()->renamingItem(), -1);
}

// ---- Reading pies

TEST_F(gridStandaloneTest, piesFollowHistoryRecordsAndTheirRemoval)
{
    gridFakeHistory history;
    const auto items = gridMakeItems(4);
    const QString path0 = items->at(0)->fullPath();
    const QString path1 = items->at(1)->fullPath();
    // Three states side by side: entry 0 has a record with pages, entry 1 a record of 0 pages,
    // entry 2 none. A record alone is not enough for a pie.
    history.records.insert(path0, gridFakeHistory::record(path0, 10));
    history.records.insert(path1, gridFakeHistory::record(path1, 0));
    show(items);
    EXPECT_TRUE(view()->cellContent(0).progress.has_value());
    EXPECT_FALSE(view()->cellContent(1).progress.has_value());
    EXPECT_FALSE(view()->cellContent(2).progress.has_value());

    // The record goes first and the news follows, so a grid that looks the book up again on
    // hearing it finds nothing.
    history.records.remove(path0);
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(viewerHistoryUpdateNotification), nullptr,
        { { QStringLiteral("fileRemovePaths"), QStringList { path0 } } });
    // Gives the grid a chance to handle the news should it do so from the event loop.
    tavrintest::processEvents();
    EXPECT_FALSE(view()->cellContent(0).progress.has_value());
}

TEST_F(gridStandaloneTest, aReplacedListNeverShowsAnotherBooksPie)
{
    gridFakeHistory history;
    const auto first = gridMakeItems(3);
    const QString book = first->at(0)->fullPath();
    history.records.insert(book, gridFakeHistory::record(book, 10));
    show(first);
    EXPECT_TRUE(view()->cellContent(0).progress.has_value());
    // The list changes before the history's news reaches the grid: cell 0 is another book now.
    auto second = std::make_shared<baseViewController::itemList>();
    second->push_back(FileListItem::initWithPath(QStringLiteral("/nowhere/g51/Other.cbz"), -1, false));
    // The very same entry as before, now in row 1. The news names the book by its path, so an
    // update that relied on the old row would draw the pie in row 0.
    second->push_back(first->at(0));
    grid->show(second);
    platform::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(viewerHistoryUpdateNotification), nullptr, { { QStringLiteral("fullPath"), book } });
    tavrintest::processEvents();
    EXPECT_FALSE(view()->cellContent(0).progress.has_value());
    EXPECT_TRUE(view()->cellContent(1).progress.has_value());
}

TEST_F(gridStandaloneTest, anEntryWithoutSecondInformationShowsAnEmptyLine)
{
    const auto items = gridMakeItems(2);
    show(items);
    for (qint64 row = 0; row < 2; ++row) {
        const fileThumbViewItem::content shown = view()->cellContent(row);
        EXPECT_EQ(shown.title, items->at(size_t(row))->imageTitle());
        // The expected text is read from the entry and not written out here, so the check is that
        // the cell passes on what the entry answers.
        EXPECT_EQ(shown.subInformation, items->at(size_t(row))->subInformation());
    }
}

// ---- Change events

namespace {

// Picks entries by number in the order given. Numbers may repeat: { 3, 3, 3, 3, 0 } gives five
// places, four of them holding the same entry.
baseViewController::itemArray gridPick(
    const std::shared_ptr<baseViewController::itemList>& items, std::initializer_list<int> rows)
{
    baseViewController::itemArray picked;
    for (const int row : rows)
        picked.append(items->at(size_t(row)));
    return picked;
}

// The new list holds pointers to the same entries, not copies, so tests can compare entries by
// identity across lists.
std::shared_ptr<baseViewController::itemList> gridListOf(const baseViewController::itemArray& items)
{
    return std::make_shared<baseViewController::itemList>(items.begin(), items.end());
}

// Reads the model and not the list that was handed in, so the result is what the grid really
// holds, in row order.
std::vector<QString> gridShownPaths(const gridRecordingController& grid)
{
    std::vector<QString> paths;
    for (qint64 row = 0; row < grid.listModel()->count(); ++row)
        paths.push_back(grid.listModel()->itemAtRow(row)->fullPath());
    return paths;
}

} // namespace

TEST_F(gridStandaloneTest, changeEventsMoveTheCellsAndTheSelectionFollows)
{
    // Entries 0-5 shown, 1 and 4 selected; the batch removes 2 and 4, adds a new entry, moves 5 to
    // the front and redraws 3.
    const auto items = gridMakeItems(7);
    const auto origin = gridPick(items, { 0, 1, 2, 3, 4, 5 });
    const auto target = gridPick(items, { 5, 0, 1, 6, 3 });
    show(gridListOf(origin));
    // The manager's list has to match the target of the batch, because that is what the grid must
    // arrive at and what a whole reload would take.
    grid->managerItems = gridListOf(target);
    grid->selectIndexes(platform::IndexSet { 1, 4 }, false);
    ASSERT_EQ(grid->getCurrentSelectedIndexSet(), (platform::IndexSet { 1, 4 }));
    // Qt updates a persistent index when rows move and makes it invalid when the model is reset.
    // That lets the test tell moved cells from a list that was filled again with the same result.
    const QPersistentModelIndex firstCell = grid->listModel()->index(0, 0);

    // Gathers the batch: the list before, the list after and the entries to redraw. Nothing is
    // compared until startProcessEventAnimations() carries it out.
    grid->addOriginItems(origin, target, gridPick(items, { 3 }));
    grid->startProcessEventAnimations();

    std::vector<QString> expected;
    for (const auto& item : target)
        expected.push_back(item->fullPath());
    EXPECT_EQ(gridShownPaths(*grid), expected);
    // The view's own list is the model's: indexes resolve to the cells shown.
    EXPECT_EQ(grid->numberOfItems(), 5);
    EXPECT_EQ(grid->itemAtIndex(0), items->at(5));
    // Entry 1 stays selected at its new place; entry 4 went.
    EXPECT_EQ(grid->getCurrentSelectedIndexSet(), platform::IndexSet(2));
    // Moved, not listed again: the cell of entry 0 is still the same model index, now at row 1.
    EXPECT_EQ(firstCell.row(), 1);
    EXPECT_EQ(grid->wholeReloads, 0);
    // An empty value means the batch was used up, so a later start would not run it a second time.
    EXPECT_FALSE(grid->contentViewItemsSets().has_value());
    // Goes from the last row to its position and back again. The layout must have followed the new
    // rows for both directions to agree.
    EXPECT_EQ(view()->indexAt(view()->visualRect(grid->listModel()->index(4, 0)).center()).row(), 4);
    // Thumbnails and the rename check follow the batch.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return grid->isUpdateItemsPending(); }));
}

TEST_F(gridStandaloneTest, changeEventsThatCannotBeStepsOrAreCancelledEndInTheWholeList)
{
    const auto items = gridMakeItems(4);
    const auto origin = gridPick(items, { 0, 1, 2 });

    // An entry listed twice cannot be reached by steps: the grid shows the list whole.
    show(gridListOf(origin));
    // Set so that the reload has a list to take; reloadData() would otherwise leave the old one in
    // place.
    grid->managerItems = gridListOf(gridPick(items, { 3, 3, 3, 3, 0 }));
    grid->addOriginItems(origin, gridPick(items, { 3, 3, 3, 3, 0 }), std::nullopt);
    grid->startProcessEventAnimations();
    EXPECT_EQ(grid->wholeReloads, 1);
    EXPECT_EQ(grid->numberOfItems(), 5);

    // A batch gathered against another list than the one shown leaves the grid short: whole too.
    show(gridListOf(origin));
    grid->managerItems = gridListOf(gridPick(items, { 2, 0 }));
    // The batch starts from entries 3, 2 and 0 while the grid shows 0, 1 and 2. Both lists have
    // three entries, so their length alone does not give the mismatch away.
    grid->addOriginItems(gridPick(items, { 3, 2, 0 }), gridPick(items, { 2, 0 }), std::nullopt);
    grid->startProcessEventAnimations();
    EXPECT_EQ(grid->wholeReloads, 2);
    EXPECT_EQ(grid->itemAtIndex(0), items->at(2));
    EXPECT_EQ(grid->numberOfItems(), 2);

    // Cancelled before its end: no thumbnails or rename check follow.
    tavrintest::processEvents();
    // Lets anything the two earlier batches scheduled run out. Without this the pending flag could
    // still be set by them, and the check after the cancelled batch would mean nothing.
    gridTestClock()->advance(1000);
    tavrintest::processEvents();
    ASSERT_FALSE(grid->isUpdateItemsPending());
    show(gridListOf(origin));
    grid->managerItems = gridListOf(gridPick(items, { 1, 0 }));
    grid->addOriginItems(origin, gridPick(items, { 1, 0 }), std::nullopt);
    grid->startProcessEventAnimations();
    // Cancelled before the event loop has run. The new order stays, as the last check of this part
    // shows; what is dropped is the work due afterwards.
    grid->cancelProcessEventAnimations();
    tavrintest::processEvents();
    EXPECT_FALSE(grid->isUpdateItemsPending());
    EXPECT_EQ(gridShownPaths(*grid), (std::vector<QString> { items->at(1)->fullPath(), items->at(0)->fullPath() }));

    // Nothing gathered: nothing happens.
    const int reloads = grid->wholeReloads;
    grid->startProcessEventAnimations();
    tavrintest::processEvents();
    EXPECT_EQ(grid->wholeReloads, reloads);
    EXPECT_FALSE(grid->isUpdateItemsPending());
}

TEST_F(gridStandaloneTest, anEditWhoseEntryGoesWithABatchEndsWithoutARename)
{
    const auto items = gridMakeItems(3);
    const auto origin = gridPick(items, { 0, 1, 2 });
    show(gridListOf(origin));
    ASSERT_TRUE(view()->renameFileName(1));
    ASSERT_NE(view()->editor(), nullptr);
    view()->editor()->setText(QStringLiteral("Renamed.cbz"));
    grid->managerItems = gridListOf(gridPick(items, { 0, 2 }));
    grid->addOriginItems(origin, gridPick(items, { 0, 2 }), std::nullopt);
    grid->startProcessEventAnimations();
    // The clock has not moved since the start of the batch, so the edit ends with the batch itself
    // and does not wait for the 100 ms rename check.
    EXPECT_EQ(view()->editor(), nullptr);
    EXPECT_EQ(view()->renamingEntry(), nullptr);
    EXPECT_EQ(grid->numberOfItems(), 2);
}

// ---- Drops and promised names

TEST_F(gridStandaloneTest, dropsBetweenOrRefusedOnCellsLandInTheShownFolder)
{
    // Five entries make rows 0 to 4, so index 5 in the table is one past the last and means the
    // shown folder. Each case proposes row 2: a drop before it, or one the entry may not take,
    // moves to 5, and a drop the entry takes stays at 2.
    const auto items = gridMakeItems(5);
    show(items);
    QMimeData data;
    const struct {
        int proposedOperation;
        bool onItems;
        int operation;
        qint64 index;
        int dropOperation;
    } cases[] = {
        { FBDraggingInfos::dropBefore, true, 1, 5, FBDraggingInfos::dropOn },
        { FBDraggingInfos::dropOn, false, 16, 5, FBDraggingInfos::dropOn },
        { FBDraggingInfos::dropOn, true, 1, 2, FBDraggingInfos::dropOn },
        // Refused: the proposal stays as it was.
        { FBDraggingInfos::dropBefore, true, 0, 2, FBDraggingInfos::dropBefore },
    };
    for (const auto& c : cases) {
        grid->dropOnItems = c.onItems;
        grid->operation = c.operation;
        fileThumbViewController::dropProposal proposal { 2, c.proposedOperation };
        // The proposal is passed by reference and rewritten in place, which is why index and kind
        // are checked after the call.
        EXPECT_EQ(grid->validateDrop(&data, Qt::CopyAction | Qt::MoveAction, proposal), c.operation);
        EXPECT_EQ(proposal.index, c.index);
        EXPECT_EQ(proposal.operation, c.dropOperation);
        EXPECT_EQ(grid->proposals.back().category, FBDraggingInfos::collectionViewCategory);
    }
    // The index past the end, as validateDrop() produces it, reaches the base as noIndex with a
    // drop "on", not as row 5.
    fileThumbViewController::dropProposal past { 5, FBDraggingInfos::dropOn };
    EXPECT_TRUE(grid->acceptDrop(&data, past));
    EXPECT_EQ(grid->accepted.back(), std::make_pair(baseViewController::noIndex, true));
}

TEST(fileThumbPromisedNames, onlyFtpEntriesAreNamedForALocalFolder)
{
    const auto one = FileListItem::initWithFtp(
        QStringLiteral("/books/One.cbz"), QStringLiteral("user@127.0.0.1"), QString(), 21, true, 0);
    const auto two = FileListItem::initWithFtp(
        QStringLiteral("/books/Two.zip"), QStringLiteral("user@127.0.0.1"), QString(), 21, true, 0);
    const auto local = FileListItem::initWithPath(QStringLiteral("/nowhere/Local.cbz"), -1, false);
    // Two FTP entries with a local one between them and bytes that are no archive at the end. The
    // names must keep their order, and the unreadable piece must be passed over without losing the
    // others.
    const QList<QByteArray> data { FileListItem::archivedData(one), FileListItem::archivedData(local),
        FileListItem::archivedData(two), QByteArray("not an archive") };
    EXPECT_EQ(fileThumbViewController::namesOfPromisedFiles(QUrl::fromLocalFile(QStringLiteral("/tmp")), data),
        (QStringList { QStringLiteral("One.cbz"), QStringLiteral("Two.zip") }));
    // The same data with a destination that is not a local folder gives no names at all.
    EXPECT_TRUE(fileThumbViewController::namesOfPromisedFiles(QUrl(QStringLiteral("https://x/")), data).isEmpty());
}

// ---- Bad input

TEST_F(gridStandaloneTest, oddEntriesPaintWithoutTrouble)
{
    auto items = std::make_shared<baseViewController::itemList>();
    // A 300-character name is far wider than a cell, so the text has to be shortened or cut while
    // drawing.
    items->push_back(
        FileListItem::initWithPath(QStringLiteral("/nowhere/g51/") + QString(300, QLatin1Char('n')), -1, false));
    items->push_back(FileListItem::initWithPath(QStringLiteral("/nowhere/g51/line\nbreak.cbz"), -1, false));
    // A hex escape in C++ takes in all the hex digits that follow it. The dot ends the last one
    // here; a letter from a to f in its place would become part of the escape.
    items->push_back(FileListItem::initWithPath(
        QStringLiteral("/nowhere/g51/") + QString::fromUtf8("\xd7\xa1\xd7\xa4\xd7\xa8.cbz"), -1, false));
    items->push_back(FileListItem::initWithPath(QStringLiteral("/nowhere/g51/noicon.zzzqqq"), -1, false));
    grid->show(items);
    // Format_Mono needs one bit per pixel, so 20000 by 20000 pixels take 50 MB. At 32 bits per
    // pixel it would be 1.6 GB.
    items->at(0)->setThumbnailIconImage(
        itemPicture::fromImage(QImage(20000, 20000, QImage::Format_Mono)), QSizeF(128, 128));
    items->at(0)->setDisplayThumbnailIcon(true);
    items->at(3)->setThumbnailIconImage(
        itemPicture::fromIconName(QStringLiteral("no-such-icon-anywhere")), QSizeF(128, 128));
    view()->resize(600, 400);
    // grab() draws the widget into a pixmap without showing it on screen. The main point is that
    // painting all four entries comes to an end; the null check is a small extra.
    const QImage shot = view()->grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

// ---- The grid in a content area

namespace {

// Places the grid in a content area that lists a real temporary folder, so renames can be checked
// on disk. SetUp() makes three books and one subfolder, which is why the tests wait for four
// entries before they look for rows.
class gridContentTest : public contentAreaFixture<gridFakeBrowser> {
protected:
    void SetUp() override
    {
        fileThumbViewController::setClock(gridTestClock());
        makeContentArea(0);
        // A fatal failure in SetUp() makes GoogleTest skip the test body, but TearDown() still
        // runs.
        ASSERT_TRUE(tree);
        // The files exist before the folder is selected, so the first listing already finds them.
        // One byte is enough content, since the tests work with names and never read a book.
        for (const char* name : { "Alpha.cbz", "Beta.cbz", "Gamma.cbz" }) {
            QFile file(folder.filePath(QLatin1String(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("Sub"))));
        selectFolder(folder.path());
        ASSERT_TRUE(listSelected());
        content->view()->resize(900, 500);
        content->view()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(content->view()));
    }
    void TearDown() override
    {
        // The content area goes first, while the stepped clock and the folder still exist. The
        // folder is a member and is removed later, when the fixture is destroyed.
        dropContentArea();
        fileThumbViewController::setClock(nullptr);
    }
    // Finds an entry by its full title, extension included, so that tests need not know the sort
    // order. The answer is -1 when there is none; check it before using it as a row.
    qint64 rowOfTitle(const QString& title) const
    {
        for (qint64 row = 0; row < grid()->numberOfItems(); ++row) {
            if (grid()->itemAtIndex(row)->title() == title)
                return row;
        }
        return -1;
    }

    tavrintest::ListedTempDir folder;
};

} // namespace

TEST_F(gridContentTest, theGridShowsTheListingAndSwitchingKeepsTheSelection)
{
    ASSERT_TRUE(grid());
    EXPECT_EQ(content->getCurrentItemViewCategory(), 0);
    EXPECT_EQ(content->currentItemView(), grid()->view());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return grid()->numberOfItems() == 4; }));
    const qint64 beta = rowOfTitle(QStringLiteral("Beta.cbz"));
    grid()->selectIndexes(platform::IndexSet(beta), false);

    // Category 1 is the list and 0 the grid. Switching drops the other view, so grid() is null
    // afterwards and pointers taken from it earlier must not be used again.
    content->doSwitchView(1);
    ASSERT_TRUE(list());
    EXPECT_FALSE(grid());
    ASSERT_EQ(list()->currentSelectedItems().size(), 1);
    // Compared by title, as the two views may not number the entry alike.
    EXPECT_EQ(list()->currentSelectedItems().first()->title(), QStringLiteral("Beta.cbz"));

    content->doSwitchView(0);
    ASSERT_TRUE(grid());
    EXPECT_FALSE(list());
    ASSERT_EQ(grid()->currentSelectedItems().size(), 1);
    EXPECT_EQ(grid()->currentSelectedItems().first()->title(), QStringLiteral("Beta.cbz"));
}

TEST_F(gridContentTest, aSlowSecondClickOnANameRenamesTheFile)
{
    ASSERT_TRUE(tavrintest::waitUntil([&] { return grid()->numberOfItems() == 4; }));
    fileThumbIconView* view = grid()->thumbIconView();
    const qint64 row = rowOfTitle(QStringLiteral("Gamma.cbz"));
    ASSERT_GE(row, 0);
    // Brings the cell into view first; the position read on the next line would otherwise be out
    // of date or outside the viewport.
    view->scrollToCentre(row);
    const QRect cell = view->visualRect(grid()->listModel()->index(int(row), 0));
    const QPoint name = cell.topLeft() + view->cellGeometry().fileName.center().toPoint();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, name);
    gridTestClock()->advance(500);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, name);
    ASSERT_TRUE(view->editor());
    EXPECT_EQ(view->editor()->selectedText(), QStringLiteral("Gamma"));
    view->editor()->setText(QStringLiteral("Delta.cbz"));
    QTest::keyClick(view->editor(), Qt::Key_Return);
    EXPECT_FALSE(view->editor());
    // The editor closes at once but the file is renamed a little later, so the test waits for the
    // new name. Checking that the old one is gone rules out a copy.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return QFileInfo::exists(folder.filePath(QStringLiteral("Delta.cbz"))); }));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("Gamma.cbz"))));
}

TEST_F(gridContentTest, anEditScrolledAwayEndsAndItsNameIsApplied)
{
    ASSERT_TRUE(tavrintest::waitUntil([&] { return grid()->numberOfItems() == 4; }));
    // A short pane: two columns of two rows, scrolled over the second.
    content->view()->resize(500, 220);
    fileThumbIconView* view = grid()->thumbIconView();
    // The scroll range appears once the new size has been laid out, so it is waited for and not
    // read straight away.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return view->verticalScrollBar()->maximum() > 0; }));
    const qint64 row = rowOfTitle(QStringLiteral("Alpha.cbz"));
    // Alpha has to be in the first of the two rows, or scrolling to the end would leave its cell
    // in view and the edit would rightly go on.
    ASSERT_TRUE(row == 0 || row == 1);
    ASSERT_TRUE(view->renameFileName(row));
    view->editor()->setText(QStringLiteral("Omega.cbz"));
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    gridTestClock()->advance(99);
    EXPECT_TRUE(view->editor());
    gridTestClock()->advance(1);
    EXPECT_FALSE(view->editor());
    EXPECT_TRUE(tavrintest::waitUntil([&] { return QFileInfo::exists(folder.filePath(QStringLiteral("Omega.cbz"))); }));
}

TEST_F(gridContentTest, escapeKeepsTheNameAndADoubleClickOpensTheBook)
{
    ASSERT_TRUE(tavrintest::waitUntil([&] { return grid()->numberOfItems() == 4; }));
    std::vector<QVariantList> opened;
    baseViewController::setOpenFilesHandler([&](const QVariantList& files, int, int) { opened.push_back(files); });
    fileThumbIconView* view = grid()->thumbIconView();
    const qint64 row = rowOfTitle(QStringLiteral("Alpha.cbz"));
    ASSERT_TRUE(view->renameFileName(row));
    view->editor()->setText(QStringLiteral("Nothing.cbz"));
    QTest::keyClick(view->editor(), Qt::Key_Escape);
    EXPECT_FALSE(view->editor());
    // The typed name was "Nothing.cbz", so the file still having its old name shows that Escape
    // did not apply the text.
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("Alpha.cbz"))));

    const QRect cell = view->visualRect(grid()->listModel()->index(int(row), 0));
    QTest::mouseDClick(
        view->viewport(), Qt::LeftButton, {}, cell.topLeft() + view->cellGeometry().fileName.center().toPoint());
    // Fatal on purpose: calling front() on an empty vector in the lines below would be undefined
    // behaviour.
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(opened.front().size(), 1);
    EXPECT_EQ(opened.front().first().toUrl().toLocalFile(), folder.filePath(QStringLiteral("Alpha.cbz")));
    baseViewController::setOpenFilesHandler(nullptr);
}

TEST_F(gridStandaloneTest, anEditFollowsItsEntryIntoANewList)
{
    const auto items = gridMakeItems(5);
    show(items);
    ASSERT_TRUE(view()->renameFileName(3));
    view()->editor()->setText(QStringLiteral("Typing"));
    // The folder is listed again (new records for the same files) while the user types.
    auto again = std::make_shared<baseViewController::itemList>();
    for (const auto& item : *items)
        again->push_back(FileListItem::initWithPath(item->fullPath(), -1, false));
    grid->show(again);
    ASSERT_TRUE(view()->editor());
    EXPECT_EQ(view()->editor()->text(), QStringLiteral("Typing"));
    EXPECT_EQ(view()->renamingItem(), 3);
    // The edit must now point to the new object. Holding on to the old one would leave it tied to
    // an entry the grid no longer shows.
    EXPECT_EQ(view()->renamingEntry(), again->at(3));
    view()->endEditing(true);
}

TEST_F(gridStandaloneTest, aDragOverTheGridHighlightsOnlyACellThatTakesTheDrop)
{
    const auto items = gridMakeItems(6);
    show(items);
    QMimeData data;
    data.setText(QStringLiteral("x"));
    const struct {
        bool onCell;
        bool onItems;
        int operation;
        bool accepted;
        bool highlighted;
    } cases[] = {
        { true, true, 1, true, true },
        // Refused on the cell by the base: into the shown folder, no cell highlighted.
        { true, false, 1, true, false },
        { false, true, 16, true, false },
        { true, true, 0, false, false },
    };
    for (const auto& c : cases) {
        grid->dropOnItems = c.onItems;
        const QRect cell = view()->visualRect(grid->listModel()->index(2, 0));
        // QRect::right() is the last pixel inside the rectangle, so adding 3 lands in the gap next
        // to the cell, at the height of its middle.
        const QPoint point = c.onCell ? cell.center() : QPoint(cell.right() + 3, cell.center().y());
        // The drag enters the grid on the cell, as a drag from elsewhere does, then moves to the point.
        const QPoint entry = view()->visualRect(grid->listModel()->index(0, 0)).center();
        // The entry step is accepted in all cases, even in the one whose move is refused. The
        // answer under test is set just before the move event.
        grid->operation = 1;
        QDragEnterEvent enter(entry, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view()->viewport(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        grid->operation = c.operation;
        QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        const size_t asked = grid->proposals.size();
        QCoreApplication::sendEvent(view()->viewport(), &move);
        // One move must ask the base exactly once. A second question would still leave the same
        // result on screen, so it is counted.
        EXPECT_EQ(grid->proposals.size(), asked + 1);
        EXPECT_EQ(move.isAccepted(), c.accepted) << c.onCell << c.onItems << c.operation;
        EXPECT_EQ(view()->dropTargetRow() == 2, c.highlighted);
        EXPECT_EQ(view()->cellContent(2).highlightState == 3, c.highlighted);
        if (c.accepted) {
            // The operation number 16 must reach Qt as a move and 1 as a copy, even though the
            // drag offers both actions each time.
            EXPECT_EQ(move.dropAction(), c.operation == 16 ? Qt::MoveAction : Qt::CopyAction);
            QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view()->viewport(), &drop);
            EXPECT_TRUE(drop.isAccepted());
            ASSERT_FALSE(grid->accepted.empty());
            // Follows from the table: a highlighted cell takes the drop itself as row 2, and in
            // the other accepted cases it goes to the shown folder.
            const qint64 expected = c.highlighted ? 2 : baseViewController::noIndex;
            EXPECT_EQ(grid->accepted.back(), std::make_pair(expected, true));
            // The highlight has to go with the drop, or the cell would stay marked until the next
            // drag.
            EXPECT_EQ(view()->dropTargetRow(), -1);
        }
    }
}

// ---- Keys and selections made in code

namespace {

// A parent that records the keys the grid passes up, as the content area's key handling would see them.
class gridKeyRecorder : public QWidget {
public:
    QList<int> keys;

protected:
    // Qt hands a key event to the parent when the focused widget ignores it, so a key in this list
    // is one the grid did not use.
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

// Saves writing braces straight inside a test macro. The preprocessor splits macro arguments at
// commas within braces but not within parentheses, so gridIndexes({ 4, 7 }) stays one argument.
platform::IndexSet gridIndexes(std::initializer_list<qint64> indexes)
{
    return platform::IndexSet(indexes);
}

} // namespace

// Fixes the shape of the grid so that arrow keys have known results. With ten items in three
// columns the rows are 0-2, 3-5, 6-8 and 9 alone.
class gridKeysTest : public gridStandaloneTest {
protected:
    // Ten items in three columns, the viewport tall enough for rows (fractions hide part of a row).
    void showGrid(qint64 count, double rows)
    {
        show(gridMakeItems(count));
        // Widens the view 10 pixels at a time and stops at the first width with three columns. If
        // show() already gave three, the loop does nothing; if none is found below 1200, the check
        // after it fails.
        for (int width = 200; width < 1200 && view()->flowLayout().numberOfColumns() != 3; width += 10)
            view()->resize(width, 400);
        ASSERT_EQ(view()->flowLayout().numberOfColumns(), 3);
        const double rowHeight = view()->flowLayout().itemSize().height() + fileThumbViewFlowLayout::minimumLineSpacing;
        // The wanted height is for the viewport, so the difference between view and viewport is
        // added back. With rows of 170 pixels, 1.5 rows and a 2-pixel frame that makes 255 + 2 =
        // 257.
        view()->resize(view()->width(), int(rowHeight * rows) + view()->height() - view()->viewport()->height());
        QCoreApplication::processEvents();
    }
    platform::IndexSet selection() const { return view()->selectedItems(); }
};

TEST_F(gridKeysTest, keysMoveTheSelectionAsTheTableSays)
{
    struct keyCase {
        const char* name;
        std::vector<qint64> before;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<qint64> after;
    };
    // Right counts from the highest selected row and Left from the lowest: { 1, 5 } goes to 6 and
    // { 4, 8 } to 3. Down from 7 would be 10, which does not exist, so it goes to the last item,
    // 9. At the edges of the grid the selection stays.
    const keyCase cases[] = {
        { "Right from nothing", {}, Qt::Key_Right, {}, { 0 } },
        { "Left from nothing", {}, Qt::Key_Left, {}, { 9 } },
        { "Down from nothing", {}, Qt::Key_Down, {}, { 0 } },
        { "Up from nothing", {}, Qt::Key_Up, {}, { 9 } },
        { "Left on the first", { 0 }, Qt::Key_Left, {}, { 0 } },
        { "Right on the last", { 9 }, Qt::Key_Right, {}, { 9 } },
        { "Right from a row's end", { 2 }, Qt::Key_Right, {}, { 3 } },
        { "Left from a row's start", { 3 }, Qt::Key_Left, {}, { 2 } },
        { "Right after a selection's highest", { 1, 5 }, Qt::Key_Right, {}, { 6 } },
        { "Left before a selection's lowest", { 4, 8 }, Qt::Key_Left, {}, { 3 } },
        { "Down a row", { 1 }, Qt::Key_Down, {}, { 4 } },
        { "Up a row", { 4 }, Qt::Key_Up, {}, { 1 } },
        { "Up from the first row", { 1 }, Qt::Key_Up, {}, { 1 } },
        { "Down to a missing item", { 7 }, Qt::Key_Down, {}, { 9 } },
        { "Down from the last row", { 9 }, Qt::Key_Down, {}, { 9 } },
        { "Home keeps the selection", { 4 }, Qt::Key_Home, {}, { 4 } },
        { "End keeps the selection", { 4 }, Qt::Key_End, {}, { 4 } },
        { "Ctrl+A selects all", { 4 }, Qt::Key_A, Qt::ControlModifier, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
    };
    showGrid(10, 2.5);
    for (const keyCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::IndexSet before;
        for (qint64 i : c.before)
            before.addIndex(i);
        view()->selectItems(before);
        // Emptying a selection leaves Qt's current index where the previous case put it. It is
        // cleared so that the "from nothing" cases have no starting point.
        if (before.isEmpty())
            view()->selectionModel()->clearCurrentIndex();
        QTest::keyClick(view(), c.key, c.modifiers);
        platform::IndexSet after;
        for (qint64 i : c.after)
            after.addIndex(i);
        EXPECT_EQ(selection(), after) << "first " << selection().firstIndex() << " count " << selection().count();
    }
    // Shift extends from where the last row move went.
    view()->selectItems(gridIndexes({ 1 }));
    // Down goes from 1 to 4, then Shift+Down adds 7, one row below. The result is 4 and 7, not the
    // whole run from 4 to 7.
    QTest::keyClick(view(), Qt::Key_Down);
    QTest::keyClick(view(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selection(), gridIndexes({ 4, 7 }));
}

TEST_F(gridKeysTest, homeAndEndScrollAndANewCellHalfHiddenIsScrolledToTheBottom)
{
    showGrid(10, 1.5);
    QScrollBar* bar = view()->verticalScrollBar();
    // Without a scroll range the checks on the bar's position below would compare 0 with 0.
    ASSERT_GT(bar->maximum(), 0);
    view()->selectItems(gridIndexes({ 2 }));
    bar->setValue(0);
    // Item 3 starts the second row, half hidden: it is scrolled up to the bottom of the view.
    ASSERT_FALSE(collectionViewExtendedIndexPaths::isInsideVisibleViewAtIndexPath(*view(), IndexPath { 3, 0 }));
    QTest::keyClick(view(), Qt::Key_Right);
    EXPECT_EQ(selection(), gridIndexes({ 3 }));
    EXPECT_TRUE(collectionViewExtendedIndexPaths::isInsideVisibleViewAtIndexPath(*view(), IndexPath { 3, 0 }));
    EXPECT_GT(bar->value(), 0);
    // End and Home move the view from one end to the other, while item 3 stays selected
    // throughout.
    QTest::keyClick(view(), Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    QTest::keyClick(view(), Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(selection(), gridIndexes({ 3 }));
    // Left back to a row above the view: scrolled to its top.
    bar->setValue(bar->maximum());
    view()->selectItems(gridIndexes({ 9 }));
    QTest::keyClick(view(), Qt::Key_Left);
    EXPECT_EQ(selection(), gridIndexes({ 8 }));
    EXPECT_TRUE(collectionViewExtendedIndexPaths::isInsideVisibleViewAtIndexPath(*view(), IndexPath { 8, 0 }));
}

TEST_F(gridKeysTest, anEmptyGridTakesArrowsWithoutSelecting)
{
    // Shows three items first, so the view is laid out, and then swaps in an empty list. Each
    // arrow has to cope with having neither a first nor a last item.
    showGrid(3, 2);
    grid->show(gridMakeItems(0));
    for (const Qt::Key key : { Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down })
        QTest::keyClick(view(), key);
    EXPECT_TRUE(selection().isEmpty());
}

TEST_F(gridKeysTest, spaceThePageKeysAndDeleteGoUpToTheContentArea)
{
    showGrid(10, 2);
    gridKeyRecorder parent;
    view()->setParent(&parent);
    parent.resize(600, 600);
    parent.show();
    // setParent() hides a widget, so it has to be shown again before it can take keys.
    view()->show();
    view()->selectItems(gridIndexes({ 4 }));
    // The keys the grid leaves to others. The list is compared in order, so a key passed up twice
    // would be noticed as well.
    const Qt::Key keys[] = { Qt::Key_Space, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Delete, Qt::Key_F2 };
    for (const Qt::Key key : keys)
        QTest::keyClick(view(), key);
    EXPECT_EQ(
        parent.keys, (QList<int> { Qt::Key_Space, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Delete, Qt::Key_F2 }));
    EXPECT_EQ(selection(), gridIndexes({ 4 }));
    // The arrows stay with the grid.
    QTest::keyClick(view(), Qt::Key_Right);
    EXPECT_EQ(parent.keys.size(), 5);
    // A QWidget deletes its children when it is destroyed. The recorder goes at the end of this
    // test, so the grid's view has to be detached first or it would be deleted under its
    // controller. Do not put a fatal check in between, as it would skip this line.
    view()->setParent(nullptr);
}

TEST_F(gridKeysTest, aSelectionMadeInCodeTellsTheControllerOnce)
{
    showGrid(10, 2);
    struct codeCase {
        const char* name;
        std::function<void()> act;
    };
    // Each way starts again from item 5 and is measured as a difference, so the starting selection
    // does not count. Choosing 2, 3 and 7 is one change, not three.
    const codeCase cases[] = {
        { "selectItems",
            [&] {
                view()->selectItems(gridIndexes({ 2, 3, 7 }));
            } },
        { "a key", [&] { QTest::keyClick(view(), Qt::Key_Right); } },
        { "selectTopItem", [&] { collectionViewExtendedIndexPaths::selectTopItem(*view()); } },
        { "reselectItemsWithScroll", [&] { view()->reselectItemsWithScroll(); } },
    };
    for (const codeCase& c : cases) {
        SCOPED_TRACE(c.name);
        view()->selectItems(gridIndexes({ 5 }));
        const int before = grid->selectionChanges;
        c.act();
        EXPECT_EQ(grid->selectionChanges - before, 1);
    }
    // The selection is centred vertically when reselected.
    showGrid(10, 1.2);
    // Item 7 is in the third of four rows, so there is room to scroll on both sides and its centre
    // can really reach the middle. In the first or last row the scroll range would prevent that.
    view()->selectItems(gridIndexes({ 7 }));
    view()->verticalScrollBar()->setValue(0);
    view()->reselectItemsWithScroll();
    const QRect cell = view()->visualRect(grid->listModel()->index(7, 0));
    // Two pixels either way allow for the whole-number rounding of cell and scroll positions.
    EXPECT_NEAR(cell.center().y(), view()->viewport()->height() / 2, 2);
    EXPECT_EQ(selection(), gridIndexes({ 7 }));
}

TEST_F(gridKeysTest, theMenuKeyKeepsAMultiSelection)
{
    showGrid(10, 2);
    view()->selectItems(gridIndexes({ 1, 2, 4 }));
    // The reason is Keyboard, so the point (5, 5) must not be treated like a right press on
    // whatever cell lies there, which could replace the selection.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5));
    QApplication::sendEvent(view(), &event);
    EXPECT_EQ(selection(), gridIndexes({ 1, 2, 4 }));
    ASSERT_TRUE(grid->menu());
    grid->menu()->hide();
}

TEST_F(gridKeysTest, focusInAndOutPostTheNotificationWithTheGridAsObject)
{
    showGrid(4, 2);
    int posts = 0;
    const void* poster = nullptr;
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(
        QStringLiteral("thumbViewFirstResponderNotification"), nullptr, [&](const platform::Notification& n) {
            ++posts;
            poster = n.object();
        });
    QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(view(), &out);
    // Kept apart so that the focus-in event can be shown to add exactly one post, whatever number
    // came before it.
    const int afterOut = posts;
    QApplication::sendEvent(view(), &in);
    EXPECT_GE(afterOut, 1);
    EXPECT_EQ(posts, afterOut + 1);
    EXPECT_EQ(poster, static_cast<const void*>(view()));
    // The name editor taking the focus posts nothing.
    ASSERT_TRUE(view()->renameFileName(1));
    // Counted after the editor has opened, because opening it may itself move the focus. From here
    // on nothing may be posted.
    const int beforeEdit = posts;
    view()->editor()->setFocus();
    QFocusEvent toEditor(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(view(), &toEditor);
    EXPECT_EQ(posts, beforeEdit);
    view()->endEditing(true);
    // The observer refers to locals of this test, so it has to be removed before they go.
    center.removeObserver(token);
}

TEST_F(gridContentTest, returnOpensTheSelectionThroughTheContentArea)
{
    ASSERT_TRUE(tavrintest::waitUntil([&] { return grid()->numberOfItems() == 4; }));
    std::vector<QVariantList> opened;
    baseViewController::setOpenFilesHandler([&](const QVariantList& files, int, int) { opened.push_back(files); });
    fileThumbIconView* view = grid()->thumbIconView();
    view->selectItems(platform::IndexSet(rowOfTitle(QStringLiteral("Gamma.cbz"))));
    // The key is sent to the grid's view, while the opening is seen in the handler, so this covers
    // the whole way a Return takes from the grid to an opened file.
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(opened.front().size(), 1);
    EXPECT_EQ(opened.front().first().toUrl().toLocalFile(), folder.filePath(QStringLiteral("Gamma.cbz")));
    baseViewController::setOpenFilesHandler(nullptr);
}

TEST_F(gridKeysTest, aClickWithTheAccessPopoverOpenClosesIt)
{
    showGrid(4, 2);
    browser.popover = true;
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, iconPoint(1));
    // The click closes the popover through the browser's toggle. The count of one shows it was not
    // toggled again by the release.
    EXPECT_FALSE(browser.popover);
    EXPECT_EQ(browser.popoverToggles, 1);
    // Without the popover a click toggles nothing.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, iconPoint(2));
    EXPECT_EQ(browser.popoverToggles, 1);
}

TEST_F(gridContentTest, aRenameHandOverWithAnEmptyNameDoesNothing)
{
    ASSERT_TRUE(tavrintest::waitUntil([&] { return grid()->numberOfItems() == 4; }));
    fileThumbIconView* view = grid()->thumbIconView();
    const auto alpha = grid()->itemAtIndex(rowOfTitle(QStringLiteral("Alpha.cbz")));
    ASSERT_TRUE(alpha);
    // Three incomplete calls: no old name, no new name, no entry. Each has to end before it
    // touches the file.
    view->renameItem(alpha, QString(), QStringLiteral("New.cbz"));
    view->renameItem(alpha, QStringLiteral("Alpha.cbz"), QString());
    view->renameItem(nullptr, QStringLiteral("Alpha.cbz"), QStringLiteral("New.cbz"));
    // The condition is never true, so this just runs the event loop until the time is up. A rename
    // started by mistake gets the chance to reach the disk before the checks.
    tavrintest::waitUntil([] { return false; }, 300);
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("Alpha.cbz"))));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("New.cbz"))));
}
