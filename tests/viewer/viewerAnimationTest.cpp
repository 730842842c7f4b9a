// The key page the animation panel follows, play, pause and frame steps, on real animated GIF pages
// shown by the program's own page area and strip, offscreen.
#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "documentFolderMaker.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "settingsScope.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/viewerController.h"
#include "viewer/viewerWiring.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QList>
#include <QUrl>

#include <memory>

namespace viewerAnimationTests {

// Opens generated folders of animated and still pages in the program's own viewer and checks which
// page it reports as its animation, and how commands and a change of book affect that. The tests
// share one path: write the settings, make a book, open it and wait until the page area is at
// rest, since the key page is only dependable then. Actions go through the viewer by name, and the
// results are read both from the viewer and from the page itself.
constexpr int settleMs = 60000;
// Four 64 × 64 frames of flat colours, looping for ever.
const char* const animatedFixture = "/anim-flat4.gif";

// Holds at most one viewer, which open() creates on first use and reuses afterwards, so a test can
// load a second book into the same window.
class viewerAnimationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        // A plain starting point; a test that needs a spread or the strip overrides single keys
        // before it opens a book.
        settings.set(plainReading);
        fixtures = documentFolderMaker::imageFixtures();
        ASSERT_FALSE(fixtures.isEmpty()) << "tools/make-image-fixtures.py failed";
    }

    void TearDown() override
    {
        // The settings are declared last and would be removed before the viewer is destroyed, so
        // the viewer is ended here, while they still hold.
        viewer.reset();
        tavrintest::processEvents();
    }

    // A folder of square pages, animated where the pattern says so; its path.
    QString makeBook(const QString& name, const QList<bool>& animated)
    {
        const QString folder = temp.filePath(name);
        for (qsizetype index = 0; index < animated.size(); ++index) {
            // Numbered from 1: the pattern { true, false } gives p1.gif and p2.png.
            const QString page = folder + QStringLiteral("/p%1").arg(index + 1);
            const bool made = animated[index]
                ? documentFolderMaker::copyFixture(fixtures + QLatin1String(animatedFixture), page + ".gif")
                : documentFolderMaker::writeImage(page + QStringLiteral(".png"), QSize(64, 64));
            // An ASSERT would not compile here, because it returns without a value and this
            // function returns a path.
            EXPECT_TRUE(made) << page.toStdString();
        }
        return folder;
    }

    void open(const QString& path)
    {
        // Only the first call builds a viewer. To have one created under changed settings, a test
        // must reset it beforehand.
        if (!viewer) {
            viewer
                = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, programViewerEnvironment());
            viewer->window()->resize(800, 600);
            viewer->showWindow();
            QApplication::setActiveWindow(viewer->window());
        }
        viewer->openFile({ QUrl::fromLocalFile(path) }, openEventLocalFiles);
        // Either page area will do, since a book may open as single pages or as the strip. This
        // wait comes first because the next one reads the current page.
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] { return (viewer->hasPageView() || viewer->hasFlowView()) && viewer->isCompleteLoading(); }, settleMs));
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] {
                // Loaded is not yet at rest. The current page must be on display, no update may be
                // under way and the main queue must be empty, or work still queued could change
                // the key page during a check.
                return viewer->isDisplayedItem(page(viewer->currentIndex())) && !viewer->isUpdateProgress()
                    && !viewer->readGroup()->isProgressSetViewer()
                    && platform::OperationQueue::mainQueue().operationCount() == 0;
            },
            settleMs));
    }

    std::shared_ptr<ReadItem> page(qint64 index) const { return viewer->readGroup()->itemAtIndex(index); }

    // Runs a command by its action name, trailing colon included, with a throwaway QAction as the
    // sender that lives only for the call.
    void perform(const char* name)
    {
        QAction item;
        const QString action = QString::fromLatin1(name);
        ASSERT_TRUE(viewer->respondsToAction(action));
        viewer->performAction(action, &item);
    }

    tavrintest::BuildTreeTempDir temp;
    QString fixtures;
    std::unique_ptr<viewerController> viewer;
    settingsScope settings;
};

// The panel follows the page at the current index when it animates, else, in a spread, the page
// beside it; a still page shown gives none.
TEST_F(viewerAnimationTest, theKeyPageIsTheAnimatedPageShown)
{
    // Marks a case in which no page is expected; it becomes a null item below.
    constexpr qint64 none = -1;
    // The key is the index of the expected page. In the first row page 0 is still, so the key
    // falls to its neighbour, page 1. In the fifth row page 1 animates too but is not shown, so
    // there is no key.
    const struct {
        const char* what;
        int spread;
        int rtl;
        int scaling;
        QList<bool> pages;
        qint64 key;
    } cases[] = {
        { "spread, only the second page animated", 1, 0, 0, { false, true, false, false }, 1 },
        { "spread, both pages animated", 1, 0, 0, { true, true, false, false }, 0 },
        { "spread drawn right to left, both animated", 1, 1, 0, { true, true, false, false }, 0 },
        { "one page, animated", 0, 0, 0, { true, false }, 0 },
        { "one still page, the next animated", 0, 0, 0, { false, true }, none },
        { "the strip on an animated page", 0, 0, 3, { true, false, false }, 0 },
    };
    int bookNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings.set(QStringLiteral("isSpread"), c.spread);
        settings.set(QStringLiteral("isRTL"), c.rtl);
        settings.set(QStringLiteral("scalingOption"), c.scaling);
        // The old viewer goes before the new book opens, so that open() builds one under the
        // settings just written.
        viewer.reset();
        tavrintest::processEvents();
        // The counter gives each case a folder of its own; pages of an earlier pattern would
        // otherwise mix with the new ones.
        open(makeBook(QStringLiteral("book%1").arg(++bookNumber), c.pages));
        // open() does not look at the layout, so the spread is waited for separately.
        if (c.spread)
            ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer->isDisplaySpreadAtView(); }, settleMs));
        const std::shared_ptr<ReadItem> expected = c.key == none ? nullptr : page(c.key);
        EXPECT_TRUE(tavrintest::waitUntil([&] { return viewer->gifKeyItem() == expected; }, settleMs))
            << "key page "
            << (viewer->gifKeyItem() ? viewer->readGroup()->indexOfItem(viewer->gifKeyItem().get()) : none);
        EXPECT_EQ(viewer->containsAnimationGif(), c.key != none);
    }
}

// Play or pause inverts the state of the shown animation; a frame step moves one frame and leaves it
// paused.
TEST_F(viewerAnimationTest, playPauseAndFrameStepsActOnTheShownAnimation)
{
    open(makeBook(QStringLiteral("book"), { true, false }));
    const std::shared_ptr<ReadItem> animated = page(0);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer->containsAnimationGif(); }, settleMs));

    // Each round forces its starting state, so it does not depend on what the round before left
    // behind.
    for (const bool startPaused : { true, false }) {
        SCOPED_TRACE(startPaused ? "paused" : "running");
        if (startPaused)
            viewer->pauseAnimationGif();
        else
            viewer->resumeAnimationGif();
        ASSERT_EQ(viewer->isPauseAnimationGif(), startPaused);
        perform("togglePlayPauseAnimationGif:");
        EXPECT_EQ(viewer->isPauseAnimationGif(), !startPaused);
        // The page's own flag must agree with what the viewer reports.
        EXPECT_EQ(animated->isPaused(), !startPaused);
    }

    // The last round ends paused. The animation has to run again, or the check that a step pauses
    // it would prove nothing.
    viewer->resumeAnimationGif();
    ASSERT_FALSE(viewer->isPauseAnimationGif());
    const qint64 frames = animated->totalFrame();
    ASSERT_EQ(frames, 4);
    // Read instead of assumed to be 0, because the animation has been running.
    const qint64 before = animated->currentFrame();
    perform("moveNextFrame:");
    EXPECT_TRUE(viewer->isPauseAnimationGif()) << "a frame step pauses a running animation";
    // The step wraps at the end: from frame 3 of 4, (3 + 1) % 4 gives 0.
    EXPECT_EQ(animated->currentFrame(), (before + 1) % frames);
    perform("moveBackFrame:");
    EXPECT_EQ(animated->currentFrame(), before);
    EXPECT_TRUE(viewer->isPauseAnimationGif());
}

// Opening another book lets the key page of the first go as soon as its document is released, and the
// panel hears of it, before the new book shows anything.
TEST_F(viewerAnimationTest, openingAnotherBookDropsTheKeyPageAtOnce)
{
    open(makeBook(QStringLiteral("first"), { true, false }));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer->gifKeyItem() == page(0); }, settleMs));
    const QString second = makeBook(QStringLiteral("second"), { true, false });

    QList<bool> keyPageHeldAtCheckups;
    // Notes at each checkup whether the viewer still names a key page at that moment.
    const platform::NotificationCenter::Token token
        = platform::NotificationCenter::defaultCenter().addObserver(QStringLiteral("checkupGif"), nullptr,
            [&](const platform::Notification&) { keyPageHeldAtCheckups.append(viewer->gifKeyItem() != nullptr); });
    viewer->openFile({ QUrl::fromLocalFile(second) }, openEventLocalFiles);
    // Copied as soon as openFile returns. Checkups that come later, when the new book shows its
    // own animation, rightly find a key page and must not count.
    const QList<bool> duringOpening = keyPageHeldAtCheckups;
    const bool heldAfterOpening = viewer->gifKeyItem() != nullptr;
    // page(0) now comes from the second book, so this holds once its first page has become the key
    // page.
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] { return viewer->isCompleteLoading() && viewer->gifKeyItem() && viewer->gifKeyItem() == page(0); },
        settleMs));
    // The callback refers to a local list and must not outlive this function.
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    // Checked as well because an empty list contains no true and would pass the next check by
    // itself.
    EXPECT_FALSE(duringOpening.isEmpty()) << "the panel hears of the released page";
    EXPECT_FALSE(duringOpening.contains(true)) << "no checkup during the opening names the released page";
    EXPECT_FALSE(heldAfterOpening);
}

} // namespace viewerAnimationTests
