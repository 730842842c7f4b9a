/*
 * Checks a memo file that remembers which font file was found, so that the costly question need
 * not be repeated. The first test counts how often the callback is asked while it changes, one
 * after another, the stamp, the font file and the memo itself; each step builds on the state left
 * by the one before, so their order matters. The second test checks the stamp that ties a
 * remembered answer to the font configuration.
 */
#include "fontconfigMemo.h"

#include "testHelpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The file is closed when the helper returns, so the bytes are on disk for the next check. A
// failed assertion leaves only this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST(fontconfigMemoTest, theAnswerIsAskedOnceUntilWhatItDependsOnChanges)
{
    tavrintest::BuildTreeTempDir dir;
    // The folders cache/tavrin do not exist yet in the fresh directory: the memo has to create
    // them, or the second request would ask again.
    const QString memo = dir.filePath(QStringLiteral("cache/tavrin/font"));
    const QString font = dir.filePath(QStringLiteral("Bold.ttf"));
    writeFile(font, "font");
    int asked = 0;
    QString answer = font;
    // Captures by reference, so a later change of answer alters what the callback returns, and
    // asked counts on through the whole test.
    const auto ask = [&] {
        ++asked;
        return answer;
    };
    const QString stamp = QStringLiteral("/etc/fonts/fonts.conf 1.2 3\n");

    EXPECT_EQ(fontconfigMemo::answer(memo, stamp, ask), font);
    EXPECT_EQ(asked, 1);
    // Masks out the read bits of group and others; both must be off, so only the owner can read
    // the memo.
    EXPECT_EQ(QFile::permissions(memo) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_EQ(fontconfigMemo::answer(memo, stamp, ask), font);
    EXPECT_EQ(asked, 1) << "the remembered answer is used";

    // Another configuration: asked again.
    EXPECT_EQ(fontconfigMemo::answer(memo, QStringLiteral("/etc/fonts/fonts.conf 1.2 4\n"), ask), font);
    EXPECT_EQ(asked, 2);
    // The font file replaced or removed: asked again.
    writeFile(font, "another font");
    EXPECT_EQ(fontconfigMemo::answer(memo, QStringLiteral("/etc/fonts/fonts.conf 1.2 4\n"), ask), font);
    EXPECT_EQ(asked, 3);
    QFile::remove(font);
    answer.clear();
    EXPECT_TRUE(fontconfigMemo::answer(memo, QStringLiteral("/etc/fonts/fonts.conf 1.2 4\n"), ask).isEmpty());
    EXPECT_EQ(asked, 4);
    // No answer is not remembered; a damaged memo is asked past.
    EXPECT_TRUE(fontconfigMemo::answer(memo, QStringLiteral("/etc/fonts/fonts.conf 1.2 4\n"), ask).isEmpty());
    EXPECT_EQ(asked, 5);
    writeFile(font, "font");
    answer = font;
    writeFile(memo, "garbage\n/x\n");
    EXPECT_EQ(fontconfigMemo::answer(memo, stamp, ask), font);
    EXPECT_EQ(asked, 6);
    // Without a place to keep it, every request asks.
    EXPECT_EQ(fontconfigMemo::answer(QString(), stamp, ask), font);
    EXPECT_EQ(fontconfigMemo::answer(QString(), stamp, ask), font);
    EXPECT_EQ(asked, 8);
}

TEST(fontconfigMemoTest, theStampFollowsTheConfigurationAndTheUsersFonts)
{
    tavrintest::BuildTreeTempDir dir;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // Moves the user's data folder into the empty temporary directory, so the fonts folder made
    // below is the only change between the stamps.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    const QString before = fontconfigMemo::currentStamp();
    EXPECT_TRUE(before.contains(QStringLiteral("/etc/fonts/fonts.conf")));
    EXPECT_EQ(fontconfigMemo::currentStamp(), before);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("fonts")));
    EXPECT_NE(fontconfigMemo::currentStamp(), before) << "a new fonts folder of the user";
    // A null value means the variable was not set at all, which differs from set but empty; each
    // case is put back as it was.
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}
