/*
 * Checks the arithmetic that places thumbnails in the bar and the grid, without a real view. A
 * fixedContext supplies the visible area, item count and enclosing frame, and a fake viewer
 * supplies the stored size and reading direction. Each layout is attached to a rig, which prepares
 * it, and is then asked for sizes, frames and the elements in a rectangle. Scroll origins and
 * constraint frames are tested apart from that, on plain values. Expected numbers are mostly
 * rebuilt from cell size, spacing and insets, in both reading directions where order matters.
 */
#include "thumbnailTestSupport.h"

#include "display/layoutConstraint.h"
#include "display/thumbnailBarFlowLayout.h"
#include "display/thumbnailClipView.h"
#include "display/thumbnailCollectionLayout.h"
#include "platform/CollectionLayoutContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace displaytest;

namespace {

// The view a layout reads, as plain values.
class fixedContext : public platform::CollectionLayoutContext {
public:
    // Returned as bounds(), so its origin acts as the scroll position; frame stands for the
    // enclosing view and gives the bar its height.
    QRectF visible;
    qint64 count = 0;
    QRectF frame;
    QRectF bounds() const override { return visible; }
    qint64 numberOfItems() const override { return count; }
    QRectF enclosingFrame() const override { return frame; }
    bool isLiveMagnification() const override { return false; }
};

struct layoutRig {
    fakeThumbnailViewer viewer;
    fixedContext context;
    template <class L> void attach(L& layout)
    {
        // The layout gets a pointer to this rig's context and a callback that captures the rig, so
        // the rig must outlive the layout. The tests declare the rig first for that reason. Both
        // sources are set before the layout is prepared, since preparing reads them.
        layout.setContext(&context);
        layout.setViewerSource([this] { return &viewer; });
        layout.invalidate();
        layout.prepareIfNeeded();
    }
};

} // namespace

TEST(thumbnailLayout, thumbnailSizeIsClampedAsRead)
{
    // Infinity is treated like NaN and gives 256; it is not clamped to 512 as 1e9 is. Finite
    // values are held between 100 and 512, and the item is 20 narrower than it is high.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double stored;
        double read;
    } cases[] = { { 0, 100 }, { -5, 100 }, { 1e9, 512 }, { nan, 256 }, { inf, 256 }, { -inf, 256 }, { 300, 300 },
        { 100, 100 }, { 512, 512 } };
    for (const auto& c : cases) {
        EXPECT_EQ(thumbnailStandardFlowLayout::clampedThumbnailSize(c.stored), c.read) << c.stored;
        EXPECT_EQ(thumbnailStandardFlowLayout::thumbnailItemSize(c.stored), QSizeF(c.read - 20, c.read));
    }
    // The grid and the changing bar read the viewer's stored value through the clamp.
    layoutRig rig;
    rig.viewer.size = nan;
    rig.context.count = 3;
    rig.context.frame = QRectF(0, 0, 800, 276);
    rig.context.visible = QRectF(0, 0, 800, 600);
    thumbnailCollectionLayout grid;
    rig.attach(grid);
    EXPECT_EQ(grid.itemSize(), QSizeF(236, 256));
    rig.viewer.size = -5;
    thumbnailBarFlowLayout bar;
    // While changing, the bar takes the stored size: -5 reads as 100 and gives 80 x 100. Without
    // the flag the 276 high frame would give 236 x 256.
    bar.setIsChanging(true);
    rig.attach(bar);
    EXPECT_EQ(bar.estimatedItemSize(), QSizeF(80, 100));
}

TEST(thumbnailLayout, barFramesBothWaysWithCentring)
{
    // T = 256: cells 236 × 256 at 10 from each other and the sides; the bar is 276 high.
    for (const bool rtl : { false, true }) {
        for (const qint64 n : { 0, 1, 5, 50 }) {
            layoutRig rig;
            rig.viewer.rtl = rtl;
            rig.context.count = n;
            rig.context.frame = QRectF(0, 0, 1280, 276);
            rig.context.visible = QRectF(0, 0, 1280, 276);
            thumbnailBarFlowLayout bar;
            rig.attach(bar);
            // Five items need 246 * 5 + 10 = 1240, which leaves an offset of 20 on each side of a
            // 1280 view. Fifty need 12310, so the offset is 0. No items give width 0, without
            // insets, and an offset of 640.
            const double w = n == 0 ? 0.0 : 246.0 * n - 10 + 20;
            EXPECT_EQ(bar.contentSize(), QSizeF(w, 276)) << n;
            const double o = 1280 > w ? (1280 - w) / 2 : 0.0;
            EXPECT_EQ(bar.centringOffset(), o);
            for (qint64 k = 0; k < n; ++k) {
                // Right to left only reverses the slots; the item indexes keep their meaning, so
                // item 0 takes the last slot.
                const qint64 slot = rtl ? n - 1 - k : k;
                EXPECT_EQ(bar.rectOfIndexPath(k), QRectF(246.0 * slot + o + 10, 10, 236, 256)) << n << " " << k;
            }
            // An index just past the end gives an empty rectangle, also when there are no items.
            EXPECT_EQ(bar.rectOfIndexPath(n), QRectF());
            const auto& hits = bar.attributesForElementsInRect(rig.context.visible);
            if (n == 0) {
                EXPECT_TRUE(hits.empty());
                continue;
            }
            // Ascending indexes, exactly those meeting the view.
            ASSERT_FALSE(hits.empty());
            for (size_t i = 1; i < hits.size(); ++i)
                EXPECT_EQ(hits[i].index, hits[i - 1].index + 1);
            const qint64 expected = n <= 5 ? n : 6; // 1280 / 246 → five whole cells and part of a sixth
            EXPECT_EQ(qint64(hits.size()), expected) << n << " rtl " << rtl;
            // Right to left, the first six slots of fifty hold items 49 down to 44. The result is
            // still listed in ascending order, so it begins with 44.
            EXPECT_EQ(hits.front().index, rtl && n > 5 ? n - 6 : 0);
        }
    }
}

TEST(thumbnailLayout, barCellsFollowTheScrollViewUnlessChanging)
{
    layoutRig rig;
    rig.viewer.size = 300;
    rig.context.count = 3;
    rig.context.frame = QRectF(0, 0, 800, 150);
    rig.context.visible = QRectF(0, 0, 800, 150);
    thumbnailBarFlowLayout bar;
    rig.attach(bar);
    // The cell height is 150 less a margin of 10 above and below, and the width is 20 less than
    // that: 130 and 110.
    EXPECT_EQ(bar.estimatedItemSize(), QSizeF(110, 130));
    EXPECT_EQ(bar.getEstimatedThumbnailBarHeight(), 150);
    bar.setIsChanging(true);
    EXPECT_EQ(bar.estimatedItemSize(), QSizeF(280, 300));
    // A bar squeezed thinner than its margins has empty cells, never negative ones.
    bar.setIsChanging(false);
    // The frame changes without attaching again, so the size must be worked out from the context
    // at the time of the call. Here 12 - 20 is negative and is held at 0.
    rig.context.frame = QRectF(0, 0, 800, 12);
    EXPECT_EQ(bar.estimatedItemSize(), QSizeF(0, 0));
}

TEST(thumbnailLayout, gridColumnsBothWays)
{
    // T = 120: cells 100 × 120 with insets and spacing 10.
    const struct {
        double width;
        int columns;
    } cases[] = { { 150, 1 }, { 230, 2 }, { 800, 7 } };
    // A column count n fits when 100n + 10(n - 1) + 20 is at most the width. Two need exactly 230;
    // seven need 790 and eight 900, so 800 holds seven.
    for (const bool rtl : { false, true }) {
        for (const auto& c : cases) {
            layoutRig rig;
            rig.viewer.size = 120;
            rig.viewer.rtl = rtl;
            rig.context.count = 9;
            rig.context.visible = QRectF(0, 0, c.width, 600);
            rig.context.frame = rig.context.visible;
            thumbnailCollectionLayout grid;
            rig.attach(grid);
            ASSERT_EQ(grid.columns(), c.columns) << c.width;
            // Rounds up so that a partly filled last row counts: nine items in seven columns make
            // two rows.
            const qint64 rows = (9 + c.columns - 1) / c.columns;
            EXPECT_EQ(grid.contentSize(), QSizeF(c.width, 10 + rows * 120 + (rows - 1) * 10 + 10));
            for (qint64 k = 0; k < 9; ++k) {
                const QRectF f = grid.rectOfIndexPath(k);
                const qint64 column = k % c.columns;
                double x = 0;
                // A single column is centred, which also avoids dividing by columns - 1 = 0. With
                // more columns the spare width is spread between them: at 800 the gap is (780 -
                // 700) / 6, about 13.3, not the minimum of 10.
                if (c.columns == 1) {
                    x = (c.width - 100) / 2;
                } else {
                    const double gap = (c.width - 20 - c.columns * 100.0) / (c.columns - 1);
                    x = 10 + column * (100 + gap);
                }
                if (rtl)
                    x = c.width - x - 100;
                EXPECT_DOUBLE_EQ(f.x(), x) << c.width << " item " << k;
                EXPECT_EQ(f.y(), 10 + (k / c.columns) * 130.0);
                EXPECT_EQ(f.size(), QSizeF(100, 120));
            }
            // The first item sits at the reading side.
            if (c.columns > 1) {
                EXPECT_EQ(grid.rectOfIndexPath(0).x() < grid.rectOfIndexPath(1).x(), !rtl);
            }
        }
    }
}

TEST(thumbnailLayout, gridElementsInRectAreTheVisibleRows)
{
    layoutRig rig;
    rig.viewer.size = 120;
    rig.context.count = 10000;
    rig.context.visible = QRectF(0, 13000, 800, 600);
    rig.context.frame = QRectF(0, 0, 800, 600);
    thumbnailCollectionLayout grid;
    rig.attach(grid);
    const auto& hits = grid.attributesForElementsInRect(rig.context.visible);
    ASSERT_FALSE(hits.empty());
    for (const auto& a : hits)
        EXPECT_TRUE(a.frame.intersects(rig.context.visible));
    // Row 99 ends exactly at the visible top, so row 100 (items 700…) is the first shown.
    EXPECT_EQ(hits.front().index, 700);
    // Rows start at 10 + 130 * row, so row 104 at 13530 is the last to meet a view that ends at
    // 13600. That makes five rows or 35 items; the limit of six rows shows that the 10000 items
    // are not all returned.
    EXPECT_LE(hits.size(), size_t(7 * 6));
}

TEST(thumbnailLayout, barScrollOriginsWithAndWithoutPointer)
{
    // Fifty cells 236 wide, step 246, in a 1000-wide bar: the document is 12310 wide.
    thumbnailBarGeometry g;
    g.itemWidth = 236;
    g.spacing = 10;
    g.leftInset = 10;
    g.rightInset = 10;
    g.documentWidth = 246.0 * 50 - 10 + 20;
    g.visibleWidth = 1000;
    g.lastIndex = 49;
    EXPECT_EQ(g.slotStart(0), 0);
    EXPECT_EQ(g.slotStart(3), 3 * 246.0);
    EXPECT_EQ(g.centredOrigin(0), 0);
    // Half the bar less half a step puts the cell in the middle: 2460 - 377 = 2083. For item 49
    // the same sum gives 11677, beyond the largest origin of 12310 - 1000 = 11310, so it is held
    // there.
    EXPECT_EQ(g.centredOrigin(10), 2460 - (500 - 123));
    EXPECT_EQ(g.centredOrigin(49), g.documentWidth - 1000);
    // Under the pointer at x 600: the slot starts at the pointer minus half a step.
    EXPECT_EQ(g.originUnderPointer(10, 600), 2460 - (600 - 123));
    // Near the start the origin stays at 0; the pointer anchor left of the bar keeps the slot's start.
    EXPECT_EQ(g.originUnderPointer(1, 900), 0);
    // The anchor 50 - 123 is negative and counts as 0, since otherwise the slot would start left
    // of the visible part.
    EXPECT_EQ(g.originUnderPointer(10, 50), 2460);
    // The far end: the whole last thumbnail stays visible with the right inset.
    EXPECT_EQ(g.originUnderPointer(49, 990), g.documentWidth - 1000);

    g.rtl = true;
    // Right to left the last page is leftmost: the bar goes to its start.
    EXPECT_EQ(g.originUnderPointer(49, 500), 0);
    EXPECT_EQ(g.centredOrigin(49), 0);
    // Item 0 now takes slot 49, which starts at 246 * 49 = 12054.
    EXPECT_EQ(g.slotStart(0), g.documentWidth - 246 - 10);
    EXPECT_EQ(g.originUnderPointer(0, 10), g.documentWidth - 1000);
}

TEST(thumbnailLayout, constraintsBecomeFrames)
{
    const QRectF main(0, 0, 1000, 700);
    const QRectF barAtBottom(0, 688, 1000, 12);
    const QRectF barAtTop(0, 0, 1000, 12);
    using C = layoutConstraint;
    // The constants of bottom constraints count inwards from the edge: 12 puts the bottom at 688,
    // and a height of 276 then puts the top at 412.
    EXPECT_EQ(C::frameFromConstraints({ { C::leadingToMainLeading, 0 }, { C::trailingToMainTrailing, 0 },
                                          { C::height, 276 }, { C::bottomToMainBottom, 12 } },
                  main, barAtBottom),
        QRectF(0, 700 - 12 - 276, 1000, 276));
    EXPECT_EQ(C::frameFromConstraints({ { C::leadingToMainLeading, 0 }, { C::trailingToMainTrailing, 0 },
                                          { C::height, 276 }, { C::topToMainTop, 12 } },
                  main, barAtTop),
        QRectF(0, 12, 1000, 276));
    // Without a height constraint the two vertical edges decide it: from 0 to the progress bar's
    // top at 688. The last case mirrors this, from the bar's bottom at 12 to 700.
    EXPECT_EQ(C::frameFromConstraints({ { C::leadingToMainLeading, 0 }, { C::trailingToMainTrailing, 0 },
                                          { C::topToMainTop, 0 }, { C::bottomToProgressBarTop, 0 } },
                  main, barAtBottom),
        QRectF(0, 0, 1000, 688));
    EXPECT_EQ(C::frameFromConstraints({ { C::leadingToMainLeading, 0 }, { C::trailingToMainTrailing, 0 },
                                          { C::topToProgressBarBottom, 0 }, { C::bottomToMainBottom, 0 } },
                  main, barAtTop),
        QRectF(0, 12, 1000, 688));
}
