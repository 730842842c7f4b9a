// Starting another program: a desktop entry through GIO with URIs, an executable with one argument,
// never through a shell.
#include "platform/desktop/ApplicationLauncher.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Starts real programs and learns what they were given through a file they write. gtest builds a
// new fixture for each test, so every test has its own folder and output file.
class applicationLauncherTest : public ::testing::Test {
protected:
    tavrintest::BuildTreeTempDir dir;
    QString out = dir.filePath(QStringLiteral("args.txt"));

    // A program that writes each argument on a line of out.
    QString writeRecorder(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // The arguments go to a .part file that is then renamed, so once out exists it is complete
        // and recorded() cannot read half of it.
        file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out.toUtf8() + ".part\"\nmv \""
            + out.toUtf8() + ".part\" \"" + out.toUtf8() + "\"\n");
        file.close();
        // The execute permission is what tells this file from plain.txt, which must not be
        // launchable.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    QString writeDesktopEntry(const QString& name, const QString& exec)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // %U is where the launcher fills in the URIs it is given.
        file.write("[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + exec.toUtf8() + " %U\n");
        return path;
    }
    QStringList recorded()
    {
        // A program that never starts yields a marker after ten seconds, which then shows up in
        // the failed comparison.
        if (!tavrintest::waitUntil([&] { return QFileInfo::exists(out); }, 10000))
            return { QStringLiteral("<not started>") };
        QFile file(out);
        file.open(QIODevice::ReadOnly);
        // The newline after the last argument leaves an empty piece: "a\n" splits into "a" and "",
        // and the latter is dropped.
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.constLast().isEmpty())
            lines.removeLast();
        // Removed so that the next launch in the same test is waited for and not answered by the
        // old output.
        QFile::remove(out);
        return lines;
    }
};

TEST_F(applicationLauncherTest, whatCanBeStarted)
{
    const QString recorder = writeRecorder(QStringLiteral("player"));
    const QString entry = writeDesktopEntry(QStringLiteral("player.desktop"), recorder);
    const QString plain = dir.filePath(QStringLiteral("plain.txt"));
    QFile(plain).open(QIODevice::WriteOnly);
    const QString broken = dir.filePath(QStringLiteral("broken.desktop"));
    QFile file(broken);
    file.open(QIODevice::WriteOnly);
    file.write("not a desktop entry");
    file.close();
    struct Case {
        QString path;
        bool launchable;
    };
    for (const Case& c : { Case { recorder, true }, Case { entry, true }, Case { plain, false }, Case { broken, false },
             Case { dir.path(), false }, Case { dir.filePath(QStringLiteral("missing")), false },
             Case { QString(), false } })
        EXPECT_EQ(platform::ApplicationLauncher::isLaunchable(c.path), c.launchable) << c.path.toStdString();
    // The file does not exist: the suffix alone decides, in any letter case.
    EXPECT_TRUE(platform::ApplicationLauncher::isDesktopEntry(QStringLiteral("/x/Player.DESKTOP")));
    EXPECT_FALSE(platform::ApplicationLauncher::launch(plain, QStringLiteral("/x")));
}

TEST_F(applicationLauncherTest, argumentsReachTheProgramAsGivenWithoutAShell)
{
    const QString recorder = writeRecorder(QStringLiteral("player"));
    // Quotes, a semicolon and a command substitution stay text.
    const QString odd = dir.filePath(QStringLiteral("a movie; $(touch pwned) 'x'.mkv"));
    ASSERT_TRUE(platform::ApplicationLauncher::launch(recorder, odd));
    EXPECT_EQ(recorded(), QStringList { odd });
    // A shell would have run the touch, and the relative name would have landed in the working
    // directory.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("pwned")));

    const QString entry = writeDesktopEntry(QStringLiteral("player.desktop"), recorder);
    ASSERT_TRUE(platform::ApplicationLauncher::launch(entry, odd));
    // GIO hands a local file's URI to the program as a path or as the URI itself.
    const QStringList viaEntry = recorded();
    ASSERT_EQ(viaEntry.size(), 1);
    EXPECT_TRUE(viaEntry.at(0) == odd || QUrl(viaEntry.at(0)).toLocalFile() == odd) << viaEntry.at(0).toStdString();
    // A remote URI has to arrive unchanged, port included, since no local path can stand in for
    // it.
    ASSERT_TRUE(platform::ApplicationLauncher::launch(entry, QStringLiteral("ftp://server:21/films/m.mkv")));
    EXPECT_EQ(recorded(), QStringList { QStringLiteral("ftp://server:21/films/m.mkv") });
}

} // namespace
