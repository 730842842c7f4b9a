// Pages the real viewer keeps follow its window, offscreen: they are made again at a new window size
// without the page area ever going blank; actual size and the loupe hold the file's own pixels of
// the pages on screen only, and a page going out by a drag carries them too.
#include "app/AppDelegate.h"
#include "app/mainMenu.h"
#include "display/pageViewController.h"
#include "display/tavoScrollView.h"
#include "document/ReadItem.h"
#include "document/imaging/jpegDecoder.h"
#include "document/imaging/keptBitmap.h"
#include "document/imaging/pdfPageRef.h"
#include "document/pageSaveData.h"
#include "document/readItemCodes.h"
#include "document/readItemSourceGroupInterface.h"
#include "documentFolderMaker.h"
#include "settingsScope.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"
#include "ui/windowPlacement.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/viewerController.h"
#include "viewer/viewerPageDrag.h"
#include "viewer/viewerRules.h"
#include "viewer/viewerWiring.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMainWindow>
#include <QMarginsF>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSize>
#include <QPainter>
#include <QPair>
#include <QPdfWriter>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's allocator interface (its header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

constexpr int bookPages = 4;
constexpr QSize pageSize(900, 1350);
constexpr int settleMs = 60000;

QColor pageColour(int index)
{
    return QColor::fromHsv(index * 70 % 360, 200, 200);
}

// A page of one colour with fine lines in its top-left corner, as JPEG bytes.
QByteArray pageBytes(int index)
{
    QImage image(pageSize, QImage::Format_RGB32);
    image.fill(pageColour(index));
    QPainter painter(&image);
    painter.setPen(Qt::black);
    for (int i = 0; i < 200; i += 5) {
        painter.drawLine(0, i, 200, i + 3);
        painter.drawLine(i, 0, i + 2, 200);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

// A book of PDF pages of the JPEG pages' size in points, each filled with its page's colour.
bool writePdfBook(const QString& path)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(pageSize), QPageSize::Point));
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    for (int index = 0; index < bookPages; ++index) {
        if (index > 0 && !writer.newPage())
            return false;
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(pageSize)), pageColour(index));
    }
    return painter.end();
}

// The bytes the process's allocator has handed out and not had back, through whichever allocator runs.
qint64 allocatedBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

class viewerKeptPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        for (const auto& [key, value] : { std::pair { "restoreHistory", 0 }, { "transitionEffect", 0 },
                 { "viewerLoopEvent", 0 }, { "isSpread", 0 }, { "scalingOption", 0 } }) {
            settings.set(QString::fromLatin1(key), value);
        }
        folder = temp.filePath(QStringLiteral("book"));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int index = 0; index < bookPages; ++index) {
            bytes.append(pageBytes(index));
            QFile file(folder + QStringLiteral("/p%1.jpg").arg(index + 1));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes.last()) == bytes.last().size());
        }
        openBook(folder);
    }

    // A shown viewer of 800 × 600 on the book at path, its first page on screen.
    void openBook(const QString& path)
    {
        viewer.reset();
        tavrintest::processEvents();
        viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
        viewer->window()->resize(800, 600);
        viewer->showWindow();
        QApplication::setActiveWindow(viewer->window());
        viewer->openFile({ QUrl::fromLocalFile(path) }, openEventLocalFiles);
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] { return viewer->hasPageView() && viewer->isCompleteLoading() && shown(0); }, settleMs));
    }

    void TearDown() override
    {
        viewer.reset();
        tavrintest::processEvents();
    }

    std::shared_ptr<ReadItem> page(int index) const { return viewer->readGroup()->itemAtIndex(index); }

    bool shown(int index) const
    {
        const std::shared_ptr<ReadItem> item = page(index);
        return item && viewer->pageViewCtr() && viewer->pageViewCtr()->isDisplayedItem(item);
    }

    // The middle of the page area shows the page's colour.
    bool middleShowsPage(int index) const
    {
        const QImage shot = viewer->pageViewInterface()->view()->grab().toImage();
        const QColor got = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        const QColor want = pageColour(index);
        return std::abs(got.red() - want.red()) <= 10 && std::abs(got.green() - want.green()) <= 10
            && std::abs(got.blue() - want.blue()) <= 10;
    }

    // The page holds a bitmap smaller than its file, and is not being made.
    bool keptSmall(int index) const
    {
        const QSize kept = page(index)->keptBitmapSize();
        return !kept.isEmpty() && kept.height() < pageSize.height() && !page(index)->isMakingImageData();
    }

    bool keptFull(int index) const
    {
        return page(index)->keptBitmapSize() == pageSize && !page(index)->isMakingImageData();
    }

    // The bytes of the bitmaps the book's pages hold.
    qint64 heldBytes() const
    {
        qint64 bytes = 0;
        for (int index = 0; index < bookPages; ++index) {
            const QSize kept = page(index)->keptBitmapSize();
            bytes += qint64(kept.width()) * kept.height() * 4;
        }
        return bytes;
    }

    // A crop of the page's bitmap equals the same crop of its file decoded whole.
    void expectFilesPixels(int index) const
    {
        const QRect crop(50, 50, 100, 100);
        EXPECT_EQ(page(index)->imageData().copy(crop).convertToFormat(QImage::Format_RGB32),
            jpegDecoder::decode(bytes.at(index)).copy(crop).convertToFormat(QImage::Format_RGB32))
            << "page " << index;
    }

    settingsScope settings;
    tavrintest::BuildTreeTempDir temp;
    QString folder;
    QList<QByteArray> bytes;
    std::unique_ptr<viewerController> viewer;
};

TEST_F(viewerKeptPagesTest, aResizeRemakesThePageWithoutABlankAndActualSizeHoldsTheFilesPixels)
{
    // Fitting the window, the page keeps about the window's height, not the scan's.
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] {
            const QSize kept = page(0)->keptBitmapSize();
            return !kept.isEmpty() && kept.height() <= 600 && !page(0)->isMakingImageData();
        },
        settleMs))
        << page(0)->keptBitmapSize().height();
    EXPECT_EQ(page(0)->originalImageSize(), QSizeF(pageSize));
    ASSERT_TRUE(middleShowsPage(0));
    const QSize small = page(0)->keptBitmapSize();

    // A taller window: the page is made again, larger; meanwhile the page area never goes blank.
    viewer->window()->resize(900, 900);
    int looks = 0;
    bool alwaysShown = true;
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] {
            ++looks;
            alwaysShown = alwaysShown && middleShowsPage(0);
            return page(0)->keptBitmapSize().height() > small.height() && !page(0)->isMakingImageData();
        },
        settleMs));
    EXPECT_TRUE(alwaysShown) << "after " << looks << " looks";
    EXPECT_TRUE(middleShowsPage(0));
    EXPECT_LT(page(0)->keptBitmapSize().height(), pageSize.height());

    // Actual size: the shown page holds the file's own pixels.
    viewer->setScalingOption(2, false, false, true);
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] { return page(0)->keptBitmapSize() == pageSize && !page(0)->isMakingImageData(); }, settleMs));
    const QRect crop(50, 50, 100, 100);
    EXPECT_EQ(page(0)->imageData().copy(crop).convertToFormat(QImage::Format_RGB32),
        jpegDecoder::decode(bytes.at(0)).copy(crop).convertToFormat(QImage::Format_RGB32));

    // Back to fitting the window, the full-size bitmap is let go again.
    viewer->setScalingOption(0, false, false, true);
    EXPECT_TRUE(tavrintest::waitUntil(
        [&] { return page(0)->keptBitmapSize().height() < pageSize.height() && !page(0)->isMakingImageData(); },
        settleMs));
    EXPECT_TRUE(middleShowsPage(0));
}

// The titles of a menu bar's menus, each with its rows' titles (a submenu's rows after its own).
QStringList menuRowTitles(const QMenuBar* bar)
{
    QStringList titles;
    std::function<void(const QMenu*, const QString&)> add = [&](const QMenu* menu, const QString& prefix) {
        for (const QAction* row : menu->actions()) {
            titles.append(prefix + row->text());
            if (const QMenu* sub = row->menu())
                add(sub, prefix + row->text() + QStringLiteral(" > "));
        }
    };
    for (const QAction* top : bar->actions()) {
        titles.append(top->text());
        if (const QMenu* menu = top->menu())
            add(menu, top->text() + QStringLiteral(" > "));
    }
    return titles;
}

// A book opened with its window, as from the command line: the viewer knows the box its page view will
// draw before that view is laid out, so page 1 is decoded once, at the drawn size, and the box it was
// made for is the one the page view publishes at the first paint; the page view fits the page over that
// very area, so a PDF's page 1, rendered ahead for it, is the rendering the first paint draws. The
// window opens at its saved size, even or odd (a page area of odd size is centred on half a pixel until
// the page is in); each case changes how pages fit or what surrounds the page area (the status line
// takes from it, the position bar lies over it). With the application's menus the page is asked for
// before the menus' rows are put in: they are all there by the time the window shows, the window's own
// page moves stand in the Go menu, and a row's shortcut works at once.
TEST(viewerFirstPageTest, aBookOpenedWithItsWindowDecodesPageOneAtTheDrawnSize)
{
    registerSettingsTable();
    const QString evenWindow = QStringLiteral("40 40 640 520 0 0 800 600");
    const QString oddWindow = QStringLiteral("40 40 641 521 0 0 800 600");
    const struct {
        const char* name;
        int scalingOption;
        bool statusLine;
        bool applicationMenus;
        bool pdf = false;
        const QString* window = nullptr;
        bool positionBar = false;
    } cases[] = {
        { "fit to the window", 0, false, false },
        { "fit to the window, with the status line", 0, true, false },
        { "fit to the width", 1, false, false },
        { "fit to the window, under the application's menus", 0, false, true },
        { "fit to the width, with the status line, under the application's menus", 1, true, true },
        { "fit to the window, odd window", 0, false, false, false, &oddWindow },
        { "fit to the width, odd window, with the position bar", 1, false, false, false, &oddWindow, true },
        { "PDF, fit to the window", 0, false, false, true, &evenWindow },
        { "PDF, fit to the window, odd window", 0, false, false, true, &oddWindow },
        { "PDF, fit to the window, odd window, with the status line", 0, true, false, true, &oddWindow },
        { "PDF, fit to the window, odd window, with the position bar", 0, false, false, true, &oddWindow, true },
        { "PDF, fit to the width, odd window", 1, false, false, true, &oddWindow },
        { "PDF, fit to the width, with the status line, under the application's menus", 1, true, true, true,
            &oddWindow },
    };
    QList<QPair<QString, QByteArray>> entries;
    for (int index = 0; index < bookPages; ++index)
        entries.append({ QStringLiteral("p%1.jpg").arg(index + 1), pageBytes(index) });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settingsScope settings;
        for (const auto& [key, value] : { std::pair { "restoreHistory", 0 }, { "transitionEffect", 0 },
                 { "viewerLoopEvent", 0 }, { "isSpread", 0 } }) {
            settings.set(QString::fromLatin1(key), value);
        }
        settings.set(QStringLiteral("scalingOption"), c.scalingOption);
        settings.set(QStringLiteral("hasStatusBar"), c.statusLine);
        settings.set(QStringLiteral("hasProgressBar"), c.positionBar);
        // The window opens at its saved size, narrower and lower than the pages.
        settings.set(frameAutosaveKey(QStringLiteral("tavoViewerWindow")), c.window ? *c.window : evenWindow);
        tavrintest::BuildTreeTempDir temp;
        const QString book = temp.filePath(c.pdf ? QStringLiteral("book.pdf") : QStringLiteral("book.cbz"));
        if (c.pdf)
            ASSERT_TRUE(writePdfBook(book));
        else
            ASSERT_TRUE(documentFolderMaker::writeStoredZip(book, entries));

        std::unique_ptr<AppDelegate> delegate;
        if (c.applicationMenus) {
            delegate = std::make_unique<AppDelegate>();
            delegate->awakeFromNib();
        }
        const QVariantList urls { QUrl::fromLocalFile(book) };
        auto viewer
            = std::make_unique<viewerController>(delegate.get(), &urls, openEventLocalFiles, programViewerEnvironment());
        // Before the window is shown or an event handled, the pages read the box already.
        const pageDrawBox expected = viewer->itemSettings()->current().drawBox;
        ASSERT_FALSE(expected.box.isEmpty());
        EXPECT_EQ(expected.fitWidth, c.scalingOption == 1);
        if (c.applicationMenus) {
            // Every menu holds the rows a window given the menus in one step holds.
            const auto* bar = qobject_cast<QMenuBar*>(viewer->window()->menuWidget());
            ASSERT_NE(bar, nullptr);
            {
                QMainWindow reference;
                delegate->menu()->installInto(&reference);
                EXPECT_EQ(menuRowTitles(bar), menuRowTitles(reference.menuBar()));
            }
            // The Go menu holds this window's page moves, not the shared rows they stand for.
            const QList<QAction*> moves = viewer->moveActions();
            ASSERT_EQ(moves.size(), 2);
            const QMenu* goMenu = nullptr;
            for (const QAction* top : bar->actions()) {
                if (top->menu() && top->menu()->actions().contains(moves.first()))
                    goMenu = top->menu();
            }
            ASSERT_NE(goMenu, nullptr);
            EXPECT_EQ(goMenu->title(), QStringLiteral("Go"));
            EXPECT_TRUE(goMenu->actions().contains(moves.last()));
            EXPECT_FALSE(goMenu->actions().contains(delegate->menu()->actionNamed(QStringLiteral("movePrevious:"))));
            EXPECT_FALSE(goMenu->actions().contains(delegate->menu()->actionNamed(QStringLiteral("moveNext:"))));
        }
        viewer->showWindow();
        std::shared_ptr<ReadItem> first;
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] {
                first = viewer->readGroup() ? viewer->readGroup()->itemAtIndex(0) : nullptr;
                return first && viewer->pageViewCtr() && viewer->pageViewCtr()->isDisplayedItem(first);
            },
            settleMs));
        const QSize keptAtFirstPaint = first->keptBitmapSize();
        EXPECT_EQ(viewer->itemSettings()->current().drawBox, expected);
        // The page view lays the page out over the area the box was taken from.
        const tavoScrollView* scroll = viewer->pageViewCtr()->scrollView();
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->documentVisibleRect().size(), QSizeF(expected.box) / expected.devicePixelRatio);
        if (c.pdf) {
            // The first paint takes the rendering made ahead, or drops it.
            const std::shared_ptr<pdfPageRef> pdfPage = first->pdfPageData();
            ASSERT_NE(pdfPage, nullptr);
            ASSERT_TRUE(tavrintest::waitUntil([&] { return !pdfPage->hasRenderingAhead(); }, settleMs));
            EXPECT_TRUE(pdfPage->wasRenderingAheadHandedOut());
        } else {
            EXPECT_EQ(keptAtFirstPaint, keptBitmap::sizeFor(pageSize, false, expected));
            EXPECT_LT(keptAtFirstPaint.height(), pageSize.height());
        }
        if (c.applicationMenus) {
            // A row's shortcut, typed in the shown window, reaches the viewer: Ctrl+0 is actual size.
            QApplication::setActiveWindow(viewer->window());
            ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer->isCompleteLoading(); }, settleMs));
            QTest::keyClick(viewer->window(), Qt::Key_0, Qt::ControlModifier);
            EXPECT_TRUE(
                tavrintest::waitUntil([&] { return viewer->scalingOption() == scalingActualSize; }, settleMs));
        }
        viewer.reset();
        delegate.reset();
        tavrintest::processEvents();
    }
}

// Actual size and the loupe ask for the file's own pixels of the pages on screen only: the other
// pages keep the window's size, a page turned to is shown at once from its kept bitmap and then
// made whole, the page left goes back to the kept size, and leaving the mode gives the memory back.
TEST_F(viewerKeptPagesTest, actualSizeAndTheLoupeHoldTheShownPageWholeAndLetItGoWhenLeft)
{
    struct way {
        const char* name;
        std::function<void(viewerController&)> on;
        std::function<void(viewerController&)> off;
    };
    const way ways[] = {
        { "actual size", [](viewerController& v) { v.setScalingOption(2, false, false, true); },
            [](viewerController& v) { v.setScalingOption(0, false, false, true); } },
        { "loupe", [](viewerController& v) { v.setIsLoupe(true); }, [](viewerController& v) { v.setIsLoupe(false); } },
    };
    for (const way& w : ways) {
        SCOPED_TRACE(w.name);
        viewer->moveToFirst(nullptr);
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] { return shown(0) && keptSmall(0) && keptSmall(1) && keptSmall(2) && keptSmall(3); }, settleMs));
        const qint64 fitting = heldBytes();
        const QSize others[] = { page(1)->keptBitmapSize(), page(2)->keptBitmapSize(), page(3)->keptBitmapSize() };

        w.on(*viewer);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return keptFull(0); }, settleMs));
        expectFilesPixels(0);
        // The pages not on screen keep what they had.
        EXPECT_EQ(page(1)->keptBitmapSize(), others[0]);
        EXPECT_EQ(page(2)->keptBitmapSize(), others[1]);
        EXPECT_EQ(page(3)->keptBitmapSize(), others[2]);

        viewer->moveNextAtViewer(nullptr);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return shown(1); }, settleMs));
        EXPECT_TRUE(middleShowsPage(1)) << "the page turned to is drawn from its kept bitmap at once";
        ASSERT_TRUE(tavrintest::waitUntil([&] { return keptFull(1) && keptSmall(0); }, settleMs))
            << page(0)->keptBitmapSize().height() << " " << page(1)->keptBitmapSize().height();
        expectFilesPixels(1);
        EXPECT_TRUE(keptSmall(2) && keptSmall(3));
        EXPECT_TRUE(middleShowsPage(1));

        w.off(*viewer);
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] { return keptSmall(0) && keptSmall(1) && keptSmall(2) && keptSmall(3); }, settleMs));
        // Resampling may round a page a pixel either way; nothing of the whole pages stays.
        EXPECT_LE(heldBytes(), fitting + fitting / 20);
    }
}

// Turning through a book longer than the preload window and back: every page left behind lets its
// bitmap go, and what the decodes made on the way (whole-file scratch, bytes read, pictures drawn) is
// given back, so the memory held at the first page is what it was before the trip.
TEST_F(viewerKeptPagesTest, memoryTakenWhileTurningReturnsOnceThePagesAreLeft)
{
    constexpr int longBook = 16;
    constexpr int ahead = 3;
    settings.set(QStringLiteral("preloadDataCount"), ahead);
    const QString longFolder = temp.filePath(QStringLiteral("long"));
    ASSERT_TRUE(QDir().mkpath(longFolder));
    for (int index = 0; index < longBook; ++index) {
        const QByteArray jpeg = pageBytes(index);
        QFile file(longFolder + QStringLiteral("/p%1.jpg").arg(index + 1, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size());
    }
    openBook(longFolder);
    ASSERT_EQ(viewer->readGroup()->numberOfItems(), longBook);

    // The pages of the preload window around current (it runs on past either end of the book) hold a
    // bitmap smaller than their file; every other page holds none.
    const auto settledAt = [&](int current) {
        for (int index = 0; index < longBook; ++index) {
            const int apart = std::abs(index - current);
            const bool inWindow = std::min(apart, longBook - apart) <= ahead;
            if (page(index)->isMakingImageData() || page(index)->hasImageData() != inWindow)
                return false;
            if (inWindow && !keptSmall(index))
                return false;
        }
        return shown(current);
    };
    // Each page as index:making/holding/kept size, for a settle that does not come.
    const auto pagesState = [&] {
        std::string text;
        for (int index = 0; index < longBook; ++index) {
            const QSize kept = page(index)->keptBitmapSize();
            text += std::to_string(index) + (page(index)->isMakingImageData() ? ":making" : ":")
                + (page(index)->hasImageData() ? "/held/" : "/none/") + std::to_string(kept.width()) + "x"
                + std::to_string(kept.height()) + (shown(index) ? "/shown " : " ");
        }
        return text;
    };
    const auto turnThroughAndBack = [&] {
        for (int index = 1; index < longBook; ++index) {
            viewer->moveNextAtViewer(nullptr);
            ASSERT_TRUE(tavrintest::waitUntil([&] { return shown(index); }, settleMs)) << "page " << index;
        }
        ASSERT_TRUE(tavrintest::waitUntil([&] { return settledAt(longBook - 1); }, settleMs)) << pagesState();
        for (int index = longBook - 2; index >= 0; --index) {
            viewer->movePreviousAtViewer(nullptr);
            ASSERT_TRUE(tavrintest::waitUntil([&] { return shown(index); }, settleMs)) << "page " << index;
        }
        ASSERT_TRUE(tavrintest::waitUntil([&] { return settledAt(0); }, settleMs)) << pagesState();
    };

    ASSERT_TRUE(tavrintest::waitUntil([&] { return settledAt(0); }, settleMs)) << pagesState();
    // A first trip fills what the viewer keeps once (the position bar's thumbnails, text and caches).
    turnThroughAndBack();
    if (HasFatalFailure())
        return;
    tavrintest::processEvents();
    const qint64 before = allocatedBytes();
    turnThroughAndBack();
    if (HasFatalFailure())
        return;
    tavrintest::processEvents();
    const qint64 grown = allocatedBytes() - before;
    // Less than one page decoded whole: a trip that kept a bitmap or a decode's scratch for each page
    // it passed would hold many times that.
    const qint64 wholePage = qint64(pageSize.width()) * pageSize.height() * 4;
    EXPECT_LT(grown, wholePage) << grown << " bytes more after the second trip";
}

// A page of an archive goes out by a drag, a copy or a save with the file's own pixels, decoded
// for that once: the page itself keeps the window's size.
TEST_F(viewerKeptPagesTest, aDraggedArchivePageCarriesTheFilesPixelsAndStaysKeptSmall)
{
    const QString archive = temp.filePath(QStringLiteral("book.cbz"));
    ASSERT_TRUE(documentFolderMaker::writeStoredZip(
        archive, { { QStringLiteral("p1.jpg"), bytes.at(0) }, { QStringLiteral("p2.jpg"), bytes.at(1) } }));
    openBook(archive);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return keptSmall(0); }, settleMs));
    const struct {
        const char* what;
        int code;
        QSize size;
    } rows[] = {
        { "as stored", transformationAsStored, pageSize },
        { "turned a right angle", transformationTurnClockwise, pageSize.transposed() },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        page(0)->setTransformation(row.code);
        const viewerPageDrag drag = viewerPageDrag::make(page(0));
        ASSERT_TRUE(drag);
        const std::unique_ptr<QMimeData> data = drag.newMimeData();
        const QImage image = qvariant_cast<QImage>(data->imageData());
        EXPECT_EQ(image.size(), row.size);
        // The written file is the entry's own JPEG, the turn in its metadata.
        ASSERT_EQ(data->urls().size(), 1);
        QImageReader written(data->urls().first().toLocalFile());
        written.setAutoTransform(true);
        EXPECT_EQ(written.read().size(), row.size);
        if (row.code == transformationAsStored) {
            const QRect crop(50, 50, 100, 100);
            EXPECT_EQ(image.copy(crop).convertToFormat(QImage::Format_RGB32),
                jpegDecoder::decode(bytes.at(0)).copy(crop).convertToFormat(QImage::Format_RGB32));
        }
        EXPECT_EQ(pageSaveData::shownAtFullSize(*page(0)).size(), row.size);
        EXPECT_TRUE(keptSmall(0)) << "the whole page was made for the drag only";
    }
    page(0)->setTransformation(transformationAsStored);
}

} // namespace
