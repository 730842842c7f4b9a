#include "flowTestSupport.h"

#include "display/flowHeaderSweep.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace displaytest;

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

TEST(flowHeaderSweep, readsMissingSizesFromLocalFilesOnly)
{
    tavrintest::BuildTreeTempDir temp;
    // A JPEG larger than the prefix read: its size still comes from the header.
    QImage noise(1500, 2100, QImage::Format_RGB32);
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
    for (int i = 0; i < 2; ++i) {
        const QByteArray segment(40000, 'm');
        const int length = int(segment.size()) + 2;
        padded.insert(2, QByteArray("\xff\xef", 2) + char(length >> 8) + char(length & 0xff) + segment);
    }
    const QString late = temp.filePath(QStringLiteral("late.jpg"));
    QFile lateFile(late);
    ASSERT_TRUE(lateFile.open(QIODevice::WriteOnly));
    lateFile.write(padded);
    lateFile.close();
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
    EXPECT_EQ(s.flow()->frameAtIndex(19), QRectF(0, 19 * 1500, 500, 1500));
}
