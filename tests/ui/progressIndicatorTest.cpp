/*
 * Checks the progress controls from plain geometry up to painted pixels. The slider cell's
 * rectangles are computed without a widget, while the slider and the indicator are rendered into
 * images whose pixels are compared. The type codes 0, 1 and 2 are applied to a Qt progress bar and
 * to the project's own indicator, which must react alike in range and visibility. Colour helpers
 * and the sizes of the loading indicator's view complete the set.
 */
#include "ui/progressIndicator.h"
#include "ui/imageLoadingIndicatorController.h"
#include "ui/indicatorType.h"
#include "ui/progressDrawing.h"
#include "ui/progressSlider.h"
#include "ui/progressSliderCell.h"

#include <QImage>
#include <QPainter>
#include <QProgressBar>

#include <gtest/gtest.h>

TEST(progressSliderCell, geometryAtTheEnds)
{
    struct row {
        const char* name;
        double value;
        QRectF frame;
        double barWidth, knobX, knobSide;
    };
    // The expected knob is a square as high as the frame less 4, cut to a whole number, and it
    // travels over the width left beside it: (200 − 16) × 0.5 = 92. At a height of 13.7 the side
    // is 9, which gives (100 − 9) × 0.5 = 45.5. The fill takes its fraction of the full width.
    const QList<row> cases = {
        { "minimum: no fill, knob at 0", 0, { 0, 0, 200, 20 }, 0, 0, 16 },
        { "maximum: full fill, knob at the right end", 100, { 0, 0, 200, 20 }, 200, 184, 16 },
        { "middle", 50, { 0, 0, 200, 20 }, 100, 92, 16 },
        { "fractional height: knob side cut", 50, { 0, 0, 100, 13.7 }, 50, 45.5, 9 },
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.name);
        const float f = progressSliderCell::fraction(c.value, 0, 100);
        EXPECT_DOUBLE_EQ(progressSliderCell::barRect(c.frame, f).width(), c.barWidth);
        const QRectF knob = progressSliderCell::knobRect(c.frame, f);
        // The fraction is a float, so the knob's position is compared with a tolerance.
        EXPECT_NEAR(knob.x(), c.knobX, 1e-4);
        EXPECT_EQ(knob.width(), c.knobSide);
        EXPECT_EQ(knob.height(), c.knobSide);
    }
    const QRectF twenty(0, 0, 200, 20);
    EXPECT_EQ(progressSliderCell::capsuleRadius(twenty), 8.0f);
    // The capsule is inset by 2 on each side and counted from the frame's own corner, so the
    // frame's position of 30, 40 does not appear in the result.
    EXPECT_EQ(progressSliderCell::capsuleRect(QRectF(30, 40, 200, 20)), QRectF(2, 2, 196, 16));
    // An empty range, here 5 to 5, gives 0 where a plain division would be 0 / 0.
    EXPECT_EQ(progressSliderCell::fraction(5, 5, 5), 0.0f);
}

TEST(progressSlider, drawsTheFillUpToItsValue)
{
    progressSlider slider;
    slider.setRange(0, 100);
    slider.setValue(50);
    slider.resize(200, 20);
    QImage image(slider.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // DrawChildren alone leaves out the window background, so the white stays wherever the slider
    // paints nothing.
    slider.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRgb dark = slider.palette().color(QPalette::Dark).rgb();
    // Half of 200 puts the end of the fill at x = 100: pixel 40 is well inside it and pixel 170
    // well past it.
    EXPECT_EQ(image.pixel(40, 10), dark);
    EXPECT_EQ(image.pixel(170, 10), QColor(Qt::white).rgb());
}

TEST(indicatorType, qtBarTypes)
{
    struct row {
        int type;
        bool startsHidden;
        int minimum, maximum;
        bool visibleAfter;
    };
    // Type 0 sets the range 0 to 0, which Qt shows as a busy bar, type 1 sets 0 to 100, and both
    // show a hidden bar. Type 2 leaves range and visibility alone here.
    for (const row& c : { row { 0, true, 0, 0, true }, row { 1, true, 0, 100, true }, row { 2, true, 0, 7, false } }) {
        QWidget window;
        auto* bar = new QProgressBar(&window);
        // A range that neither type 0 nor type 1 sets, so an untouched bar can be told from a
        // changed one.
        bar->setRange(0, 7);
        // isVisible() is true only while the parent is shown too, so the window has to come first.
        window.show();
        bar->setVisible(!c.startsHidden);
        indicatorType::setIndicatorType(bar, c.type);
        EXPECT_EQ(bar->minimum(), c.minimum) << c.type;
        EXPECT_EQ(bar->maximum(), c.maximum) << c.type;
        EXPECT_EQ(bar->isVisible(), c.visibleAfter) << c.type;
    }
}

TEST(indicatorType, ownIndicatorTypes)
{
    QWidget window;
    auto* indicator = new progressIndicator(&window);
    window.show();
    indicator->hide();
    indicatorType::setIndicatorType(indicator, 2);
    EXPECT_TRUE(indicator->isHidden());
    EXPECT_FALSE(indicator->isAnimating());

    indicatorType::setIndicatorType(indicator, 0);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_TRUE(indicator->isIndeterminate());
    EXPECT_TRUE(indicator->usesThreadedAnimation());
    EXPECT_TRUE(indicator->isAnimating());

    // The same indicator goes from type 0 to type 1, so this call has to undo the indeterminate
    // state and the threaded animation.
    indicatorType::setIndicatorType(indicator, 1);
    EXPECT_FALSE(indicator->isIndeterminate());
    EXPECT_FALSE(indicator->usesThreadedAnimation());
    EXPECT_EQ(indicator->minValue(), 0);
    EXPECT_EQ(indicator->maxValue(), 100);
}

namespace {

QImage rendered(progressIndicator& indicator)
{
    QImage image(indicator.size(), QImage::Format_ARGB32_Premultiplied);
    // A transparent start means that any alpha in the result comes from the indicator's own
    // painting.
    image.fill(Qt::transparent);
    indicator.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(indicatorType, tintKeepsAlphaAndClearRemovesIt)
{
    progressIndicator indicator;
    indicator.setStyle(progressIndicator::barStyle);
    // A determinate bar has no moving phase, so two renderings of it can be compared pixel by
    // pixel.
    indicator.setIndeterminate(false);
    indicator.setDoubleValue(60);
    indicator.resize(100, 12);
    const QImage plain = rendered(indicator);

    indicatorType::setCustomColor(&indicator, QColor(255, 0, 0));
    ASSERT_TRUE(indicator.customColor().has_value());
    const QImage tinted = rendered(indicator);
    int drawn = 0;
    for (int y = 0; y < tinted.height(); ++y) {
        for (int x = 0; x < tinted.width(); ++x) {
            const QColor pixel = tinted.pixelColor(x, y);
            EXPECT_EQ(pixel.alpha(), plain.pixelColor(x, y).alpha());
            // Only opaque pixels must be pure red: the premultiplied format rounds the colour of
            // partly covered ones.
            if (pixel.alpha() == 255) {
                ++drawn;
                EXPECT_EQ(pixel, QColor(255, 0, 0));
            }
        }
    }
    // Guards against an image without opaque pixels, on which the colour check would pass without
    // testing anything.
    EXPECT_GT(drawn, 0);

    // A fully transparent colour means no tint, so the stored colour goes and the first picture
    // must come back exactly.
    indicatorType::setCustomColor(&indicator, QColor(Qt::transparent));
    EXPECT_FALSE(indicator.customColor().has_value());
    EXPECT_EQ(rendered(indicator), plain);
}

TEST(colours, isEqualToColor)
{
    struct row {
        QColor a, b;
        bool equal;
    };
    // The colours are compared by what they show, not by how they were specified: the HSV grey
    // equals the RGB one, although QColor's own == tells the two specifications apart. One step in
    // blue or a different alpha makes them unequal.
    const QList<row> cases = {
        { QColor(Qt::white), QColor(255, 255, 255), true },
        { QColor::fromHsv(0, 0, 128), QColor(128, 128, 128), true },
        { QColor(128, 128, 128), QColor(128, 128, 129), false },
        { QColor(Qt::transparent), QColor(0, 0, 0, 0), true },
        { QColor(0, 0, 0, 0), QColor(0, 0, 0, 255), false },
    };
    for (const row& c : cases)
        EXPECT_EQ(isEqualToColor(c.a, c.b), c.equal) << c.a.name(QColor::HexArgb).toStdString();
    const float values[4] = { 0.2f, 0.4f, 0.6f, 0.8f };
    const QColor made = calibratedRGBColorWithValues(values);
    EXPECT_FLOAT_EQ(float(made.redF()), 0.2f);
    EXPECT_FLOAT_EQ(float(made.alphaF()), 0.8f);
}

TEST(imageLoadingIndicatorController, sizes)
{
    imageLoadingIndicatorController plain;
    EXPECT_EQ(plain.view()->size(), QSize(48, 48));
    EXPECT_TRUE(plain.loadingIndicator()->isAnimating());
    EXPECT_EQ(plain.loadingIndicator()->indicatorSize(), progressIndicator::regularControlSize);

    imageLoadingIndicatorController small(1);
    EXPECT_EQ(small.view()->size(), QSize(24, 24));
    EXPECT_EQ(small.loadingIndicator()->indicatorSize(), progressIndicator::smallControlSize);
    // A size of 2 leaves the view as it was, here at the small 24 × 24.
    small.setSize(2);
    EXPECT_EQ(small.view()->size(), QSize(24, 24));
    small.stopAnimation();
    EXPECT_FALSE(small.loadingIndicator()->isAnimating());
}
