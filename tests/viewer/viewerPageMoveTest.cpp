// The go-to-page sheet: what it opens at, how typed and stepped numbers are kept within the book,
// its preview and spinner, and where OK takes the viewer; on scripted documents and on the
// program's own document model and thumbnail maker over a generated book.
#include "viewerOpening.h"

#include "display/pageViewController.h"
#include "document/ReadItem.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "testHelpers.h"
#include "ui/imageLoadingIndicatorController.h"
#include "ui/settingsTable.h"
#include "viewer/pageMoveController.h"
#include "viewer/pageMoveThumbnailView.h"
#include "viewer/viewerWiring.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <vector>

namespace viewerPageMoveTests {

// Serves both as the path the scripted group reports and as the path openViewer loads, so the two
// agree.
const QString folder = QStringLiteral("/books/goto");

// Runs the sheet against a scripted read group. A test calls openViewer, then openSheet, drives
// the sheet's widgets, and reads what reached the document from the lists the group records, such
// as prepares and itemThumbnailRequests.
class viewerPageMoveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        clock = std::make_shared<platform::ManualClock>();
        maker = std::make_shared<fakeDisplayMaker>();
        // These values are fixed so that stored settings cannot sway a result:
        // returnMovesToThePageAndEscapeStays, for one, expects a move to carry transition 0, the
        // value set here for transitionEffect.
        settings.set(QStringLiteral("restoreHistory"), 0);
        settings.set(QStringLiteral("transitionEffect"), 0);
        settings.set(QStringLiteral("isSpread"), false);
        settings.set(QStringLiteral("scalingOption"), 0);
    }

    void TearDown() override
    {
        // The viewers go before the last events are processed, while the clock, the maker and the
        // settings they were set up with still exist.
        viewers.clear();
        tavrintest::processEvents();
    }

    viewerController& openViewer()
    {
        // The viewer is held by pointer, so the reference returned stays good when a second viewer
        // makes the vector grow. The lambda reads pageCount when it fills the group, so a test
        // wanting another length must set it before calling this.
        viewers.push_back(std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles,
            scriptedEnvironment(maker, std::make_shared<fakeHistory>(), clock, [this](fakeReadGroup& group) {
                group.source->m_fullPath = folder;
                group.pageCount = pageCount;
            })));
        viewerController& v = *viewers.back();
        v.window()->resize(600, 400);
        v.window()->show();
        QApplication::setActiveWindow(v.window());
        // EXPECT and not ASSERT: an ASSERT macro returns without a value, which does not compile
        // in a function returning a reference.
        EXPECT_TRUE(QTest::qWaitForWindowActive(v.window()));
        EXPECT_TRUE(openAndLoad(v, folder, *clock));
        settle();
        return v;
    }

    static void settle()
    {
        // Several passes, so that work queued by one pass gets its turn in a later one.
        for (int i = 0; i < 4; ++i)
            tavrintest::processEvents();
    }

    // The cast is unchecked. It holds because scriptedEnvironment hands these viewers a
    // fakeReadGroup, and it needs a viewer whose group is already there.
    fakeReadGroup& group(const viewerController& v) { return static_cast<fakeReadGroup&>(*v.readGroup()); }

    // Opens the sheet and waits for it to show.
    pageMoveController& openSheet(viewerController& v)
    {
        v.moveToPage();
        EXPECT_TRUE(
            tavrintest::waitUntil([&] { return v.hasPageMoveSheet() && v.pageMoveCtr()->window()->isVisible(); }));
        // The reference is good only while the sheet is open: once it closes, pageMoveCtr()
        // becomes null.
        return *v.pageMoveCtr();
    }

    // The upper bound the tests count on: typed 999 becomes 30, and the last page has index 29.
    qint64 pageCount = 30;
    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<fakeDisplayMaker> maker;
    settingsScope settings;
    std::vector<std::unique_ptr<viewerController>> viewers;
};

TEST_F(viewerPageMoveTest, typedTextIsReadAsAPageOfTheBook)
{
    viewerController& v = openViewer();
    pageMoveController& sheet = openSheet(v);
    QLineEdit* field = sheet.pageMoveField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("1"));

    struct row {
        QString typed;
        qint64 target;
        // The field after typing: the clamped number when it had to be clamped.
        QString shown;
    };
    // Leading digits count and the rest is ignored, so "7abc" gives 7, and as 7 lies within 1 to
    // 30 the text is left as typed. Text without a number gives 1. Forty nines are more than a
    // 64-bit integer can hold and must still end at 30, not at 1 or at a wrapped value.
    const QList<row> rows {
        { QStringLiteral("7"), 7, QStringLiteral("7") },
        { QStringLiteral("0"), 1, QStringLiteral("1") },
        { QStringLiteral("-5"), 1, QStringLiteral("1") },
        { QStringLiteral("abc"), 1, QStringLiteral("1") },
        { QStringLiteral("999"), 30, QStringLiteral("30") },
        { QStringLiteral("7abc"), 7, QStringLiteral("7abc") },
        { QStringLiteral(" 12"), 12, QStringLiteral(" 12") },
        { QString(40, QLatin1Char('9')), 30, QStringLiteral("30") },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.typed.toStdString());
        // Text and target both go back to 3, which no row expects, so a row cannot pass on what
        // the row before it left behind.
        field->setText(QStringLiteral("3"));
        sheet.setTargetIndex(3);
        field->selectAll();
        // Pasted as one edit: typed key by key, a clamped prefix would be rewritten and replaced.
        QApplication::clipboard()->setText(r.typed);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(sheet.targetIndex(), r.target);
        EXPECT_EQ(field->text(), r.shown);
        // The field counts pages from 1 and the viewer from 0, so a typed 7 is index 6 here.
        EXPECT_EQ(v.pageMoveTargetIndex(), r.target - 1);
    }

    // An emptied field reads as 1 and is selected, so the next key replaces it.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("1"));
    // Were the 1 not selected, this key would be added to it and the field would read 17, which is
    // also a valid page and would not be clamped.
    QTest::keyClicks(field, QStringLiteral("7"));
    EXPECT_EQ(field->text(), QStringLiteral("7"));
    EXPECT_EQ(sheet.targetIndex(), 7);
}

TEST_F(viewerPageMoveTest, theStepperStaysWithinTheBook)
{
    viewerController& v = openViewer();
    pageMoveController& sheet = openSheet(v);
    ASSERT_EQ(sheet.targetIndex(), 1);
    // At either end a further step leaves the number as it is; it does not wrap round to the other
    // end.
    sheet.stepDownButton()->click();
    EXPECT_EQ(sheet.targetIndex(), 1);
    sheet.stepUpButton()->click();
    EXPECT_EQ(sheet.targetIndex(), 2);
    EXPECT_EQ(sheet.pageMoveField()->text(), QStringLiteral("2"));
    sheet.setTargetIndex(30);
    sheet.stepUpButton()->click();
    EXPECT_EQ(sheet.targetIndex(), 30);
    EXPECT_EQ(sheet.pageMoveField()->text(), QStringLiteral("30"));
}

TEST_F(viewerPageMoveTest, returnMovesToThePageAndEscapeStays)
{
    viewerController& v = openViewer();
    // Escape comes first, so the index checked after the loop can only come from the Return round.
    for (const bool accept : { false, true }) {
        SCOPED_TRACE(accept);
        // Drops what opening the book or the earlier round recorded, so the counts below belong to
        // this sheet alone.
        group(v).prepares.clear();
        pageMoveController& sheet = openSheet(v);
        QLineEdit* field = sheet.pageMoveField();
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("7"));
        QTest::keyClick(field, accept ? Qt::Key_Return : Qt::Key_Escape);
        // The sheet closes in its own time. From here on the references sheet and field must not
        // be used.
        EXPECT_TRUE(tavrintest::waitUntil([&] { return !v.pageMoveCtr() && !v.hasSheet(); }));
        if (accept) {
            ASSERT_EQ(group(v).prepares.size(), 1);
            EXPECT_EQ(group(v).prepares.at(0).index, 6);
            EXPECT_EQ(group(v).prepares.at(0).event, 0);
            // The default transition: "transitionEffect" stands in for -1.
            EXPECT_EQ(group(v).prepares.at(0).transition, 0);
        } else {
            EXPECT_TRUE(group(v).prepares.isEmpty());
        }
        settle();
        // The manual clock moves only when told to. The first settle lets queued work start, the
        // advance lets what it timed fall due, and the second settle lets that finish before the
        // next round or the final check.
        clock->advance(1000);
        settle();
    }
    EXPECT_EQ(v.readGroup()->currentIndex(), 6);
}

TEST_F(viewerPageMoveTest, theSpinnerShowsUntilThisPagesThumbnailArrives)
{
    viewerController& v = openViewer();
    pageMoveController& sheet = openSheet(v);
    pageMoveThumbnailView* preview = sheet.thumbnailView();
    ASSERT_NE(preview, nullptr);

    // A page without a thumbnail asks the document for one and spins meanwhile.
    sheet.setTargetIndex(5);
    // Page 5 of the sheet is item 4 of the group.
    const std::shared_ptr<ReadItem> fifth = v.readGroup()->itemAtIndex(4);
    EXPECT_EQ(preview->targetItem(), fifth);
    EXPECT_TRUE(preview->hasLoadingIndicator());
    ASSERT_NE(preview->loadingIndicator(), nullptr);
    EXPECT_EQ(preview->loadingIndicator()->view()->size(), QSize(24, 24));
    EXPECT_EQ(preview->loadingIndicator()->view()->geometry().center(), preview->rect().center());
    ASSERT_FALSE(group(v).itemThumbnailRequests.isEmpty());
    // The group records weak references, so a request whose page had gone would give null here and
    // fail the comparison.
    EXPECT_EQ(group(v).itemThumbnailRequests.last().lock(), fifth);

    // Another page's thumbnail leaves the spinner; this page's takes it away.
    QImage thumbnail(40, 60, QImage::Format_RGB32);
    thumbnail.fill(Qt::red);
    // The image is in place before either notification is posted. The spinner still standing after
    // the sixth page's notification shows that it waits for word about its own page, not just for
    // an image to exist.
    fifth->setThumbCompressedImage(thumbnail);
    const std::shared_ptr<ReadItem> sixth = v.readGroup()->itemAtIndex(5);
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("completeMakingThumbnail"), sixth.get(), { { QStringLiteral("imageUID"), sixth->imageUID() } });
    EXPECT_TRUE(preview->hasLoadingIndicator());
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("completeMakingThumbnail"), fifth.get(), { { QStringLiteral("imageUID"), fifth->imageUID() } });
    EXPECT_FALSE(preview->hasLoadingIndicator());

    // A thumbnail already being made is not asked for again: the spinner shows only.
    const std::shared_ptr<ReadItem> ninth = v.readGroup()->itemAtIndex(8);
    // Set by hand to look like a thumbnail in the making, and cleared again below because nothing
    // here would finish it.
    ninth->setIsMakingThumbImageData(true);
    const qsizetype requests = group(v).itemThumbnailRequests.size();
    sheet.setTargetIndex(9);
    EXPECT_TRUE(preview->hasLoadingIndicator());
    EXPECT_EQ(group(v).itemThumbnailRequests.size(), requests);
    ninth->setIsMakingThumbImageData(false);

    // A page with its thumbnail shows it at once.
    sheet.setTargetIndex(5);
    EXPECT_FALSE(preview->hasLoadingIndicator());
}

TEST_F(viewerPageMoveTest, aPageRemovedWhileOpenLeavesAnEmptyPreview)
{
    viewerController& v = openViewer();
    pageMoveController& sheet = openSheet(v);
    sheet.setTargetIndex(30);
    ASSERT_TRUE(sheet.thumbnailView()->targetItem());
    // Index 29 is page 30, the one in the preview. The preview must empty on the removal itself,
    // before refresh is called.
    group(v).removePage(29);
    EXPECT_FALSE(sheet.thumbnailView()->targetItem());
    // Drawing the card without its page, and following the shorter book, crash nothing.
    EXPECT_FALSE(sheet.thumbnailView()->grab().isNull());
    // The target was 30 and the book now has 29 pages, so refreshing clamps both the target and
    // the field to 29.
    sheet.refresh();
    EXPECT_EQ(sheet.targetIndex(), 29);
    EXPECT_EQ(sheet.pageMoveField()->text(), QStringLiteral("29"));
    sheet.cancel();
}

TEST_F(viewerPageMoveTest, menuRowsAreRoutedAndGoToNeedsAMovablePage)
{
    viewerController& v = openViewer();
    for (const char* name : { "moveToPage:", "changeSkipPages:", "changeSkipPagesWithUserInput:", "toggleLoupe:" })
        EXPECT_TRUE(v.respondsToAction(QString::fromLatin1(name))) << name;
    // A bare action carrying just the action name is enough for the viewer to recognise the row.
    QAction row;
    row.setProperty("actionName", QStringLiteral("moveToPage:"));
    EXPECT_TRUE(v.validateMenuItem(&row));
    v.performAction(QStringLiteral("moveToPage:"), &row);
    // The sheet must be up before the row is validated again, or the check would see the state
    // from before it opened.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return v.hasPageMoveSheet(); }));
    // While a sheet is up the page cannot move, so the row is off.
    EXPECT_FALSE(v.validateMenuItem(&row));
    v.pageMoveCtr()->cancel();
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !v.hasSheet(); }));
}

// ---- on the program's own document model and thumbnail maker ----

constexpr int realPages = 30;
// A limit for waits on real file reading and thumbnail making, in milliseconds.
constexpr int settleMs = 60000;

// Does the same journey with real files: SetUp writes thirty PNG pages, each in its own colour, so
// that a test can tell from a drawn pixel which page it is looking at.
class viewerPageMoveRealTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        settings.set(plainReading);
        book = temp.filePath(QStringLiteral("book"));
        ASSERT_TRUE(QDir().mkpath(book));
        for (int index = 0; index < realPages; ++index) {
            QImage image(60, 90, QImage::Format_RGB32);
            image.fill(pageColour(index));
            // The number is padded to two digits, p01 to p30, so that sorting by name gives the
            // page order.
            ASSERT_TRUE(image.save(book + QStringLiteral("/p%1.png").arg(index + 1, 2, 10, QLatin1Char('0'))));
        }
    }
    void TearDown() override
    {
        // The viewer goes while the temporary folder holding its pages still exists.
        viewer.reset();
        tavrintest::processEvents();
    }
    // Hues lie 12 degrees apart and thirty pages take up 360, so none repeats: index 6 has hue 72,
    // its neighbours 60 and 84.
    static QColor pageColour(int index) { return QColor::fromHsv(index * 12 % 360, 220, 220); }

    tavrintest::BuildTreeTempDir temp;
    QString book;
    settingsScope settings;
    std::unique_ptr<viewerController> viewer;
};

TEST_F(viewerPageMoveRealTest, goesToTheTypedPageWithItsThumbnailOnTheWay)
{
    viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
    viewer->window()->resize(800, 600);
    viewer->showWindow();
    QApplication::setActiveWindow(viewer->window());
    viewer->openFile({ QUrl::fromLocalFile(book) }, openEventLocalFiles);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer->hasPageView() && viewer->isCompleteLoading(); }, settleMs));
    ASSERT_EQ(viewer->readGroup()->numberOfItems(), realPages);

    viewer->moveToPage();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer->hasPageMoveSheet(); }));
    pageMoveController& sheet = *viewer->pageMoveCtr();
    EXPECT_EQ(sheet.pageMoveField()->text(), QStringLiteral("1"));
    pageMoveThumbnailView* preview = sheet.thumbnailView();
    EXPECT_EQ(preview->targetItem(), viewer->readGroup()->itemAtIndex(0));

    // The test selects nothing first, so this also relies on the sheet opening with its 1
    // selected; otherwise the 7 would join it and the target would not be 7.
    QTest::keyClicks(sheet.pageMoveField(), QStringLiteral("7"));
    ASSERT_EQ(sheet.targetIndex(), 7);
    const std::shared_ptr<ReadItem> seventh = viewer->readGroup()->itemAtIndex(6);
    EXPECT_EQ(preview->targetItem(), seventh);
    // The real maker makes the thumbnail and the preview draws it in the page's colour.
    ASSERT_TRUE(
        tavrintest::waitUntil([&] { return seventh->hasThumbImage() && !preview->hasLoadingIndicator(); }, settleMs));
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] {
            // Grabbed afresh on each try, as the preview may not yet show the thumbnail when the
            // first one is taken.
            const QImage drawn = preview->grab().toImage();
            const QColor centre(drawn.pixel(drawn.rect().center()));
            // A tolerance of 4 allows for small colour shifts but is less than half the 12 between
            // pages, so a neighbour's thumbnail cannot pass. A grey or white centre has hue -1 and
            // fails too.
            return qAbs(centre.hue() - pageColour(6).hue()) <= 4;
        },
        settleMs));

    QTest::keyClick(sheet.pageMoveField(), Qt::Key_Return);
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] {
            // The sheet closing, the index changing and the page being displayed need not happen
            // together, so all are awaited as one condition.
            return !viewer->pageMoveCtr() && viewer->readGroup()->currentIndex() == 6 && viewer->pageViewCtr()
                && viewer->pageViewCtr()->isDisplayedItem(seventh);
        },
        settleMs));
}

} // namespace viewerPageMoveTests
