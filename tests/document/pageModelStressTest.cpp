// Thousands of random page requests against a 300-page book with pages held back by gates that
// open at random. A watchdog fails the run, printing every thread's stack, when the main thread
// stops beating; at the end the page model must be consistent and quiet.
#include "document/ReadItem.h"
#include "document/readItemSourceGroup.h"
#include "document/requestMakeImageData.h"
#include "documentFolderMaker.h"
#include "mainThreadWatchdog.h"
#include "pageModelFixture.h"
#include "testHelpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <random>

namespace {

// Lets the main thread run its events for ms milliseconds (0 runs what is pending).
void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, std::max(1, ms));
    } while (timer.elapsed() < ms);
}

} // namespace

TEST(PageModelStress, RandomRequestsNeverStallAndEndConsistent)
{
    const QString root = documentFolderMaker::pageFixtures();
    ASSERT_FALSE(root.isEmpty());
    pageModelFixture f;
    f.viewer.spreadMode = true;
    f.viewer.coverFirst = true;
    ASSERT_TRUE(f.open({ root + QStringLiteral("/stress.cbz") }));
    const qint64 count = f.group->numberOfItems();
    ASSERT_EQ(count, 300);
    const std::shared_ptr<ReadItemDelegate> source = f.group->itemAtIndex(0)->delegate();
    ASSERT_TRUE(source);

    const unsigned seed = std::random_device {}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    // A few pages at a time are held; a gate that opens is replaced by one on other pages.
    QList<std::shared_ptr<pageGate>> gates;
    auto holdSome = [&] {
        std::shared_ptr<pageGate> gate = pageGate::create(source);
        for (int i = 0, n = pick(1, 3); i < n; ++i)
            gate->hold(f.group->itemAtIndex(pick(0, int(count) - 1)));
        gates.append(gate);
        f.gates.append(gate);
    };
    for (int i = 0; i < 4; ++i)
        holdSome();

    {
        mainThreadWatchdog watchdog;
        for (int i = 0; i < 3000; ++i) {
            const int action = pick(0, 99);
            if (action < 80) {
                const qint64 index = pick(0, 3) == 0 ? f.group->currentIndex() : pick(0, int(count) - 1);
                const int direction = pick(0, 9) == 0 ? pick(3, 4) : 0;
                f.group->prepareViewer(index, pick(0, 7), pick(0, 2), direction);
            } else if (action < 85) {
                f.group->UpdateEffectedData();
            } else if (action < 90) {
                f.group->makeImageDataAtItem(f.group->itemAtIndex(pick(0, int(count) - 1)));
            } else if (action < 95) {
                f.group->makePreloadData(pick(0, int(count) - 1), 0);
            } else if (!gates.isEmpty()) {
                gates.takeAt(pick(0, int(gates.size()) - 1))->open();
                holdSome();
            }
            spin(pick(0, 2));
        }

        // Everything held is let go; the work in flight drains within a bound.
        f.openAllGates();
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] { return f.group->requestImageData()->numberOfWorks() == 0 && !f.group->isProgressSetViewer(); },
            60000));
        spin(0);

        // One last request: exactly one update, with the index the page model gives.
        const qsizetype before = f.viewer.updates.size();
        f.group->prepareViewer(123, 0, 0, 0);
        ASSERT_TRUE(f.viewer.waitForUpdates(int(before) + 1, 60000));
        ASSERT_TRUE(f.waitForIdle(60000));
        spin(20);
        ASSERT_EQ(f.viewer.updates.size(), before + 1);
        EXPECT_EQ(f.viewer.updates.last().index, 123);
        EXPECT_EQ(f.viewer.updates.last().event, 0);
        EXPECT_EQ(f.group->currentIndex(), 123);
        EXPECT_FALSE(f.group->isProgressSetViewer());
        EXPECT_EQ(f.group->requestImageData()->numberOfWorks(), 0);
        const QList<qint64> allowed = f.pagesAllowedToHoldImages(10);
        for (qint64 page : f.pagesHoldingImages())
            EXPECT_TRUE(allowed.contains(page)) << "page " << page << " holds an image";

        // Teardown with requests in flight: nothing reaches the viewer afterwards.
        holdSome();
        const qsizetype settled = f.viewer.updates.size();
        for (int i = 0; i < 20; ++i)
            f.group->prepareViewer(pick(0, int(count) - 1), pick(0, 7), 0, 0);
        f.group->prepareRemove();
        f.openAllGates();
        ASSERT_TRUE(f.waitForIdle(60000));
        spin(20);
        EXPECT_EQ(f.viewer.updates.size(), settled);
        EXPECT_FALSE(f.group->isProgressSetViewer());
    }
}
