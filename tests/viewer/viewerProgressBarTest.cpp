// The page position bar: its pure geometry and drawing, its settings read defensively, and a real
// viewer's bar (offscreen, scripted document, stepped clock) fading, moving and taking clicks.
#include "barViewerFixture.h"

#include "display/layoutConstraint.h"
#include "platform/DelayedCalls.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/ArchivedColor.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"
#include "viewer/progressBarController.h"
#include "viewer/progressBarView.h"
#include "viewer/tavoMainView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRegion>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

using look = progressBarView::look;
using pageState = progressBarView::pageState;
// The answer for input that has no page at all, such as a NaN point or an unusable track. A point
// beside a good track still gets a plain number, which may be negative.
constexpr qint64 notFound = progressBarView::notFound;
// NaN compares false with everything, itself included, so it slips through range checks written as
// simple comparisons. The tests feed it in as a coordinate, a ratio and a stored height.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// ---- geometry ----

TEST(progressBarGeometryTest, trackFromWidthRatioAndStroke)
{
    // The width is 1000 × 0.5 = 500, centred at (1000 − 500) / 2 = 250. Half the 2 px stroke is
    // kept free above and below, so the track starts at y 1 and is 12 − 2 = 10 high.
    const QRectF track = progressBarView::trackRect(QSizeF(1000, 12), 0.5, 2);
    EXPECT_EQ(track, QRectF(250, 1, 500, 10));
    // Too thick an outline or no width leaves nothing to hit or draw.
    EXPECT_FALSE(progressBarView::isUsableTrack(progressBarView::trackRect(QSizeF(1000, 12), 0.5, 1e9)));
    EXPECT_FALSE(progressBarView::isUsableTrack(progressBarView::trackRect(QSizeF(1000, 12), 0, 2)));
    EXPECT_FALSE(progressBarView::isUsableTrack(progressBarView::trackRect(QSizeF(0, 12), 0.99, 2)));
    // A NaN ratio must be caught as well, although no comparison with it is ever true.
    EXPECT_FALSE(progressBarView::isUsableTrack(progressBarView::trackRect(QSizeF(1000, 12), nan, 2)));
}

// The index is the page count times the fraction of the track left of the point, truncated and
// then capped at the last index. Only the upper side is capped to a page, so a point left of the
// track gives a negative number that callers must expect.
TEST(progressBarGeometryTest, indexForPointByDirectionAndEdges)
{
    // With 500 px for 100 pages, a page is 5 px wide. The x of 255 is 250 px in, a fraction of
    // 0.5, hence index 50; the x of 0 is 5 px before the track, hence 100 × −0.01 = −1.
    const QRectF track(5, 1, 500, 10);
    const struct {
        double x;
        bool rtl;
        qint64 index;
    } cases[] = {
        { 255, false, 50 },
        { 505, false, 99 }, // the right end: the last page
        { 505, true, 0 },
        { 5, false, 0 },
        { 5, true, 99 },
        { 4.9, false, 0 }, // just left of the track: n × f truncates to 0
        { 0, false, -1 },
        { 1e300, false, 99 },
        { -1e300, false, -100 }, // far left: clamped, still negative
        { -1e300, true, 99 },
        { std::numeric_limits<double>::infinity(), false, 99 },
    };
    // Huge and infinite coordinates are in the table because converting an out-of-range double to
    // an integer is undefined in C++, so the clamping has to come before the conversion. Right to
    // left the fraction is mirrored, which turns far left into the last page.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " rtl " << c.rtl);
        EXPECT_EQ(progressBarView::indexForX(c.x, track, 100, 99, c.rtl), c.index);
    }
    EXPECT_EQ(progressBarView::indexForX(nan, track, 100, 99, false), notFound);
    // A zero, negative, NaN or infinite width, or a negative height, makes the track unusable, and
    // then even an x that would otherwise be in the middle finds nothing.
    for (const QRectF& bad : { QRectF(5, 1, 0, 10), QRectF(5, 1, -3, 10), QRectF(5, 1, nan, 10), QRectF(5, 1, 500, -2),
             QRectF(5, 1, std::numeric_limits<double>::infinity(), 10) })
        EXPECT_EQ(progressBarView::indexForX(255, bad, 100, 99, false), notFound);
}

TEST(progressBarGeometryTest, progressAndMarks)
{
    // The pageState values are, in order, the page count, the current index, whether two pages
    // show, whether reading runs right to left, and the bookmarked indexes.
    const QRectF track(5, 1, 500, 10);
    // A last-page spread fills the track, never more.
    const QRectF full = progressBarView::progressRect(track, 2, pageState { 10, 9, true, false, {} });
    // A spread at index 9 of 10 would count 11 pages, a width of 550; it is held to the track's
    // 500.
    EXPECT_DOUBLE_EQ(full.width(), 500);
    // The fill starts half a stroke inside the track's left end, and reaches half a stroke above
    // and below it, so y is 1 − 1 = 0 and the height 10 + 2 = 12.
    EXPECT_DOUBLE_EQ(full.x(), 6);
    EXPECT_DOUBLE_EQ(full.y(), 0);
    EXPECT_DOUBLE_EQ(full.height(), 12);
    // Index 4 means five of ten pages, so 250 px. Right to left the fill hangs from the track's
    // right end: 505 − 250 = 255, without the half-stroke shift used at the left end.
    const QRectF half = progressBarView::progressRect(track, 2, pageState { 10, 4, false, true, {} });
    EXPECT_DOUBLE_EQ(half.width(), 250);
    EXPECT_DOUBLE_EQ(half.x(), 255);
    // A default state has no pages; the width must come out as 0 and not as the result of a
    // division by zero.
    EXPECT_DOUBLE_EQ(progressBarView::progressRect(track, 2, pageState {}).width(), 0);

    // Ten pages on 500 px give each mark 50 px. Index 0 covers 5 to 55, and mirrored it covers the
    // last 50 px, 455 to 505.
    const QRectF mark = progressBarView::bookmarkRect(track, 2, 0, 10, false);
    EXPECT_DOUBLE_EQ(mark.left(), 5);
    EXPECT_DOUBLE_EQ(mark.right(), 55);
    const QRectF mirrored = progressBarView::bookmarkRect(track, 2, 0, 10, true);
    EXPECT_DOUBLE_EQ(mirrored.left(), 455);
    EXPECT_DOUBLE_EQ(mirrored.right(), 505);
    // Without pages there is no page width to compute, so the rectangle is null.
    EXPECT_TRUE(progressBarView::bookmarkRect(track, 2, 0, 0, false).isNull());
}

TEST(progressBarGeometryTest, gripZoneIsTheInnerBorder)
{
    // Position 1 is the bottom bar, whose inner border is its top row; position 0 is the top bar,
    // whose inner border is its last row, 12 − 1 = 11. Any other position has no grip, so a
    // damaged setting cannot start a height drag.
    EXPECT_EQ(progressBarView::gripZone(QSizeF(800, 12), 1), QRectF(0, 0, 800, 1));
    EXPECT_EQ(progressBarView::gripZone(QSizeF(800, 12), 0), QRectF(0, 11, 800, 1));
    EXPECT_TRUE(progressBarView::gripZone(QSizeF(800, 12), 2).isNull());
}

// ---- settings ----

TEST(progressBarLookTest, unusableSettingsReadAsDefaults)
{
    // An invalid QVariant stands for a setting that was never stored. These defaults are what the
    // later tests build on, above all the height of 12, the stroke of 2 and the three seconds
    // before hiding.
    const look defaults = progressBarView::lookFromSettings(QVariant());
    EXPECT_DOUBLE_EQ(defaults.alpha, 0.7);
    EXPECT_DOUBLE_EQ(defaults.height, 12);
    EXPECT_DOUBLE_EQ(defaults.strokeWidth, 2);
    EXPECT_DOUBLE_EQ(defaults.widthRatio, 0.99);
    EXPECT_EQ(defaults.position, 1);
    EXPECT_EQ(defaults.autoHideSeconds, 3);
    EXPECT_TRUE(defaults.isAutoHide);
    EXPECT_EQ(defaults.bookmarkColor, QColor::fromRgbF(0, 0, 1));

    // The stored value has to be a map. A string that merely mentions a key is not parsed, and the
    // default height stays.
    const look fromString = progressBarView::lookFromSettings(QStringLiteral("progressBarHeight=40"));
    EXPECT_DOUBLE_EQ(fromString.height, 12);

    // Bytes from a fixed formula, so that each run feeds the colour reader the same undecodable
    // data.
    QByteArray noise(64, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 73 + 11) & 0xff);
    // Each entry is judged by itself: one bad value falls back to its own default and leaves the
    // others alone.
    const look odd = progressBarView::lookFromSettings(QVariantMap {
        { QStringLiteral("progressBarHeight"), nan },
        { QStringLiteral("progressBarAlpha"), std::numeric_limits<double>::infinity() },
        { QStringLiteral("progressBarStrokeWidth"), 1e9 },
        { QStringLiteral("progressBarWidthRatio"), 0.0 },
        { QStringLiteral("progressBarProgressColor"), noise },
        { QStringLiteral("progressBarBookmarkColor"), QStringLiteral("blue") },
        { QStringLiteral("progressBarAutoHideSeconds"), QStringLiteral("soon") },
    });
    EXPECT_DOUBLE_EQ(odd.height, 12);
    EXPECT_DOUBLE_EQ(odd.alpha, 0.7);
    // Finite values out of range are taken as they are.
    EXPECT_DOUBLE_EQ(odd.strokeWidth, 1e9);
    // Zero is finite and so is kept, like the huge stroke above. Lookups and drawing therefore
    // have to cope with a track made from such values, which the loop below checks.
    EXPECT_DOUBLE_EQ(odd.widthRatio, 0);
    EXPECT_EQ(odd.progressColor, defaults.progressColor);
    EXPECT_EQ(odd.bookmarkColor, defaults.bookmarkColor);
    EXPECT_EQ(odd.autoHideSeconds, 3);

    // Such a bar draws nothing and hits nothing, for empty and one-page books alike.
    const QRectF track = progressBarView::trackRect(QSizeF(500, 12), odd.widthRatio, odd.strokeWidth);
    // With no pages the last index passed below is −1, and with one page it is 0. The bookmark on
    // index 0 is there so that a stray mark would show up as a painted pixel.
    for (const qint64 pages : { 0, 1 }) {
        QImage image(500, 12, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        progressBarView::drawBar(painter, track, odd, pageState { pages, 0, false, false, { 0 } });
        painter.end();
        EXPECT_EQ(image.pixelColor(250, 6).alpha(), 0);
        EXPECT_EQ(progressBarView::indexForX(250, track, pages, pages - 1, false), notFound);
    }
}

// ---- drawing ----

QImage drawnBar(const look& style, const pageState& state, double opacity)
{
    // Starts fully transparent, so whatever alpha a pixel has afterwards comes from the bar alone.
    QImage image(500, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    progressBarView::drawBar(painter, progressBarView::trackRect(QSizeF(500, 12), style.widthRatio, style.strokeWidth),
        style, state, opacity);
    // The painter has to let go of the image before the image is returned.
    painter.end();
    return image;
}

// Compares channel by channel, alpha included, with a little slack for the rounding that blending
// and premultiplied storage bring.
bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

TEST(progressBarDrawingTest, fillsMarksMirroringAndAlpha)
{
    look style = progressBarView::lookFromSettings(QVariant());
    // A full-width track makes the sums easy: it runs from 0 to 500, so each of the ten pages
    // below takes 50 px.
    style.widthRatio = 1.0;
    style.progressColor = QColor(200, 40, 40);
    style.remainColor = QColor(40, 200, 40);
    style.bookmarkColor = QColor(20, 20, 220);
    // Ten pages at index 4: the first half is read; page 7 is bookmarked.
    const pageState state { 10, 4, false, false, { 7, 42, -1 } };
    // The fill ends near 251, one stroke half past the middle, so 100 lies well inside it and 300
    // well beyond.
    const QImage ltr = drawnBar(style, state, 1.0);
    EXPECT_TRUE(near(ltr.pixelColor(100, 6), style.progressColor)) << ltr.pixelColor(100, 6).name().toStdString();
    EXPECT_TRUE(near(ltr.pixelColor(300, 6), style.remainColor));
    EXPECT_TRUE(near(ltr.pixelColor(375, 6), style.bookmarkColor));

    pageState mirrored = state;
    // Mirroring maps x to 500 − x: the samples at 100, 300 and 375 become 400, 200 and 125.
    mirrored.rtl = true;
    const QImage rtl = drawnBar(style, mirrored, 1.0);
    EXPECT_TRUE(near(rtl.pixelColor(400, 6), style.progressColor));
    EXPECT_TRUE(near(rtl.pixelColor(200, 6), style.remainColor));
    EXPECT_TRUE(near(rtl.pixelColor(125, 6), style.bookmarkColor));

    // Half of 255 is about 128, so the opacity scales the whole bar's alpha.
    const QImage faint = drawnBar(style, state, 0.5);
    EXPECT_NEAR(faint.pixelColor(100, 6).alpha(), 128, 3);
    // The rounded ends are clipped: the corner pixel stays clear.
    EXPECT_LT(ltr.pixelColor(0, 0).alpha(), 128);
}

// Two antialiased rectangles that meet inside a pixel each cover only part of it, so the colour
// beneath shines through as a thin seam. Neighbouring pages therefore have to be joined into one
// shape before they are drawn.
TEST(progressBarDrawingTest, marksOfConsecutivePagesMakeOneSeamlessRun)
{
    look style = progressBarView::lookFromSettings(QVariant());
    style.widthRatio = 1.0;
    style.progressColor = QColor(200, 40, 40);
    style.remainColor = QColor(40, 200, 40);
    style.bookmarkColor = QColor(20, 20, 220);
    const QRectF track = progressBarView::trackRect(QSizeF(500, 12), style.widthRatio, style.strokeWidth);
    for (const bool rtl : { false, true }) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        // Seven pages at the first, so page borders fall between pixels; pages 3 to 5 and 7 are bookmarked,
        // given out of order and one twice.
        const pageState state { 7, 0, false, rtl, { 6, 2, 4, 3, 3 } };
        const QImage bar = drawnBar(style, state, 1.0);
        // The whole pixels safely inside the pages first to last. The ends are rounded inwards and
        // trimmed further, since the outermost pixels are only partly covered. united() makes the
        // order irrelevant, which matters right to left, where the first page is the rightmost.
        const auto pageSpan = [&](qint64 first, qint64 last) {
            const QRectF span = progressBarView::bookmarkRect(track, style.strokeWidth, first, 7, rtl)
                                    .united(progressBarView::bookmarkRect(track, style.strokeWidth, last, 7, rtl));
            return std::pair { int(std::ceil(span.left())) + 1, int(std::floor(span.right())) - 2 };
        };
        // Every pixel across the run, the page borders included, has the mark's colour.
        const auto [runLeft, runRight] = pageSpan(2, 4);
        for (int x = runLeft; x <= runRight; ++x)
            ASSERT_TRUE(near(bar.pixelColor(x, 6), style.bookmarkColor)) << x;
        // Index 5 is not bookmarked; it shows that joining the marks does not run on across a gap
        // to index 6.
        const auto [gapLeft, gapRight] = pageSpan(5, 5);
        for (int x = gapLeft; x <= gapRight; x += 7)
            EXPECT_TRUE(near(bar.pixelColor(x, 6), style.remainColor)) << x;
        const auto [markLeft, markRight] = pageSpan(6, 6);
        EXPECT_TRUE(near(bar.pixelColor((markLeft + markRight) / 2, 6), style.bookmarkColor));
    }
}

// The strip spans the fill's old and new moving edge with a pixel to spare on both sides. From
// index 9 to 10 the edge goes from 56 to 61, so the strip is 55 to 62.
TEST(progressBarDrawingTest, aTurnChangesOnlyTheStripAtTheFillsMovingEdge)
{
    const QRectF track(5, 1, 500, 10);
    const struct {
        const char* name;
        pageState before;
        pageState after;
        int left; // the strip's ends, in whole pixels; equal for no change
        int right;
    } rows[] = {
        // 100 pages: one page is 5 px, and the fill ends at 5 + 1 + 5 × (index + 1).
        { "forwards", { 100, 9, false, false, {} }, { 100, 10, false, false, {} }, 55, 62 },
        { "backwards", { 100, 10, false, false, {} }, { 100, 9, false, false, {} }, 55, 62 },
        { "a jump", { 100, 1, false, false, {} }, { 100, 49, false, false, {} }, 15, 257 },
        // Right to left the fill grows leftwards from the right end.
        { "right to left", { 100, 9, false, true, {} }, { 100, 10, false, true, {} }, 449, 456 },
        { "a spread", { 100, 9, false, false, {} }, { 100, 9, true, false, {} }, 55, 62 },
        { "unchanged", { 100, 9, false, false, {} }, { 100, 9, false, false, { 3 } }, 0, 0 },
        // Near a rounded end the whole track with its outline repaints.
        { "to the last page", { 100, 98, false, false, {} }, { 100, 99, false, false, {} }, 3, 507 },
        { "from the first page", { 100, 0, false, true, {} }, { 100, 1, false, true, {} }, 3, 507 },
        { "from an empty book", { 0, 0, false, false, {} }, { 100, 20, false, false, {} }, 3, 507 },
    };
    // Only the fill counts. The "unchanged" row adds a bookmark and still expects an empty strip,
    // so a change of the marks has to be repainted by other means.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QRect strip = progressBarView::progressChange(track, 2, r.before, r.after, 12);
        if (r.left == r.right) {
            EXPECT_TRUE(strip.isEmpty());
            continue;
        }
        EXPECT_EQ(strip.left(), r.left);
        // QRect::right() is the last pixel inside the rectangle, one less than the end given in
        // the table.
        EXPECT_EQ(strip.right() + 1, r.right);
        EXPECT_EQ(strip.top(), 0);
        EXPECT_EQ(strip.height(), 12);
    }
    // A track without width has no edge to move, so there is nothing to repaint even though the
    // index changed.
    EXPECT_TRUE(progressBarView::progressChange(
        QRectF(5, 1, 0, 10), 2, pageState { 100, 1, false, false, {} }, pageState { 100, 2, false, false, {} }, 12)
                    .isEmpty());
}

// A turn repaints only the strip at the fill's edge: drawn over the bar of the page before, that strip
// gives the very pixels of the whole bar drawn for the new page, with many marks, both ways, faint or not.
TEST(progressBarDrawingTest, theChangedStripRepaintedAloneMatchesTheWholeBar)
{
    look style = progressBarView::lookFromSettings(QVariant());
    style.progressColor = QColor(200, 40, 40);
    style.remainColor = QColor(40, 200, 40);
    style.bookmarkColor = QColor(20, 20, 220);
    const QSize size(800, 12);
    // The default ratio of 0.99 gives a track of 792 px, from 4 to 796. A thousand pages make each
    // 0.792 px wide, so nearly all page borders fall inside pixels, where a partial repaint would
    // differ first.
    const QRectF track = progressBarView::trackRect(QSizeF(size), style.widthRatio, style.strokeWidth);
    QList<qint64> marks;
    for (qint64 index = 0; index < 1000; index += 3)
        marks.append(index);
    // Draws one state within the dirty rectangle only. The clip keeps the bar from blending a
    // second time over pixels outside it, which would darken a translucent bar.
    const auto draw = [&](QImage& image, const pageState& state, const QRect& dirty, double opacity) {
        QPainter painter(&image);
        // The window clears what it repaints before the bar draws over it.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // In Source mode the transparent colour replaces the pixels. In the usual SourceOver mode
        // it would change nothing, and the old bar would remain under the new one.
        painter.fillRect(dirty, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setClipRect(dirty);
        const QList<QRectF> runs = progressBarView::bookmarkRuns(track, style.strokeWidth, state);
        progressBarView::drawBar(painter, track, style, state, runs, dirty, opacity);
    };
    for (const bool rtl : { false, true }) {
        for (const double opacity : { 1.0, 0.7 }) {
            SCOPED_TRACE(testing::Message() << "rtl " << rtl << " opacity " << opacity);
            for (const auto& [from, to] : { std::pair { 0, 1 }, { 500, 499 }, { 10, 400 }, { 998, 999 } }) {
                // By the ends the whole track repaints because of its rounded corners, so the
                // width limit below does not hold for 0 to 1 and 998 to 999.
                const bool nearAnEnd = from < 2 || to > 997;
                const pageState before { 1000, from, false, rtl, marks };
                const pageState after { 1000, to, false, rtl, marks };
                QImage turned(size, QImage::Format_ARGB32_Premultiplied);
                // A new QImage has undefined pixels; drawing with the full size as the dirty
                // rectangle also clears it.
                draw(turned, before, QRect(QPoint(0, 0), size), opacity);
                const QRect strip = progressBarView::progressChange(track, style.strokeWidth, before, after, 12);
                ASSERT_FALSE(strip.isEmpty());
                // The limit grows with the distance turned: 500 to 499 allows 800 × 3 / 1000 + 5 =
                // 7 px in whole numbers, and 10 to 400 allows 313 + 5 = 318.
                if (!nearAnEnd)
                    EXPECT_LE(strip.width(), 800 * (std::abs(to - from) + 2) / 1000 + 5);
                draw(turned, after, strip, opacity);
                QImage whole(size, QImage::Format_ARGB32_Premultiplied);
                draw(whole, after, QRect(QPoint(0, 0), size), opacity);
                int differ = 0;
                for (int y = 0; y < size.height(); ++y) {
                    for (int x = 0; x < size.width(); ++x)
                        differ += turned.pixel(x, y) != whole.pixel(x, y);
                }
                EXPECT_EQ(differ, 0) << from << " to " << to;
            }
        }
    }
}

// ---- a real viewer's bar ----

class viewerProgressBarTest : public barViewerFixture {
protected:
    // Hides the fixture's function of the same name to fix the path and give a default of 100
    // pages, which the expected indexes below rely on.
    viewerController& openViewer(qint64 pages = 100)
    {
        return barViewerFixture::openViewer(pages, QStringLiteral("/books/bar"));
    }

    // Jumps a running fade to its end, so no test waits for real time, then lets the resulting
    // events run. Without a fade it only processes events. The fade must have been started first,
    // by advancing the clock.
    static void finishFade(viewerController& v)
    {
        if (QPropertyAnimation* fade = v.progressBarCtr()->fadeAnimation())
            fade->setCurrentTime(fade->duration());
        tavrintest::processEvents();
    }

    void setBarValue(const QString& key, const QVariant& value)
    {
        // The bar's settings share one dictionary, so it is read, changed and stored as a whole;
        // storing just the one key would drop those set before. Settling lets the viewer take up
        // the change before the test goes on.
        QVariantMap bar = platform::UserDefaults::standard().dictionaryForKey(QStringLiteral("progressBarValue"));
        bar.insert(key, value);
        platform::UserDefaults::standard().setObject(bar, QStringLiteral("progressBarValue"));
        settle();
    }

    // The cast is unchecked and relies on the fixture having given the viewer a fakeReadGroup.
    fakeReadGroup& group() { return static_cast<fakeReadGroup&>(*viewer->readGroup()); }
};

TEST_F(viewerProgressBarTest, fadesAfterIdleAndReturnsOnMovement)
{
    viewerController& v = openViewer();
    progressBarController* bar = v.progressBarCtr();
    progressBarView* view = bar->view();
    ASSERT_TRUE(v.isDisplayProgressBar());
    EXPECT_EQ(view->parentWidget(), v.mainView());
    EXPECT_NEAR(view->alpha(), 0.7, 1e-6);
    // Across the bottom of the main view.
    EXPECT_EQ(view->geometry(), QRect(0, v.mainView()->height() - 12, v.mainView()->width(), 12));

    v.shouldShowProgressBar();
    // The default of three seconds, approached from just below: nothing at 2999 ms, and the fade
    // begins with the next millisecond.
    clock->advance(2999);
    EXPECT_FALSE(bar->isProgressDisappear());
    clock->advance(1);
    tavrintest::processEvents();
    EXPECT_TRUE(bar->isProgressDisappear());
    EXPECT_TRUE(v.isDisplayProgressBar()); // still fading
    // Only the end of the fade hides the widget. Until then the bar counts as displayed although
    // it is already marked as disappearing.
    finishFade(v);
    EXPECT_TRUE(view->isHidden());
    EXPECT_FALSE(v.isDisplayProgressBar());

    // The pointer moves: back at its alpha, and the idle time starts again.
    v.shouldShowProgressBar();
    EXPECT_FALSE(view->isHidden());
    EXPECT_NEAR(view->alpha(), 0.7, 1e-6);
    // A single hide is waiting after the bar came back; earlier requests have not piled up.
    EXPECT_EQ(bar->pendingHides(), 1);

    // A restore during a fade keeps the bar at its end.
    clock->advance(3000);
    tavrintest::processEvents();
    ASSERT_TRUE(bar->isProgressDisappear());
    v.shouldShowProgressBar();
    // Running whatever animation is left to its end shows that the abandoned fade no longer hides
    // the bar.
    finishFade(v);
    EXPECT_FALSE(view->isHidden());
}

TEST_F(viewerProgressBarTest, pointerOverBarNeverFadesAndPageMovesFollowTheSetting)
{
    // Resting on the bar opens no thumbnails here.
    settings.set(QStringLiteral("thumbnailBarDisplayCondition"), 1);
    viewerController& v = openViewer();
    progressBarController* bar = v.progressBarCtr();
    progressBarView* view = bar->view();
    // The pointer events are handed to the view directly, so the result does not depend on where
    // the real cursor is.
    view->mouseEntered(QPointF(10, 6));
    v.shouldShowProgressBar();
    // More than three times the idle limit, and still no fade while the pointer rests on the bar.
    clock->advance(10'000);
    tavrintest::processEvents();
    EXPECT_FALSE(bar->isProgressDisappear());
    EXPECT_FALSE(view->isHidden());
    view->mouseExited();
    // Once the pointer has left, the request to hide starts the usual three seconds.
    v.shouldHideProgressBar();
    clock->advance(3000);
    finishFade(v);
    EXPECT_TRUE(view->isHidden());

    // Show-on-move on: a page move brings the bar back.
    v.updateProgressBarWithMovePage();
    EXPECT_FALSE(view->isHidden());
    clock->advance(3000);
    finishFade(v);
    ASSERT_TRUE(view->isHidden());
    // The setting's change itself shows the bar once; it fades again, and page moves leave it hidden.
    setBarValue(QStringLiteral("progressBarShouldShowWithMovePage"), false);
    clock->advance(3000);
    finishFade(v);
    ASSERT_TRUE(view->isHidden());
    // The same call that brought the bar back above must now do nothing.
    v.updateProgressBarWithMovePage();
    EXPECT_TRUE(view->isHidden());
}

TEST_F(viewerProgressBarTest, positionHeightAndOffState)
{
    viewerController& v = openViewer();
    progressBarController* bar = v.progressBarCtr();
    // Nothing has been chosen yet, so the bar answers notFound. Once it is switched off at the end
    // of this test, the answer is −1 instead.
    EXPECT_EQ(v.progressBarLastSelectedIndex(), notFound);

    int writes = 0;
    // Counts the writes to the bar's settings, to show that each change is stored once and a
    // change to the same value not at all. The callback refers to a local variable, so it has to
    // be removed before the test ends.
    const auto token = platform::UserDefaults::standard().observe(
        QStringLiteral("progressBarValue"), [&](const QVariant&, const QVariant&) { ++writes; });
    v.setProgressBarHeight(12);
    EXPECT_EQ(writes, 0);
    v.setProgressBarHeight(20);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(bar->view()->height(), 20);
    // The third constraint carries the height, so the layout and the stored setting must both
    // follow.
    EXPECT_EQ(v.progressBarConstraints().at(2).constant, 20);
    EXPECT_FLOAT_EQ(progressBarView::currentLook().height, 20);

    v.showThumbnails(nullptr);
    ASSERT_TRUE(v.hasThumbnails());
    // Moving the bar to the other edge also closes the open thumbnails, and costs one write in
    // all.
    v.setProgressBarPosition(0);
    // The thumbnails may be sliding; the animation is brought to its end before the checks look at
    // the result.
    if (QPropertyAnimation* slide = v.thumbnailsAnimation())
        slide->setCurrentTime(slide->duration());
    settle();
    EXPECT_EQ(bar->view()->geometry().top(), 0);
    EXPECT_EQ(progressBarView::currentLook().position, 0);
    EXPECT_FALSE(v.hasThumbnails());
    EXPECT_EQ(writes, 2);
    platform::UserDefaults::standard().removeObserver(token);

    // Switching the bar off is stored as well, and everything asked about it afterwards gets an
    // empty answer instead of the last known one.
    v.toggleProgressBar(nullptr);
    EXPECT_FALSE(v.hasProgressBar());
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(QStringLiteral("hasProgressBar")));
    EXPECT_EQ(v.progressBarLastSelectedIndex(), -1);
    EXPECT_TRUE(v.progressBarFrame().isNull());
    EXPECT_FALSE(v.isDisplayProgressBar());
}

TEST_F(viewerProgressBarTest, settingsChangesShowAtOnce)
{
    viewerController& v = openViewer();
    progressBarView* view = v.progressBarCtr()->view();
    setBarValue(QStringLiteral("progressBarAlpha"), 0.4);
    EXPECT_NEAR(view->alpha(), 0.4, 1e-6);
    setBarValue(QStringLiteral("progressBarWidthRatio"), 0.5);
    // The track's width depends on the ratio only; the stroke takes its share from the height.
    EXPECT_DOUBLE_EQ(view->progressBarRect().width(), view->width() * 0.5);
    setBarValue(QStringLiteral("progressBarIsAutoHide"), false);
    EXPECT_FALSE(v.progressBarIsAutoHide());
    // With hiding switched off, even a long idle time leaves the bar in place.
    clock->advance(10'000);
    tavrintest::processEvents();
    EXPECT_FALSE(view->isHidden());
    setBarValue(QStringLiteral("progressBarAutoHideSeconds"), 9);
    // Damaged values draw nothing odd and crash nothing.
    setBarValue(QStringLiteral("progressBarStrokeWidth"), 1e9);
    setBarValue(QStringLiteral("progressBarHeight"), nan);
    view->repaint();
    // The stroke of 1e9 leaves the track without usable height, so a point in the middle of the
    // bar hits no page. The NaN height alone would only fall back to the default.
    EXPECT_EQ(v.progressBarCtr()->indexForPoint(QPointF(400, 6)), notFound);
    platform::UserDefaults::standard().setObject(QStringLiteral("broken"), QStringLiteral("progressBarValue"));
    settle();
    view->repaint();
    // When the whole value is a string, all settings fall back to their defaults. That also
    // discards the huge stroke, so the same point finds a page again.
    EXPECT_NE(v.progressBarCtr()->indexForPoint(QPointF(400, 6)), notFound);
}

TEST_F(viewerProgressBarTest, clickJumpsAndGripDragMovesNoPage)
{
    viewerController& v = openViewer();
    progressBarView* view = v.progressBarCtr()->view();
    v.shouldShowProgressBar();
    // Opening the viewer may have prepared pages already; they are dropped so that the last entry
    // is the click's own.
    group().prepares.clear();
    // The middle of the bar is the middle of its centred track, so the fraction is 0.5 and the
    // index 50 of 100.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(view->width() / 2, 6));
    settle();
    ASSERT_FALSE(group().prepares.isEmpty());
    EXPECT_EQ(group().prepares.last().index, 50);
    EXPECT_EQ(group().prepares.last().event, 0);
    EXPECT_EQ(v.progressBarLastSelectedIndex(), 50);

    // A press on the top line of a bottom bar starts a height drag; its release turns no page.
    group().prepares.clear();
    // Row 0 is the one-pixel grip zone of a bottom bar. The same press at y 6 would count as a
    // click on the track.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 0));
    EXPECT_TRUE(v.isResizeProgressBar());
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 0));
    settle();
    EXPECT_TRUE(group().prepares.isEmpty());
    EXPECT_FALSE(v.isResizeProgressBar());
}

TEST_F(viewerProgressBarTest, hoverOpensOnlyWithDisplayConditionZeroAndStaysBounded)
{
    viewerController& v = openViewer();
    progressBarView* view = v.progressBarCtr()->view();
    settings.set(QStringLiteral("thumbnailBarDisplayCondition"), 1);
    view->mouseEntered(QPointF(100, 6));
    view->mouseMoved(QPointF(120, 6));
    // With the condition at 1, neither entering nor moving even schedules a call, so there is
    // nothing to run out later.
    EXPECT_EQ(view->hoverCalls()->pendingCount(), 0);
    clock->advance(300);
    EXPECT_FALSE(v.hasThumbnails());
    // A press opens them whatever the setting.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 6));
    EXPECT_EQ(view->hoverCalls()->pendingCount(), 1);
    // Leaving the bar cancels the opening that the press had scheduled.
    view->mouseExited();
    EXPECT_EQ(view->hoverCalls()->pendingCount(), 0);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 6));

    settings.set(QStringLiteral("thumbnailBarDisplayCondition"), 0);
    view->mouseEntered(QPointF(0, 6));
    // Ten thousand moves without any clock step, so no scheduled call can run and make room.
    // Unless the queue is capped, it would grow with each move.
    for (int i = 0; i < 10'000; ++i)
        view->mouseMoved(QPointF(i % 790, 6));
    EXPECT_LE(view->hoverCalls()->pendingCount(), progressBarView::maxPendingHoverCalls);
    view->mouseExited();
    EXPECT_EQ(view->hoverCalls()->pendingCount(), 0);
}

TEST_F(viewerProgressBarTest, barUpdatesRepaintOnlyTheBar)
{
    viewerController& v = openViewer();
    v.shouldShowProgressBar();
    // The page's own widget, which lies under the bar and would be costly to repaint in full at
    // each update of the bar.
    QWidget* page = v.pageViewInterface()->view();
    ASSERT_TRUE(page);
    tavrintest::processEvents();
    const QRect barRect = v.progressBarCtr()->view()->geometry();
    struct paintWatch : QObject {
        QRect allowed;
        int outside = 0;
        int inside = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                // Paints of the page within the bar's area are allowed: Qt has to draw what lies
                // beneath a translucent widget again. Only paints that reach beyond it count
                // against the test.
                const QRect region = static_cast<QPaintEvent*>(event)->rect();
                (allowed.contains(region) ? inside : outside)++;
            }
            return false;
        }
    } watch;
    // A paint event's rectangle is in the coordinates of the widget it is sent to, so the bar's
    // place is mapped from the main view into the page.
    watch.allowed = QRect(page->mapFrom(v.mainView(), barRect.topLeft()), barRect.size());
    page->installEventFilter(&watch);
    for (int i = 0; i < 5; ++i) {
        v.updateProgressBarWithMovePage();
        // Events run after each update; otherwise Qt would merge the five updates into fewer
        // paints.
        tavrintest::processEvents();
    }
    page->removeEventFilter(&watch);
    EXPECT_EQ(watch.outside, 0);
}

TEST_F(viewerProgressBarTest, aTurnRepaintsOnlyTheStripOfTheBarThatChanged)
{
    viewerController& v = openViewer();
    v.shouldShowProgressBar();
    progressBarView* bar = v.progressBarCtr()->view();
    ASSERT_TRUE(bar->isVisible());
    // Clears away repaints still due from opening and showing the bar.
    v.updateProgressBarWithMovePage();
    tavrintest::processEvents();
    struct paintWatch : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } watch;
    // The turn to index 40 is painted before the filter is installed, so the watch sees only the
    // one-page turn from 40 to 41.
    group().current = 40;
    v.updateProgressBarWithMovePage();
    tavrintest::processEvents();
    bar->installEventFilter(&watch);
    // 100 pages: a page is under 8 px of the 800-px bar.
    group().current = 41;
    v.updateProgressBarWithMovePage();
    tavrintest::processEvents();
    bar->removeEventFilter(&watch);
    const QRect painted = watch.painted.boundingRect();
    EXPECT_FALSE(painted.isEmpty());
    // One page is 792 / 100 = 7.92 px; the other four pixels leave room for the margins and for
    // rounding outwards.
    EXPECT_LE(painted.width(), 8 + 4);
    const QRectF fill = progressBarView::progressRect(bar->progressBarRect(), 2, bar->currentPageState());
    // A narrow strip in the wrong place would also pass the width check, so it must contain the
    // fill's new edge.
    EXPECT_TRUE(painted.contains(QPoint(int(fill.right()), 6))) << painted.left() << " " << painted.right();
}

// The outline's width: the default 2 puts the track's long sides on pixel edges, 3 between them, where the
// outline's inner edge is a row of part-covered pixels.
class keptBarDrawingTest : public viewerProgressBarTest, public ::testing::WithParamInterface<double> { };

INSTANTIATE_TEST_SUITE_P(strokes, keptBarDrawingTest, ::testing::Values(2.0, 3.0));

// A translucent bar keeps its drawing between paints and a turn draws again only the strip that moved: after each
// turn (forwards, backwards, a jump, to either end) and a change of look, it shows the pixels of the whole bar
// drawn anew for what it shows then.
TEST_P(keptBarDrawingTest, theKeptDrawingShowsTheWholeBarDrawnAnew)
{
    // Set before the viewer opens, so the first drawing already has the stroke under test.
    setBarValue(QStringLiteral("progressBarStrokeWidth"), GetParam());
    viewerController& v = openViewer();
    v.shouldShowProgressBar();
    progressBarView* bar = v.progressBarCtr()->view();
    ASSERT_TRUE(bar->isVisible());
    // A fully opaque bar would not put the kept drawing to the test, so the test stops here if the
    // alpha is not below 1.
    ASSERT_LT(bar->alpha(), 1.0);
    // What the widget itself paints. Leaving out DrawWindowBackground keeps the background out of
    // the image, so it can be compared with a bar drawn on a transparent one.
    const auto shown = [&] {
        QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        bar->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // The reference: the same track, look, page state and alpha, drawn in one go without anything
    // kept from before.
    const auto drawnAnew = [&] {
        QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        progressBarView::drawBar(painter, bar->progressBarRect(), progressBarView::currentLook(),
            bar->currentPageState(), bar->alpha());
        return image;
    };
    const auto differing = [](const QImage& a, const QImage& b) {
        int differ = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x)
                differ += a.pixel(x, y) != b.pixel(x, y);
        }
        return differ;
    };
    EXPECT_EQ(differing(shown(), drawnAnew()), 0);
    // The pages build on one another, since each drawing is patched from the last. The jump from 2
    // back to 1 shrinks the fill, 99 reaches the right end, and 0 then goes all the way back.
    for (const qint64 page : { 1, 2, 1, 40, 41, 98, 99, 0 }) {
        SCOPED_TRACE(page);
        group().current = page;
        v.updateProgressBarWithMovePage();
        tavrintest::processEvents();
        EXPECT_EQ(differing(shown(), drawnAnew()), 0);
    }
    // Colours are stored in archived form; a plain colour name would be read as unusable and leave
    // the default in place.
    setBarValue(QStringLiteral("progressBarProgressColor"), platform::archivedColor(QColor(200, 40, 40)));
    group().current = 30;
    v.updateProgressBarWithMovePage();
    tavrintest::processEvents();
    const QImage recoloured = shown();
    EXPECT_EQ(differing(recoloured, drawnAnew()), 0);
    // The fill took the new colour.
    EXPECT_GT(qRed(recoloured.pixel(100, 6)), 2 * qGreen(recoloured.pixel(100, 6)));
}

TEST_F(viewerProgressBarTest, switchingTheBarOnShowsItInItsPlaceAtOnce)
{
    for (const int position : { 0, 1 }) {
        SCOPED_TRACE(position);
        setBarValue(QStringLiteral("progressBarPosition"), position);
        viewerController& v = openViewer();
        // The bar has to be hidden first, or switching it on would send no Show event to watch.
        v.doToggleProgressBar(false);
        settle();
        progressBarView* bar = v.progressBarCtr()->view();
        // Notes the geometry at the very moment of each Show event. Checking only the final
        // geometry would miss a bar that appears at an old place and then jumps.
        struct showWatch : QObject {
            QList<QRect> shownAt;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Show)
                    shownAt.push_back(static_cast<QWidget*>(watched)->geometry());
                return false;
            }
        } watch;
        bar->installEventFilter(&watch);
        v.doToggleProgressBar(true);
        settle();
        bar->removeEventFilter(&watch);
        ASSERT_FALSE(watch.shownAt.isEmpty());
        // Position 1 is along the bottom, 0 along the top.
        const QRect expected = layoutConstraint::frameFromConstraints(
            v.progressBarCtr()->getProgressBarConstraints(), QRectF(v.mainView()->rect()), QRectF())
                                   .toAlignedRect();
        // Guards the expectation itself: the frame touches the top exactly when the position is 0.
        EXPECT_EQ(expected.top() == 0, position == 0);
        EXPECT_EQ(bar->geometry(), expected);
        for (const QRect& shown : watch.shownAt)
            EXPECT_EQ(shown, expected);
    }
}

} // namespace

TEST_F(viewerProgressBarTest, contextMenuNamesThePageUnderThePointerAndOffersTheReveal)
{
    viewerController& v = openViewer();
    progressBarView* view = v.progressBarCtr()->view();
    v.shouldShowProgressBar();
    settle();
    QMenu* menu = v.progressBarCtr()->contextMenu();
    ASSERT_TRUE(menu);
    const QList<QAction*> rows = menu->actions();
    // The rows are taken by number below, so a different count must stop the test here.
    ASSERT_EQ(rows.size(), 2);
    QAction* bookmark = rows.at(0);
    QAction* reveal = rows.at(1);
    EXPECT_EQ(reveal->text(), QStringLiteral("Show in File Manager"));

    // The middle of a 100-page bar is page 51; the menu is validated as it opens.
    const QPoint at(view->width() / 2, 6);
    // Both rows are disabled by hand, so finding them enabled later proves that opening the menu
    // validated them again.
    reveal->setEnabled(false);
    bookmark->setEnabled(false);
    QContextMenuEvent press(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
    QApplication::sendEvent(view, &press);
    // The menu need not be visible as soon as the event has been delivered, so the test waits for
    // it.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return menu->isVisible(); }));
    // The right click records the page under the pointer, and the menu's actions then work on that
    // page.
    EXPECT_EQ(v.progressBarLastSelectedIndex(), 50);
    EXPECT_EQ(bookmark->text(), v.getToggleBookmarkTitleAtIndex(50));
    EXPECT_EQ(bookmark->text(), QStringLiteral("Add Bookmark"));
    EXPECT_TRUE(bookmark->isEnabled());
    // Enabled while the document can be reached, like the bookmark row.
    EXPECT_TRUE(reveal->isEnabled());
    menu->close();
    settle();

    // This document has no file to show: the reveal does nothing, no page moves.
    group().prepares.clear();
    v.progressBarCtr()->revealInFinder();
    settle();
    EXPECT_TRUE(group().prepares.isEmpty());
    // The index chosen by the right click outlasts both the closed menu and the reveal.
    EXPECT_EQ(v.progressBarLastSelectedIndex(), 50);
}
