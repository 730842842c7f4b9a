// The page area of the program's own viewer, offscreen, on real books: what a page dragged out
// carries for a folder's file, an archive's page and a PDF page, the drag a held press starts, and
// which page-menu and main-menu rows the focused page view and the viewer behind it take.
#include "display/pageViewController.h"
#include "display/tavoCollectionView.h"
#include "display/tavoPageView.h"
#include "document/ReadItem.h"
#include "document/ReadItemArchive.h"
#include "document/imaging/drawController.h"
#include "document/imaging/exifReader.h"
#include "document/imaging/pdfDocumentRef.h"
#include "document/imaging/pdfPageRef.h"
#include "document/pageSaveData.h"
#include "document/readItemCodes.h"
#include "document/readItemSourceGroupInterface.h"
#include "documentFolderMaker.h"
#include "items/FileListItem.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/OperationQueue.h"
#include "platform/Pasteboard.h"
#include "platform/TempFolder.h"
#include "platform/UserDefaults.h"
#include "settingsScope.h"
#include "testHelpers.h"
#include "ui/responderChain.h"
#include "ui/settingsTable.h"
#include "viewer/viewerController.h"
#include "viewer/viewerPageDrag.h"
#include "viewer/viewerWiring.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Generous: under the sanitizers opening a book takes seconds on a busy machine.
constexpr int pageAreaSettleMs = 60000;
const QColor dragPageColour(200, 60, 30);

QByteArray dragPagePng(QSize size, QColor colour)
{
    return documentFolderMaker::pngBytes(size, colour);
}

// The bytes with a PDF's creation time blanked: two PDFs of one page written a moment apart differ
// there when a second passes between them.
QByteArray withoutCreationTime(const QByteArray& bytes)
{
    if (!bytes.startsWith("%PDF-"))
        return bytes;
    static const QRegularExpression stamp(QStringLiteral("/CreationDate \\(D:[^)]*\\)"));
    return QString::fromLatin1(bytes).replace(stamp, QStringLiteral("/CreationDate ()")).toLatin1();
}

class viewerPageAreaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        settings.set(plainReading);
        folder = temp.filePath(QStringLiteral("book"));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int page = 1; page <= 3; ++page)
            ASSERT_TRUE(documentFolderMaker::writeBytes(
                folder + QStringLiteral("/p%1.png").arg(page, 2, 10, QLatin1Char('0')),
                dragPagePng(QSize(300, 450), dragPageColour)));
        archive = temp.filePath(QStringLiteral("book.cbz"));
        ASSERT_TRUE(documentFolderMaker::writeStoredZip(archive,
            { { QStringLiteral("p01.png"), dragPagePng(QSize(300, 450), dragPageColour) },
                { QStringLiteral("p02.png"), dragPagePng(QSize(300, 450), dragPageColour) } }));
        pdf = temp.filePath(QStringLiteral("doc.pdf"));
        ASSERT_TRUE(documentFolderMaker::copyFixture(documentFolderMaker::pdfFixtures() + QStringLiteral("/corners.pdf"), pdf));
        platform::Pasteboard::named().clearContents();
    }

    void TearDown() override
    {
        viewer.reset();
        tavrintest::processEvents();
        platform::Pasteboard::named().clearContents();
    }

    // A shown, active viewer on the book at path, its first page drawn.
    void open(const QString& path)
    {
        viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
        viewer->window()->resize(800, 600);
        viewer->showWindow();
        QApplication::setActiveWindow(viewer->window());
        viewer->openFile({ QUrl::fromLocalFile(path) }, openEventLocalFiles);
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] {
                const std::shared_ptr<readItemSourceGroupInterface> group = viewer->readGroup();
                const std::shared_ptr<ReadItem> first = group ? group->itemAtIndex(0) : nullptr;
                return viewer->hasPageView() && viewer->isCompleteLoading() && first
                    && viewer->pageViewCtr()->isDisplayedItem(first) && !viewer->isUpdateProgress()
                    && platform::OperationQueue::mainQueue().operationCount() == 0;
            },
            pageAreaSettleMs));
    }

    std::shared_ptr<ReadItem> firstPage() const { return viewer->readGroup()->itemAtIndex(0); }

    tavrintest::BuildTreeTempDir temp;
    QString folder;
    QString archive;
    QString pdf;
    std::unique_ptr<viewerController> viewer;
    settingsScope settings;
};

} // namespace

TEST_F(viewerPageAreaTest, eachKindOfPageGoesAsAReadableFile)
{
    const struct {
        const char* what;
        QString book;
        bool promised; // the file is written for the drag when first asked for, not the page's own
        QString fileName;
        bool plainColour; // the file's picture is the page's one colour
    } rows[] = {
        { "a folder's file", folder, false, QStringLiteral("p01.png"), true },
        { "an archive's page: the entry's own bytes", archive, true, QStringLiteral("p01.png"), true },
        { "a PDF page: a one-page PDF", pdf, true, QString(), false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        open(row.book);
        const std::shared_ptr<ReadItem> page = firstPage();
        const viewerPageDrag drag = viewerPageDrag::make(page);
        ASSERT_TRUE(drag);
        EXPECT_EQ(drag.isPromise, row.promised);
        const std::unique_ptr<QMimeData> data = drag.newMimeData();
        const QList<QUrl> urls = data->urls();
        ASSERT_EQ(urls.size(), 1);
        ASSERT_TRUE(urls.first().isLocalFile());
        const QString path = urls.first().toLocalFile();
        const QString expectedName
            = row.fileName.isEmpty() ? QStringLiteral("doc_%1.pdf").arg(page->title()) : row.fileName;
        EXPECT_EQ(QFileInfo(path).fileName(), expectedName);
        // What a file manager would copy: readable, and the bytes saving writes.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray copiedBytes = file.readAll();
        if (row.plainColour) {
            const QImage copied = QImage::fromData(copiedBytes);
            EXPECT_EQ(copied.size(), QSize(300, 450));
            EXPECT_EQ(copied.pixelColor(150, 225).rgb(), dragPageColour.rgb());
        } else {
            EXPECT_TRUE(copiedBytes.startsWith("%PDF-"));
        }
        if (row.promised) {
            // Written privately, never beside the book.
            EXPECT_TRUE(platform::TempFolder::isInsideRoot(path)) << path.toStdString();
        } else {
            EXPECT_EQ(path, QFileInfo(folder + QStringLiteral("/p01.png")).absoluteFilePath());
            EXPECT_EQ(data->text(), QStringLiteral("p01.png"));
        }
        // The pointer's picture of a page decoded to a bitmap fits the square; the page's shape is kept.
        if (!page->imageData().isNull()) {
            ASSERT_FALSE(drag.picture.isNull());
            EXPECT_EQ(std::max(drag.picture.width(), drag.picture.height()), viewerPageDrag::pictureSide);
        }
        // The mime data a drop reads: the URL, the image, and the archived page for another viewer.
        EXPECT_TRUE(data->hasImage());
        const QVariant decoded = platform::KeyedUnarchiver::unarchivedObjectOfClasses(
            ReadItemArchive::allowedArchiveClasses(), data->data(fileListItemPasteboardType), nullptr, false);
        const std::shared_ptr<ReadItemArchive> archived = platform::keyedObjectCast<ReadItemArchive>(decoded);
        ASSERT_NE(archived, nullptr);
        EXPECT_EQ(archived->fullPath, page->fullPath());
        EXPECT_EQ(archived->type, page->type());
        viewer.reset();
        tavrintest::processEvents();
    }
}

TEST_F(viewerPageAreaTest, aPageNotDecodedIsPromisedAndAMissingFileGivesNothing)
{
    open(archive);
    // The second page of the archive has not been decoded: it still goes, as a promised file.
    const std::shared_ptr<ReadItem> second = viewer->readGroup()->itemAtIndex(1);
    ASSERT_NE(second, nullptr);
    const viewerPageDrag promised = viewerPageDrag::make(second);
    ASSERT_TRUE(promised);
    EXPECT_TRUE(promised.isPromise);
    EXPECT_EQ(promised.promisedName, QStringLiteral("p02.png"));
    EXPECT_FALSE(viewerPageDrag::make(nullptr));
    viewer.reset();
    tavrintest::processEvents();

    // A folder's file that went away after it was shown.
    open(folder);
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/p01.png")));
    EXPECT_FALSE(viewerPageDrag::make(firstPage()));
}

namespace {

QByteArray encodedImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// bytes without its first APP1 "Exif" segment.
QByteArray withoutExifSegment(const QByteArray& bytes)
{
    const qsizetype exif = bytes.indexOf(QByteArray("Exif\0\0", 6));
    if (exif < 4)
        return QByteArray();
    const qsizetype start = exif - 4;
    const qsizetype length = (qsizetype(uchar(bytes[start + 2])) << 8) | uchar(bytes[start + 3]);
    return bytes.left(start) + bytes.mid(start + 2 + length);
}

} // namespace

TEST_F(viewerPageAreaTest, aDraggedPageOffersTheBytesSavingWouldWrite)
{
    // A page whose turn shows (a red top-left corner) and a JPEG without EXIF data.
    const QString turned = temp.filePath(QStringLiteral("turned"));
    ASSERT_TRUE(QDir().mkpath(turned));
    QImage corner(40, 20, QImage::Format_RGB32);
    corner.fill(Qt::white);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            corner.setPixel(x, y, qRgb(255, 0, 0));
    ASSERT_TRUE(documentFolderMaker::writeBytes(turned + QStringLiteral("/a.png"), encodedImage(corner, "png")));
    QImage photo(30, 20, QImage::Format_RGB32);
    photo.fill(QColor(20, 40, 200));
    const QByteArray jpeg = encodedImage(photo, "jpg");
    ASSERT_TRUE(documentFolderMaker::writeBytes(turned + QStringLiteral("/b.jpg"), jpeg));

    const struct {
        const char* what;
        QString book;
        qint64 index;
        int turn; // 0: as the file stands
        std::function<void(const QByteArray& bytes, ReadItem& page)> check;
    } rows[] = {
        { "a folder's file: the file", folder, 0, 0,
            [&](const QByteArray& bytes, ReadItem&) {
                EXPECT_EQ(bytes, fileBytes(folder + QStringLiteral("/p01.png")));
            } },
        { "an archive's page: the entry, read from the archive only when asked", archive, 0, 0,
            [&](const QByteArray& bytes, ReadItem& page) {
                EXPECT_EQ(bytes, dragPagePng(QSize(300, 450), dragPageColour));
                EXPECT_EQ(page.originalFileData(), bytes);
            } },
        { "a turned PNG: the page as shown, as PNG", turned, 0, transformationTurnClockwise,
            [&](const QByteArray& bytes, ReadItem&) {
                EXPECT_TRUE(bytes.startsWith("\x89PNG"));
                const QImage shown = QImage::fromData(bytes);
                ASSERT_EQ(shown.size(), QSize(20, 40));
                // Turned clockwise, the top-left corner is at the top right.
                EXPECT_EQ(shown.pixel(15, 5), qRgb(255, 0, 0));
                EXPECT_EQ(shown.pixel(5, 5), qRgb(255, 255, 255));
            } },
        { "a turned JPEG: its own bytes with the turn in its metadata", turned, 1, transformationTurnClockwise,
            [&](const QByteArray& bytes, ReadItem&) {
                EXPECT_EQ(exifReader::orientationFromJpeg(reinterpret_cast<const uchar*>(bytes.constData()),
                              bytes.size()),
                    std::optional<int>(transformationTurnClockwise));
                // The image data is not encoded again.
                EXPECT_EQ(withoutExifSegment(bytes), jpeg);
            } },
        { "a PDF page: a one-page PDF named after the document and the page", pdf, 0, 0,
            [&](const QByteArray& bytes, ReadItem& page) {
                EXPECT_TRUE(bytes.startsWith("%PDF-"));
                const std::shared_ptr<pdfDocumentRef> document = pdfDocumentRef::createFromData(bytes);
                ASSERT_NE(document, nullptr);
                EXPECT_EQ(document->pageCount(), 1);
                EXPECT_EQ(document->info(QStringLiteral("Title")), QStringLiteral("doc_%1.pdf").arg(page.title()));
                const std::shared_ptr<pdfPageRef> written = pdfPageRef::create(document, 0);
                ASSERT_NE(written, nullptr);
                const QSizeF box = drawController::getPDFRectWithAutoTrimFromItem(&page).size();
                EXPECT_NEAR(written->cropBoxSize().width(), box.width(), 1.0);
                EXPECT_NEAR(written->cropBoxSize().height(), box.height(), 1.0);
            } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        open(row.book);
        const std::shared_ptr<ReadItem> page = viewer->readGroup()->itemAtIndex(row.index);
        ASSERT_NE(page, nullptr);
        if (row.turn)
            page->setTransformation(row.turn);
        const viewerPageDrag drag = viewerPageDrag::make(page);
        ASSERT_TRUE(drag);
        const std::unique_ptr<QMimeData> data = drag.newMimeData();
        // Declared after the name and before the archived page, and made only when read.
        const QStringList formats = data->formats();
        ASSERT_GE(formats.size(), 3);
        EXPECT_EQ(formats.mid(formats.size() - 2), QStringList({ pageSaveData::pasteboardType, fileListItemPasteboardType }));
        EXPECT_TRUE(data->hasFormat(pageSaveData::pasteboardType));
        EXPECT_TRUE(page->originalFileData().isEmpty());
        const QByteArray bytes = data->data(pageSaveData::pasteboardType);
        ASSERT_FALSE(bytes.isEmpty());
        // What saving writes, and what it is.
        EXPECT_EQ(withoutCreationTime(bytes), withoutCreationTime(pageSaveData::bytesOf(*page)));
        row.check(bytes, *page);
        viewer.reset();
        tavrintest::processEvents();
    }
}

TEST(pageSaveDataTest, theOrientationIsRewrittenInPlaceOrAdded)
{
    QImage photo(12, 8, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    const QByteArray jpeg = encodedImage(photo, "jpg");
    const auto orientation = [](const QByteArray& bytes) {
        const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
        return bytes.startsWith("\xFF\xD8") ? exifReader::orientationFromJpeg(data, bytes.size())
                                             : exifReader::orientationFromTiff(data, bytes.size());
    };
    // A little-endian TIFF structure whose first directory holds only the orientation, 1.
    const QByteArray tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x01\0\0\0\0\0\0\0", 26);
    const QByteArray tiffWithoutTag("II*\0\x08\0\0\0\x01\0\x00\x01\x03\0\x01\0\0\0\x01\0\0\0\0\0\0\0", 26);
    const QByteArray withExif = pageSaveData::withOrientation(jpeg, transformationTurn180);
    const struct {
        const char* what;
        QByteArray bytes;
        int code;
        std::optional<int> expected; // absent: no result
        qsizetype growth; // bytes added
    } rows[] = {
        { "a JPEG without EXIF gets a segment", jpeg, transformationTurnClockwise, transformationTurnClockwise, 36 },
        { "a JPEG with the tag is changed in place", withExif, transformationTransverse, transformationTransverse, 0 },
        { "a TIFF with the tag is changed in place", tiff, transformationMirrorTopBottom, transformationMirrorTopBottom, 0 },
        { "a TIFF without the tag: none", tiffWithoutTag, transformationTurnClockwise, std::nullopt, 0 },
        { "not an image: none", QByteArray("plain text, not an image"), transformationTurnClockwise, std::nullopt, 0 },
        { "a code outside 1 to 8: none", jpeg, 9, std::nullopt, 0 },
        { "nothing: none", QByteArray(), transformationTurnClockwise, std::nullopt, 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray out = pageSaveData::withOrientation(row.bytes, row.code);
        if (!row.expected) {
            EXPECT_TRUE(out.isEmpty());
            continue;
        }
        EXPECT_EQ(orientation(out), row.expected);
        EXPECT_EQ(out.size(), row.bytes.size() + row.growth);
    }
    // The JPEG with its new segment still decodes.
    const QImage decoded = QImage::fromData(withExif);
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.size(), photo.size());
}

TEST_F(viewerPageAreaTest, aHeldPressDragsThePageOutAndItsEndEmptiesThePasteboard)
{
    open(archive);
    tavoPageView* view = viewer->pageViewCtr()->pageView();
    ASSERT_NE(view, nullptr);
    // Out of the pages: nothing starts, the pasteboard is left alone.
    auto marker = std::make_unique<QMimeData>();
    marker->setText(QStringLiteral("marker"));
    platform::Pasteboard::named().setMimeData(std::move(marker));
    for (const qint64 index : { qint64(-1), qint64(2), qint64(1000) }) {
        viewer->startDraggingAtView(view, QPointF(10, 10), index);
        ASSERT_FALSE(platform::Pasteboard::named().isEmpty()) << index;
    }
    // A press held still on the page: after 0.35 s the drag runs (the offscreen platform ends it at
    // once) and its end empties the pasteboard.
    const QPoint centre = view->rect().center();
    QTest::mousePress(view, Qt::LeftButton, {}, centre);
    EXPECT_TRUE(tavrintest::waitUntil([] { return platform::Pasteboard::named().isEmpty(); }, pageAreaSettleMs));
    QTest::mouseRelease(view, Qt::LeftButton, {}, centre);
    EXPECT_FALSE(view->isAutoscroll());
    // The view and the viewer go while nothing is pending: no crash.
    viewer.reset();
    tavrintest::processEvents();
}

TEST_F(viewerPageAreaTest, aHeldPressOnTheStripDragsItsPageOut)
{
    platform::UserDefaults::standard().setInteger(3, QStringLiteral("scalingOption"));
    viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
    viewer->window()->resize(800, 600);
    viewer->showWindow();
    QApplication::setActiveWindow(viewer->window());
    viewer->openFile({ QUrl::fromLocalFile(folder) }, openEventLocalFiles);
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] {
            return viewer->hasFlowView() && viewer->isCompleteLoading()
                && !viewer->flowViewInterface()->isProgressInitialSetting()
                && !viewer->displayedIndexSetInFlowView().isEmpty();
        },
        pageAreaSettleMs));
    QWidget* strip = viewer->flowViewInterface()->view();
    auto* cells = strip ? strip->findChild<tavoCollectionView*>() : nullptr;
    ASSERT_NE(cells, nullptr);
    auto marker = std::make_unique<QMimeData>();
    marker->setText(QStringLiteral("marker"));
    platform::Pasteboard::named().setMimeData(std::move(marker));
    // Held still on a cell: the drag of its page runs and its end empties the pasteboard.
    const QPoint centre = cells->rect().center();
    QTest::mousePress(cells, Qt::LeftButton, {}, centre);
    EXPECT_TRUE(tavrintest::waitUntil([] { return platform::Pasteboard::named().isEmpty(); }, pageAreaSettleMs));
    QTest::mouseRelease(cells, Qt::LeftButton, {}, centre);
    viewer.reset();
    tavrintest::processEvents();
}

namespace {

// The row of menu with action name and, when not negative, tag.
QAction* pageMenuRowOf(QMenu* menu, const QString& name, int tag = -1)
{
    QList<QMenu*> menus { menu };
    while (!menus.isEmpty()) {
        for (QAction* action : menus.takeFirst()->actions()) {
            if (action->menu())
                menus.append(action->menu());
            else if (action->property(responderChain::actionNameProperty).toString() == name
                && (tag < 0 || responderChain::tagOf(action) == tag))
                return action;
        }
    }
    return nullptr;
}

} // namespace

TEST_F(viewerPageAreaTest, theFocusedPageViewAndTheViewerTakeTheirMenuRows)
{
    open(folder);
    pageViewController* area = viewer->pageViewCtr();
    tavoPageView* view = area->pageView();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return QApplication::focusWidget() != nullptr; }, pageAreaSettleMs));
    // The page view holds the focus: the page area's controller answers first, then the viewer.
    const QList<menuResponder*> chain = responderChain::current(nullptr);
    const struct {
        const char* action;
        const menuResponder* taker;
    } takers[] = {
        { "movePrevious:", area },
        { "moveNext:", area },
        { "print:", viewer.get() },
        { "toggleGrayscale:", viewer.get() },
        { "toggleEffectsHUD:", viewer.get() },
    };
    for (const auto& row : takers)
        EXPECT_EQ(responderChain::firstResponder(chain, QString::fromLatin1(row.action)), row.taker) << row.action;

    // A right-click on the page, then each menu as it opens.
    const QPoint centre = view->rect().center();
    QTest::mousePress(view, Qt::RightButton, {}, centre);
    QTest::mouseRelease(view, Qt::RightButton, {}, centre);
    view->setShowPageSpacing(false);
    const struct {
        QMenu* menu;
        const char* action;
        int tag;
        bool enabled;
        const menuResponder* taker;
    } rows[] = {
        { area->defaultContextMenu(), "revealInFinderInRegion:", -1, true, area },
        { area->defaultContextMenu(), "revealInBrowserInRegion:", -1, true, area },
        { area->defaultContextMenu(), "deleteFileInRegion:", -1, true, area },
        { area->defaultContextMenu(), "saveDocumentInRegion:", -1, true, area },
        { area->defaultContextMenu(), "toggleBookmarkInRegion:", -1, true, area },
        { area->defaultContextMenu(), "rotateClockwiseInRegion:", -1, true, area },
        { area->defaultContextMenu(), "flipVerticalInRegion:", -1, true, area },
        { area->defaultContextMenu(), "resetTransformInRegion:", -1, true, area },
        { area->defaultContextMenu(), "toggleSpaceBetweenPages:", -1, true, area },
        // Sizes only while the spacing shows.
        { area->defaultContextMenu(), "changeSpaceBetweenPages:", 20, false, area },
        { area->defaultContextMenu(), "changeInitialScrollPosition:", 1, true, area },
        // The way out of sharing is the viewer's.
        { area->sharingContextMenu(), "cancelSharing:", -1, true, viewer.get() },
        // Nothing selected, and no custom icon to remove.
        { area->iconGeneratorContextMenu(), "settleIconAtCurrentSelection:", -1, false, area },
        { area->iconGeneratorContextMenu(), "removeCustomIcon:", -1, false, area },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.action);
        QAction* item = pageMenuRowOf(row.menu, QString::fromLatin1(row.action), row.tag);
        ASSERT_NE(item, nullptr);
        Q_EMIT row.menu->aboutToShow();
        EXPECT_EQ(item->isEnabled(), row.enabled);
        EXPECT_EQ(responderChain::firstResponder(chain, QString::fromLatin1(row.action)), row.taker);
    }
    // The rotate row names the clicked page.
    QAction* rotate = pageMenuRowOf(area->defaultContextMenu(), QStringLiteral("rotateClockwiseInRegion:"));
    EXPECT_EQ(rotate->text(), QStringLiteral("Rotate Clockwise: ") + firstPage()->title());

    // Choosing a row reaches its responder: the viewer ends sharing.
    QAction* cancel = pageMenuRowOf(area->sharingContextMenu(), QStringLiteral("cancelSharing:"));
    cancel->trigger();
    EXPECT_FALSE(viewer->isSharing());
    // The spacing row reaches the page area, and the sizes come alive.
    QAction* spacing = pageMenuRowOf(area->defaultContextMenu(), QStringLiteral("toggleSpaceBetweenPages:"));
    spacing->trigger();
    EXPECT_TRUE(view->showPageSpacing());
    Q_EMIT area->defaultContextMenu()->aboutToShow();
    EXPECT_TRUE(pageMenuRowOf(area->defaultContextMenu(), QStringLiteral("changeSpaceBetweenPages:"), 20)->isEnabled());
    for (const char* key : { "showSpacingBetweenPages", "spacingBetweenPages" })
        platform::UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
}
