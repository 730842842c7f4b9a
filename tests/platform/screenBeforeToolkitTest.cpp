// The primary screen guessed from the X server before the toolkit connects: a guess is made only when
// the toolkit will see the same screen. The end-to-end run checks the guess against a real server.
#include "platform/desktop/ScreenBeforeToolkit.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

TEST(screenBeforeToolkit, guessesOnlyWhatTheToolkitWillSee)
{
    // primary is an index into monitors, with -1 for none marked. An empty guessed means that no
    // guess may be made.
    struct row {
        const char* what;
        QHash<QByteArray, QByteArray> environment;
        QByteArray resources;
        QList<QSize> monitors;
        int primary;
        std::optional<QSize> guessed;
    };
    // The smallest environment that allows a guess; the rows that add a variable repeat DISPLAY
    // beside it.
    const QHash<QByteArray, QByteArray> x { { "DISPLAY", ":0" } };
    const QList<QSize> one { QSize(1600, 1000) };
    const QList<QSize> two { QSize(1920, 1080), QSize(1280, 1024) };
    // A single monitor needs no primary mark, but two without one are ambiguous. A resolution of
    // 96 leaves the size as it is, while 144 or a scale variable would make the toolkit see
    // another size, so the guess is withheld.
    const row rows[] = {
        { "one monitor", x, {}, one, -1, QSize(1600, 1000) },
        { "the primary of two", x, {}, two, 1, QSize(1280, 1024) },
        { "two, none primary", x, {}, two, -1, std::nullopt },
        { "no monitor", x, {}, {}, -1, std::nullopt },
        { "the standard resolution set", x, "Xft.antialias:\t1\nXft.dpi:\t96\n", one, -1, QSize(1600, 1000) },
        { "a larger resolution", x, "Xft.dpi:\t144\n", one, -1, std::nullopt },
        { "a scale factor", { { "DISPLAY", ":0" }, { "QT_SCALE_FACTOR", "2" } }, {}, one, -1, std::nullopt },
        { "screen scale factors", { { "DISPLAY", ":0" }, { "QT_SCREEN_SCALE_FACTORS", "1.5" } }, {}, one, -1,
            std::nullopt },
        { "the X platform named", { { "DISPLAY", ":0" }, { "QT_QPA_PLATFORM", "xcb" } }, {}, one, -1,
            QSize(1600, 1000) },
        { "another platform named", { { "DISPLAY", ":0" }, { "QT_QPA_PLATFORM", "offscreen" } }, {}, one, -1,
            std::nullopt },
        { "a Wayland session", { { "DISPLAY", ":0" }, { "WAYLAND_DISPLAY", "wayland-0" } }, {}, one, -1, std::nullopt },
        { "no display", {}, {}, one, -1, std::nullopt },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The environment is passed in as a lookup, so the variables of the machine running the
        // test have no say. A name missing from the row reads as an empty value.
        const std::optional<platform::ScreenGuess> guess = platform::screenGuessFrom(
            [&r](const char* name) { return r.environment.value(name); }, r.resources, r.monitors, r.primary);
        // Must stop the test on a mismatch, since the expected size is dereferenced below whenever
        // a guess was made.
        ASSERT_EQ(guess.has_value(), r.guessed.has_value());
        if (guess) {
            EXPECT_EQ(guess->size, *r.guessed);
            // The ratio is 1 in each accepted row, because the rows that ask for scaling expect no
            // guess.
            EXPECT_EQ(guess->devicePixelRatio, 1.0);
        }
    }
}

// The file named is the one libXau would read by default, and nothing is named where it would read
// another or none.
TEST(screenBeforeToolkit, theDefaultXAuthorityFileIsLibXausOwn)
{
    // authorityNamed says that a file has been named already; then, as with an empty display or
    // home, the result is empty.
    struct row {
        const char* what;
        bool authorityNamed;
        QByteArray display;
        QByteArray home;
        std::optional<QByteArray> named;
    };
    // With the root as home the path must come out as "/.Xauthority", with one slash and not two.
    const row rows[] = {
        { "a home", false, ":0", "/home/reader", QByteArray("/home/reader/.Xauthority") },
        { "the root as home", false, ":0", "/", QByteArray("/.Xauthority") },
        { "a file named already", true, ":0", "/home/reader", std::nullopt },
        { "no display", false, "", "/home/reader", std::nullopt },
        { "no home", false, ":0", "", std::nullopt },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(platform::defaultXAuthorityFile(r.authorityNamed, r.display, r.home), r.named);
    }
}

} // namespace
