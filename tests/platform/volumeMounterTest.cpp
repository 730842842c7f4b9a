#include "platform/VolumeMounter.h"

#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <optional>

#include <signal.h>

using platform::VolumeMounter;

namespace {

// A stand-in "gio" first on PATH. It writes each call's arguments (NUL-separated, after a "call"
// marker) to argv, its environment to env, each line it reads to stdin, and behaves as the text in
// mode says: ok, prompt, reprompt, already, fail, hang.
const char* const mounterFakeGioScript = R"(#!/bin/sh
dir='@DIR@'
printf 'call\0' >> "$dir/argv"
for a in "$@"; do printf '%s\0' "$a" >> "$dir/argv"; done
env >> "$dir/env"
mode=$(cat "$dir/mode" 2>/dev/null)
if [ "$1" = "info" ]; then
  if [ "$mode" = "info-missing" ]; then echo "gio: $2: not mounted" >&2; exit 1; fi
  echo "display name: share"
  echo "  local path: /run/user/1000/gvfs/smb-share:server=host,share=my share"
  exit 0
fi
ask() {
  printf '%s' "$1"
  if IFS= read -r line; then printf '%s\n' "$line" >> "$dir/stdin"; else printf 'EOF\n' >> "$dir/stdin"; return 1; fi
}
case "$mode" in
  ok) exit 0 ;;
  prompt)
    echo "Authentication Required"
    echo "Enter user and password for share \"share\" on \"host\":"
    ask "User [me]: " && ask "Domain [WORKGROUP]: " && ask "Password: " || exit 2
    exit 0 ;;
  reprompt)
    echo "Authentication Required"
    ask "Password: "
    echo "Authentication Required"
    ask "Password: " || { echo "gio: $2: Failed to mount Windows share: Permission denied" >&2; exit 2; }
    exit 0 ;;
  already) echo "gio: $2: Location is already mounted" >&2; exit 2 ;;
  fail)
    echo ""  >&2
    echo "gio: $2: Failed to mount Windows share: Connection refused" >&2
    echo "second line" >&2
    exit 2 ;;
  hang) echo $$ > "$dir/pid"; exec sleep 60 ;;
esac
exit 3
)";

struct mounterResult {
    int status = 99;
    QString message;
    int calls = 0;
};

class volumeMounterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldPath = qgetenv("PATH");
        const QString bin = m_dir.filePath(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(bin));
        QFile script(bin + QStringLiteral("/gio"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QByteArray(mounterFakeGioScript).replace("@DIR@", m_dir.path().toUtf8()));
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", bin.toUtf8() + ':' + m_oldPath);
    }
    void TearDown() override { qputenv("PATH", m_oldPath); }

    void setMode(const char* mode)
    {
        QFile file(m_dir.filePath(QStringLiteral("mode")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(mode);
    }
    QByteArray read(const char* name) const
    {
        QFile file(m_dir.filePath(QLatin1String(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Each call's arguments.
    QList<QStringList> calls() const
    {
        QList<QStringList> all;
        for (const QByteArray& part : read("argv").split('\0')) {
            if (part == "call")
                all.append(QStringList());
            else if (!all.isEmpty() && !part.isEmpty())
                all.last().append(QString::fromUtf8(part));
        }
        return all;
    }
    mounterResult mountAndWait(VolumeMounter& mounter, const QUrl& url, const QString& user, const QString& password)
    {
        auto result = std::make_shared<mounterResult>();
        mounter.mount(url, user, password, [result](int status, const QString& message) {
            result->status = status;
            result->message = message;
            ++result->calls;
        });
        EXPECT_TRUE(tavrintest::waitUntil([&] { return result->calls > 0; }, 15000));
        tavrintest::processEvents();
        return *result;
    }

    tavrintest::BuildTreeTempDir m_dir;
    QByteArray m_oldPath;
};

TEST_F(volumeMounterTest, mountPassesTheShareAsOneEncodedArgumentWithoutPassword)
{
    struct urlCase {
        const char* url;
        const char* argument;
    };
    const urlCase cases[] = {
        { "smb://server/My Share", "smb://server/My%20Share" },
        { "afp://host.local/Données", "afp://host.local/Donn%C3%A9es" },
        { "smb://me%40corp@server/share", "smb://me%40corp@server/share" },
        { "smb://alice:secret@server/-share", "smb://alice@server/-share" },
    };
    setMode("ok");
    VolumeMounter mounter;
    for (const urlCase& c : cases) {
        const mounterResult result = mountAndWait(mounter, QUrl(QString::fromUtf8(c.url)), QString(), QString());
        EXPECT_EQ(result.status, VolumeMounter::mountSucceeded) << c.url;
        EXPECT_EQ(result.calls, 1);
    }
    const QList<QStringList> all = calls();
    ASSERT_EQ(all.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all.at(i), (QStringList { QStringLiteral("mount"), QString::fromUtf8(cases[i].argument) }))
            << cases[i].url;
    }
    EXPECT_FALSE(read("argv").contains("secret"));
}

TEST_F(volumeMounterTest, promptsAreAnsweredOnceEachOnStandardInputOnly)
{
    setMode("prompt");
    const QString password = QStringLiteral("p@ss wörd -x");
    VolumeMounter mounter;
    const mounterResult result = mountAndWait(mounter, QUrl(QStringLiteral("smb://server/share")), "alice", password);
    EXPECT_EQ(result.status, VolumeMounter::mountSucceeded);
    EXPECT_TRUE(result.message.isEmpty());
    // User, then the domain's default, then the password: once each.
    EXPECT_EQ(QString::fromUtf8(read("stdin")), QStringLiteral("alice\n\n") + password + QStringLiteral("\n"));
    EXPECT_FALSE(read("argv").contains(password.toUtf8()));
    EXPECT_FALSE(read("env").contains(password.toUtf8()));
    EXPECT_FALSE(read("env").contains("p@ss"));
}

TEST_F(volumeMounterTest, aPasswordAskedAgainGetsEndOfInputAndFails)
{
    setMode("reprompt");
    VolumeMounter mounter;
    const mounterResult result
        = mountAndWait(mounter, QUrl(QStringLiteral("smb://server/share")), "alice", QStringLiteral("wrong"));
    EXPECT_EQ(result.status, VolumeMounter::mountFailed);
    EXPECT_EQ(QString::fromUtf8(read("stdin")), QStringLiteral("wrong\nEOF\n"));
    EXPECT_EQ(
        result.message, QStringLiteral("gio: smb://server/share: Failed to mount Windows share: Permission denied"));
    EXPECT_FALSE(result.message.contains(QStringLiteral("wrong")));
}

TEST_F(volumeMounterTest, exitStatusesMapToMountStatuses)
{
    struct statusCase {
        const char* mode;
        int status;
        const char* message;
    };
    const statusCase cases[] = {
        { "ok", VolumeMounter::mountSucceeded, "" },
        { "already", VolumeMounter::mountSucceeded, "" },
        { "fail", VolumeMounter::mountFailed,
            "gio: smb://server/share: Failed to mount Windows share: Connection refused" },
        { "unknown", VolumeMounter::mountFailed, "Failed to mount." },
    };
    VolumeMounter mounter;
    for (const statusCase& c : cases) {
        setMode(c.mode);
        const mounterResult result = mountAndWait(mounter, QUrl(QStringLiteral("smb://server/share")), "u", "pw");
        EXPECT_EQ(result.status, c.status) << c.mode;
        EXPECT_EQ(result.message, QString::fromUtf8(c.message)) << c.mode;
        EXPECT_EQ(result.calls, 1) << c.mode;
    }
}

TEST_F(volumeMounterTest, cancelKillsAHangingToolAndReportsNothing)
{
    setMode("hang");
    VolumeMounter mounter;
    int calls = 0;
    mounter.mount(QUrl(QStringLiteral("smb://server/share")), "u", "pw", [&](int, const QString&) { ++calls; });
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !read("pid").trimmed().isEmpty(); }, 15000));
    const pid_t pid = pid_t(read("pid").trimmed().toLongLong());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(mounter.isMounting());
    mounter.cancel();
    EXPECT_FALSE(mounter.isMounting());
    // The child is gone (reaped by the kill's wait), and no completion comes.
    EXPECT_TRUE(tavrintest::waitUntil([&] { return ::kill(pid, 0) != 0; }, 5000));
    tavrintest::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST_F(volumeMounterTest, aNewMountReplacesTheOneRunning)
{
    setMode("hang");
    VolumeMounter mounter;
    int firstCalls = 0;
    mounter.mount(QUrl(QStringLiteral("smb://server/one")), "u", "pw", [&](int, const QString&) { ++firstCalls; });
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !read("pid").trimmed().isEmpty(); }, 15000));
    setMode("ok");
    const mounterResult second = mountAndWait(mounter, QUrl(QStringLiteral("smb://server/two")), "u", "pw");
    EXPECT_EQ(second.status, VolumeMounter::mountSucceeded);
    EXPECT_EQ(firstCalls, 0);
}

TEST_F(volumeMounterTest, missingToolFailsWithAMessage)
{
    VolumeMounter::Options options;
    options.gioProgram = m_dir.filePath(QStringLiteral("no-such-gio"));
    VolumeMounter mounter(options);
    const mounterResult result = mountAndWait(mounter, QUrl(QStringLiteral("afp://host/vol")), "u", "pw");
    EXPECT_EQ(result.status, VolumeMounter::mountFailed);
    EXPECT_FALSE(result.message.isEmpty());
    EXPECT_EQ(result.calls, 1);
}

TEST_F(volumeMounterTest, unmountRunsTheToolOnThePath)
{
    setMode("ok");
    VolumeMounter mounter;
    std::optional<bool> unmounted;
    const QString path = QStringLiteral("/media/me/My Disk");
    mounter.unmount(path, [&](bool ok, const QString&) { unmounted = ok; });
    ASSERT_TRUE(tavrintest::waitUntil([&] { return unmounted.has_value(); }, 15000));
    EXPECT_TRUE(*unmounted);
    ASSERT_EQ(calls().size(), 1);
    EXPECT_EQ(calls().first(), (QStringList { "mount", "-u", path }));
}

TEST_F(volumeMounterTest, mountPathComesFromTheInfoLocalPathLine)
{
    VolumeMounter mounter;
    setMode("ok");
    EXPECT_EQ(mounter.mountPathFor(QUrl(QStringLiteral("smb://host/my share"))),
        QStringLiteral("/run/user/1000/gvfs/smb-share:server=host,share=my share"));
    EXPECT_EQ(calls().last(), (QStringList { "info", "smb://host/my%20share" }));
    setMode("info-missing");
    EXPECT_TRUE(mounter.mountPathFor(QUrl(QStringLiteral("smb://host/other"))).isEmpty());
}

TEST(volumeMounterMessage, firstErrorLineWithThePasswordBlanked)
{
    EXPECT_EQ(VolumeMounter::failureMessage("\n  \ngio: bad hunter2 x\nmore\n", "hunter2"),
        QStringLiteral("gio: bad ***** x"));
    EXPECT_EQ(VolumeMounter::failureMessage("Password: \n", "pw"), QStringLiteral("Failed to mount."));
    EXPECT_EQ(VolumeMounter::failureMessage(QByteArray(), QString()), QStringLiteral("Failed to mount."));
}

TEST(volumeMounterRoots, givenRootsAndEjectTestAreUsed)
{
    VolumeMounter::Options options;
    options.mountRoots = { QStringLiteral("/x/media") };
    options.ejectable = [](const QString& path) { return path == QLatin1String("/x/usb"); };
    VolumeMounter mounter(options);
    EXPECT_EQ(mounter.mountRoots(), QStringList { QStringLiteral("/x/media") });
    EXPECT_TRUE(mounter.isEjectable(QStringLiteral("/x/usb")));
    EXPECT_FALSE(mounter.isEjectable(QStringLiteral("/x/disk")));
    // The system's roots name this user's folders.
    VolumeMounter system;
    const QStringList roots = system.mountRoots();
    EXPECT_TRUE(std::any_of(roots.begin(), roots.end(), [](const QString& r) { return r.endsWith("/gvfs"); }));
    EXPECT_FALSE(system.isEjectable(QStringLiteral("/")));
}

} // namespace

TEST(volumeMounterShared, windowsGetTheirOwnUnlessOneIsInstalled)
{
    const auto first = VolumeMounter::installedOrNew();
    const auto second = VolumeMounter::installedOrNew();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    const auto installed = std::make_shared<VolumeMounter>();
    VolumeMounter::setShared(installed);
    EXPECT_EQ(VolumeMounter::installedOrNew(), installed);
    EXPECT_EQ(VolumeMounter::shared(), installed);
    VolumeMounter::setShared(nullptr);
    EXPECT_NE(VolumeMounter::installedOrNew(), installed);
}
