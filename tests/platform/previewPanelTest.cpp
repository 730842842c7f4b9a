// The preview panel on its own: a held arrow key's burst of reloads makes one render, a result for
// an older selection never reaches the screen, and the controller sees keys before the panel.
#include "platform/desktop/PreviewPanel.h"

#include "testHelpers.h"

#include <QKeyEvent>
#include <QScreen>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Offers one item at a time, the path at current. A test changes the selection by setting current
// and calling reloadData(), which makes the panel ask again.
class fakePreviewController : public QObject, public platform::PreviewPanelController {
public:
    QStringList paths;
    int current = 0;
    int handled = 0;
    bool began = false;

    bool acceptsPreviewPanelControl(platform::PreviewPanel*) override { return true; }
    void beginPreviewPanelControl(platform::PreviewPanel*) override { began = true; }
    void endPreviewPanelControl(platform::PreviewPanel*) override { began = false; }
    int numberOfPreviewItems(platform::PreviewPanel*) override { return 1; }
    platform::PreviewItem previewItemAtIndex(platform::PreviewPanel*, int index) override
    {
        // An index other than 0, or a selection past the end of paths, gives a default item with
        // no path.
        if (index != 0 || current >= paths.size())
            return {};
        return { paths.at(current), paths.at(current), false };
    }
    bool handleEvent(platform::PreviewPanel*, QKeyEvent* event) override
    {
        // The event type is not looked at, so press and release both count. Returning false leaves
        // the key to the panel.
        if (event->key() != Qt::Key_Down)
            return false;
        ++handled;
        return true;
    }
};

// A renderer the test holds back until it lets go.
struct gate {
    // Guards open, which the test thread sets and a render thread waits on. The render count is
    // atomic instead, so the test can read it while a render is held.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    std::atomic<int> renders { 0 };

    void waitOpen()
    {
        std::unique_lock lock(mutex);
        // The predicate lets a render straight through when the gate is already open and sends it
        // back to waiting after a spurious wake.
        changed.wait(lock, [this] { return open; });
    }
    void setOpen(bool value)
    {
        {
            std::lock_guard lock(mutex);
            open = value;
        }
        // Notified after the lock is released, so a woken render does not run straight into a
        // mutex still held here.
        changed.notify_all();
    }
};

class previewPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller.paths = { QStringLiteral("/p/1"), QStringLiteral("/p/2"), QStringLiteral("/p/3") };
        // The panel finds its controller through this window property. The value is stored as a
        // plain QObject pointer, so the window does not own the controller.
        window.setProperty(platform::PreviewPanel::controllerProperty, QVariant::fromValue<QObject*>(&controller));
        // The render is counted before it waits at the gate, so a test can see that a render has
        // started while its result is still held back.
        platform::PreviewPanel::setRenderer([this](const platform::PreviewItem& item, int side) {
            ++rendering.renders;
            rendering.waitOpen();
            platform::PreviewContent content;
            content.image = QImage(side, side, QImage::Format_RGB32);
            content.image.fill(Qt::white);
            content.title = item.path;
            return content;
        });
    }
    void TearDown() override
    {
        // The gate opens first: a render still held would keep its pool thread busy and the wait
        // below would run out.
        rendering.setOpen(true);
        platform::PreviewPanel::sharedPreviewPanel()->orderOut();
        // Let a render still on its way finish before the renderer goes.
        tavrintest::waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        // Runs what the finished renders left for the main thread while the fixture's members
        // still exist. The renderer captures this fixture, so it is cleared last.
        tavrintest::processEvents();
        platform::PreviewPanel::setRenderer({});
    }

    fakePreviewController controller;
    QWidget window;
    gate rendering;
};

} // namespace

TEST_F(previewPanelTest, aBurstOfReloadsMakesOneRenderOfTheNewestItem)
{
    platform::PreviewPanel* panel = platform::PreviewPanel::sharedPreviewPanel();
    panel->makeKeyAndOrderFront(&window);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return panel->shownItem().path == QStringLiteral("/p/1"); }));
    ASSERT_TRUE(controller.began);
    // Taken after the first item is up, because the panel is shared between tests and showing that
    // item already cost a render.
    const int before = panel->renderCount();
    // The event loop does not run between these reloads, so the panel can fold them into one. The
    // loop ends on 19 % 3 = 1, the second path, and the last reload below selects the third.
    for (int i = 0; i < 20; ++i) {
        controller.current = i % 3;
        panel->reloadData();
    }
    controller.current = 2;
    panel->reloadData();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return panel->shownItem().path == QStringLiteral("/p/3"); }));
    // Gives a surplus render the chance to show up before the count is compared.
    tavrintest::processEvents();
    EXPECT_EQ(panel->renderCount() - before, 1);
}

TEST_F(previewPanelTest, aRenderForAnOlderSelectionIsDroppedAndOneWaitsBehindTheRunningOne)
{
    platform::PreviewPanel* panel = platform::PreviewPanel::sharedPreviewPanel();
    panel->makeKeyAndOrderFront(&window);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return panel->shownItem().path == QStringLiteral("/p/1"); }));

    rendering.setOpen(false);
    const int started = rendering.renders;
    controller.current = 1;
    panel->reloadData();
    // The held render must have begun before more is asked for; otherwise the next reload could
    // replace it instead of queueing behind it.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return rendering.renders == started + 1; }));
    // Two newer requests while the first is held: only the newest waits.
    controller.current = 0;
    panel->reloadData();
    // Waiting until the first path is queued makes sure the next reload replaces a waiting request
    // and not merely one that was never taken up.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return panel->hasWaitingRequest(); }));
    controller.current = 2;
    panel->reloadData();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return panel->waitingItem().path == QStringLiteral("/p/3"); }));
    EXPECT_EQ(rendering.renders, started + 1);
    QStringList seen;
    QObject::connect(
        panel, &platform::PreviewPanel::previewShown, panel, [&] { seen.append(panel->shownItem().path); });
    rendering.setOpen(true);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return panel->shownItem().path == QStringLiteral("/p/3"); }));
    tavrintest::processEvents();
    // Two renders in all: the held one for the second path and one for the third. The first path
    // was replaced while waiting and is never rendered, and the held result is dropped, so only
    // the third is seen.
    EXPECT_EQ(rendering.renders, started + 2);
    EXPECT_EQ(seen, QStringList { QStringLiteral("/p/3") });
}

TEST_F(previewPanelTest, theControllerSeesKeysFirstAndEscapeOrSpaceClose)
{
    platform::PreviewPanel* panel = platform::PreviewPanel::sharedPreviewPanel();
    panel->makeKeyAndOrderFront(&window);
    ASSERT_TRUE(panel->isVisible());
    QTest::keyClick(panel, Qt::Key_Down);
    // The press and its release.
    EXPECT_EQ(controller.handled, 2);
    EXPECT_TRUE(panel->isVisible());
    // Neither the controller nor the panel acts on this key, so the panel stays open.
    QTest::keyClick(panel, Qt::Key_X);
    EXPECT_TRUE(panel->isVisible());
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    // Escape closed the panel, so it is brought up again to try Space on its own.
    panel->makeKeyAndOrderFront(&window);
    QTest::keyClick(panel, Qt::Key_Space);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(previewPanelTest, besideAWindowAsWideAsTheScreenThePanelStaysOnTheScreen)
{
    const QScreen* screen = window.screen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    // The window fills the whole available area, which leaves no room on either side for the
    // panel.
    window.setGeometry(area);
    window.show();
    platform::PreviewPanel* panel = platform::PreviewPanel::sharedPreviewPanel();
    panel->makeKeyAndOrderFront(&window);
    ASSERT_TRUE(panel->isVisible());
    const QRect placed = panel->frameGeometry();
    EXPECT_TRUE(area.contains(placed.topLeft())) << placed.x() << "," << placed.y();
    // The right edge is checked only when the panel can fit; a wider one can keep no more than its
    // top left corner inside. QRect::right() is left + width - 1, so both sides of the comparison
    // are the last column inside.
    if (placed.width() <= area.width())
        EXPECT_LE(placed.right(), area.right());
    window.hide();
}
