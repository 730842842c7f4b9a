/*
 * Plays animated GIF pages in a page area on a hand-advanced clock and checks which frame is
 * drawn, who is told about it, and when playing starts or stops. Each test copies a fixture into a
 * temporary folder, decodes it and hands the page to a pageArea, which draws it. Pages in a test
 * share one ManualClock, so a single advance() can step several of them. Frame changes are seen in
 * three ways: by the colour at the centre of the grabbed picture, by currentFrame(), and by the
 * notifications that the page posts.
 */
#include "displayTestSupport.h"
#include "documentFolderMaker.h"
#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"

#include <QFileInfo>
#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace displaytest;

namespace {

// The four frames of anim-delays.gif in playing order, so a colour stands for a frame index: red
// 0, green 1, blue 2, yellow 3.
const QColor red(255, 0, 0);
const QColor green(0, 255, 0);
const QColor blue(0, 0, 255);
const QColor yellow(255, 255, 0);

// A decoded animated page of a copy of an image fixture named name, on a fake clock.
std::shared_ptr<ReadItem> animatedPage(const tavrintest::BuildTreeTempDir& dir, const QString& fixture,
    const QString& name, const std::shared_ptr<platform::ManualClock>& clock)
{
    // The name becomes part of the page's path. Two pages made from the same fixture need
    // different names, or their frame notifications could not be told apart.
    const QString path = dir.filePath(name);
    documentFolderMaker::copyFixture(documentFolderMaker::imageFixtures() + QLatin1Char('/') + fixture, path);
    auto page = ReadItem::initWithPath(path, dir.path(), nullptr, readItemFileFacts::read(path));
    page->makeImageDataWithReplace(true);
    // The clock has to be in place before the page is shown, because showing it may start the
    // animation at once.
    page->setAnimationClock(clock);
    return page;
}

// The paths of the "animationFrameWasUpdate" notifications posted while it lives.
struct frameNotes {
    // Paths stay in the order of posting, and the spread test relies on that to see that the left
    // page steps first.
    QStringList paths;
    platform::NotificationCenter::Token token;
    frameNotes()
    {
        // The observer captures this, so the struct must stay where it was built: a copy or a move
        // would leave the callback writing to the old object. The destructor removes the observer
        // before the list goes away.
        token = platform::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("animationFrameWasUpdate"), nullptr, [this](const platform::Notification& note) {
                paths.append(note.userInfo().value(QStringLiteral("normalizedFullPath")).toString());
            });
    }
    ~frameNotes() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
};

QColor centreOf(const QImage& image, const QRect& rect)
{
    // The rectangle must lie in the image's own coordinates, y down, as inWindow() gives it. A
    // page rectangle passed directly would sample another spot.
    return image.pixelColor(rect.center());
}

} // namespace

TEST(animatedPage, startsWhenShownAndTheGrabbedFramesFollowTheClock)
{
    tavrintest::BuildTreeTempDir dir;
    auto clock = std::make_shared<platform::ManualClock>();
    auto page = animatedPage(dir, QStringLiteral("anim-delays.gif"), QStringLiteral("a.gif"), clock);
    ASSERT_TRUE(page->isAnimationFile());
    // Decoding alone does not start the animation; the page begins to play when the area renders
    // it.
    EXPECT_TRUE(page->isPaused());
    pageArea area;
    area.showSingle(page);
    EXPECT_FALSE(page->isPaused());
    EXPECT_FALSE(area.controller->isPauseAnimationGif());
    const QImage first = area.grab();
    const QRect shown = area.inWindow(area.page()->centerImageRect());
    // An empty rectangle has no meaningful centre to sample, so the test stops here.
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(near(centreOf(first, shown), red)) << centreOf(first, shown).name().toStdString();
    // Delays 0.01, 0.01, 0.02 and 0.1 s.
    const struct {
        qint64 ms;
        // Each row holds the delay of the frame now on screen and the colour that follows it. The
        // changes fall at 10, 20, 40 and 140 ms on the clock, and the last row, at 150 ms, shows
        // that playing goes round to the start and on to green.
        QColor colour;
    } steps[] = { { 10, green }, { 10, blue }, { 20, yellow }, { 100, red }, { 10, green } };
    for (const auto& s : steps) {
        clock->advance(s.ms - 1);
        clock->advance(1);
        EXPECT_TRUE(near(centreOf(area.grab(), shown), s.colour)) << centreOf(area.grab(), shown).name().toStdString();
    }
    EXPECT_GT(area.viewer.loupeUpdates, 0);

    // Pausing through the page area stops the steps; a single step pauses and moves one frame.
    area.controller->setIsPauseAnimationGif(true);
    EXPECT_TRUE(page->isPaused());
    // One second is several full rounds of 140 ms, so an animation still running would have moved
    // on from green many times.
    clock->advance(1000);
    EXPECT_TRUE(near(centreOf(area.grab(), shown), green));
    area.controller->moveAnimationGifFrame(1);
    EXPECT_TRUE(near(centreOf(area.grab(), shown), blue));
    // The clock stands still here, so only the two calls move the page. In a loop of four frames,
    // two steps from blue, index 2, end on red, index 0.
    area.controller->moveAnimationGifFrame(0);
    area.controller->moveAnimationGifFrame(0);
    EXPECT_TRUE(near(centreOf(area.grab(), shown), red));
    area.controller->startAnimationGif();
    EXPECT_FALSE(page->isPaused());
}

TEST(animatedPage, aSpreadOfTwoAnimatedPagesStepsBothLeftFirst)
{
    tavrintest::BuildTreeTempDir dir;
    auto clock = std::make_shared<platform::ManualClock>();
    auto left = animatedPage(dir, QStringLiteral("anim-delays.gif"), QStringLiteral("left.gif"), clock);
    auto right = animatedPage(dir, QStringLiteral("anim-delays.gif"), QStringLiteral("right.gif"), clock);
    pageArea area;
    area.showSpread(left, right);
    EXPECT_TRUE(area.controller->containsAnimationGif());
    // Created after the spread is shown, so that only notifications from the steps below are
    // collected.
    frameNotes notes;
    clock->advance(10);
    // Comparing whole lists checks three things together: the order, that both pages stepped, and
    // that neither posted twice for one step.
    EXPECT_EQ(notes.paths, (QStringList { left->normalizedFullPath(), right->normalizedFullPath() }));
    const QImage image = area.grab();
    EXPECT_TRUE(near(centreOf(image, area.inWindow(area.page()->leftImageRect())), green));
    EXPECT_TRUE(near(centreOf(image, area.inWindow(area.page()->rightImageRect())), green));

    // Stepping by hand moves both pages, left first.
    notes.paths.clear();
    area.controller->moveAnimationGifFrame(1);
    EXPECT_EQ(notes.paths, (QStringList { left->normalizedFullPath(), right->normalizedFullPath() }));
    // The clock brought both pages to index 1, and the manual step adds one more.
    EXPECT_EQ(left->currentFrame(), 2);
    EXPECT_EQ(right->currentFrame(), 2);
    EXPECT_TRUE(left->isPaused());
    EXPECT_TRUE(right->isPaused());
}

TEST(animatedPage, autoStartOffSuppressesOneRenderOnly)
{
    tavrintest::BuildTreeTempDir dir;
    auto clock = std::make_shared<platform::ManualClock>();
    auto first = animatedPage(dir, QStringLiteral("anim-delays.gif"), QStringLiteral("first.gif"), clock);
    auto second = animatedPage(dir, QStringLiteral("anim-delays.gif"), QStringLiteral("second.gif"), clock);
    pageArea area;
    area.controller->setAutoStartAnimationGif(false);
    area.showSingle(first);
    EXPECT_TRUE(first->isPaused());
    // Rendering the first page used up the refusal and set the flag back to true, which is why the
    // second page starts by itself.
    EXPECT_TRUE(area.controller->autoStartAnimationGif());
    clock->advance(500);
    EXPECT_EQ(first->currentFrame(), 0);
    area.showSingle(second);
    EXPECT_FALSE(second->isPaused());
    clock->advance(10);
    EXPECT_EQ(second->currentFrame(), 1);
    // The page turned away from is paused.
    area.showSingle(first);
    EXPECT_FALSE(first->isPaused());
    EXPECT_TRUE(second->isPaused());
}

TEST(animatedPage, aFrameOfAPageNotOnScreenChangesNothing)
{
    tavrintest::BuildTreeTempDir dir;
    auto clock = std::make_shared<platform::ManualClock>();
    auto shown = animatedPage(dir, QStringLiteral("anim-delays.gif"), QStringLiteral("shown.gif"), clock);
    auto other = animatedPage(dir, QStringLiteral("anim-delays.gif"), QStringLiteral("other.gif"), clock);
    pageArea area;
    area.showSingle(shown);
    // With the shown page paused, a difference between the two pictures could come only from the
    // other page's frame change.
    area.controller->setIsPauseAnimationGif(true);
    const QImage before = area.grab();
    // Read after grab(), which runs the posted events, so loupe updates left over from showing the
    // page are already counted.
    const int loupes = area.viewer.loupeUpdates;
    other->moveToFGifFrame(2);
    // grab() also gives any work queued by the other page's notification the chance to run before
    // the counts are compared.
    const QImage after = area.grab();
    EXPECT_EQ(area.viewer.loupeUpdates, loupes);
    EXPECT_EQ(before, after);
    // The shown page's own notification, by contrast, refreshes the loupe and the picture.
    shown->moveToFGifFrame(2);
    EXPECT_NE(area.grab(), after);
    // The loupe refresh may arrive through the event loop, so it is waited for. The count is
    // compared with the earlier one because the number of updates does not matter.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return area.viewer.loupeUpdates > loupes; }));
}

TEST(animatedPage, anIncomingAnimatedPageStaysPausedUntilItsTurnEnds)
{
    tavrintest::BuildTreeTempDir dir;
    auto clock = std::make_shared<platform::ManualClock>();
    auto page = animatedPage(dir, QStringLiteral("anim-delays.gif"), QStringLiteral("a.gif"), clock);
    pageArea area;
    area.showSingle(makePage(QSize(400, 300), red));
    // As the viewer does before preparing a turn.
    area.controller->setAutoStartAnimationGif(false);
    // The refusal set just before must hold while the page is prepared: it is still paused after
    // this call. The value 4 is passed again as the direction when the turn is started below.
    area.controller->setAnimateImageAtCenterWithDirectionIsQuickLoading(page, 4, false);
    EXPECT_TRUE(page->isPaused());
    int calls = 0;
    area.controller->animateWithTransitionWithDirectionWithCompletionHandler(1, 4, [&](bool) { ++calls; });
    QVariantAnimation* animation = area.controller->transitionAnimation();
    ASSERT_NE(animation, nullptr);
    // Pausing the Qt animation keeps real time from moving it, so the test alone chooses the
    // moment that is examined.
    animation->pause();
    animation->setCurrentTime(75);
    EXPECT_TRUE(page->isPaused());
    animation->resume();
    // Setting the time to the full duration ends the turn within this call, so the handler count
    // and the start of the page can be checked without waiting.
    animation->setCurrentTime(pageViewController::transitionDurationMs);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(page->isPaused());
}
