/*
 * Checks that comic archives get a cover image from a separate host process, both when the maker
 * is asked directly and when it is registered with the platform thumbnailer and its disk cache.
 * The first test needs the built host and the zip tool, and skips when either is missing. The
 * second uses a shell script as the host to exercise the time limit.
 */
#include "ui/folwenThumbnailMaker.h"

#include "platform/desktop/Thumbnailer.h"
#include "testHelpers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

QString builtHost()
{
    return tavrintest::binaryDir() + QStringLiteral("/bin/folwen-thumbnailer");
}

// A stored cbz of one 400 × 600 cover, made with the zip tool.
QString makeBook(const tavrintest::BuildTreeTempDir& dir)
{
    QImage cover(400, 600, QImage::Format_RGB32);
    cover.fill(QColor(20, 120, 200));
    const QString page = dir.filePath(QStringLiteral("001.jpg"));
    if (!cover.save(page, "JPEG", 95))
        return QString();
    const QString book = dir.filePath(QStringLiteral("book.cbz"));
    QProcess zip;
    // -j drops the directory part, so the page sits at the root of the archive as plain 001.jpg.
    zip.start(QStringLiteral("zip"), { QStringLiteral("-q"), QStringLiteral("-0"), QStringLiteral("-j"), book, page });
    // A zip tool that cannot be started also makes waitForFinished() return false, so it ends as
    // an empty path, which the caller turns into a skip.
    if (!zip.waitForFinished(30000) || zip.exitCode() != 0)
        return QString();
    return book;
}

TEST(folwenThumbnailMakerTest, archivesGetTheirCoverThroughTheSharedCache)
{
    if (!QFile::exists(builtHost()))
        GTEST_SKIP() << "the thumbnailer host is not built";
    tavrintest::BuildTreeTempDir dir;
    const QString book = makeBook(dir);
    if (book.isEmpty())
        GTEST_SKIP() << "the zip tool is not installed";
    EXPECT_TRUE(folwenThumbnailMaker::mimeTypes().contains(QStringLiteral("application/vnd.comicbook+zip")));

    const folwenThumbnailMaker maker(builtHost());
    const QImage direct = maker.make(book, 128);
    ASSERT_FALSE(direct.isNull());
    // The page is portrait, so its height is the longer side and must meet the requested 128.
    EXPECT_EQ(direct.height(), 128);

    platform::Thumbnailer thumbnailer;
    EXPECT_FALSE(thumbnailer.canMake(book)) << "no maker before registration";
    // The lambda holds maker by reference, so maker has to outlive the thumbnailer; declaring it
    // first sees to that.
    thumbnailer.registerMaker(QStringLiteral("application/vnd.comicbook+zip"),
        [&maker](const QString& path, int side) { return maker.make(path, side); });
    ASSERT_TRUE(thumbnailer.canMake(book));
    const QImage listed = thumbnailer.thumbnail(book, QSizeF(256, 256), false);
    ASSERT_FALSE(listed.isNull());
    EXPECT_EQ(listed.height(), 256);
    // The cache holds the entry under the file's URI, for the next look and for file managers.
    const QString entry = platform::Thumbnailer::cacheFilePath(
        platform::Thumbnailer::fileUri(book), platform::Thumbnailer::cacheSideFor(256));
    EXPECT_TRUE(QFile::exists(entry)) << entry.toStdString();
    // Other files are not the maker's.
    EXPECT_TRUE(maker.make(dir.filePath(QStringLiteral("001.jpg")), 128).isNull());
}

TEST(folwenThumbnailMakerTest, aHangingHostIsKilledAtTheLimit)
{
    tavrintest::BuildTreeTempDir dir;
    const QString host = dir.filePath(QStringLiteral("hanging-host"));
    QFile script(host);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // exec replaces the shell with sleep, so killing the one started process leaves no sleeping
    // child behind.
    script.write("#!/bin/sh\nexec sleep 60\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile book(dir.filePath(QStringLiteral("book.cbz")));
    ASSERT_TRUE(book.open(QIODevice::WriteOnly));
    // An empty book is enough, since the script ignores its arguments.
    book.close();

    const folwenThumbnailMaker maker(host, 500);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(maker.make(book.fileName(), 128).isNull());
    // The limit is 500 ms and the script sleeps 60 s, so a time under 10 s proves the kill and
    // still leaves room for a slow machine.
    EXPECT_LT(timer.elapsed(), 10000);
}

} // namespace
