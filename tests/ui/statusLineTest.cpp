/*
 * Feeds scripted pages to a status bar controller and checks the line it composes, then renders
 * the line and the bar and checks their pixels. A page goes in through the centre or
 * left-and-right update call, and the result is read back from the field as plain text and as the
 * images placed in its document. One controller is reused for all rows of a table, so each update
 * has to replace the whole previous line. The rendering tests set their own palette and wait for
 * the widget to be visible before they grab it.
 */
#include "document/ReadItemInterface.h"
#include "testHelpers.h"
#include "ui/statusBarController.h"
#include "ui/statusBarField.h"
#include "ui/statusBarView.h"
#include "ui/textImageObject.h"

#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QWidget>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// U+FFFC is the character a QTextDocument holds in the place of an inline image, so each icon
// shows up in the plain text as this one character.
const QString obj = QString(QChar::ObjectReplacementCharacter);
// This is U+02DA, not the degree sign U+00B0; the two look alike but do not compare equal.
const QString ring = QString(QChar(0x02DA));

// The frame number counts from zero, while the line shows it from one: frame 6 of 120 reads
// 007/120. A total of 0 means a still image, for which the line has no frame part.
struct statusPage : ReadItemInterface {
    QString name = QStringLiteral("page01.jpg");
    int type = readItemStillImage;
    QSizeF size { 1200, 1800 };
    int orientation = 1;
    qint64 frame = 0;
    qint64 frames = 0;
    QString title() const override { return name; }
    int imageType() const override { return type; }
    QSizeF imageSize() const override { return size; }
    int transformation() const override { return orientation; }
    qint64 currentFrame() const override { return frame; }
    qint64 totalFrame() const override { return frames; }
};

statusPage pageOf(QString name, int type, QSizeF size, int orientation = 1, qint64 frame = 0, qint64 frames = 0)
{
    statusPage page;
    page.name = std::move(name);
    page.type = type;
    page.size = size;
    page.orientation = orientation;
    page.frame = frame;
    page.frames = frames;
    return page;
}

// The names come in the order the images stand in the line, so a swapped left and right icon fails
// the comparison.
QStringList imageNames(const QTextDocument* document)
{
    QStringList names;
    for (const textImageObject::placedImage& image : textImageObject::imagesIn(document))
        names.append(image.name);
    return names;
}

} // namespace

TEST(StatusLine, ComposesPagesFramesSizesAndZoom)
{
    const QString centre = QStringLiteral("imageCenterTemplate");
    const QString left = QStringLiteral("imageLeftStatusTemplate");
    const QString right = QStringLiteral("imageRightStatusTemplate");
    const QString rotation = QStringLiteral("rotationStatusTemplate");
    const QString frame = QStringLiteral("frameStatusTemplate");
    const QString zoom = QStringLiteral("zoomStatusTemplate");
    struct row {
        const char* label;
        statusPage first;
        std::optional<statusPage> second;
        float zoom;
        QString text;
        QStringList images;
    };
    const QSizeF photo(1200, 1800);
    // Photo sizes are rounded to whole pixels, 3000.4×1999.6 to 3000x2000. The PDF and EPS sizes
    // fit points turned into rounded millimetres and then cut to whole centimetres: 842 points are
    // 297 mm, shown as 29cm, and 595 points are 210 mm, shown as 21cm. The frame number is padded
    // to the width of the total, so 10 of 100 reads 010/100 but 1 of 9 stays 1/9. The WebP row has
    // ten frames and still gets no frame part. Line breaks and tabs in a name become visible
    // symbols, which keeps the text on one line.
    const row rows[] = {
        { "single page", pageOf("page01.jpg", readItemStillImage, photo, 6), {}, 1.5f,
            obj + " page01.jpg (1200x1800)  " + obj + " 90" + ring + "  " + obj + " 150%", { centre, rotation, zoom } },
        { "spread", pageOf("a.png", readItemStillImage, QSizeF(10, 20)),
            pageOf("b.png", readItemStillImage, QSizeF(30, 40), 3), 1.0f,
            obj + " a.png (10x20)  " + obj + " 0" + ring + "  " + obj + " b.png (30x40)  " + obj + " 180" + ring + "  "
                + obj + " 100%",
            { left, rotation, right, rotation, zoom } },
        { "gif frame 7 of 120", pageOf("g.gif", readItemGifImage, QSizeF(5, 5), 1, 6, 120), {}, 1.0f,
            obj + " g.gif (5x5)  " + obj + " 0" + ring + "  " + obj + " 007/120  " + obj + " 100%",
            { centre, rotation, frame, zoom } },
        { "png frame 1 of 9", pageOf("p.png", readItemPngImage, QSizeF(5, 5), 1, 0, 9), {}, 1.0f,
            obj + " p.png (5x5)  " + obj + " 0" + ring + "  " + obj + " 1/9  " + obj + " 100%",
            { centre, rotation, frame, zoom } },
        { "gif frame 10 of 100", pageOf("g.gif", readItemGifImage, QSizeF(5, 5), 1, 9, 100), {}, 1.0f,
            obj + " g.gif (5x5)  " + obj + " 0" + ring + "  " + obj + " 010/100  " + obj + " 100%",
            { centre, rotation, frame, zoom } },
        { "still gif", pageOf("g.gif", readItemGifImage, QSizeF(5, 5), 1, 0, 0), {}, 1.0f,
            obj + " g.gif (5x5)  " + obj + " 0" + ring + "  " + obj + " 100%", { centre, rotation, zoom } },
        { "animated webp", pageOf("w.webp", readItemWebpImage, QSizeF(5, 5), 1, 3, 10), {}, 1.0f,
            obj + " w.webp (5x5)  " + obj + " 0" + ring + "  " + obj + " 100%", { centre, rotation, zoom } },
        { "A4 pdf", pageOf("p.1", readItemPdfPage, QSizeF(595, 842)), {}, 1.0f,
            obj + " p.1 (21cmx29cm)  " + obj + " 0" + ring + "  " + obj + " 100%", { centre, rotation, zoom } },
        { "A4 eps", pageOf("d.eps", readItemEpsOrAiImage, QSizeF(595, 842)), {}, 1.0f,
            obj + " d.eps (21cmx29cm)  " + obj + " 0" + ring + "  " + obj + " 100%", { centre, rotation, zoom } },
        { "fractional photo", pageOf("f.jpg", readItemStillImage, QSizeF(3000.4, 1999.6)), {}, 0.5f,
            obj + " f.jpg (3000x2000)  " + obj + " 0" + ring + "  " + obj + " 50%", { centre, rotation, zoom } },
        { "broken page: no size", pageOf("01.jpg", readItemBrokenPlaceholder, QSizeF(1000, 1400)), {}, 1.0f,
            obj + " 01.jpg  " + obj + " 0" + ring + "  " + obj + " 100%", { centre, rotation, zoom } },
        { "line break and tab in a name", pageOf("a\nb\tc.png", readItemStillImage, QSizeF(5, 5)), {}, 1.0f,
            obj + " a" + QChar(0x240A) + "b" + QChar(0x2409) + "c.png (5x5)  " + obj + " 0" + ring + "  " + obj
                + " 100%",
            { centre, rotation, zoom } },
    };
    statusBarController controller;
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        // With a second page the first one takes the left icon and the second the right; a page on
        // its own takes the centre icon.
        if (r.second)
            controller.updateWithLeftItem(&r.first, &*r.second, r.zoom);
        else
            controller.updateWithCenterItem(&r.first, r.zoom);
        const QTextDocument* document = controller.field()->document();
        EXPECT_EQ(controller.field()->stringValue(), r.text);
        EXPECT_EQ(imageNames(document), r.images);
        // Every image sits one point low and is followed by one space.
        for (const textImageObject::placedImage& image : textImageObject::imagesIn(document)) {
            EXPECT_EQ(image.offset, -1.0);
            EXPECT_EQ(document->characterAt(image.position + 1), QLatin1Char(' '));
        }
    }
}

TEST(StatusLine, OrientationCodesGiveDegrees)
{
    // Codes outside 1 to 8 give 0 degrees, and so do 2 and 4. Codes 5 and 6 share 90, and 7 and 8
    // share 270.
    const std::pair<int, int> table[] = { { -1, 0 }, { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 180 }, { 4, 0 }, { 5, 90 },
        { 6, 90 }, { 7, 270 }, { 8, 270 }, { 9, 0 } };
    for (const auto& [code, degrees] : table)
        EXPECT_EQ(statusBarController::detectDegreeTextFromRotationAndFlip(code), degrees) << code;
    // The minus sign counts as a digit place, and zero still takes one place. For 120 the answer
    // is 3, the width of the padded 007 in the table above.
    EXPECT_EQ(statusBarController::countOfDigits(-1), 2u);
    EXPECT_EQ(statusBarController::countOfDigits(0), 1u);
    EXPECT_EQ(statusBarController::countOfDigits(120), 3u);
}

TEST(StatusLine, ClearAndPlainText)
{
    statusBarController controller;
    controller.clear();
    EXPECT_EQ(controller.field()->stringValue(), QStringLiteral("No Files"));
    // A null string gives the same text as clear() and does not blank the field.
    controller.setStringValue(QString());
    EXPECT_EQ(controller.field()->stringValue(), QStringLiteral("No Files"));
    controller.setStringValue(QStringLiteral("Loading"));
    EXPECT_EQ(controller.field()->stringValue(), QStringLiteral("Loading"));
    controller.setStringValue(QStringLiteral(""));
    EXPECT_EQ(controller.field()->stringValue(), QString());
}

TEST(StatusLine, HostilePagesStillGiveALine)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct row {
        const char* label;
        statusPage page;
        float zoom;
        QString expected;
    };
    // Numbers that do not fit an int must not reach a plain cast, which is undefined in C++ for
    // NaN, infinities and values out of range. The expected texts show the rule: NaN and both
    // infinities become 0, and larger finite values stop at 2147483647. The huge PDF stops there
    // before the division by ten, hence 214748364cm. Frame 2^40 and total 2^31 both end at the
    // same limit. A negative size is kept and rounded, -20.4 to -20.
    const row rows[] = {
        { "NaN size", pageOf("n", readItemStillImage, QSizeF(nan, nan)), 1.0f, " n (0x0)  " },
        { "infinite size", pageOf("i", readItemStillImage, QSizeF(inf, -inf)), 1.0f, " i (0x0)  " },
        { "negative size", pageOf("m", readItemStillImage, QSizeF(-20.4, -3)), 1.0f, " m (-20x-3)  " },
        { "huge size", pageOf("h", readItemStillImage, QSizeF(1e30, 1e30)), 1.0f, " h (2147483647x2147483647)  " },
        { "huge pdf", pageOf("p", readItemPdfPage, QSizeF(1e30, nan)), 1.0f, " p (214748364cmx0cm)  " },
        { "frame count -1", pageOf("g", readItemGifImage, QSizeF(1, 1), 1, 0, -1), 1.0f, "/-1  " },
        { "frame count 2^31", pageOf("g", readItemGifImage, QSizeF(1, 1), 1, qint64(1) << 40, qint64(1) << 31), 1.0f,
            "2147483647/2147483647  " },
        { "NaN zoom", pageOf("z", readItemStillImage, QSizeF(1, 1)), float(nan), " 0%" },
        { "infinite zoom", pageOf("z", readItemStillImage, QSizeF(1, 1)), float(inf), " 0%" },
        { "huge zoom", pageOf("z", readItemStillImage, QSizeF(1, 1)), 1e30f, " 2147483647%" },
    };
    statusBarController controller;
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        controller.updateWithCenterItem(&r.page, r.zoom);
        // Only the part under test is looked for, so the rows need not repeat the icons, rotation
        // and zoom around it.
        EXPECT_TRUE(controller.field()->stringValue().contains(r.expected))
            << qPrintable(controller.field()->stringValue());
    }
}

TEST(StatusLine, DrawsItsIconsOnACentredLine)
{
    statusBarController controller;
    controller.initWithFrame(QRect(0, 0, 900, statusBarController::lineHeight));
    QWidget* view = controller.view();
    // Fixed black on white makes the grey threshold below independent of the desktop theme, and
    // the white is painted only because auto-fill is switched on.
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    view->setPalette(palette);
    view->setAutoFillBackground(true);
    const statusPage page = pageOf("page01.jpg", readItemStillImage, QSizeF(1200, 1800), 6);
    controller.updateWithCenterItem(&page, 1.5f);
    view->show();
    // The field gets its width from the layout, which may happen after show(), so a grab made
    // earlier could catch an empty line.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return view->isVisible() && controller.field()->width() > 0; }));
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A grab is sized in device pixels, so this holds at a pixel ratio of 1; the pixel distances
    // below rely on the same scale.
    ASSERT_EQ(image.height(), statusBarController::lineHeight);
    // Dark pixels (text and icons) span a band around the middle, centred left to right.
    int leftmost = image.width(), rightmost = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 100) {
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(rightmost, 0) << "nothing drawn";
    // The middle of the dark band is compared with the middle of the image; the tolerances of 6
    // and 4 pixels leave room for glyph and icon shapes that do not fill their boxes.
    EXPECT_NEAR((leftmost + rightmost) / 2.0, image.width() / 2.0, 6);
    EXPECT_NEAR((top + bottom) / 2.0, image.height() / 2.0, 4);
    // The first icon (the centre-page image) is drawn where the line starts, in the text colour.
    int iconPixels = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = leftmost; x < leftmost + 12; ++x)
            iconPixels += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
    // More than 20 dark pixels in the first 12 columns show that an icon was really painted there
    // and not just given space.
    EXPECT_GT(iconPixels, 20);
}

TEST(StatusLine, ViewDrawsOneDarkRuleAlongItsTop)
{
    QWidget parent;
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Dark, QColor(64, 64, 64));
    parent.setPalette(palette);
    parent.setAutoFillBackground(true);
    parent.resize(200, 40);
    auto* bar = new statusBarView(&parent);
    bar->setGeometry(0, 10, 200, 24);
    // The text is cleared so that nothing but the rule can darken the column sampled below.
    bar->infoField()->setText(QString());
    parent.show();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return bar->isVisible(); }));
    // The parent is grabbed, cropped to the bar, so its white background shows through wherever
    // the bar paints nothing. Row 0 of the image is the top row of the bar.
    const QImage image = parent.grab(bar->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    for (int x = 0; x < image.width(); x += 20)
        EXPECT_EQ(QColor(image.pixel(x, 0)), QColor(64, 64, 64)) << x;
    // From the second row down column 100 must be white, which limits the rule to a height of one
    // pixel.
    for (int y = 1; y < image.height(); ++y)
        EXPECT_EQ(QColor(image.pixel(100, y)), QColor(Qt::white)) << y;
}
