// The strip over a real read group of real files: which pages hold a decoded image while the reader
// scrolls and flings, with the strip's own delays stepped by hand and the decodes on the group's workers.
#include "flowTestSupport.h"

#include "document/readItemSourceGroup.h"
#include "document/requestMakeImageData.h"
#include "pageModelFixture.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

using namespace displaytest;

namespace {

constexpr int pageCount = 360;
constexpr int preloadCount = 3;
// 100 × 400 pages in a 500-wide strip: each cell is 2,000 points tall, five views of 400.
constexpr double cellHeight = 2000;

// A folder of pageCount page files (hard links to one PNG) opened as a document and shown in a strip.
struct stripOverFolder {
    tavrintest::BuildTreeTempDir dir;
    pageModelFixture document;
    realGroupViewer viewer;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::unique_ptr<QWidget> window;
    std::unique_ptr<tavoFlowViewController> controller;
    bool ready = false;

    stripOverFolder()
    {
        ensureSettings();
        platform::UserDefaults::standard().setInteger(preloadCount, QStringLiteral("preloadDataCount"));
        QImage page(QSize(100, 400), QImage::Format_RGB32);
        page.fill(QColor(90, 140, 200));
        const QString source = dir.filePath(QStringLiteral("source.png"));
        if (!page.save(source, "PNG") || !QDir(dir.path()).mkdir(QStringLiteral("book")))
            return;
        for (int i = 0; i < pageCount; ++i) {
            const QString link = dir.filePath(QStringLiteral("book/p%1.png").arg(i, 4, 10, QLatin1Char('0')));
            if (::link(QFile::encodeName(source).constData(), QFile::encodeName(link).constData()) != 0
                && !QFile::copy(source, link))
                return;
        }
        document.viewer.pageView = false;
        document.viewer.flowView = true;
        if (!document.open({ dir.filePath(QStringLiteral("book")) }) || document.group->numberOfItems() != pageCount)
            return;
        // The viewer opens on the first page, which preloads its window.
        document.group->prepareViewer(0, 0, 0, 0);
        if (!document.viewer.waitForUpdates(1) || !document.waitForIdle())
            return;
        viewer.option = 3;
        viewer.document = document.group;
        const QSize size(500, 400);
        showStrip(viewer, size, clock, window, controller);
        ready = true;
    }
    ~stripOverFolder()
    {
        if (controller) {
            controller->prepareClose();
            controller.reset();
        }
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("preloadDataCount"));
    }

    std::shared_ptr<readItemSourceGroup> group() const { return document.group; }
    // Scrolls, and tells the document which pages are on screen as the viewer would.
    void scrollTo(double y)
    {
        controller->scrollView()->scrollToPoint(QPointF(0, y));
        document.viewer.flowIndexes = controller->displayedIndexSet();
    }
    void advance(double seconds) { clock->advance(qint64(seconds * 1000)); }
    // The cells that stayed ask for their pages.
    void settleCells() { advance(tavoFlowViewController::pageRequestSettleSeconds); }
    bool visibleCellsDrawn() const
    {
        for (platform::CollectionViewItem* cell : controller->collectionView()->visibleItems()) {
            const auto* page = qobject_cast<const tavoFlowViewItem*>(cell);
            if (!page || !page->canDraw())
                return false;
        }
        return true;
    }
    // No decode waits or runs, and every visible cell can draw.
    bool waitForIdle()
    {
        return tavrintest::waitUntil(
            [this] { return group()->requestImageData()->numberOfWorks() == 0 && visibleCellsDrawn(); }, 20000);
    }
    // The pages holding an image that the release rule does not allow, once the releases posted so far
    // have run; empty when the rule holds.
    QList<qint64> pagesBreakingTheReleaseRule()
    {
        QList<qint64> breaking;
        tavrintest::waitUntil([&] {
            const QList<qint64> allowed = document.pagesAllowedToHoldImages(preloadCount);
            // Not clear(): an emptied list keeps its storage, and comparing it with an empty one makes
            // the list compare bytes against a null pointer, which the undefined-behaviour checker stops.
            breaking = {};
            for (qint64 page : document.pagesHoldingImages()) {
                if (!allowed.contains(page))
                    breaking.append(page);
            }
            return breaking.isEmpty();
        });
        return breaking;
    }
};

} // namespace

TEST(flowRelease, scrollingKeepsOnlyThePagesTheReleaseRuleAllows)
{
    stripOverFolder s;
    ASSERT_TRUE(s.ready);
    s.settleCells();
    ASSERT_TRUE(s.waitForIdle());

    // 200 pages in half-view steps, each cell asking for its page, idle every ten steps. The steps
    // come faster than the strip's check of the current page, which waits for the scroll to rest: the
    // current page stays behind, and the pages whose cells left must go all the same.
    const double end = 200 * cellHeight;
    int step = 0;
    for (double y = 0; y < end; y += 200, ++step) {
        s.scrollTo(y);
        s.settleCells();
        if (step % 10 == 0)
            ASSERT_TRUE(s.waitForIdle()) << "at " << y;
    }
    ASSERT_TRUE(s.waitForIdle());
    EXPECT_LT(s.group()->currentIndex(), 190);
    EXPECT_EQ(s.pagesBreakingTheReleaseRule(), QList<qint64>());

    // At rest the current page follows, with its preload window; a cell asking for its page just then
    // stops that window's decodes but not its release.
    s.advance(0.1);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return s.group()->currentIndex() >= 199; }));
    s.scrollTo(end + 1000);
    s.settleCells();
    ASSERT_TRUE(s.waitForIdle());
    EXPECT_EQ(s.pagesBreakingTheReleaseRule(), QList<qint64>());
    s.advance(0.1);
    ASSERT_TRUE(
        tavrintest::waitUntil([&] { return s.group()->currentIndex() == s.controller->getCurrentDisplayedIndex(); }));
    ASSERT_TRUE(s.waitForIdle());
    EXPECT_EQ(s.pagesBreakingTheReleaseRule(), QList<qint64>());
}

TEST(flowRelease, aFlingLeavesNoWaitingDecodeForAPageOffScreen)
{
    stripOverFolder s;
    ASSERT_TRUE(s.ready);
    s.settleCells();
    ASSERT_TRUE(s.waitForIdle());

    // 300 pages in 40 steps, 10 ms apart; every eighth step the strip pauses long enough for the cells
    // then shown to ask for their pages, and moves on before those decodes are done.
    const double end = 300 * cellHeight;
    for (int i = 1; i <= 40; ++i) {
        s.scrollTo(end * i / 40);
        s.advance(i % 8 == 0 ? tavoFlowViewController::pageRequestSettleSeconds : 0.01);
    }
    s.settleCells();
    const QList<qint64> shown = s.controller->displayedIndexSet();
    for (const std::shared_ptr<makeImageDataWork>& work :
        s.group()->requestImageData()->worksHasCategory(makeImageDataFlow)) {
        if (work->isExecuting())
            continue;
        const std::shared_ptr<ReadItem> page = work->targetItem();
        const qint64 index = page ? s.group()->indexOfItem(page.get()) : -1;
        EXPECT_TRUE(shown.contains(index)) << "a decode waits for page " << index;
    }
    ASSERT_TRUE(s.waitForIdle());
    EXPECT_EQ(s.pagesBreakingTheReleaseRule(), QList<qint64>());
    s.advance(0.1);
    ASSERT_TRUE(
        tavrintest::waitUntil([&] { return s.group()->currentIndex() == s.controller->getCurrentDisplayedIndex(); }));
    ASSERT_TRUE(s.waitForIdle());
    EXPECT_EQ(s.pagesBreakingTheReleaseRule(), QList<qint64>());
}
