/*
 * Asks pages to make their image and checks the type, size, turn and handler statuses they end
 * with, over good files, unreadable files, wrapped JPEGs, PDF pages and archive pages. Most tests
 * follow one path: put a file in place, build a page on it, request the image with a recording
 * handler, then read the page as soon as the call returns. The last two tests leave that path. One
 * holds two requests at a gate and releases the page between their ends, and the other flips abort
 * flags from outside while queued requests run.
 */
#include "document/ReadItem.h"

#include "document/epsConverter.h"
#include "document/imaging/imageSource.h"
#include "document/readItemSource.h"
#include "documentFolderMaker.h"
#include "pageGate.h"
#include "platform/DispatchQueue.h"
#include "recordingDocumentViewer.h"
#include "testHelpers.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <atomic>
#include <random>

namespace {

// The statuses one installed handler heard.
struct heard {
    QList<int> statuses;
    // Counts complete and stopped together and leaves updates out, so a request that ended
    // properly gives 1 however many updates came before its end.
    int finals() const
    {
        return int(statuses.count(readItemCallbackComplete) + statuses.count(readItemCallbackStopped));
    }
};

// The handler writes into the given record by reference, so the record must outlive the handler. A
// page may still call it while being destroyed, which is why one test below declares its records
// outside the page's block.
ReadItem::completionHandler recorder(heard& into, bool stopAtFirstUpdate = false)
{
    return [&into, stopAtFirstUpdate](bool finished, int status, bool* stop) {
        // The flag and the status must agree on each call: finished is false for an update and
        // true for any other status.
        EXPECT_EQ(finished, status != readItemCallbackUpdate);
        into.statuses.append(status);
        if (stopAtFirstUpdate && status == readItemCallbackUpdate)
            *stop = true;
    };
}

std::shared_ptr<ReadItem> folderPage(const QString& path)
{
    // The file's facts are read here, when the page is built, so the file has to exist by now.
    // What happens to it later shows only when the image is made.
    return ReadItem::initWithPath(path, QFileInfo(path).absolutePath(), nullptr, readItemFileFacts::read(path));
}

// A JPEG as Qt writes it, with its JFIF header.
QByteArray jfifJpeg(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

QByteArray tiffHeader(bool bigEndian, int signature)
{
    QByteArray header = bigEndian ? QByteArray("MM") : QByteArray("II");
    // Splits the signature into two bytes and orders them as the first two letters announce. For
    // 42 (0x002A) the little-endian header is II 2A 00 and the big-endian one MM 00 2A.
    const char high = char(signature >> 8), low = char(signature & 0xff);
    header.append(bigEndian ? high : low);
    header.append(bigEndian ? low : high);
    // Eight zero bytes bring the header to 12, so whatever is appended starts at offset 12.
    return header + QByteArray(8, '\0');
}

// The JPEG with its header name replaced, as a wrapper would carry it.
QByteArray withHeaderName(QByteArray jpeg, const QByteArray& name)
{
    // The name sits at offset 6, after the two-byte start marker, the two-byte segment marker and
    // the two-byte segment length. The new name must also have four bytes, or everything behind it
    // would shift and the stored length would be wrong.
    jpeg.replace(6, 4, name);
    return jpeg;
}

} // namespace

TEST(readItemDecoding, imageFilesGiveTheirTypeSizeAndOrientation)
{
    const QString images = documentFolderMaker::imageFixtures();
    ASSERT_FALSE(images.isEmpty());
    struct row {
        const char* file;
        int imageType;
        QSizeF size;
        int transformation;
        // Zero leaves the frame count unchecked.
        qint64 frames;
    };
    // Sizes are expected as stored, before any turn: orient-6.jpg gives 64 by 32 together with
    // transformation 6, not 32 by 64.
    const row rows[] = {
        { "plain.png", readItemPngImage, QSizeF(6, 4), 1, 1 },
        { "orient-6.jpg", readItemStillImage, QSizeF(64, 32), 6, 0 },
        { "orient-3.jpg", readItemStillImage, QSizeF(64, 32), 3, 0 },
        { "png-with-jpeg-extension.jpg", readItemStillImage, QSizeF(6, 4), 1, 0 },
        { "anim-loop3.gif", readItemGifImage, QSizeF(4, 4), 1, 3 },
        { "still.webp", readItemWebpImage, QSizeF(6, 4), 1, 1 },
        { "anim.webp", readItemWebpImage, QSizeF(6, 4), 1, 3 },
        { "pages.tiff", readItemStillImage, QSizeF(6, 4), 1, 0 },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        std::shared_ptr<ReadItem> page = folderPage(images + QLatin1Char('/') + QLatin1String(r.file));
        heard h;
        page->makeImageDataWithReplace(true, recorder(h));
        // Read straight after the request with no waiting, so these pages must have ended by the
        // time the call returns. At least one status must have been heard, as last() needs a
        // non-empty list.
        EXPECT_EQ(h.statuses.last(), readItemCallbackComplete);
        EXPECT_EQ(h.finals(), 1);
        EXPECT_EQ(page->imageType(), r.imageType);
        EXPECT_EQ(page->originalImageSize(), r.size);
        EXPECT_EQ(page->transformation(), r.transformation);
        // Nobody has turned these pages, so the transformation in use must equal the one the file
        // brought.
        EXPECT_EQ(page->transformationByMetadata(), r.transformation);
        if (r.frames > 0) {
            EXPECT_EQ(page->totalFrame(), r.frames);
        }
        EXPECT_TRUE(page->hasImageData());
        EXPECT_FALSE(page->isMakingImageData());
    }
}

TEST(readItemDecoding, whatCannotBeDecodedBecomesTheBrokenPlaceholder)
{
    const QString images = documentFolderMaker::imageFixtures();
    ASSERT_FALSE(images.isEmpty());
    tavrintest::BuildTreeTempDir dir;
    documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("garbage.jpg")), "garbage");
    documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("zero.png")), "");
    // A fixed seed gives the same 5000 bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    QByteArray noise(5000, '\0');
    for (char& c : noise)
        c = char(random());
    documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("random.png")), noise);
    // The bytes are a valid JPEG and only the extension is unknown, yet the placeholder is
    // expected: good content does not make up for the name.
    documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("unknown.xyz")), jfifJpeg(QSize(4, 4)));
    documentFolderMaker::writeImage(dir.filePath(QStringLiteral("deleted.png")));
    QFile big(dir.filePath(QStringLiteral("big.png")));
    // One byte over the limit. Resizing reaches that length without building a buffer of the same
    // size in memory.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(ReadItem::maxImageFileBytes + 1));
    big.close();
    const QStringList paths = { dir.filePath(QStringLiteral("garbage.jpg")), dir.filePath(QStringLiteral("zero.png")),
        dir.filePath(QStringLiteral("random.png")), dir.filePath(QStringLiteral("unknown.xyz")),
        dir.filePath(QStringLiteral("deleted.png")), dir.filePath(QStringLiteral("big.png")),
        images + QStringLiteral("/truncated.jpg"), images + QStringLiteral("/huge-header.png") };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        // The page comes before the removal below, so deleted.png is still there when its facts
        // are read and gone when its image is made.
        std::shared_ptr<ReadItem> page = folderPage(path);
        if (path.endsWith(QLatin1String("deleted.png")))
            QFile::remove(path); // deleted after listing
        heard h;
        page->makeImageDataWithReplace(true, recorder(h));
        // A failed decode still ends as complete, not as stopped; the failure shows in the image
        // type alone.
        EXPECT_EQ(h.statuses.last(), readItemCallbackComplete);
        EXPECT_EQ(h.finals(), 1);
        if (path.endsWith(QLatin1String("truncated.jpg")) && page->imageType() != readItemBrokenPlaceholder)
            continue; // a truncated JPEG may still decode its top rows
        EXPECT_EQ(page->imageType(), readItemBrokenPlaceholder);
        // The placeholder's own 1000 by 1400 is reported as the original size too, so size and
        // bitmap agree even where the file gave neither.
        EXPECT_EQ(page->originalImageSize(), QSizeF(1000, 1400));
        EXPECT_EQ(page->imageData().size(), QSize(1000, 1400));
    }
}

TEST(readItemDecoding, tiffRescueTable)
{
    // Five by three is small and not square, so a source reporting this size must have read the
    // embedded JPEG with its sides the right way round.
    const QByteArray jpeg = jfifJpeg(QSize(5, 3));
    // The rows swap the four bytes at offset 6. If the encoder put something else there, they
    // would damage the JPEG instead of renaming its header.
    ASSERT_EQ(jpeg.mid(6, 4), QByteArray("JFIF"));
    struct row {
        const char* name;
        QByteArray data;
        bool rescued;
    };
    // Signature 42 is rescued in both byte orders and 43 in neither. The name is matched without
    // regard to case, so jfif passes while Exif does not. The cut row keeps nine JPEG bytes,
    // offsets 0 to 8, and so ends after the first three letters of the name.
    const row rows[] = {
        { "little-endian 42", tiffHeader(false, 42) + jpeg, true },
        { "big-endian 42", tiffHeader(true, 42) + jpeg, true },
        { "little-endian 43", tiffHeader(false, 43) + jpeg, false },
        { "big-endian 43", tiffHeader(true, 43) + jpeg, false },
        { "lower-case jfif", tiffHeader(false, 42) + withHeaderName(jpeg, "jfif"), true },
        { "Exif after the marker", tiffHeader(false, 42) + withHeaderName(jpeg, "Exif"), false },
        { "no marker", tiffHeader(false, 42) + QByteArray(40, 'x'), false },
        { "marker with fewer than ten bytes left", tiffHeader(false, 42) + jpeg.left(9), false },
        { "one byte", QByteArray("I"), false },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::shared_ptr<imageSource> source = ReadItem::newTIFFImageSourceWithData(r.data);
        EXPECT_EQ(source != nullptr, r.rescued);
        // A refused wrapper gives a null source, so the size is asked only of a rescued one.
        if (source) {
            EXPECT_EQ(source->imageAt(0).size(), QSize(5, 3));
        }
    }
    // The explicit length 4 keeps the zero byte inside the array; without it the big-endian text
    // would end after MM. From offset 2, the bytes 2A 00 read little-endian and 00 2A read
    // big-endian both give 42.
    EXPECT_EQ(ReadItem::valueForBytesAt(QByteArray("II*\0", 4), 2, false, 2), 42u);
    EXPECT_EQ(ReadItem::valueForBytesAt(QByteArray("MM\0*", 4), 2, true, 2), 42u);
    // Two bytes from offset 3 would need a fifth byte in a four-byte array, so there is no value
    // rather than a partial one.
    EXPECT_EQ(ReadItem::valueForBytesAt(QByteArray("MM\0*", 4), 3, true, 2), std::nullopt);
    // The byte 0xFF cannot occur in UTF-8 text, and it empties the whole result instead of leaving
    // "ab".
    EXPECT_EQ(ReadItem::stringForBytesAt("ab\xff", 0, 3), QString());

    // Through a page: the wrapper named .tif shows the JPEG.
    tavrintest::BuildTreeTempDir dir;
    documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("wrapped.tif")), tiffHeader(false, 42) + jpeg);
    std::shared_ptr<ReadItem> page = folderPage(dir.filePath(QStringLiteral("wrapped.tif")));
    page->makeImageDataWithReplace(true);
    EXPECT_EQ(page->imageType(), readItemStillImage);
    EXPECT_EQ(page->originalImageSize(), QSizeF(5, 3));
}

TEST(readItemDecoding, aiIsReadAsPdfAndEpsGoesThroughGhostscript)
{
    const QString pdfs = documentFolderMaker::pdfFixtures();
    ASSERT_FALSE(pdfs.isEmpty());
    tavrintest::BuildTreeTempDir dir;
    // The fixture's PDF bytes are copied unchanged; only the name says .ai.
    documentFolderMaker::copyFixture(pdfs + QStringLiteral("/corners.pdf"), dir.filePath(QStringLiteral("art.ai")));
    std::shared_ptr<ReadItem> ai = folderPage(dir.filePath(QStringLiteral("art.ai")));
    heard h;
    ai->makeImageDataWithReplace(true, recorder(h));
    EXPECT_EQ(h.statuses.last(), readItemCallbackComplete);
    EXPECT_EQ(ai->imageType(), readItemEpsOrAiImage);
    EXPECT_NE(ai->pdfPageData(), nullptr);
    // The size is the PDF page's own, 200 by 300.
    EXPECT_EQ(ai->originalImageSize(), QSizeF(200, 300));

    // The skip leaves the test here, so the .ai half above is checked on machines without
    // Ghostscript too.
    if (epsConverter::ghostscriptPath().isEmpty())
        GTEST_SKIP() << "gs is not installed";
    documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("pic.eps")), documentFolderMaker::epsBytes(60, 40));
    std::shared_ptr<ReadItem> eps = folderPage(dir.filePath(QStringLiteral("pic.eps")));
    eps->makeImageDataWithReplace(true);
    EXPECT_EQ(eps->imageType(), readItemEpsOrAiImage);
    EXPECT_EQ(eps->originalImageSize(), QSizeF(60, 40));
}

TEST(readItemDecoding, noReplaceWithDataPresentCompletesAtOnce)
{
    tavrintest::BuildTreeTempDir dir;
    documentFolderMaker::writeImage(dir.filePath(QStringLiteral("p.png")));
    std::shared_ptr<ReadItem> page = folderPage(dir.filePath(QStringLiteral("p.png")));
    page->makeImageDataWithReplace(false);
    ASSERT_TRUE(page->hasImageData());
    // This copy shares its pixels with the page's bitmap and has the same cache key. A bitmap made
    // anew would carry another key, so equal keys at the end show that nothing was decoded again.
    const QImage before = page->imageData();
    heard h;
    page->makeImageDataWithReplace(false, recorder(h));
    // The whole list is compared: one complete status and no update before it.
    EXPECT_EQ(h.statuses, QList<int> { readItemCallbackComplete });
    EXPECT_EQ(page->imageData().cacheKey(), before.cacheKey());
}

TEST(readItemDecoding, aStopEndsWithStatusTwoAndNoBitmap)
{
    tavrintest::BuildTreeTempDir dir;
    documentFolderMaker::writeImage(dir.filePath(QStringLiteral("p.png")), QSize(64, 64));
    std::shared_ptr<ReadItem> page = folderPage(dir.filePath(QStringLiteral("p.png")));
    heard h;
    // The recorder raises the stop flag at the first update, so the request is ended from inside
    // its own handler.
    page->makeImageDataWithReplace(true, recorder(h, true));
    EXPECT_EQ(h.statuses.last(), readItemCallbackStopped);
    EXPECT_EQ(h.finals(), 1);
    EXPECT_FALSE(page->hasImageData());
    EXPECT_TRUE(page->imageData().isNull());
    // A stopped request must also clear the making flag, or the page would look busy with nothing
    // running.
    EXPECT_FALSE(page->isMakingImageData());
}

TEST(readItemDecoding, pdfPageRotationTurnsOnceAndSurvivesAReset)
{
    const QString pdfs = documentFolderMaker::pdfFixtures();
    ASSERT_FALSE(pdfs.isEmpty());
    // The source gets a plain pointer to the viewer, so the viewer is declared first and destroyed
    // last.
    recordingDocumentViewer viewer;
    std::shared_ptr<readItemSource> source
        = readItemSource::initWithPath(pdfs + QStringLiteral("/rotate90.pdf"), &viewer);
    // The source is read before its first page is asked for. The handler ignores the progress, as
    // only the resulting page matters here.
    source->makeReadSourceWithCompletionHanlder(
        [](bool, qint8, const QString&, int, double, const readItemInnerFile*, bool, bool*) {});
    std::shared_ptr<ReadItem> page = source->itemAtIndex(0);
    ASSERT_NE(page, nullptr);
    heard h;
    page->makeImageDataWithReplace(true, recorder(h));
    EXPECT_EQ(h.statuses.last(), readItemCallbackComplete);
    EXPECT_EQ(page->imageType(), readItemPdfPage);
    EXPECT_EQ(page->transformation(), transformationTurnClockwise);
    // Made a second time, the page must take its turn from the file afresh; adding it to the turn
    // already there would leave the page at a half turn.
    page->makeImageDataWithReplace(true);
    EXPECT_EQ(page->transformation(), transformationTurnClockwise);
    page->rotateClockwise();
    // A reset takes back the reader's turn only. It returns to the turn the PDF page came with,
    // not to no turn.
    page->resetTransformation();
    EXPECT_EQ(page->transformation(), transformationTurnClockwise);

    // A page its source no longer holds ends broken instead of waiting.
    std::shared_ptr<ReadItem> orphan = ReadItem::initWithIndex(5, pdfs + QStringLiteral("/rotate90.pdf"), nullptr, {});
    orphan->setDelegate(std::static_pointer_cast<ReadItemDelegate>(source));
    heard o;
    orphan->makeImageDataWithReplace(true, recorder(o));
    EXPECT_EQ(o.statuses.last(), readItemCallbackComplete);
    EXPECT_EQ(orphan->imageType(), readItemBrokenPlaceholder);
}

TEST(readItemDecoding, everyInstalledHandlerHearsOneFinalStatus)
{
    tavrintest::BuildTreeTempDir dir;
    documentFolderMaker::writeImage(dir.filePath(QStringLiteral("p.png")));
    // Both records stand outside the block because the page's end, at the closing brace, still
    // writes into the second one.
    heard replaced;
    heard dropped;
    {
        std::shared_ptr<ReadItem> page = folderPage(dir.filePath(QStringLiteral("p.png")));
        page->setMakeImageDataCompletionHandler(recorder(replaced));
        heard current;
        // The request installs its own handler over the first, and that replacement is what tells
        // the first it was stopped.
        page->makeImageDataWithReplace(true, recorder(current));
        EXPECT_EQ(current.finals(), 1);
        // No request follows, so this handler can hear its end only from the page's destruction.
        page->setMakeImageDataCompletionHandler(recorder(dropped));
    }
    EXPECT_EQ(replaced.statuses, QList<int> { readItemCallbackStopped });
    EXPECT_EQ(dropped.statuses, QList<int> { readItemCallbackStopped });
}

// Two requests of one page at once (two works reaching it before either made it) decode it twice.
// The first to end makes the page and reports to the request waiting; the other ends after it and
// must keep nothing: the page may have been released meanwhile (it left the preload window), and no
// release would come for it again.
TEST(readItemDecoding, aDecodeEndingAfterThePageWasMadeAndReleasedKeepsNothing)
{
    const std::shared_ptr<pageGate> gate
        = pageGate::create(nullptr, documentFolderMaker::pngBytes(QSize(40, 60), QColor(30, 120, 200)));
    const std::shared_ptr<ReadItem> page = ReadItem::initWithPath(QStringLiteral("p1.png"), 0, 100,
        QDateTime::currentDateTimeUtc(), QStringLiteral("/book.cbz"), nullptr, QString());
    // From here the page's requests wait at the gate until the test delivers them, which fixes the
    // order of their ends.
    gate->hold(page);
    heard first;
    heard second;
    page->makeImageDataWithReplace(false, recorder(first));
    // The second handler takes the first one's place. So the first hears stopped, although its
    // decode is the older one and makes the page below.
    page->makeImageDataWithReplace(false, recorder(second));
    ASSERT_EQ(gate->waiting(), 2);

    ASSERT_TRUE(gate->deliverOldest());
    EXPECT_TRUE(page->hasImageData());
    EXPECT_FALSE(page->isMakingImageData());
    EXPECT_EQ(first.statuses.last(), readItemCallbackStopped);
    EXPECT_EQ(second.statuses.last(), readItemCallbackComplete);

    // The release falls between the two ends, so the later decode finds a page that no longer has
    // an image and must not give it one.
    page->removeImages();
    ASSERT_TRUE(gate->deliverOldest());
    EXPECT_FALSE(page->hasImageData());
    EXPECT_TRUE(page->keptBitmapSize().isEmpty());
    EXPECT_FALSE(page->isMakingImageData());
    // The late end is silent: both handlers still have the single final status they had before it.
    EXPECT_EQ(first.finals(), 1);
    EXPECT_EQ(second.finals(), 1);
}

// Runs 200 requests while this thread raises abort flags on random pages. A flag may land before,
// during or after a page's decode, so complete and stopped are both allowed and only the number of
// final statuses is checked.
TEST(readItemDecoding, abortFlagsFlippedWhileWorkersDecode)
{
    tavrintest::BuildTreeTempDir dir;
    constexpr int count = 200;
    QList<std::shared_ptr<ReadItem>> pages;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.png").arg(i));
        documentFolderMaker::writeImage(path, QSize(48, 48));
        pages.append(folderPage(path));
    }
    std::vector<std::atomic<int>> finals(count);
    std::atomic<int> done { 0 };
    auto queue = platform::DispatchQueue::create(QStringLiteral("documentTests.decoders"), true);
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<ReadItem> page = pages.at(i);
        // The block owns its page but refers to the counters, which live on this test's stack.
        queue->async([page, i, &finals, &done] {
            page->makeImageDataWithReplace(true, [i, &finals](bool finished, int, bool*) {
                if (finished)
                    ++finals[i];
            });
            // Counted once the request has returned, so 200 here means that no request is still
            // running.
            ++done;
        });
    }
    // The seed repeats the order in which pages are picked; where each flag lands in a decode
    // still depends on timing.
    std::mt19937 random(3);
    while (done.load() < count) {
        pages.at(int(random() % count))->setAbortMakingImageData(true);
        tavrintest::processEvents();
    }
    // A block may still be finishing just after it raised the count. The barrier waits for those,
    // so none outlives the counters it refers to.
    queue->barrierSync([] {});
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(finals[i].load(), 1) << i;
}
