/*
 * Checks how a page view sizes its frame and places one page or a two-page spread on it, against
 * numbers worked out by hand. A fixture builds a window holding a scroll view and its page view,
 * with a fake viewer that supplies the scaling option and the zoom. Each case sets those viewer
 * values before it hands over pages, because the frame is computed as the pages are shown;
 * makeImageRects then places the pages on that frame. The last case covers the spine shadows and
 * the waiting banner, which need no page.
 */
#include "displayTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace displaytest;

namespace {

// The viewer is declared before the window, so it is destroyed after it and outlives the views
// inside. scroll and page are plain pointers into the window and are not deleted here.
struct layoutFixture : ::testing::Test {
    fakeDisplayViewer viewer;
    std::unique_ptr<QWidget> window;
    tavoScrollView* scroll = nullptr;
    tavoPageView* page = nullptr;

    void SetUp() override
    {
        ensureSettings();
        window = makeViewerWindow(viewer, QSize(800, 600));
        scroll = new tavoScrollView(QRect(0, 0, 800, 600), window.get());
        page = scroll->documentView();
        window->show();
    }
    // Side pages can be held together with a centre page, so the flag has to say which are drawn.
    // The frame comes last because it depends on both.
    void showSpread(const std::shared_ptr<ReadItem>& l, const std::shared_ptr<ReadItem>& r)
    {
        page->setLeftItem(l);
        page->setRightItem(r);
        page->setIsRenderSpread(true);
        page->resizePageViewFrame();
    }
    // Setting the centre page drops both side pages, so nothing of an earlier spread stays behind.
    void showSingle(const std::shared_ptr<ReadItem>& item)
    {
        page->setCenterItem(item);
        page->setIsRenderSpread(false);
        page->resizePageViewFrame();
    }
};

} // namespace

TEST_F(layoutFixture, frameAndRectanglesPerScalingOption)
{
    struct row {
        const char* name;
        int option;
        float zoom;
        QSizeF frame; // expected frame
        QRectF rect; // expected centre rectangle on that frame
        float zoomFactor;
    };
    // The window is 800 x 600. Fitting it takes the smaller of 800 / 1000 and 600 / 1500, which is
    // 0.4; fitting the width takes 0.8 and lets the height run on to 1200.
    const row rows[] = {
        { "fit to window", 0, 1.0f, QSizeF(400, 600), QRectF(0, 0, 400, 600), 0.4f },
        { "fit to width", 1, 1.0f, QSizeF(800, 1200), QRectF(0, 0, 800, 1200), 0.8f },
        { "actual size", 2, 1.0f, QSizeF(1000, 1500), QRectF(0, 0, 1000, 1500), 1.0f },
        { "free zoom", 4, 0.5f, QSizeF(500, 750), QRectF(0, 0, 500, 750), 0.5f },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        viewer.option = r.option;
        viewer.zoom = r.zoom;
        showSingle(makePage(QSize(1000, 1500), Qt::red));
        EXPECT_EQ(page->frameSize(), r.frame);
        EXPECT_TRUE(page->makeImageRects());
        EXPECT_EQ(page->centerImageRect(), r.rect);
        EXPECT_FLOAT_EQ(page->currentZoomFactor(), r.zoomFactor);
    }
}

TEST_F(layoutFixture, spreadSizeSpacingAndUnchangedLayout)
{
    showSpread(makePage(QSize(1000, 1500), Qt::red), makePage(QSize(800, 1000), Qt::green));
    // The lower page is brought to the height of the taller one: 800 x 1000 becomes 1200 x 1500,
    // and 1000 + 1200 = 2200.
    EXPECT_EQ(page->imagesSize(), QSizeF(2200, 1500));

    // A frame of half the spread's size gives the ratio 0.5.
    for (bool spacing : { true, false }) {
        SCOPED_TRACE(spacing);
        page->setShowPageSpacing(spacing);
        page->setPageSpacing(10);
        QRectF left;
        QRectF right;
        // The gap shrinks with the pages: 10 x 0.5 = 5 is added to 2200 x 0.5 = 1100.
        const double width = spacing ? 1105 : 1100;
        EXPECT_TRUE(page->makeImageRectsAtFrame(
            QRectF(0, 0, width, 750), page->leftItem().get(), &left, page->rightItem().get(), &right));
        EXPECT_FLOAT_EQ(page->currentZoomFactor(), 0.5f);
        EXPECT_EQ(left.width(), 500);
        EXPECT_EQ(right.width(), 600);
        EXPECT_EQ(right.x() - (left.x() + left.width()), spacing ? 5 : 0);
    }

    // The same layout again answers NO yet still refreshes the status bar.
    page->setShowPageSpacing(false);
    page->resizePageViewFrame();
    // Settles the layout, so that the next call meets an unchanged one.
    page->makeImageRects();
    const int before = viewer.statusBarUpdates;
    EXPECT_FALSE(page->makeImageRects());
    EXPECT_FALSE(page->wasMadeImageRects());
    EXPECT_EQ(viewer.statusBarUpdates, before + 1);
    EXPECT_EQ(page->currentImageRect(),
        QRectF(page->leftImageRect().x(), page->leftImageRect().y(),
            page->rightImageRect().right() - page->leftImageRect().x(), page->leftImageRect().height()));
}

TEST_F(layoutFixture, pagesHeldAndMissing)
{
    const auto a = makePage(QSize(100, 100), Qt::red, QStringLiteral("a.png"));
    const auto b = makePage(QSize(100, 100), Qt::green, QStringLiteral("b.png"));
    showSpread(a, b);
    page->setCenterItem(a);
    EXPECT_FALSE(page->leftItem());
    EXPECT_FALSE(page->rightItem());
    // A side page, unlike a centre page, pushes nothing out.
    page->setLeftItem(b);
    EXPECT_EQ(page->centerItem(), a);
    EXPECT_EQ(page->leftItem(), b);

    // A spread lacking a page has a (0, 0) frame and no layout.
    showSpread(a, nullptr);
    EXPECT_EQ(page->frameSize(), QSizeF(0, 0));
    EXPECT_FALSE(page->makeImageRects());
}

TEST_F(layoutFixture, unusablePageSizesCountAsMissing)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QSizeF sizes[] = { QSizeF(100, 0), QSizeF(0, 100), QSizeF(100, inf), QSizeF(nan, 100), QSizeF(-5, 100) };
    for (int option : { 0, 1, 2, 4 }) {
        viewer.option = option;
        for (const QSizeF& size : sizes) {
            SCOPED_TRACE(
                QStringLiteral("option %1 size %2x%3").arg(option).arg(size.width()).arg(size.height()).toStdString());
            showSingle(makeSizedPage(size));
            EXPECT_EQ(page->frameSize(), QSizeF(0, 0));
            QRectF rect;
            // The frame passed in is usable, so only the page's size can cause the refusal.
            EXPECT_FALSE(page->makeImageRectAtFrame(QRectF(0, 0, 800, 600), page->centerItem().get(), &rect));
            // In a spread the zero-height page would divide by zero.
            showSpread(makePage(QSize(100, 100), Qt::red), makeSizedPage(size));
            EXPECT_EQ(page->frameSize(), QSizeF(0, 0));
            EXPECT_FALSE(page->makeImageRects());
        }
    }
}

TEST_F(layoutFixture, framesAreCappedAtTheWidgetLimit)
{
    viewer.option = 4;
    // 100 points times a million is far beyond the widget limit of 16777215.
    viewer.zoom = 1e6f;
    showSingle(makePage(QSize(100, 100), Qt::red));
    EXPECT_LE(page->frameSize().width(), double(QWIDGETSIZE_MAX));
    EXPECT_GT(page->frameSize().width(), 0);
}

TEST_F(layoutFixture, spineStripsAndWaitingBanner)
{
    QRectF l;
    QRectF r;
    // Each strip is a quarter of its page's width, 100, and lies against the spine: the left one
    // ends at 400, the right one starts at 410.
    tavoPageView::makeShadowRectsWithLeftRect(QRectF(0, 0, 400, 600), &l, QRectF(410, 0, 400, 600), &r, 0.25f);
    EXPECT_EQ(l, QRectF(300, 0, 100, 600));
    EXPECT_EQ(r, QRectF(410, 0, 100, 600));
    // The single-precision 0.05 is a hair above 0.05: the integral strip takes the extra point.
    tavoPageView::makeShadowRectsWithLeftRect(QRectF(0, 0, 400, 600), &l, QRectF(410, 0, 400, 600), &r, 0.05f);
    // 379 + 21 is still 400, so the extra point goes outwards and the strip keeps touching the
    // spine edge.
    EXPECT_EQ(l, QRectF(379, 0, 21, 600));
    EXPECT_EQ(r, QRectF(410, 0, 21, 600));

    struct row {
        QSizeF frame;
        QSizeF banner;
    };
    // The banner stays four times as wide as it is high and shrinks in a narrow or low frame.
    for (const row& c : { row { QSizeF(150, 100), QSizeF(90, 22.5) }, row { QSizeF(1000, 40), QSizeF(32, 8) },
             row { QSizeF(800, 600), QSizeF(200, 50) } }) {
        auto* plain = new tavoPageView(QRect(QPoint(0, 0), c.frame.toSize()), window.get());
        plain->setFrameSize(c.frame);
        const QRectF banner = plain->waitingBannerRect();
        EXPECT_NEAR(banner.width(), c.banner.width(), 1e-4);
        EXPECT_NEAR(banner.height(), c.banner.height(), 1e-4);
        EXPECT_NEAR(banner.center().x(), c.frame.width() / 2, 1e-4);
    }
}
