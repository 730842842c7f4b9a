#include "display/tavoCollectionFlow.h"
#include "platform/CollectionLayoutContext.h"

#include <QSizeF>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The view the layout reads, as plain values.
struct fakeContext : platform::CollectionLayoutContext {
    QRectF viewBounds { 0, 0, 1000, 800 };
    QRectF frame { 0, 0, 1000, 800 };
    qint64 count = 0;
    bool pinching = false;
    QRectF bounds() const override { return viewBounds; }
    qint64 numberOfItems() const override { return count; }
    QRectF enclosingFrame() const override { return frame; }
    bool isLiveMagnification() const override { return pinching; }
};

// A strip over a list of page sizes that counts how often sizes are read.
struct strip {
    fakeContext context;
    std::vector<QSizeF> sizes;
    float zoom = 1.0f;
    mutable qint64 reads = 0;
    tavoCollectionFlow flow;

    strip()
    {
        flow.setContext(&context);
        flow.setSizeSource([this](qint64 i) {
            ++reads;
            return sizes.at(size_t(i));
        });
        flow.setZoomSource([this] { return zoom; });
    }
    void layOut(double width, std::vector<QSizeF> pages, float z = 1.0f)
    {
        sizes = std::move(pages);
        context.count = qint64(sizes.size());
        context.viewBounds.setWidth(width);
        zoom = z;
        flow.invalidate();
        flow.prepareIfNeeded();
    }
};

} // namespace

TEST(collectionFlow, framesFollowWidthZoomAndSpacing)
{
    struct row {
        const char* name;
        double width;
        float zoom;
        bool spacing;
        float spacingValue;
        QSizeF page;
        QRectF expected;
    } rows[] = {
        { "zoom 1 fills the width", 1000, 1.0f, false, 10, { 2000, 3000 }, { 0, 0, 1000, 1500 } },
        { "zoom 0.5 is centred", 1000, 0.5f, false, 10, { 2000, 3000 }, { 250, 0, 500, 750 } },
        { "spacing belongs to the cell", 800, 1.0f, true, 10, { 1000, 1000 }, { 0, 0, 800, 810 } },
        { "spacing scales with zoom", 1000, 0.5f, true, 10, { 2000, 3000 }, { 250, 0, 500, 755 } },
        { "odd width is made integral", 999, 0.5f, false, 10, { 1000, 1000 }, { 249, 0, 501, 500 } },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        strip s;
        s.flow.setShowLineSpacing(r.spacing);
        s.flow.setLineSpacing(r.spacingValue);
        s.layOut(r.width, { r.page, r.page }, r.zoom);
        EXPECT_EQ(s.flow.frameAtIndex(0), r.expected);
        // The second page starts where the first ends.
        EXPECT_EQ(s.flow.frameAtIndex(1).top(), r.expected.bottom());
        EXPECT_EQ(s.flow.contentSize().height(), 2 * r.expected.height());
    }
}

TEST(collectionFlow, unknownSizesAreEstimatedOncePerPass)
{
    strip s;
    s.context.frame = QRectF(0, 0, 600, 700);
    s.layOut(600, { { 1000, 1500 }, {}, { 1000, 2000 } });
    // The mean height of the known pages at the estimate's width; the page above keeps its own
    // 32-bit rounding (900.00006 made integral is 901).
    EXPECT_EQ(s.flow.frameAtIndex(1), QRectF(0, s.flow.frameAtIndex(0).bottom(), 600, 1050));

    // Nothing known: every cell as wide as the estimate and as tall as the scroll view.
    s.layOut(600, { {}, {}, {} });
    EXPECT_EQ(s.flow.frameAtIndex(2), QRectF(0, 1400, 600, 700));

    // Half of a long book unknown: each size is read once per pass, not once per unknown page.
    std::vector<QSizeF> book(2000);
    for (size_t i = 0; i < book.size(); i += 2)
        book[i] = QSizeF(800, 1200);
    s.reads = 0;
    s.layOut(600, book);
    EXPECT_EQ(s.reads, qint64(book.size()));
}

TEST(collectionFlow, degenerateSizesCountAsUnknown)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const QSizeF bad : { QSizeF(0, 500), QSizeF(500, 0), QSizeF(-10, 500), QSizeF(inf, 500), QSizeF(500, nan) }) {
        SCOPED_TRACE(testing::Message() << bad.width() << "x" << bad.height());
        EXPECT_FALSE(tavoCollectionFlow::isKnownSize(bad));
        strip s;
        s.context.frame = QRectF(0, 0, 1000, 700);
        s.layOut(1000, { { 1000, 2000 }, bad });
        // Laid out with the estimate (the known page's height), never divided by a zero width.
        EXPECT_EQ(s.flow.frameAtIndex(1), QRectF(0, 2000, 1000, 2000));
    }
}

TEST(collectionFlow, longStripStaysOnWholePoints)
{
    // 20,000 pages of 1001 points pass 2^24: a 32-bit running height would lose whole points.
    strip s;
    s.layOut(1000, std::vector<QSizeF>(20000, QSizeF(1000, 1001)));
    for (qint64 i = 1; i < 20000; ++i) {
        if (s.flow.frameAtIndex(i).top() != s.flow.frameAtIndex(i - 1).bottom()) {
            ADD_FAILURE() << "gap or overlap before page " << i;
            break;
        }
    }
    EXPECT_EQ(s.flow.frameAtIndex(19999).top(), 20018999.0);
    EXPECT_EQ(s.flow.contentSize().height(), 20020000.0);
}

TEST(collectionFlow, queriesAnswerPagesCrossingTheRectangle)
{
    strip s;
    s.layOut(1000, std::vector<QSizeF>(1000, QSizeF(1000, 500)));
    const auto& found = s.flow.attributesForElementsInRect(QRectF(0, 250100, 1000, 1200));
    ASSERT_EQ(found.size(), 3u);
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].index, qint64(500 + i));
        EXPECT_EQ(found[i].zIndex, found[i].index);
    }
    // A rectangle ending exactly on a page's top does not reach that page.
    EXPECT_EQ(s.flow.attributesForElementsInRect(QRectF(0, 0, 1000, 500)).size(), 1u);
    EXPECT_TRUE(s.flow.attributesForElementsInRect(QRectF(0, 600000, 1000, 100)).empty());
    EXPECT_EQ(s.flow.frameAtIndex(1000), QRectF());
    EXPECT_EQ(s.flow.frameAtIndex(-1), QRectF());
}

TEST(collectionFlow, pinchKeepsTheLastFrames)
{
    strip s;
    s.layOut(1000, { { 1000, 1000 } });
    s.context.pinching = true;
    s.layOut(500, { { 1000, 1000 } });
    EXPECT_EQ(s.flow.frameAtIndex(0), QRectF(0, 0, 1000, 1000));
    s.context.pinching = false;
    s.flow.invalidate();
    s.flow.prepareIfNeeded();
    EXPECT_EQ(s.flow.frameAtIndex(0), QRectF(0, 0, 500, 500));
}

TEST(collectionFlow, onlyAWidthChangeInvalidates)
{
    tavoCollectionFlow flow;
    EXPECT_FALSE(flow.shouldInvalidateForBoundsChange(QRectF(0, 0, 800, 600), QRectF(0, 4000, 800, 600)));
    EXPECT_TRUE(flow.shouldInvalidateForBoundsChange(QRectF(0, 0, 800, 600), QRectF(0, 0, 801, 600)));
}

TEST(collectionFlow, framesOnlyPassReadsOnlyUnknownSizes)
{
    // A zoom, width or spacing change keeps the sizes a pass knew; a full invalidation reads all again.
    struct row {
        const char* name;
        bool framesOnly;
        bool pendingFull;
        qint64 expectedReads;
    } rows[] = {
        { "frames only reads the unknown page", true, false, 1 },
        { "a full invalidation reads every page", false, false, 3 },
        { "frames only after a pending full one reads every page", true, true, 3 },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        strip s;
        s.layOut(1000, { { 1000, 2000 }, {}, { 500, 500 } });
        // The unknown page becomes known: only a read finds it.
        s.sizes[1] = QSizeF(1000, 3000);
        s.zoom = 0.5f;
        s.reads = 0;
        if (r.pendingFull)
            s.flow.invalidate();
        if (r.framesOnly)
            s.flow.invalidateFrames();
        else
            s.flow.invalidate();
        s.flow.prepareIfNeeded();
        EXPECT_EQ(s.reads, r.expectedReads);
        EXPECT_EQ(s.flow.frameAtIndex(0), QRectF(250, 0, 500, 1000));
        EXPECT_EQ(s.flow.frameAtIndex(1), QRectF(250, 1000, 500, 1500));
        EXPECT_EQ(s.flow.frameAtIndex(2), QRectF(250, 2500, 500, 500));
    }
    // A changed count reads every page even when only frames moved.
    strip s;
    s.layOut(1000, { { 1000, 2000 }, { 1000, 2000 } });
    s.sizes.push_back(QSizeF(1000, 1000));
    s.context.count = 3;
    s.reads = 0;
    s.flow.invalidateFrames();
    s.flow.prepareIfNeeded();
    EXPECT_EQ(s.reads, 3);
}
