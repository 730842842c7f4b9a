/*
 * Tests how the flow strip learns page sizes from image headers, archive entries and PDF page
 * records, and how those sizes end its set-up. The tests go from the visiting order, through
 * single local files, to a folder of images and whole books in zip, tar and PDF form. For the
 * books, a counting delegate sits between the pages and their real source, so a test can tell a
 * size read from a decode. The set-up tests use a manual clock that is never advanced, so a set-up
 * that ends must have ended on sizes and not on its delay.
 */
#include "flowTestSupport.h"

#include "display/flowHeaderSweep.h"
#include "document/readItemSourceGroup.h"
#include "documentFolderMaker.h"
#include "pageModelFixture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace displaytest;

// Distance from the start decides the order, and of two pages equally far the later one comes
// first: from 2 of 6 that gives 2, then 3 and 1, then 4 and 0. When one side runs out the other
// carries on alone, hence the closing 5.
TEST(flowHeaderSweep, visitsOutwardFromTheCurrentPage)
{
    struct row {
        qint64 from, count;
        QList<qint64> expected;
    } rows[] = {
        { 0, 4, { 0, 1, 2, 3 } },
        { 3, 4, { 3, 2, 1, 0 } },
        { 2, 6, { 2, 3, 1, 4, 0, 5 } },
        { 9, 3, { 2, 1, 0 } }, // beyond the end starts at the last page
        { 0, 0, {} },
    };
    for (const row& r : rows)
        EXPECT_EQ(flowHeaderSweep::outwardOrder(r.from, r.count), r.expected) << r.from << " of " << r.count;
}

TEST(flowHeaderSweep, readsMissingSizesFromTheHeadersOfLocalFiles)
{
    tavrintest::BuildTreeTempDir temp;
    // A JPEG larger than the prefix read: its size still comes from the header.
    QImage noise(1500, 2100, QImage::Format_RGB32);
    // Random pixels hardly compress, which pushes the file past prefixBytes, and the fixed seed
    // gives the same picture on each run. A flat picture of this size would be far smaller and
    // could miss the case.
    QRandomGenerator random(3);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate());
    const QString big = temp.filePath(QStringLiteral("big.jpg"));
    ASSERT_TRUE(noise.save(big, "JPEG", 95));
    ASSERT_GT(QFileInfo(big).size(), flowHeaderSweep::prefixBytes);
    // A JPEG whose dimensions lie past the first read, behind large metadata segments.
    QByteArray padded;
    {
        QBuffer buffer(&padded);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(QImage(70, 40, QImage::Format_RGB32).save(&buffer, "JPEG"));
    }
    // Each segment goes in at offset 2, straight after the two-byte start marker, where a JPEG
    // reader expects segments. Two are needed because a segment's length field has 16 bits and
    // cannot state 80,000.
    for (int i = 0; i < 2; ++i) {
        const QByteArray segment(40000, 'm');
        // The length counts its own two bytes but not the marker: 40000 + 2 = 40002, written high
        // byte first as 0x9c 0x42. A wrong value would send a reader to the middle of the filler.
        const int length = int(segment.size()) + 2;
        padded.insert(2, QByteArray("\xff\xef", 2) + char(length >> 8) + char(length & 0xff) + segment);
    }
    const QString late = temp.filePath(QStringLiteral("late.jpg"));
    QFile lateFile(late);
    ASSERT_TRUE(lateFile.open(QIODevice::WriteOnly));
    lateFile.write(padded);
    lateFile.close();
    // 0xff 0xc0 opens the baseline frame header, which holds the dimensions. This proves the file
    // really needs more than the first read; the filler of 'm' bytes cannot match the marker by
    // chance.
    ASSERT_GT(padded.indexOf("\xff\xc0"), flowHeaderSweep::firstReadBytes);
    const QString small = temp.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(QImage(60, 90, QImage::Format_RGB32).save(small));
    const QString broken = temp.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image at all");
    file.close();

    struct row {
        QString path;
        QSizeF before;
        bool read;
        QSizeF after;
    } rows[] = {
        { big, QSizeF(0, 0), true, QSizeF(1500, 2100) },
        { late, QSizeF(0, 0), true, QSizeF(70, 40) },
        { small, QSizeF(0, 0), true, QSizeF(60, 90) },
        { small, QSizeF(10, 20), false, QSizeF(10, 20) }, // a known size stays
        { broken, QSizeF(0, 0), false, QSizeF(0, 0) },
        { temp.filePath(QStringLiteral("book.cbz/p1.png")), QSizeF(0, 0), false, QSizeF(0, 0) },
    };
    // Both the return value and the size are checked, since false covers two cases: a size that
    // was known already and is left alone, and a file that yields none and stays at 0 × 0. The
    // path inside book.cbz names no file on disk.
    for (const row& r : rows) {
        SCOPED_TRACE(r.path.toStdString());
        auto page = ReadItem::initWithPath(r.path, temp.path(), nullptr, {});
        page->setOriginalImageSize(r.before);
        EXPECT_EQ(flowHeaderSweep::readHeaderSize(*page), r.read);
        EXPECT_EQ(page->imageSize(), r.after);
    }
}

TEST(flowHeaderSweep, setupOfAFolderEndsOnHeaderSizes)
{
    tavrintest::BuildTreeTempDir temp;
    // The strip starts without pages, so the ones added below take effect only with the reload.
    // The set-up flag is raised before that reload and its end is requested after it.
    flowStrip s(QSize(500, 400), 0);
    for (int i = 0; i < 20; ++i) {
        const QString path = temp.filePath(QStringLiteral("p%1.png").arg(i));
        ASSERT_TRUE(QImage(100, 300, QImage::Format_RGB32).save(path));
        s.viewer.group->pages.push_back(ReadItem::initWithPath(path, temp.path(), nullptr, {}));
    }
    const qint64 asked = s.clock->now();
    s.controller->setIsProgressInitialSetting(true);
    s.controller->reload();
    s.controller->turnOffIsProgressInitialSettingWithDelay();
    // Every size comes from the headers, and the sweep's news ends the set-up at once: the viewer
    // already asked, so its delay is not waited out again (the clock never moves here).
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !s.controller->isProgressInitialSetting(); }, 30000));
    for (const auto& page : s.viewer.group->pages)
        EXPECT_EQ(page->imageSize(), QSizeF(100, 300));
    EXPECT_EQ(s.clock->now(), asked);
    // A page of 100 × 300 fitted to a width of 500 is 1500 tall. The last frame starts at 19 ×
    // 1500 = 28500 only if all 19 pages above it were laid out with their header sizes.
    EXPECT_EQ(s.flow()->frameAtIndex(19), QRectF(0, 19 * 1500, 500, 1500));
}

namespace {

// Passes every call of the pages on to their source, counting the decodes they ask for and noting the
// entries and PDF pages whose sizes are read.
class countingSource : public ReadItemDelegate {
public:
    explicit countingSource(std::shared_ptr<ReadItemDelegate> source)
        : m_source(std::move(source))
    { }
    bool makeDataFromArchiveItem(ReadItem* item, int makeType) override
    {
        ++decodes;
        return m_source->makeDataFromArchiveItem(item, makeType);
    }
    bool makeDataFromPdfItem(ReadItem* item, int makeType) override
    {
        ++decodes;
        return m_source->makeDataFromPdfItem(item, makeType);
    }
    bool readArchiveItemStart(
        ReadItem* item, qint64 chunkBytes, const std::function<bool(const char*, qint64)>& sink) override
    {
        // Noted before the read is passed on, so an entry whose read fails counts too. It also
        // means the count can reach the last page before that page's size has been set.
        note(item);
        return m_source->readArchiveItemStart(item, chunkBytes, sink);
    }
    // Passed through unchanged, so the order of the reads follows what the real source reports
    // about itself.
    bool readsArchiveItemsInOrder() const override { return m_source->readsArchiveItemsInOrder(); }
    QSizeF pdfItemCropBoxSize(ReadItem* item) override
    {
        note(item);
        return m_source->pdfItemCropBoxSize(item);
    }
    // Returns a copy made under the lock, so the caller can go through it while further reads are
    // being noted.
    QList<qint64> sizeReads() const
    {
        const std::lock_guard lock(m_mutex);
        return m_sizeReads;
    }

    std::atomic<int> decodes { 0 };

private:
    void note(const ReadItem* item)
    {
        const std::lock_guard lock(m_mutex);
        m_sizeReads.append(item->indexNumber());
    }

    std::shared_ptr<ReadItemDelegate> m_source;
    mutable std::mutex m_mutex;
    QList<qint64> m_sizeReads;
};

QByteArray jpegBytes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// A JPEG whose dimensions follow 80,000 bytes of metadata (past the second try), as a camera's embedded
// thumbnails put them.
QByteArray jpegAfterMetadata(QSize size)
{
    QByteArray bytes = jpegBytes(size);
    const QByteArray segment(40000, 'm');
    const int length = int(segment.size()) + 2;
    for (int i = 0; i < 2; ++i)
        bytes.insert(2, QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + segment);
    return bytes;
}

// A ustar archive of the entries, written as the format describes it.
QByteArray tarBytes(const QList<QPair<QString, QByteArray>>& entries)
{
    QByteArray tar;
    for (const auto& [name, bytes] : entries) {
        QByteArray header(512, '\0');
        // Overwrites bytes in place, which keeps the header at 512 bytes and leaves zeros after a
        // short field. A name must fit in the 100 bytes before the mode field.
        const auto put = [&header](int at, const QByteArray& field) { header.replace(at, field.size(), field); };
        put(0, name.toUtf8());
        put(100, "0000644");
        put(108, "0000000");
        put(116, "0000000");
        // Sizes are octal text of 11 digits: 1000 bytes become 00000001750.
        put(124, QByteArray::number(bytes.size(), 8).rightJustified(11, '0'));
        put(136, "00000000000");
        // The checksum is taken with its own field filled with eight spaces, so they must be in
        // place before the sum. The real value then covers seven of them with six digits and a
        // zero byte, and the last space stays.
        put(148, "        ");
        put(156, "0");
        put(257, QByteArray("ustar", 6));
        put(263, "00");
        // Bytes are added as unsigned; a signed char above 127 would lower the sum and the header
        // would be rejected.
        int sum = 0;
        for (char c : std::as_const(header))
            sum += uchar(c);
        put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0');
        // Data is padded to whole blocks of 512: 1000 bytes get 24 zeros. The outer remainder
        // turns a padding of 512 into 0 when the data already fills its last block.
        tar += header + bytes + QByteArray((512 - bytes.size() % 512) % 512, '\0');
    }
    // Two zero blocks mark the end of the archive.
    return tar + QByteArray(1024, '\0');
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A PDF of pages of the given sizes in points.
bool writePdf(const QString& path, const QList<QSizeF>& sizes)
{
    QPdfWriter writer(path);
    // ExactMatch keeps the given size from being swapped for a standard paper size close to it.
    const auto pageSize
        = [](QSizeF size) { return QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch); };
    // The size is set before the painter begins, and later ones before newPage(), because a new
    // size applies from the next page started. The list must not be empty.
    writer.setPageSize(pageSize(sizes.first()));
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        if (i > 0) {
            writer.setPageSize(pageSize(sizes[i]));
            writer.newPage();
        }
        painter.fillRect(QRectF(0, 0, 40, 40), Qt::black);
    }
    return painter.end();
}

} // namespace

// Reopening a book in the strip at a late page: the set-up ends on sizes read from the entries' first
// bytes or the PDF's page records, with no page decoded. A zip is read in any order; a tar, read through
// libarchive, in one pass in archive order.
TEST(flowHeaderSweep, setupAtALatePageOfABookDecodesNoPage)
{
    constexpr int pageCount = 40;
    constexpr qint64 resumeAt = 30;
    constexpr int brokenPage = 35; // past the resumed page: the set-up does not wait for it
    // Width repeats every 3 pages and height every 4, so a size stored on a neighbouring page
    // shows up as a mismatch. Page 30 is 100 × 250.
    const auto pageSize = [](int i) { return QSize(100 + 20 * (i % 3), 150 + 50 * (i % 4)); };
    QList<QPair<QString, QByteArray>> entries;
    for (int i = 0; i < pageCount; ++i) {
        const QByteArray bytes = i == brokenPage ? QByteArray("not an image at all")
            : i % 7 == 3                         ? jpegAfterMetadata(pageSize(i))
                                                 : jpegBytes(pageSize(i));
        // Padding the number to three digits makes name order, archive order and page index agree;
        // without it p10 would sort before p2.
        entries.append({ QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0')), bytes });
    }
    QList<QSizeF> pdfSizes;
    for (int i = 0; i < pageCount; ++i)
        pdfSizes.append(QSizeF(pageSize(i)) * 2);

    tavrintest::BuildTreeTempDir temp;
    struct row {
        QString name;
        bool made;
        QList<QSizeF> sizes; // empty where the page has none to read
        bool inArchiveOrder;
    };
    // The broken page gets an invalid QSizeF, which the checks below turn into the 0 × 0 of a page
    // whose size was not read.
    QList<QSizeF> imageSizes;
    for (int i = 0; i < pageCount; ++i)
        imageSizes.append(i == brokenPage ? QSizeF() : QSizeF(pageSize(i)));
    const QList<row> rows {
        { QStringLiteral("book.cbz"),
            documentFolderMaker::writeStoredZip(temp.filePath(QStringLiteral("book.cbz")), entries), imageSizes,
            false },
        { QStringLiteral("book.cbt"), writeFile(temp.filePath(QStringLiteral("book.cbt")), tarBytes(entries)),
            imageSizes, true },
        { QStringLiteral("book.pdf"), writePdf(temp.filePath(QStringLiteral("book.pdf")), pdfSizes), pdfSizes, false },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name.toStdString());
        ASSERT_TRUE(r.made);
        pageModelFixture book;
        ASSERT_TRUE(book.open({ temp.filePath(r.name) }));
        ASSERT_EQ(book.group->numberOfItems(), pageCount);
        // The delegate of page 0 stands for the whole book. The counter is put on the pages before
        // the controller exists, so no read by the strip can bypass it.
        auto counter = std::make_shared<countingSource>(book.group->itemAtIndex(0)->delegate());
        for (int i = 0; i < pageCount; ++i)
            book.group->itemAtIndex(i)->setDelegate(counter);

        ensureSettings();
        realGroupViewer viewer;
        viewer.option = 3;
        viewer.document = book.group;
        auto clock = std::make_shared<platform::ManualClock>();
        // Declared before the controller so that it is destroyed after it: the controller's view
        // becomes a child of this window.
        std::unique_ptr<QWidget> window;
        std::unique_ptr<tavoFlowViewController> controller;
        controller = std::make_unique<tavoFlowViewController>(QRect(0, 0, 500, 400), &viewer, clock);
        window = makeViewerWindow(viewer, QSize(500, 400));
        controller->view()->setParent(window.get());
        window->show();
        controller->setIsProgressInitialSetting(true);
        controller->setupInitialScrollIndex(resumeAt);
        controller->reload();
        controller->turnOffIsProgressInitialSettingWithDelay();
        // The clock never moves: only the sizes end the set-up, neither a decode nor the time-out.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return !controller->isProgressInitialSetting(); }, 30000));
        EXPECT_EQ(clock->now(), 0);
        // Only the pages up to the resumed one are checked here, because their heights fix its
        // position. Later ones may still be unread at this point.
        for (int i = 0; i <= resumeAt; ++i)
            EXPECT_EQ(book.group->itemAtIndex(i)->imageSize(), r.sizes[i]) << "page " << i;
        EXPECT_EQ(counter->decodes.load(), 0);
        for (int i = 0; i < pageCount; ++i) {
            const std::shared_ptr<ReadItem> page = book.group->itemAtIndex(i);
            EXPECT_FALSE(page->hasImageData() || page->pdfPageData() || page->hasThumbImage()) << "page " << i;
        }
        // Heights are rounded up page by page: page 1, at 120 × 200, gives 833.3 and so 834. The
        // tolerance of 30 allows one point for each page above, and the doubled PDF sizes give the
        // same ratios.
        double top = 0;
        for (int i = 0; i < resumeAt; ++i)
            top += std::ceil(500 * r.sizes[i].height() / r.sizes[i].width());
        EXPECT_NEAR(controller->flowLayout()->frameAtIndex(resumeAt).top(), top, resumeAt);
        // The pass goes on past the set-up to the last page; a broken entry is left to decoding.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return counter->sizeReads().size() >= pageCount; }, 30000));
        // Polled rather than compared once, since a read is noted before its size arrives.
        for (int i = resumeAt + 1; i < pageCount; ++i) {
            const QSizeF expected = r.sizes[i].isValid() ? r.sizes[i] : QSizeF(0, 0);
            EXPECT_TRUE(tavrintest::waitUntil([&] { return book.group->itemAtIndex(i)->imageSize() == expected; }))
                << "page " << i;
        }
        const QList<qint64> reads = counter->sizeReads();
        // Being sorted and covering the whole book, the reads must have begun at page 0 and not at
        // the resumed page.
        if (r.inArchiveOrder) {
            QList<qint64> inOrder = reads;
            std::sort(inOrder.begin(), inOrder.end());
            EXPECT_EQ(reads, inOrder);
        }
        // No page is read twice; with at least 40 reads, that makes exactly one for each page.
        EXPECT_EQ(QSet<qint64>(reads.begin(), reads.end()).size(), reads.size());
        controller->prepareClose();
    }
}
