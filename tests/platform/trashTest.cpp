#include "platform/Trash.h"

#include <QDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(TrashTest, insideIsDecidedComponentByComponent)
{
    const QString home = platform::homeTrashFilesPath();
    const QString uid = QString::number(::getuid());
    const QStringList roots { QStringLiteral("/media/disk"), QStringLiteral("/") };
    const std::pair<QString, bool> cases[] = {
        { home + QStringLiteral("/book.cbz"), true },
        { home + QStringLiteral("/folder/inner.png"), true },
        { home + QStringLiteral("//./book.cbz"), true },
        { home, false },
        { home + QStringLiteral("2/book.cbz"), false },
        { home.left(home.size() - 6) + QStringLiteral("/info/book.cbz"), false },
        { QStringLiteral("/media/disk/.Trash-") + uid + QStringLiteral("/files/a.zip"), true },
        { QStringLiteral("/media/disk/.Trash/") + uid + QStringLiteral("/files/a.zip"), true },
        { QStringLiteral("/.Trash-") + uid + QStringLiteral("/files/a.zip"), true },
        { QStringLiteral("/media/disk/.Trash-") + uid + QStringLiteral("x/files/a.zip"), false },
        { QStringLiteral("/media/disk/sub/.Trash-") + uid + QStringLiteral("/files/a.zip"), false },
        { QStringLiteral("/books/Trash/files/a.zip"), false },
        { QStringLiteral("/media/disk/.Trash/") + uid + QStringLiteral("/files/../a.zip"), false },
        { QString(), false },
    };
    for (const auto& [path, inside] : cases)
        EXPECT_EQ(platform::isInTrashWithVolumeRoots(path, roots), inside) << path.toStdString();
}

TEST(TrashTest, homeTrashFollowsTheDataFolder)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/somewhere/data");
    EXPECT_EQ(platform::homeTrashFilesPath(), QStringLiteral("/somewhere/data/Trash/files"));
    EXPECT_TRUE(platform::isInTrash(QStringLiteral("/somewhere/data/Trash/files/x")));
    qputenv("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(platform::homeTrashFilesPath(), QDir::homePath() + QStringLiteral("/.local/share/Trash/files"));
    qputenv("XDG_DATA_HOME", saved);
}

} // namespace
