#include "document/ReadItem.h"

#include "documentFolderMaker.h"
#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace {

const QColor flatColours[] = { QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 0) };

std::shared_ptr<ReadItem> decodedPage(const QString& file)
{
    const QString path = documentFolderMaker::imageFixtures() + QLatin1Char('/') + file;
    auto page = ReadItem::initWithPath(path, QFileInfo(path).absolutePath(), nullptr, readItemFileFacts::read(path));
    page->makeImageDataWithReplace(true);
    return page;
}

// One step the page announced: when (on the fake clock) and which frame it then held.
struct step {
    qint64 at;
    qint64 frame;
    bool updating; // the page still said it was producing a frame
    bool hasImage; // the step left a bitmap
};

// Plays a page on a fake clock and records each "animationFrameWasUpdate" it posts.
class player {
public:
    explicit player(const QString& file)
        : page(decodedPage(file))
        , clock(std::make_shared<platform::ManualClock>())
    {
        page->setAnimationClock(clock);
        const QString path = page->normalizedFullPath();
        m_token = platform::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("animationFrameWasUpdate"), nullptr, [this, path](const platform::Notification& note) {
                if (note.userInfo().value(QStringLiteral("normalizedFullPath")).toString() == path)
                    steps.append(
                        { clock->now(), page->currentFrame(), page->isProgressUpdate(), !page->imageData().isNull() });
            });
    }
    ~player() { platform::NotificationCenter::defaultCenter().removeObserver(m_token); }

    // Moves the clock by one millisecond at a time until count steps were seen or limit passed.
    void runUntil(int count, qint64 limitMs = 5000)
    {
        const qint64 end = clock->now() + limitMs;
        while (steps.size() < count && clock->now() < end)
            clock->advance(1);
    }
    QList<qint64> intervals() const
    {
        QList<qint64> out;
        qint64 last = 0;
        for (const step& s : steps) {
            out.append(s.at - last);
            last = s.at;
        }
        return out;
    }
    QList<qint64> frames() const
    {
        QList<qint64> out;
        for (const step& s : steps)
            out.append(s.frame);
        return out;
    }

    std::shared_ptr<ReadItem> page;
    std::shared_ptr<platform::ManualClock> clock;
    QList<step> steps;

private:
    platform::NotificationCenter::Token m_token = 0;
};

// Sets the two duration settings for one test and restores the registered values after.
class durationSettings {
public:
    durationSettings(bool custom, double seconds)
    {
        registerSettingsTable();
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        defaults.setBool(custom, QStringLiteral("isUseCustomGifFrameDuration"));
        defaults.setDouble(seconds, QStringLiteral("customGifFrameDuration"));
    }
    ~durationSettings()
    {
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        defaults.removeObjectForKey(QStringLiteral("isUseCustomGifFrameDuration"));
        defaults.removeObjectForKey(QStringLiteral("customGifFrameDuration"));
    }
};

} // namespace

TEST(readItemAnimation, stepsFollowTheFileDelaysTheSettingsAndTheLoopCount)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct row {
        const char* file;
        bool custom;
        double customSeconds;
        int steps; // steps to wait for
        QList<qint64> intervals; // ms between steps, the first from the start
        QList<qint64> frames; // the frame each step made current
        bool stops; // no step follows the last one
    };
    const row rows[] = {
        // GIF delays 0, 1 and 2 cs and none: 0.01, 0.01, 0.02 and the 0.1-s default.
        { "anim-delays.gif", false, 0.1, 6, { 10, 10, 20, 100, 10, 10 }, { 1, 2, 3, 0, 1, 2 }, false },
        { "anim-delays.gif", true, 0.005, 5, { 5, 5, 5, 5, 5 }, { 1, 2, 3, 0, 1 }, false },
        { "anim-delays.gif", true, 0.25, 3, { 250, 250, 250 }, { 1, 2, 3 }, false },
        // Hand-edited durations that would spin: negative is raised to 0.005, not-a-number is the default.
        { "anim-delays.gif", true, -1, 3, { 5, 5, 5 }, { 1, 2, 3 }, false },
        { "anim-delays.gif", true, nan, 3, { 100, 100, 100 }, { 1, 2, 3 }, false },
        // The default when a frame has no delay follows the setting even with the custom option off.
        { "anim-delays.gif", false, 0.3, 4, { 10, 10, 20, 300 }, { 1, 2, 3, 0 }, false },
        // WebP durations as given; a 0-ms frame lasts 0.01 s.
        { "anim-zero.webp", false, 0.1, 4, { 40, 10, 60, 40 }, { 1, 2, 0, 1 }, false },
        // WebP loop 2: one full play, ending on frame 0.
        { "anim.webp", false, 0.1, 3, { 50, 120, 70 }, { 1, 2, 0 }, true },
        // GIF loop 0 plays on; loop 3 ends on frame 0 after two full plays, the last step announced.
        { "anim-loop0.gif", false, 0.1, 7, { 20, 10, 100, 20, 10, 100, 20 }, { 1, 2, 0, 1, 2, 0, 1 }, false },
        { "anim-loop3.gif", false, 0.1, 6, { 20, 10, 100, 20, 10, 100 }, { 1, 2, 0, 1, 2, 0 }, true },
        // Plays 1: every frame once, ending on the last.
        { "anim-once.png", false, 0.1, 2, { 100, 100 }, { 1, 2 }, true },
        { "anim-once.gif", false, 0.1, 2, { 100, 100 }, { 1, 2 }, true },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(QStringLiteral("%1 custom %2 %3")
                         .arg(QLatin1String(r.file))
                         .arg(r.custom)
                         .arg(r.customSeconds)
                         .toStdString());
        durationSettings settings(r.custom, r.customSeconds);
        player p(QLatin1String(r.file));
        ASSERT_TRUE(p.page->isAnimationFile());
        p.page->startAnimation();
        EXPECT_FALSE(p.page->isPaused());
        p.runUntil(r.steps);
        EXPECT_EQ(p.intervals(), r.intervals);
        EXPECT_EQ(p.frames(), r.frames);
        const qsizetype seen = p.steps.size();
        p.clock->advance(2000);
        if (r.stops) {
            EXPECT_EQ(p.steps.size(), seen) << "a step followed the last one";
            EXPECT_EQ(p.page->loopCount(), 1);
        } else {
            EXPECT_GT(p.steps.size(), seen);
        }
    }
}

TEST(readItemAnimation, eachStepHoldsThatFramesPixels)
{
    durationSettings settings(false, 0.1);
    player p(QStringLiteral("anim-delays.gif"));
    EXPECT_EQ(p.page->imageData().pixelColor(0, 0), flatColours[0]);
    p.page->startAnimation();
    for (int i = 1; i <= 5; ++i) {
        p.runUntil(i);
        ASSERT_EQ(p.steps.size(), i);
        EXPECT_EQ(p.page->imageData().pixelColor(2, 2), flatColours[i % 4]) << "step " << i;
    }
    // The update flag clears 5 ms after a produced frame.
    p.page->moveToFGifFrame(2);
    EXPECT_TRUE(p.page->isProgressUpdate());
    p.clock->advance(5);
    EXPECT_FALSE(p.page->isProgressUpdate());
}

TEST(readItemAnimation, steppingByHand)
{
    durationSettings settings(false, 0.1);
    player p(QStringLiteral("anim-delays.gif"));

    // Indexes outside the frames do nothing.
    for (qint64 index : { qint64(-1), p.page->totalFrame() }) {
        p.page->moveToFGifFrame(index);
        EXPECT_EQ(p.page->currentFrame(), 0);
    }
    EXPECT_TRUE(p.steps.isEmpty());
    p.page->moveToFGifFrame(3);
    EXPECT_EQ(p.frames(), QList<qint64>({ 3 }));
    EXPECT_EQ(p.page->imageData().pixelColor(0, 0), flatColours[3]);

    // Back from frame 0 goes to the last frame.
    p.page->moveToFGifFrame(0);
    p.page->moveBackwardFrame();
    EXPECT_EQ(p.page->currentFrame(), 3);
    p.page->moveForwardFrame();
    EXPECT_EQ(p.page->currentFrame(), 0);

    // A step by hand pauses a playing page: no timer step follows.
    p.page->startAnimation();
    p.runUntil(p.steps.size() + 1);
    p.page->moveForwardFrame();
    EXPECT_TRUE(p.page->isPaused());
    const qsizetype seen = p.steps.size();
    p.clock->advance(1000);
    EXPECT_EQ(p.steps.size(), seen);
    EXPECT_EQ(p.clock->pendingTimers(), 0);
}

TEST(readItemAnimation, aStillPageStaysPausedAndStartsNothing)
{
    auto clock = std::make_shared<platform::ManualClock>();
    EXPECT_EQ(decodedPage(QStringLiteral("orient-1.jpg"))->startAnimationFrame(), -1);
    // A one-frame PNG has a source to read a delay from, but is no animation file.
    for (const char* file : { "orient-1.jpg", "plain.png", "still.webp" }) {
        SCOPED_TRACE(file);
        std::shared_ptr<ReadItem> still = decodedPage(QLatin1String(file));
        still->setAnimationClock(clock);
        EXPECT_FALSE(still->isAnimationFile());
        still->pauseAnimation();
        still->resumeAnimation();
        EXPECT_TRUE(still->isPaused());
        still->startAnimation();
        EXPECT_TRUE(still->isPaused());
        EXPECT_EQ(clock->pendingTimers(), 0);
    }
}

TEST(readItemAnimation, pausingFromAWorkerRunsOnTheMainThread)
{
    // A clock that notes the thread each step timer is armed on.
    class threadNotingClock : public platform::ManualClock {
    public:
        TimerId startTimer(qint64 ms, std::function<void()> fn) override
        {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ++onMain;
            else
                ++elsewhere;
            return ManualClock::startTimer(ms, std::move(fn));
        }
        std::atomic<int> onMain { 0 };
        std::atomic<int> elsewhere { 0 };
    };
    durationSettings settings(false, 0.1);
    auto clock = std::make_shared<threadNotingClock>();
    std::shared_ptr<ReadItem> page = decodedPage(QStringLiteral("anim-delays.gif"));
    page->setAnimationClock(clock);
    ASSERT_GE(page->startAnimationFrame(), 0);
    page->setIsPaused(true);
    std::thread worker([page] { page->setIsPaused(false); });
    worker.join();
    EXPECT_FALSE(page->isPaused());
    EXPECT_TRUE(tavrintest::waitUntil([&] { return clock->onMain.load() == 1; }));
    EXPECT_EQ(clock->elsewhere.load(), 0);
    EXPECT_EQ(clock->pendingTimers(), 1);
}

TEST(readItemAnimation, losingTheDecodedDataWhilePlayingPausesAtTheNextStep)
{
    durationSettings settings(false, 0.1);
    player p(QStringLiteral("anim-loop0.gif"));
    p.page->startAnimation();
    p.runUntil(1);
    p.page->removeImages();
    p.clock->advance(1000);
    EXPECT_TRUE(p.page->isPaused());
    EXPECT_EQ(p.clock->pendingTimers(), 0);
    // A page released while a step is scheduled leaves a step that does nothing.
    player q(QStringLiteral("anim-loop0.gif"));
    q.page->startAnimation();
    std::weak_ptr<ReadItem> weak = q.page;
    q.page.reset();
    EXPECT_TRUE(weak.expired());
    q.clock->advance(1000);
}

TEST(readItemAnimation, badFilesPlayOrStopCleanly)
{
    durationSettings settings(false, 0.1);
    {
        // The part of the cut frame that is there is shown; the animation loops on.
        SCOPED_TRACE("a truncated last frame");
        player p(QStringLiteral("anim-truncated.gif"));
        ASSERT_TRUE(p.page->isAnimationFile());
        const qint64 total = p.page->totalFrame();
        p.page->startAnimation();
        p.runUntil(int(total) + 1);
        QList<qint64> expected;
        for (qint64 i = 1; i < total; ++i)
            expected.append(i);
        expected += { 0, 1 };
        EXPECT_EQ(p.frames(), expected);
        EXPECT_EQ(p.page->imageData().pixelColor(0, 0), flatColours[1]);
    }
    {
        SCOPED_TRACE("ten thousand frames");
        player p(QStringLiteral("anim-10000.gif"));
        EXPECT_EQ(p.page->totalFrame(), 10000);
        p.page->startAnimation();
        p.runUntil(20);
        EXPECT_EQ(p.page->currentFrame(), 20);
        p.page->moveToFGifFrame(9999);
        EXPECT_EQ(p.page->imageData().pixelColor(0, 0), flatColours[9999 % 4]);
    }
    {
        SCOPED_TRACE("a frame outside its canvas");
        player p(QStringLiteral("anim-frame-outside.gif"));
        p.page->startAnimation();
        p.runUntil(4);
        EXPECT_EQ(p.frames(), QList<qint64>({ 1, 2, 0, 1 }));
    }
    {
        SCOPED_TRACE("a 65,535-cs delay");
        player p(QStringLiteral("anim-long-delay.gif"));
        p.page->startAnimation();
        p.clock->advance(655349);
        EXPECT_TRUE(p.steps.isEmpty());
        p.clock->advance(1);
        EXPECT_EQ(p.frames(), QList<qint64>({ 1 }));
    }
    {
        SCOPED_TRACE("a WebP frame that does not decode");
        player p(QStringLiteral("anim-broken-last.webp"));
        if (p.page->isAnimationFile()) {
            p.page->startAnimation();
            p.runUntil(4);
            EXPECT_EQ(p.frames(), QList<qint64>({ 1, 2, 0, 1 }));
            ASSERT_EQ(p.steps.size(), 4);
            // The frame that does not decode leaves no bitmap and clears the update flag at once.
            EXPECT_FALSE(p.steps[1].hasImage);
            EXPECT_FALSE(p.steps[1].updating);
            EXPECT_TRUE(p.steps[0].hasImage);
            EXPECT_TRUE(p.steps[0].updating);
            EXPECT_EQ(p.page->imageData().pixelColor(0, 0), flatColours[1]);
        } else {
            EXPECT_EQ(p.page->imageType(), readItemBrokenPlaceholder);
        }
    }
}

TEST(readItemAnimation, everyFrameGoesThroughTheImageEffects)
{
    durationSettings durations(false, 0.1);
    const QString path = documentFolderMaker::imageFixtures() + QStringLiteral("/anim-delays.gif");
    auto page = ReadItem::initWithPath(path, QFileInfo(path).absolutePath(), nullptr, readItemFileFacts::read(path));
    viewerItemSettings::values values;
    values.itemEffects.insert(QStringLiteral("isGrayscale"), true);
    const auto effects = std::make_shared<viewerItemSettings>(values);
    page->setItemSettings(effects);
    page->makeImageDataWithReplace(true);
    auto clock = std::make_shared<platform::ManualClock>();
    page->setAnimationClock(clock);
    page->startAnimation();
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            clock->advance(qint64(std::ceil(page->frameDuration() * 1000)));
        const QColor plain = flatColours[page->currentFrame()];
        const int grey = (30 * plain.red() + 59 * plain.green() + 11 * plain.blue()) / 100;
        EXPECT_TRUE(page->isUsingEffects());
        EXPECT_EQ(page->imageData().pixel(2, 2), qRgb(grey, grey, grey)) << "frame " << page->currentFrame();
    }
}
