/*
 * Checks where windows are placed: the first frame, a saved position, and the automatic saving and
 * restoring of a frame. The placement functions take screens or areas as arguments, so most cases
 * run on made-up monitors; only the tests with a real QWidget ask for the primary screen. Settings
 * live in an in-memory store made anew for each case or test, and the autosave test moves time by
 * hand. A saved frame travels as text of eight numbers, which one helper writes and another reads
 * back.
 */
#include "ui/windowPlacement.h"

#include "platform/Coalescer.h"
#include "platform/RectString.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

namespace {

// The viewer gets 0.7 of the area in each direction but at least 1024×768: on 2560×1417 that is
// 1792×991.9, while 0.7 × 1440 = 1008 is raised to 1024. The browser follows the same rule with
// its width held to 1500. The frame is then centred, (1440 - 1024) / 2 = 208, and the area's
// origin added. The minimum is not cut to fit, so an empty area gives the negative origin -512,
// -384.
TEST(WindowPlacement, FirstFrameIsASharedOfTheAreaCentredInIt)
{
    const struct {
        const char* name;
        QRectF area;
        QSizeF current;
        float x, y, width, height;
    } cases[] = {
        { "tavoViewerWindow", QRectF(0, 0, 1440, 877), {}, 208.0f, 54.5f, 1024.0f, 768.0f },
        { "tavoViewerWindow", QRectF(0, 0, 2560, 1417), {}, 384.0f, 212.55002f, 1792.0f, 991.89996f },
        { "tavoBrowserWindow", QRectF(0, 0, 2560, 1417), {}, 530.0f, 212.55002f, 1500.0f, 991.89996f },
        { "tavoBrowserWindow", QRectF(0, 0, 1440, 877), {}, 208.0f, 54.5f, 1024.0f, 768.0f },
        // An area below a top panel or on a second monitor: its own origin is added.
        { "tavoViewerWindow", QRectF(1920, 32, 1440, 877), {}, 2128.0f, 86.5f, 1024.0f, 768.0f },
        { "tavoViewerWindow", QRectF(1920, 32, 2560, 1417), {}, 1920.0f + 384.0f, 32.0f + 212.55002f, 1792.0f,
            991.89996f },
        { "tavoBrowserWindow", QRectF(1920, 32, 2560, 1417), {}, 1920.0f + 530.0f, 32.0f + 212.55002f, 1500.0f,
            991.89996f },
        // Windows of fixed size keep theirs and are centred by the same rule.
        { "PreferencesWindow", QRectF(0, 0, 1440, 877), QSizeF(600, 400), 420.0f, 238.5f, 600.0f, 400.0f },
        { "TutorialWindow", QRectF(0, 24, 1440, 877), QSizeF(801, 500), 319.5f, 212.5f, 801.0f, 500.0f },
        { "FBTaskWindow", QRectF(), QSizeF(400, 300), -200.0f, -150.0f, 400.0f, 300.0f },
        // No screen: an area of 0 × 0.
        { "tavoViewerWindow", QRectF(), {}, -512.0f, -384.0f, 1024.0f, 768.0f },
    };
    for (const auto& c : cases) {
        // The arithmetic has to stay in float: 0.7 × 1417 worked out in double and narrowed at the
        // end gives the float next to the expected 991.89996.
        const QRectF frame = initialPlacementFrame(QString::fromLatin1(c.name), c.area, c.current);
        // Exact single-precision values.
        EXPECT_EQ(float(frame.x()), c.x) << c.name << " " << c.area.width();
        EXPECT_EQ(float(frame.y()), c.y) << c.name << " " << c.area.width();
        EXPECT_EQ(float(frame.width()), c.width) << c.name;
        EXPECT_EQ(float(frame.height()), c.height) << c.name;
    }
}

TEST(WindowPlacement, SavedPositionIsRestoredOnlyOnTheSameScreen)
{
    // The second screen starts at x = 1920, so a match has to compare the origin of a screen as
    // well as its size.
    const QList<QRect> screens { QRect(0, 0, 1920, 1080), QRect(1920, 0, 2560, 1440) };
    const struct {
        const char* name;
        const char* key;
        const char* value;
        bool found;
        QPointF origin;
    } cases[] = {
        { "PreferencesWindow", "NSWindow Frame PreferencesWindow", "100 200 600 400 1920 0 2560 1440", true,
            QPointF(100, 200) },
        // The origin may lie outside that screen.
        { "FBTaskWindow", "NSWindow Frame FBTaskWindow", "-5000 9000 600 400 0 0 1920 1080", true,
            QPointF(-5000, 9000) },
        { "PreferencesWindow", "NSWindow Frame PreferencesWindow", "100 200 600 400 0 0 1280 800", false, {} },
        { "PreferencesWindow", "NSWindow Frame PreferencesWindow", "100 200 600 400 0 0 1920", false, {} },
        { "PreferencesWindow", "NSWindow Frame PreferencesWindow", "garbage words only here and here too again", false,
            {} },
        { "PreferencesWindow", "NSWindow Frame PreferencesWindow", "12.9px 7x 1 1 0 0 1920 1080trailing", true,
            QPointF(12, 7) },
        { "PreferencesWindow", "NSWindow Frame PreferencesWindow", "1 2 3 4  0 0 1920", false, {} },
        { "tavoViewerWindow", "viewerLastScreenFrame", "{{1920, 0}, {2560, 1440}}", true, QPointF() },
        { "tavoViewerWindow", "viewerLastScreenFrame", "{{0, 0}, {1280, 800}}", false, {} },
        { "tavoBrowserWindow", "browserLastScreenFrame", "not a rectangle", false, {} },
        { "tavoBrowserWindow", "viewerLastScreenFrame", "{{0, 0}, {1920, 1080}}", false, {} },
    };
    for (const auto& c : cases) {
        auto defaults = platform::UserDefaults::inMemory();
        defaults->setString(QString::fromLatin1(c.value), QString::fromLatin1(c.key));
        const QVariantList answer = checkRepositionWithScreens(QString::fromLatin1(c.name), *defaults, screens);
        // The answer has two entries even on failure, and then the second is an invalid QVariant;
        // callers must look at the first before using the point.
        ASSERT_EQ(answer.size(), 2);
        EXPECT_EQ(answer.at(0).toBool(), c.found) << c.name << " " << c.value;
        if (c.found)
            EXPECT_EQ(answer.at(1).toPointF(), c.origin) << c.value;
        else
            EXPECT_FALSE(answer.at(1).isValid()) << c.value;
    }

    auto defaults = platform::UserDefaults::inMemory();
    defaults->setString(QStringLiteral("{{1920, 0}, {2560, 1440}}"), QStringLiteral("browserLastScreenFrame"));
    // The origin has its own key beside the screen's, and the half in 2000.5 must survive the trip
    // through text.
    defaults->setString(platform::stringFromPoint(QPointF(2000.5, 40)), QStringLiteral("browserLastOrigin"));
    EXPECT_EQ(checkRepositionWithScreens(QStringLiteral("tavoBrowserWindow"), *defaults, screens),
        (QVariantList { true, QPointF(2000.5, 40) }));
    // With no screens attached nothing can match, even though the saved values are the ones
    // accepted just above.
    EXPECT_EQ(checkRepositionWithScreens(QStringLiteral("tavoBrowserWindow"), *defaults, {}).at(0), false);
    EXPECT_EQ(checkRepositionWithScreens(QStringLiteral("NoSuchWindow"), *defaults, screens).at(0), false);

    // A writer that leaves the menu bar out of the screen height is corrected by its height plus one.
    defaults->setString(QStringLiteral("1 2 3 4 0 0 1920 1055"), QStringLiteral("NSWindow Frame TutorialWindow"));
    // The saved height 1055 plus the menu bar's 24 plus 1 makes 1080, which matches the first
    // screen. Without the last argument 1055 is compared as it stands and fails.
    EXPECT_EQ(checkRepositionWithScreens(QStringLiteral("TutorialWindow"), *defaults, screens, 24).at(0), true);
    EXPECT_EQ(checkRepositionWithScreens(QStringLiteral("TutorialWindow"), *defaults, screens).at(0), false);
}

TEST(WindowPlacement, FrameTextAndLeadingIntegers)
{
    // The order is x, y, width, height of the window, then the same four for its screen.
    EXPECT_EQ(frameAutosaveString(QRect(-10, 20, 800, 600), QRect(0, 0, 1920, 1080)),
        QStringLiteral("-10 20 800 600 0 0 1920 1080"));
    QRect frame;
    QRect screen;
    ASSERT_TRUE(frameFromAutosaveString(QStringLiteral("-10 20 800 600 0 0 1920 1080"), &frame, &screen));
    EXPECT_EQ(frame, QRect(-10, 20, 800, 600));
    EXPECT_EQ(screen, QRect(0, 0, 1920, 1080));
    EXPECT_FALSE(frameFromAutosaveString(QStringLiteral("1 2 3 4 5 6 7"), &frame, &screen));
    // Eight words are not enough: a width of 0 is refused. The letters in the next case fail
    // likewise, since a word without leading digits reads as 0.
    EXPECT_FALSE(frameFromAutosaveString(QStringLiteral("1 2 0 4 5 6 7 8"), &frame, &screen));
    EXPECT_FALSE(frameFromAutosaveString(QStringLiteral("a b c d e f g h"), &frame, &screen));

    // Reading skips leading spaces, takes a sign, and stops at the first character that is not a
    // digit. A number too large for an int ends at the nearest limit and does not wrap round.
    const struct {
        const char* word;
        int value;
    } words[] = { { "42", 42 }, { "-7px", -7 }, { " +3", 3 }, { "", 0 }, { "x1", 0 }, { "12.9", 12 },
        { "99999999999999999999", std::numeric_limits<int>::max() },
        { "-99999999999999999999", std::numeric_limits<int>::min() } };
    for (const auto& w : words)
        EXPECT_EQ(leadingInteger(QString::fromLatin1(w.word)), w.value) << w.word;
}

TEST(WindowPlacement, RestoredWindowIsKeptOnAnAttachedScreen)
{
    // The first area ends at 1920, 1080 and the second at 3200, 1024; the expected points follow
    // from these edges. For the third case 3200 - 800 = 2400 and 1024 - 600 = 424.
    const QList<QRect> areas { QRect(0, 32, 1920, 1048), QRect(1920, 0, 1280, 1024) };
    const struct {
        QRect frame;
        QPoint expected;
    } cases[] = {
        { QRect(100, 100, 800, 600), QPoint(100, 100) },
        { QRect(100, 0, 800, 600), QPoint(100, 32) }, // under the top panel
        { QRect(3000, 900, 800, 600), QPoint(2400, 424) }, // mostly on the second screen
        { QRect(9000, 9000, 800, 600), QPoint(1120, 480) }, // on no screen: the first
        { QRect(-50, 40, 2500, 1200), QPoint(0, 32) }, // larger than the area: its top-left shows
    };
    // In the oversized case the right edge alone would ask for x = 1920 - 2500 = -580, so the left
    // and top limits have to win for the title bar to stay in reach.
    for (const auto& c : cases)
        EXPECT_EQ(keptOnScreen(c.frame, areas), c.expected) << c.frame.x() << "," << c.frame.y();
    // Without areas there is nothing to keep the window on, so the point comes back unchanged.
    EXPECT_EQ(keptOnScreen(QRect(5, 6, 7, 8), {}), QPoint(5, 6));
}

TEST(WindowPlacement, ASavedFrameLargerThanEveryScreenIsCutToOne)
{
    const QList<QRect> areas { QRect(0, 32, 1920, 1048), QRect(1920, 0, 1280, 1024) };
    // The frame touches neither area, so the first is used and the size is cut to it, which leaves
    // the area's own origin as the only place that fits.
    EXPECT_EQ(frameKeptOnScreens(QRect(99999999, 99999999, 99999999, 99999999), areas), QRect(0, 32, 1920, 1048));
    // Each direction is cut by itself: the width 5000 becomes 1280 and pushes x back to 1920,
    // while y and the height already fit and stay.
    EXPECT_EQ(frameKeptOnScreens(QRect(2000, 10, 5000, 300), areas), QRect(1920, 10, 1280, 300));
    EXPECT_EQ(frameKeptOnScreens(QRect(100, 100, 800, 600), areas), QRect(100, 100, 800, 600));
    EXPECT_EQ(frameKeptOnScreens(QRect(5, 6, 70000, 8), {}), QRect(5, 6, 70000, 8));

    // The window itself, restored from the saved text, is no larger than its screen.
    auto defaults = platform::UserDefaults::inMemory();
    defaults->setString(QStringLiteral("99999999 99999999 99999999 99999999 0 0 1920 1200"),
        frameAutosaveKey(QStringLiteral("tavoViewerWindow")));
    QWidget window;
    windowFrameAutosave restorer(&window, QStringLiteral("tavoViewerWindow"), *defaults);
    // The saved screen of 1920×1200 is not matched to the real one here, and restoring still has
    // to succeed.
    ASSERT_TRUE(restorer.restore());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(window.geometry().width(), screen.width());
    EXPECT_LE(window.geometry().height(), screen.height());
}

TEST(WindowPlacement, FrameAutosaveCoalescesWritesAndRestores)
{
    auto defaults = platform::UserDefaults::inMemory();
    // The test and each autosaver share this clock, so the delay passes only when advance() is
    // called.
    auto clock = std::make_shared<platform::ManualClock>();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QString key = frameAutosaveKey(QStringLiteral("TutorialWindow"));
    {
        QWidget window;
        window.setGeometry(100, 120, 640, 480);
        window.show();
        auto* autosave = new windowFrameAutosave(&window, QStringLiteral("TutorialWindow"), *defaults, clock);
        // Nothing has been saved yet, so restore() reports false.
        EXPECT_FALSE(autosave->restore());

        // Three changes in a row must end in a single pending save that holds the last geometry.
        window.move(110, 130);
        window.resize(700, 500);
        window.move(150, 160);
        tavrintest::processEvents();
        EXPECT_TRUE(autosave->isSavePending());
        // The save is due 500 ms after the changes: at 499 the key is still unset, and one more
        // millisecond writes it.
        clock->advance(499);
        EXPECT_FALSE(defaults->objectForKey(key).isValid());
        clock->advance(1);
        EXPECT_EQ(defaults->stringForKey(key), frameAutosaveString(window.geometry(), screen));
        EXPECT_EQ(window.geometry().size(), QSize(700, 500));

        // Hiding (as closing does) writes a pending change at once.
        window.resize(720, 520);
        tavrintest::processEvents();
        window.hide();
        // No events are processed after hide(), so the write has to happen inside the call itself.
        EXPECT_FALSE(autosave->isSavePending());
        EXPECT_TRUE(defaults->stringForKey(key).contains(QStringLiteral(" 720 520 ")));
    }
    // A timer left behind could fire after its window is gone, so none may remain once the block
    // ends.
    EXPECT_EQ(clock->pendingTimers(), 0);

    QWidget again;
    again.setGeometry(0, 0, 100, 100);
    // The store is declared before the windows and outlives them, as the autosavers are handed a
    // reference to it.
    windowFrameAutosave restorer(&again, QStringLiteral("TutorialWindow"), *defaults, clock);
    ASSERT_TRUE(restorer.restore());
    EXPECT_EQ(again.geometry().size(), QSize(720, 520));
    QRect saved;
    ASSERT_TRUE(frameFromAutosaveString(defaults->stringForKey(key), &saved, nullptr));
    // The expected corner is worked out from the saved text and not from 150, 160, since the
    // window system may have placed the window elsewhere. The available area is used, so a panel
    // can move the corner too.
    EXPECT_EQ(
        again.geometry().topLeft(), keptOnScreen(saved, { QGuiApplication::primaryScreen()->availableGeometry() }));
}

} // namespace
