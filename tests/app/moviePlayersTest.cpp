/*
 * Installs two invented desktop entries that claim video/mp4, then checks that the application
 * lookup finds them and that the movie preferences offer the players and store one. The entries
 * are written by a global test environment because the lookup result is cached for the life of the
 * process. When the folder or the needed tool is missing, the environment leaves a reason and the
 * test skips itself instead of failing.
 */
#include "app/preferences/sandboxMoviePreferencesController.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/Applications.h"
#include "ui/settingsTable.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Two movie players in the test process's own data folder. The desktop's application database is
// read once per process and then cached, so they are written before any test runs.
class moviePlayerDesktopFiles : public ::testing::Environment {
public:
    // Static because the test has no pointer to the environment object; a reason that is not empty
    // makes the test skip.
    static inline QString folder;
    static inline QString skipReason;

    void SetUp() override
    {
        folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
        if (!QDir().mkpath(folder)) {
            skipReason = QStringLiteral("cannot make ") + folder;
            return;
        }
        for (const char* name : { "Tavrin Test Player A", "Tavrin Test Player B" }) {
            // Drops the spaces to form the file name: "Tavrin Test Player A" is written to
            // TavrinTestPlayerA.desktop.
            const QString id = QString::fromLatin1(name).remove(QLatin1Char(' '));
            QFile file(folder + QLatin1Char('/') + id + QStringLiteral(".desktop"));
            if (!file.open(QIODevice::WriteOnly))
                return;
            // arg() fills in %1 and leaves %f alone, since that is not a numbered marker. The
            // command is true, so starting such a player would do nothing.
            file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true %f\nIcon=video-x-generic\n"
                                      "MimeType=video/mp4;\n")
                           .arg(QLatin1String(name))
                           .toUtf8());
        }
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
        if (tool.isEmpty()) {
            skipReason = QStringLiteral("update-desktop-database is not installed (desktop-file-utils)");
            return;
        }
        // Rebuilds the folder's MIME type cache, through which desktop lookups find the handlers
        // of a type. The entries are complete by now, each file having been closed at the end of
        // its loop pass, and execute() waits for the tool to finish.
        QProcess::execute(tool, { folder });
    }
};

// The variable exists to make the registration run during static initialisation, before main()
// starts the tests. GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] const auto* const installed = ::testing::AddGlobalTestEnvironment(new moviePlayerDesktopFiles);

} // namespace

TEST(MoviePlayers, TheDesktopsPlayersAreListedAndOneIsStored)
{
    if (!moviePlayerDesktopFiles::skipReason.isEmpty())
        GTEST_SKIP() << moviePlayerDesktopFiles::skipReason.toStdString();
    const QList<platform::Applications::Entry> players
        = platform::Applications::applicationsForMimeType(QStringLiteral("video/mp4"));
    QStringList ours;
    for (const platform::Applications::Entry& entry : players) {
        // The machine may have real players for this type as well, so the test picks out its own
        // two and makes no claim about the total.
        if (entry.name.startsWith(QStringLiteral("Tavrin Test Player"))) {
            ours.append(entry.name);
            EXPECT_EQ(entry.desktopFilePath, moviePlayerDesktopFiles::folder + QLatin1Char('/') + entry.desktopId);
            EXPECT_EQ(entry.iconName, QStringLiteral("video-x-generic"));
        }
    }
    // The lookup's order is not part of what is checked here.
    ours.sort();
    EXPECT_EQ(ours, (QStringList { "Tavrin Test Player A", "Tavrin Test Player B" }));
    EXPECT_TRUE(platform::Applications::applicationsForMimeType(QString()).isEmpty());

    // An in-memory store keeps the chosen player out of the settings that other tests share.
    auto defaults = platform::UserDefaults::inMemory();
    registerSettingsTable(*defaults);
    sandboxMoviePreferencesController pane(*defaults);
    pane.makePlayerPopupMenu();
    EXPECT_EQ(pane.playerPopupMenu()->count(), players.size());
    // Nothing was stored beforehand, so this value comes from building the menu. Which player gets
    // chosen depends on the machine; the test asks merely for a desktop file that exists.
    const QString stored = defaults->stringForKey(QStringLiteral("moviePlayerPath"));
    EXPECT_TRUE(stored.endsWith(QStringLiteral(".desktop"))) << stored.toStdString();
    EXPECT_TRUE(QFile::exists(stored));
}
