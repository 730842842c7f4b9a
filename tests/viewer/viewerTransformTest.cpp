// Rotating, flipping and resetting pages from the viewer's commands, on the program's own document
// model and page area with real images, offscreen.
#include "display/pageViewController.h"
#include "document/ReadItem.h"
#include "document/readItemCodes.h"
#include "document/readItemSourceGroupInterface.h"
#include "documentFolderMaker.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "settingsScope.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/viewerController.h"
#include "viewer/viewerWiring.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <limits>
#include <memory>

namespace viewerTransformTests {

// Six pages give the even and the odd batch three pages apiece.
constexpr int bookPages = 6;
// The page whose file says "turned clockwise" (EXIF orientation 6).
constexpr qint64 exifPage = 2;
// Upper limit handed to the waits below; a wait ends as soon as its condition holds, so a generous
// value costs time only when a test fails.
constexpr int settleMs = 60000;

// Fixture with its own temporary folder, settings and viewer. The viewer is made on demand by
// open(), so a test can change a setting beforehand and have it in force from the first page
// shown.
class viewerTransformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        settings.set(plainReading);
        const QString fixtures = documentFolderMaker::imageFixtures();
        ASSERT_FALSE(fixtures.isEmpty()) << "tools/make-image-fixtures.py failed";
        folder = temp.filePath(QStringLiteral("book"));
        single = temp.filePath(QStringLiteral("single"));
        // Index 0 becomes p1.png and index 2 becomes p3.jpg. The tests use exifPage as a page
        // index, which holds as long as the document lists its pages in the order of these names.
        for (int index = 0; index < bookPages; ++index) {
            const QString name = QStringLiteral("/p%1").arg(index + 1);
            if (index == exifPage) {
                // A failed assertion in SetUp skips the test body, so no test runs on a book with
                // a page missing.
                ASSERT_TRUE(documentFolderMaker::copyFixture(
                    fixtures + QStringLiteral("/orient-6.jpg"), folder + name + QStringLiteral(".jpg")));
                continue;
            }
            // Square pages keep their spread whichever way they turn.
            ASSERT_TRUE(documentFolderMaker::writeImage(folder + name + QStringLiteral(".png"), QSize(40, 40)));
        }
        ASSERT_TRUE(documentFolderMaker::writeImage(single + QStringLiteral("/only.png"), QSize(40, 40)));
    }

    void TearDown() override
    {
        // The viewer goes first, while the settings and the image folder still exist. The events
        // it leaves behind, such as deferred deletions, are then run before the next test starts.
        viewer.reset();
        tavrintest::processEvents();
    }

    void set(const QString& key, int value)
    {
        settings.set(key, value);
    }

    // The first call makes the viewer and later calls reuse it, so a second book opens in the same
    // window with the same undo manager. A failed assertion leaves this helper but not the test
    // that called it.
    void open(const QString& path)
    {
        if (!viewer) {
            viewer
                = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
            viewer->window()->resize(800, 600);
            viewer->showWindow();
            // Showing a window does not by itself guarantee that it is the active one, so this is
            // set explicitly.
            QApplication::setActiveWindow(viewer->window());
        }
        viewer->openFile({ QUrl::fromLocalFile(path) }, openEventLocalFiles);
        // Completed loading is not enough for the tests: the page may still be on its way to the
        // screen, which settled() waits for afterwards.
        ASSERT_TRUE(
            tavrintest::waitUntil([&] { return viewer->hasPageView() && viewer->isCompleteLoading(); }, settleMs));
        ASSERT_TRUE(settled());
    }

    // Waits until the current page is on display, no update is running and the main queue is
    // empty. Returns false on timeout, so callers have to check the result.
    bool settled() const
    {
        return tavrintest::waitUntil(
            [&] {
                // Read again on each poll, so that a page change during the wait is followed
                // instead of waiting for a page that has been left.
                const qint64 index = viewer->readGroup()->currentIndex();
                return viewer->isDisplayedItem(page(index)) && !viewer->isUpdateProgress()
                    && !viewer->readGroup()->isProgressSetViewer()
                    && platform::OperationQueue::mainQueue().operationCount() == 0;
            },
            settleMs);
    }

    // The item is used by code() without a null check, so the index must belong to a page of the
    // open book.
    std::shared_ptr<ReadItem> page(qint64 index) const { return viewer->readGroup()->itemAtIndex(index); }
    int code(qint64 index) const { return page(index)->transformation(); }
    // Snapshot of the whole book, so that a test can compare all pages at once and notice a turn
    // on a page it did not mean to touch.
    QList<int> codes() const
    {
        QList<int> all;
        for (qint64 index = 0; index < viewer->numberOfItems(); ++index)
            all.append(code(index));
        return all;
    }

    // Performs a menu action with a tag, as the menu does.
    void perform(const char* name, int tag)
    {
        // The command reads its tag from the sender's property.
        QAction item;
        item.setProperty("actionName", QString::fromLatin1(name));
        item.setProperty("tag", tag);
        // Without this check a misspelt action name would look like a command that changed
        // nothing, and the tests that expect no change would pass for the wrong reason.
        ASSERT_TRUE(viewer->respondsToAction(item.property("actionName").toString()));
        viewer->performAction(item.property("actionName").toString(), &item);
    }

    tavrintest::BuildTreeTempDir temp;
    QString folder;
    QString single;
    // Null until open() or a test makes it, so the helpers that read pages need one of these
    // first.
    std::unique_ptr<viewerController> viewer;
    settingsScope settings;
};

// The codes are read straight after the command, without waiting, so the model has to change at
// once while the redraw may follow later. Tag 130 is sent with both flips: for the menu the action
// name picks the axis, and the tag merely says that the current page is meant.
TEST_F(viewerTransformTest, rotateAndFlipTheCurrentPageAndBack)
{
    open(folder);
    perform("rotateClockwise:", 141);
    EXPECT_EQ(code(0), transformationTurnClockwise);
    // Lets the redraw of the first turn finish, so that the turn back starts from a page at rest.
    ASSERT_TRUE(settled());
    perform("rotateCounterClockwise:", 140);
    EXPECT_EQ(code(0), transformationAsStored);
    perform("flipHorizontal:", 130);
    EXPECT_EQ(code(0), transformationMirrorLeftRight);
    perform("flipHorizontal:", 130);
    EXPECT_EQ(code(0), transformationAsStored);
    perform("flipVertical:", 130);
    EXPECT_EQ(code(0), transformationMirrorTopBottom);
    perform("flipVertical:", 130);
    EXPECT_EQ(code(0), transformationAsStored);
    EXPECT_TRUE(settled());
}

TEST_F(viewerTransformTest, toolbarSegmentsActOnTheCurrentPage)
{
    open(folder);
    // The rows build on one another: 141 turns the page and 140 turns it back, then 130 and 131
    // are each sent twice to mirror and restore. The page is therefore as stored when the unknown
    // tags 7 and -1 arrive, and has to stay so.
    const struct {
        int tag;
        int expected;
    } cases[] = { { 141, transformationTurnClockwise }, { 140, transformationAsStored },
        { 130, transformationMirrorLeftRight }, { 130, transformationAsStored }, { 131, transformationMirrorTopBottom },
        { 131, transformationAsStored }, { 7, transformationAsStored }, { -1, transformationAsStored } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        QToolButton button;
        button.setProperty("tag", c.tag);
        // Here the tag itself picks the axis or the direction, unlike in the menu. The unknown
        // tags go to the rotate handler.
        if (c.tag == 130 || c.tag == 131)
            viewer->pushFlipHorizontalVertical(&button);
        else
            viewer->pushRotateLeftRight(&button);
        EXPECT_EQ(code(0), c.expected);
    }
}

// Option 0 takes the even page numbers (indexes 1, 3, 5), 1 the odd ones (0, 2, 4), 2 all; any
// other tag reaches the document as an option it ignores.
TEST_F(viewerTransformTest, batchesTurnExactlyTheirPages)
{
    open(folder);
    // Pages are compared with this snapshot and not with transformationAsStored, because the EXIF
    // page can start out turned.
    const QList<int> before = codes();
    const struct {
        int option;
        QList<qint64> turned;
    } cases[] = { { 0, { 1, 3, 5 } }, { 1, { 0, 2, 4 } }, { 2, { 0, 1, 2, 3, 4, 5 } }, { 7, {} }, { -1, {} } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        perform("rotateClockwise:", c.option);
        // Comparing the two truth values checks both sides: with option 0, index 1 must have
        // changed and index 2 must not.
        for (qint64 index = 0; index < bookPages; ++index)
            EXPECT_EQ(code(index) != before.at(index), c.turned.contains(index)) << "page index " << index;
        // The opposite turn with the same option restores the book, so the next row starts from
        // the same state.
        perform("rotateCounterClockwise:", c.option);
        EXPECT_EQ(codes(), before);
    }
    // A mirror is its own inverse, so flipping the whole book twice has to give the snapshot back.
    perform("flipHorizontal:", 2);
    perform("flipHorizontal:", 2);
    EXPECT_EQ(codes(), before);
    EXPECT_TRUE(settled());
}

// Option 0 picks indexes 1, 3, 5 and so on. A book with nothing but index 0 leaves the batch
// empty.
TEST_F(viewerTransformTest, evenPagesOfAOnePageBookChangeNothing)
{
    open(single);
    perform("rotateClockwise:", 0);
    EXPECT_EQ(code(0), transformationAsStored);
}

TEST_F(viewerTransformTest, outOfRangeIndexesAndDirectionsChangeNothing)
{
    open(folder);
    const QList<int> before = codes();
    // One before the first page, one past the last (index 6 of six pages), and the largest value,
    // for which index + 1 would overflow.
    for (const qint64 index : { qint64(-1), qint64(bookPages), std::numeric_limits<qint64>::max() }) {
        viewer->rotateWithDirection(0, index);
        viewer->flipImageAtIndex(index, 0);
        viewer->resetTransformAtIndex(index);
    }
    // Direction 0 is a clockwise turn elsewhere in these tests; 2 is no known direction and must
    // be ignored for one page and for a batch alike.
    viewer->rotateWithDirection(2, 0);
    viewer->rotateFilesWithDirection(2, 2);
    viewer->rotateImageOfItem(nullptr, 0);
    EXPECT_EQ(codes(), before);
}

TEST_F(viewerTransformTest, resetGivesBackTheOrientationTheFileCarries)
{
    open(folder);
    // The menu commands act on the current page, so the EXIF page has to become current first.
    viewer->moveTo(exifPage, 0, 0);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer->currentIndex() == exifPage; }, settleMs));
    ASSERT_TRUE(settled());
    // The orientation in the file may be read later than the page is shown, so the test waits for
    // it before relying on it.
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] { return page(exifPage)->transformationByMetadata() == transformationTurnClockwise; }, settleMs));
    EXPECT_EQ(code(exifPage), transformationTurnClockwise);
    perform("rotateClockwise:", 141);
    EXPECT_NE(code(exifPage), transformationTurnClockwise);
    perform("resetTransform:", 0);
    EXPECT_EQ(code(exifPage), transformationTurnClockwise) << "back to the file's orientation, not upright";

    // Flipping all pages gives the reset something to undo on an upright page and on the EXIF
    // page; each then returns to its own starting orientation.
    perform("flipHorizontal:", 2);
    perform("resetTransformAll:", 0);
    EXPECT_EQ(code(0), transformationAsStored);
    EXPECT_EQ(code(exifPage), transformationTurnClockwise);
    EXPECT_TRUE(settled());
}

TEST_F(viewerTransformTest, resettingAnUnchangedBookDoesNotRedraw)
{
    open(folder);
    int redraws = 0;
    // The notification serves as the sign that a page is shown again. The observer counts into a
    // local variable, so it has to be removed before the test returns.
    const platform::NotificationCenter::Token token = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("checkupGif"), nullptr, [&](const platform::Notification&) { ++redraws; });
    perform("resetTransformAll:", 0);
    // A redraw could still be queued when the command returns, so everything pending is run before
    // the count is trusted to be zero.
    ASSERT_TRUE(settled());
    tavrintest::processEvents();
    EXPECT_EQ(redraws, 0);
    // Counterpart to the zero above: a real change must reach the same observer, which proves that
    // it was listening.
    perform("rotateClockwise:", 141);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return redraws > 0; }, settleMs)) << "a change shows the page again";
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(viewerTransformTest, turningTheSecondPageOfASpreadKeepsTheSpread)
{
    set(QStringLiteral("isSpread"), 1);
    open(folder);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer->isDisplaySpreadAtView(); }, settleMs));
    // Index 1 is the right partner to turn because page 0 stays current: a turn that moved the
    // viewer or split the pair would show in the checks below.
    viewer->rotateImageAtIndex(1, 0);
    EXPECT_EQ(code(1), transformationTurnClockwise);
    ASSERT_TRUE(settled());
    EXPECT_EQ(viewer->currentIndex(), 0);
    EXPECT_TRUE(viewer->isDisplaySpreadAtView());
    EXPECT_TRUE(viewer->isDisplayedItem(page(1)));
}

TEST_F(viewerTransformTest, commandsInAnEmptyViewerDoNothing)
{
    // Made directly instead of through open(), so there is no document. The actions must still be
    // answered, since perform() asserts that, and they have to cope with having no page.
    viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
    perform("rotateClockwise:", 141);
    perform("rotateClockwise:", 2);
    perform("flipVertical:", 130);
    perform("resetTransform:", 0);
    perform("resetTransformAll:", 0);
    QToolButton button;
    button.setProperty("tag", 141);
    viewer->pushRotateLeftRight(&button);
    EXPECT_EQ(viewer->numberOfItems(), 0);
    // With no pages the last index is reported as 0, not -1.
    EXPECT_EQ(viewer->lastIndex(), 0);
    EXPECT_EQ(viewer->currentIndex(), 0);
}

// Every turn and flip is one undo step of the window, named for the Edit menu; a batch is one step.
TEST_F(viewerTransformTest, undoAndRedoTurnThePagesBack)
{
    open(folder);
    platform::UndoManager* undo = viewer->window()->undoManager();
    ASSERT_NE(undo, nullptr);
    const QList<int> before = codes();

    perform("rotateClockwise:", 141);
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Rotate"));
    undo->undo();
    EXPECT_EQ(codes(), before);
    ASSERT_TRUE(undo->canRedo());
    undo->redo();
    EXPECT_EQ(code(0), transformationTurnClockwise);
    undo->undo();
    EXPECT_EQ(codes(), before);

    perform("flipVertical:", 130);
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Flip"));
    undo->undo();
    EXPECT_EQ(codes(), before);

    // Turns all six pages, the EXIF page included, so each code has to differ from the snapshot.
    perform("rotateClockwise:", 2);
    for (qint64 index = 0; index < bookPages; ++index)
        EXPECT_NE(code(index), before.at(index)) << "page index " << index;
    undo->undo();
    EXPECT_EQ(codes(), before) << "one undo reverses the whole batch";

    // The manager keeps 20 steps: of 25 turns of the first page, 5 stay.
    while (undo->canUndo())
        undo->undo();
    // Steps registered in one pass of the event loop form one group, as a user's separate commands do not.
    for (int turn = 0; turn < 25; ++turn) {
        perform("rotateClockwise:", 141);
        tavrintest::processEvents();
    }
    // Stops after 20 steps. Of the five turns left, four make a full circle, so the code equals
    // that of a single clockwise turn.
    while (undo->canUndo())
        undo->undo();
    EXPECT_EQ(code(0), transformationTurnClockwise) << "25 turns, 20 undone: 5 clockwise quarter turns remain";
    EXPECT_TRUE(settled());
}

// An undo left from one book never turns a page of the next.
TEST_F(viewerTransformTest, undoDoesNotReachIntoTheNextBook)
{
    open(folder);
    platform::UndoManager* undo = viewer->window()->undoManager();
    ASSERT_NE(undo, nullptr);
    viewer->rotateImageAtIndex(0, 0);
    ASSERT_TRUE(undo->canUndo());
    // The same viewer takes the new book, so the manager fetched above is still the window's own
    // and can be asked again.
    open(single);
    EXPECT_FALSE(undo->canUndo());
    // Called although nothing can be undone: it has to leave the new book's first page alone.
    undo->undo();
    EXPECT_EQ(code(0), transformationAsStored);
}

} // namespace viewerTransformTests
