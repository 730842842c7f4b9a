#include "document/ReadItem.h"

#include "document/imaging/bitmapContext.h"
#include "document/imaging/drawController.h"
#include "items/Rates.h"
#include "platform/NotificationCenter.h"
#include "testHelpers.h"
#include "textController.h"

#include <QFile>
#include <QTransform>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct pageFixture {
    std::shared_ptr<viewerItemSettings> settings = std::make_shared<viewerItemSettings>();
    std::shared_ptr<ReadItem> item = ReadItem::initWithPath(
        QStringLiteral("/books/[Circle (Writer)] Title.png"), QStringLiteral("/books"), nullptr, {});

    pageFixture() { item->setItemSettings(settings); }
    void setMode(int mode)
    {
        auto v = settings->current();
        v.trimmingMargin = mode;
        settings->replace(v);
    }
};

struct operation {
    const char* name;
    std::function<void(ReadItem&)> apply;
    // The same operation on a picture, in display space.
    std::function<QImage(const QImage&)> onImage;
};

const operation operations[] = {
    { "rotateClockwise", [](ReadItem& i) { i.rotateClockwise(); },
        [](const QImage& m) { return m.transformed(QTransform().rotate(90)); } },
    { "rotateCounterClockwise", [](ReadItem& i) { i.rotateCounterClockwise(); },
        [](const QImage& m) { return m.transformed(QTransform().rotate(-90)); } },
    { "rotateReversal", [](ReadItem& i) { i.rotateReversal(); },
        [](const QImage& m) { return m.transformed(QTransform().rotate(180)); } },
    { "flipAxis 0", [](ReadItem& i) { i.flipAxis(0); }, [](const QImage& m) { return m.mirrored(true, false); } },
    { "flipAxis 1", [](ReadItem& i) { i.flipAxis(1); }, [](const QImage& m) { return m.mirrored(false, true); } },
};

// The page's picture as shown with a code.
QImage shown(const QImage& picture, int code)
{
    const QSizeF size = code >= 5 ? QSizeF(picture.size()).transposed() : QSizeF(picture.size());
    auto context = bitmapContext::create(int(size.width()), int(size.height()));
    context->setInterpolationQuality(1);
    drawController::transformationImage(picture, code, QRectF(QPointF(0, 0), size), context.get());
    return context->takeImage().convertToFormat(QImage::Format_RGB32);
}

QImage threeByTwo()
{
    QImage image(3, 2, QImage::Format_RGB32);
    const QRgb colours[] = { 0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x00ffff, 0xff00ff };
    for (int i = 0; i < 6; ++i)
        image.setPixel(i % 3, i / 3, colours[i] | 0xff000000);
    return image;
}

} // namespace

TEST(readItem, rotationTablesComposeInDisplaySpace)
{
    const QImage picture = threeByTwo();
    for (const operation& op : operations) {
        for (int code = 1; code <= 8; ++code) {
            SCOPED_TRACE(std::string(op.name) + " from " + std::to_string(code));
            pageFixture page;
            page.item->setTransformation(code);
            op.apply(*page.item);
            const int next = page.item->transformation();
            ASSERT_GE(next, 1);
            ASSERT_LE(next, 8);
            EXPECT_EQ(shown(picture, next), op.onImage(shown(picture, code)).convertToFormat(QImage::Format_RGB32));
        }
    }
}

TEST(readItem, turnsAndFlipsReturnAndInvertEachOther)
{
    for (int code = 1; code <= 8; ++code) {
        SCOPED_TRACE(code);
        pageFixture page;
        page.item->setTransformation(code);
        for (int i = 0; i < 4; ++i)
            page.item->rotateClockwise();
        EXPECT_EQ(page.item->transformation(), code);
        page.item->flipAxis(0);
        page.item->flipAxis(0);
        EXPECT_EQ(page.item->transformation(), code);
        page.item->flipAxis(1);
        page.item->flipAxis(1);
        EXPECT_EQ(page.item->transformation(), code);
        page.item->rotateClockwise();
        page.item->rotateCounterClockwise();
        EXPECT_EQ(page.item->transformation(), code);
        page.item->rotateReversal();
        page.item->rotateReversal();
        EXPECT_EQ(page.item->transformation(), code);
        page.item->rotateToDirection(0);
        page.item->rotateToDirection(1);
        page.item->rotateToDirection(7);
        page.item->flipAxis(2);
        EXPECT_EQ(page.item->transformation(), code);
        EXPECT_EQ(page.item->isRotateRightAngle(), code >= 5);
    }
    pageFixture outside;
    outside.item->setTransformation(9);
    outside.item->rotateClockwise();
    outside.item->flipAxis(0);
    EXPECT_EQ(outside.item->transformation(), 9);
    outside.item->resetTransformation();
    EXPECT_EQ(outside.item->transformation(), 1);
}

TEST(readItem, pdfPageNamesAndKeys)
{
    const auto page = ReadItem::initWithIndex(4, QStringLiteral("/books/volume.PDF.bin"), nullptr, {});
    EXPECT_EQ(page->title(), QStringLiteral("p.5"));
    EXPECT_EQ(page->keyTitle(), QStringLiteral("/books/volume.PDF.bin/4"));
    EXPECT_EQ(page->extension(), QStringLiteral("pdf"));
    EXPECT_EQ(page->type(), readItemKindPdfPage);
    EXPECT_EQ(page->thumbType(), readItemThumbPdfPage);
    EXPECT_EQ(page->imageUID(), QStringLiteral("/books/volume.PDF.bin/p.5"));
    EXPECT_FALSE(page->isFolder());
}

TEST(readItem, initialisersSetKindsAndFileFacts)
{
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const auto entry = ReadItem::initWithPath(QStringLiteral("dir/[Circle (Writer)] p01.jpg"), 7, 1234, date,
        QStringLiteral("/books/a.zip"), nullptr, QStringLiteral("★"));
    EXPECT_EQ(entry->type(), readItemKindArchiveEntry);
    EXPECT_EQ(entry->title(), QStringLiteral("[Circle (Writer)] p01.jpg"));
    EXPECT_EQ(entry->extension(), QStringLiteral("jpg"));
    EXPECT_EQ(entry->indexNumber(), 7);
    EXPECT_EQ(entry->fileSize(), 1234);
    EXPECT_EQ(entry->modificationDate(), date);
    EXPECT_EQ(entry->enclosingPath(), QStringLiteral("/books/a.zip"));
    EXPECT_EQ(
        entry->category(), textController::getCategoryAndWriterFrom(QStringLiteral("[Circle (Writer)] p01")).value(0));
    EXPECT_EQ(entry->transformation(), 1);
    EXPECT_EQ(entry->transformationByMetadata(), 1);
    EXPECT_FALSE(entry->isCached());

    const auto multi = ReadItem::initWithPath(QStringLiteral("p02.png"), 2,
        QVariantMap { { QStringLiteral("size"), 99 }, { QStringLiteral("lastModificationDate"), date } },
        QStringLiteral("/books/b.7z"), nullptr, QString());
    EXPECT_EQ(multi->type(), readItemKindMultiFormatArchiveEntry);
    EXPECT_EQ(multi->fileSize(), 99);
    EXPECT_EQ(multi->archiveDict().value(QStringLiteral("size")).toInt(), 99);

    const auto image = ReadItem::initWithPath(QStringLiteral("/books/p.png"), QStringLiteral("/books"), nullptr, {});
    EXPECT_EQ(image->thumbType(), readItemThumbReadableImageFile);
    EXPECT_TRUE(image->isFolder());
    const auto text = ReadItem::initWithPath(QStringLiteral("/books/notes.txt"), QStringLiteral("/books"), nullptr, {});
    EXPECT_EQ(text->thumbType(), readItemThumbArchiveEntry);
}

TEST(readItem, sizesFollowTrimmingModeAndCode)
{
    pageFixture page;
    QImage image(2000, 1000, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    page.item->setDecodedImage(readItemStillImage, image);
    page.item->setTransformation(6);
    EXPECT_EQ(page.item->imageSize(), QSizeF(1000, 2000));
    EXPECT_FLOAT_EQ(page.item->ratio(), 0.5f);
    page.setMode(2);
    EXPECT_EQ(page.item->imageSize(), QSizeF(0, 0));

    pageFixture trimmed;
    QImage page800(1000, 800, QImage::Format_ARGB32_Premultiplied);
    page800.fill(Qt::white);
    trimmed.item->setDecodedImage(readItemStillImage, page800);
    trimmed.setMode(1);
    trimmed.item->setAutoTrim({ 10, 20, 30, 40 });
    EXPECT_EQ(trimmed.item->imageSize(), QSizeF(940, 760));
    trimmed.item->setTransformation(8);
    EXPECT_EQ(trimmed.item->imageSize(), QSizeF(760, 940));
    EXPECT_EQ(trimmed.item->displayedImageSize(), QSizeF(760, 940));

    pageFixture empty;
    EXPECT_EQ(empty.item->originalImageSize(), QSizeF(0, 0));
    EXPECT_FLOAT_EQ(empty.item->ratio(), 0.0f);
}

TEST(readItem, effectQueriesReadTheViewerSettingsWhenAsked)
{
    pageFixture page;
    EXPECT_FALSE(page.item->needsEffects());
    viewerItemSettings::values v;
    v.itemEffects = { { QStringLiteral("isGrayscale"), true }, { QStringLiteral("unsharpenBias"), 3 } };
    page.settings->replace(v);
    EXPECT_TRUE(page.item->isGrayscale());
    EXPECT_EQ(page.item->unsharpenBias(), 3);
    EXPECT_TRUE(page.item->needsEffects());
    page.settings.reset();
    EXPECT_FALSE(page.item->needsEffects());
    EXPECT_EQ(page.item->trimmingMargin(), 0);
}

TEST(readItem, changedCodeOfAPageWithAThumbnailAsksForANewOne)
{
    pageFixture page;
    int posts = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(
        QStringLiteral("remakingThumbnailAtItem"), page.item.get(), [&](const platform::Notification&) { ++posts; });
    page.item->rotateClockwise();
    EXPECT_EQ(posts, 0);
    QImage thumbnail(4, 4, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::red);
    page.item->setThumbCompressedImage(thumbnail);
    page.item->rotateClockwise();
    EXPECT_EQ(posts, 1);
    page.item->setTransformation(page.item->transformation());
    EXPECT_EQ(posts, 1);
    center.removeObserver(token);
}

TEST(readItem, updateInformationOfAFolderFile)
{
    tavrintest::BuildTreeTempDir dir;
    const QString path = dir.filePath(QStringLiteral("p.png"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("1234");
    }
    const auto page = ReadItem::initWithPath(path, dir.path(), nullptr, readItemFileFacts::read(path));
    int remakes = 0;
    page->setRemakeImageDataHandler([&](ReadItem*) { ++remakes; });
    QImage thumbnail(4, 4, QImage::Format_ARGB32_Premultiplied);
    page->setThumbCompressedImage(thumbnail);
    EXPECT_FALSE(page->updateInformation());

    if (Rates::setRatesTagAtPath(path, 3)) {
        EXPECT_TRUE(page->updateInformation());
        EXPECT_EQ(remakes, 0);
        EXPECT_TRUE(page->hasThumbImage());
    }

    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("5678");
    }
    EXPECT_TRUE(page->updateInformation());
    EXPECT_EQ(remakes, 1);
    EXPECT_FALSE(page->hasThumbImage());
    EXPECT_EQ(page->fileSize(), 8);
}

TEST(readItem, prepareRemoveSetsEveryAbortFlag)
{
    pageFixture page;
    page.item->prepareRemove();
    EXPECT_TRUE(page.item->abortMakingImageData());
    EXPECT_TRUE(page.item->abortMakingThumbImageData());
    EXPECT_TRUE(page.item->abortMakingEffectedData());
    EXPECT_EQ(ReadItem::convertPDFBaseRotation(2), 180);
    EXPECT_EQ(ReadItem::convertPDFBaseRotation(4), 0);
    EXPECT_EQ(drawController::convertRotationToPDFBase(2), 180);
    EXPECT_EQ(drawController::convertRotationToPDFBase(4), 0);
}
