// The animation panel over the program's own viewer, offscreen: with an animated page shown its
// controls are enabled and act on that page; turning to a still page disables them.
#include "display/pageViewController.h"
#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "documentFolderMaker.h"
#include "platform/Coalescer.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/WindowOrder.h"
#include "settingsScope.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"
#include "viewer/animationGifController.h"
#include "viewer/viewerController.h"
#include "viewer/viewerWiring.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QUrl>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// Generous: under the sanitizers opening a book takes seconds on a busy machine.
constexpr int openSettleMs = 60000;

class viewerAnimationPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        settings.set(plainReading);
        settings.set(QStringLiteral("isUseCustomGifFrameDuration"), false);
        folder = temp.filePath(QStringLiteral("book"));
        ASSERT_TRUE(QDir().mkpath(folder));
        // Two frames, red then green, of 655.35 s each: the page plays but never steps by itself here.
        ASSERT_TRUE(documentFolderMaker::copyFixture(
            documentFolderMaker::imageFixtures() + QStringLiteral("/anim-long-delay.gif"),
            folder + QStringLiteral("/p1.gif")));
        ASSERT_TRUE(documentFolderMaker::writeImage(folder + QStringLiteral("/p2.png"), QSize(60, 90)));
    }

    void TearDown() override
    {
        panel.reset();
        viewer.reset();
        tavrintest::processEvents();
    }

    // A shown, active viewer on the book at its animated first page, and the panel following it.
    void open()
    {
        panel = std::make_unique<animationGifController>(nullptr, clock, &order);
        panel->window()->show();
        viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
        viewer->window()->resize(800, 600);
        viewer->showWindow();
        QApplication::setActiveWindow(viewer->window());
        viewer->openFile({ QUrl::fromLocalFile(folder) }, openEventLocalFiles);
        ASSERT_TRUE(
            tavrintest::waitUntil([&] { return viewer->hasPageView() && viewer->isCompleteLoading(); }, openSettleMs));
        ASSERT_TRUE(QTest::qWaitForWindowActive(viewer->window()));
        ASSERT_TRUE(settledOn(0));
    }

    bool settledOn(qint64 index)
    {
        return tavrintest::waitUntil(
            [&] {
                const std::shared_ptr<ReadItem> item = viewer->readGroup()->itemAtIndex(index);
                return item && viewer->pageViewCtr() && viewer->pageViewCtr()->isDisplayedItem(item)
                    && viewer->readGroup()->currentIndex() == index && !viewer->isUpdateProgress()
                    && platform::OperationQueue::mainQueue().operationCount() == 0;
            },
            openSettleMs);
    }

    // Lets the panel's status delay pass until pred holds.
    bool panelSettles(const std::function<bool()>& pred)
    {
        return tavrintest::waitUntil([&] {
            clock->advance(qint64(animationGifController::statusDelaySeconds * 1000));
            return pred();
        });
    }

    bool controlsEnabled() const
    {
        return panel->playButton()->isEnabled() && panel->backButton()->isEnabled() && panel->nextButton()->isEnabled()
            && panel->progressSlider()->isEnabled();
    }

    // The colour at the middle of the viewer's page.
    QColor shownColour() const
    {
        const QImage shot = viewer->pageViewInterface()->view()->grab().toImage();
        return shot.pixelColor(shot.rect().center());
    }

    static bool near(const QColor& a, const QColor& b)
    {
        return std::abs(a.red() - b.red()) <= 16 && std::abs(a.green() - b.green()) <= 16
            && std::abs(a.blue() - b.blue()) <= 16;
    }

    tavrintest::BuildTreeTempDir temp;
    QString folder;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::WindowOrder order;
    std::unique_ptr<animationGifController> panel;
    std::unique_ptr<viewerController> viewer;
    settingsScope settings;
};

} // namespace

TEST_F(viewerAnimationPanelTest, controlsAreEnabledOverAnAnimatedPageAndActOnIt)
{
    open();
    const std::shared_ptr<ReadItem> page = viewer->readGroup()->itemAtIndex(0);
    ASSERT_TRUE(page && page->isAnimationFile());
    EXPECT_EQ(viewer->gifKeyItem(), page);
    ASSERT_TRUE(panelSettles([&] { return panel->currentViewer() == viewer.get() && controlsEnabled(); }))
        << "the panel follows the viewer and enables its frame controls";
    EXPECT_FALSE(page->isPaused()) << "the page plays as soon as it is shown";
    EXPECT_EQ(panel->progressSlider()->maximum(), 2);
    EXPECT_EQ(panel->frameLabel()->text(), QStringLiteral("1 / 2"));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return near(shownColour(), Qt::red); }));

    // One frame forward: the page pauses on its green frame, on screen too.
    QTest::mouseClick(panel->nextButton(), Qt::LeftButton);
    EXPECT_TRUE(page->isPaused());
    EXPECT_EQ(page->currentFrame(), 1);
    EXPECT_TRUE(viewer->isPauseAnimationGif());
    EXPECT_EQ(panel->frameLabel()->text(), QStringLiteral("2 / 2"));
    EXPECT_TRUE(tavrintest::waitUntil([&] { return near(shownColour(), Qt::green); }))
        << shownColour().name().toStdString();

    // Back from the last frame, then back again past the first wraps to the last.
    QTest::mouseClick(panel->backButton(), Qt::LeftButton);
    EXPECT_EQ(page->currentFrame(), 0);
    QTest::mouseClick(panel->backButton(), Qt::LeftButton);
    EXPECT_EQ(page->currentFrame(), 1);

    // The slider picks a frame; on a paused page it only moves.
    panel->progressSlider()->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(page->currentFrame(), 0);
    EXPECT_TRUE(page->isPaused());
    EXPECT_TRUE(tavrintest::waitUntil([&] { return near(shownColour(), Qt::red); }));

    // Play and pause.
    QTest::mouseClick(panel->playButton(), Qt::LeftButton);
    EXPECT_FALSE(page->isPaused());
    EXPECT_FALSE(viewer->isPauseAnimationGif());
    QTest::mouseClick(panel->playButton(), Qt::LeftButton);
    EXPECT_TRUE(page->isPaused());
}

TEST_F(viewerAnimationPanelTest, turningToAStillPageDisablesTheControls)
{
    open();
    ASSERT_TRUE(panelSettles([&] { return controlsEnabled(); }));
    QTest::keyClick(viewer->window(), Qt::Key_Right);
    ASSERT_TRUE(settledOn(1));
    EXPECT_EQ(viewer->gifKeyItem(), nullptr);
    EXPECT_TRUE(panelSettles([&] {
        return !panel->playButton()->isEnabled() && !panel->nextButton()->isEnabled()
            && !panel->progressSlider()->isEnabled();
    }));
    EXPECT_EQ(panel->currentViewer(), viewer.get()) << "the viewer stays followed; it has no animated page";
    EXPECT_EQ(panel->frameLabel()->text(), QStringLiteral("0 / 0"));
}
