#include "kindra.h"

#include "testHelpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The class tests a path answers YES to, as letters, so a table row shows them at a glance.
// I image, A archive, Q Quick Look archive, P archive or PDF, M movie, S subtitle, D PDF image,
// C comics format, F supported format, T can make Quick Look thumbnails.
std::string classesOf(const QString& path)
{
    std::string s;
    s += kindra::isImage(path) ? 'I' : '-';
    s += kindra::isArchive(path) ? 'A' : '-';
    s += kindra::isQuicklookArchive(path) ? 'Q' : '-';
    s += kindra::isArchiveOrPDF(path) ? 'P' : '-';
    s += kindra::isMovie(path) ? 'M' : '-';
    s += kindra::isSubtitle(path) ? 'S' : '-';
    s += kindra::isPDFImage(path) ? 'D' : '-';
    s += kindra::isComicsFormats(path) ? 'C' : '-';
    s += kindra::isSupportedFormats(path) ? 'F' : '-';
    s += kindra::canCreateQuicklookThumbnails(path) ? 'T' : '-';
    return s;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace

TEST(Kindra, ClassifiesByLowerCasedExtension)
{
    struct Case {
        const char* path;
        const char* classes;
    };
    const Case cases[] = {
        { "PAGE.JPG", "I------CFT" },
        { "/books/Book.CBZ", "-AQP---CFT" },
        { "archive.tar.gz", "-AQP---CFT" },
        { "setup.msi", "-A-P---CF-" },
        { "figure.eps", "I--P--DCFT" },
        { "drawing.ai", "I-----DCFT" },
        { "document.Pdf", "---P---CFT" },
        { "movie.MKV", "----M---FT" },
        { "disc.iso", "----M---F-" },
        { "talk.srt", "-----S--F-" },
        { "photo.heic", "I------CFT" },
        { "ftp://nas/comics/a.cbr", "-AQP---CFT" },
        { "folder.zip/", "-AQP---CFT" },
        { "写真.JPG", "I------CFT" },
        { "no extension", "----------" },
        { "name.", "----------" },
        { "notes.txt", "----------" },
        { "/dir.zip/file", "----------" },
        { "x.jpgx", "----------" },
        { "x.verylongextension", "----------" },
        { "x.ＪＰＧ", "----------" },
        { "", "----------" },
    };
    for (const Case& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(classesOf(path), c.classes) << c.path;
    }
}

TEST(Kindra, FixedListsAndCombinedTests)
{
    using Test = bool (*)(const QString&);
    struct Case {
        const char* name;
        Test test;
        QStringList yes;
        QStringList no;
    };
    const Case cases[] = {
        { "isZip", kindra::isZip, { "a.zip", "a.CBZ" }, { "a.zipx", "a.rar" } },
        { "isRar", kindra::isRar, { "a.rar", "a.cbr" }, { "a.zip" } },
        { "isSevenZIP", kindra::isSevenZIP, { "a.7z", "a.cb7" }, { "a.7zip" } },
        { "isPDF", kindra::isPDF, { "a.pdf" }, { "a.eps" } },
        { "isEPS", kindra::isEPS, { "a.eps" }, { "a.ps" } },
        { "isAI", kindra::isAI, { "a.ai" }, { "a.eps" } },
        { "isWebp", kindra::isWebp, { "a.webp" }, { "a.web" } },
        { "isGif", kindra::isGif, { "a.gif" }, { "a.giff" } },
        { "isPng", kindra::isPng, { "a.png" }, { "a.pngf" } },
        { "isPsd", kindra::isPsd, { "a.PSD" }, { "a.psb" } },
        { "isTif", kindra::isTif, { "a.tif", "a.tiff" }, { "a.tf" } },
        { "isJpg", kindra::isJpg, { "a.jpg", "a.jpeg" }, { "a.jpe", "a.jfif" } },
        { "isHEIF", kindra::isHEIF, { "a.heif", "a.heic" }, { "a.avif" } },
        { "isCameraRaw", kindra::isCameraRaw, { "a.raw", "a.dng", "a.rw2", "a.cr2", "a.cr3", "a.arw", "a.nef" },
            { "a.jpg" } },
        { "isQuickLookMovie", kindra::isQuickLookMovie, { "a.mov", "a.divx" }, { "a.iso" } },
        { "isNoQuickLookMovie", kindra::isNoQuickLookMovie, { "a.iso", "a.bdiso" }, { "a.mp4" } },
        { "isQuicklookArchiveOrPDF", kindra::isQuicklookArchiveOrPDF, { "a.zip", "a.pdf", "a.eps" }, { "a.msi" } },
        { "canUseImageSourceCopyMethod", kindra::canUseImageSourceCopyMethod, { "a.jpg", "a.psd", "a.tiff" },
            { "a.png", "a.heic" } },
        { "canChangeMetadataOnly", kindra::canChangeMetadataOnly, { "a.jpeg", "a.heic" }, { "a.gif" } },
        { "isResource", kindra::isResource, { ".DS_Store", "/a/.hidden", "/a/.hidden/" },
            { "/a/b", "/a.b/c", "", "/" } },
    };
    for (const Case& c : cases) {
        for (const QString& path : c.yes)
            EXPECT_TRUE(c.test(path)) << c.name << " " << path.toStdString();
        for (const QString& path : c.no)
            EXPECT_FALSE(c.test(path)) << c.name << " " << path.toStdString();
    }
}

TEST(Kindra, CheckPathComparesWholeExtension)
{
    const QStringList list { "cbz", "b", "" };
    EXPECT_TRUE(kindra::checkPath("x.CBZ", list));
    EXPECT_TRUE(kindra::checkPath("x.tar.b", list));
    EXPECT_TRUE(kindra::checkPath("name.", list)); // the empty extension
    EXPECT_TRUE(kindra::checkPath("noextension", list));
    EXPECT_FALSE(kindra::checkPath("x.cb", list));
    EXPECT_FALSE(kindra::checkPath("x.cbz", {}));
    EXPECT_FALSE(kindra::checkPath("x.cbz", { "CBZ" })); // entries are taken as given, in lower case
}

TEST(Kindra, ExtensionListsKeepOrderAndDuplicates)
{
    const QStringList defaults = kindra::defaultFileArray();
    ASSERT_EQ(defaults.size(), 30);
    EXPECT_EQ(defaults.first(), "pdf");
    EXPECT_EQ(defaults.at(1), "jpg");
    EXPECT_EQ(defaults.last(), "heic");

    const QStringList images = kindra::supportedImageArray();
    EXPECT_EQ(images.size(), 30 + 43 + 1);
    EXPECT_EQ(images.count("bz2"), 2);
    EXPECT_EQ(images.mid(0, 30), defaults);
    EXPECT_EQ(images.at(30), "zip");
    EXPECT_EQ(images.last(), "msi");

    const QStringList quicklook = kindra::canQuicklookFileArray();
    EXPECT_EQ(quicklook.size(), 30 + 43 + 15);
    EXPECT_EQ(quicklook.at(73), "mov");
    EXPECT_EQ(quicklook.last(), "divx");

    const QStringList all = kindra::supportedFileArray(QVariant(42));
    EXPECT_EQ(all.size(), 30 + 43 + 1 + 15 + 2 + 3);
    EXPECT_EQ(all.mid(74, 3), (QStringList { "mov", "mp4", "m4v" }));
    EXPECT_EQ(all.mid(89), (QStringList { "iso", "bdiso", "smi", "srt", "ass" }));

    // Each call hands out a list of its own.
    QStringList mine = kindra::defaultFileArray();
    mine[0] = "changed";
    mine.append("extra");
    EXPECT_EQ(kindra::defaultFileArray(), defaults);
}

TEST(Kindra, ImageTypesFromTheMimeDatabase)
{
    for (const char* ext : { "png", "jpg", "JPEG", "gif", "bmp" })
        EXPECT_TRUE(kindra::isImageInDb(ext)) << ext;
    for (const char* ext : { "pdf", "txt", "zip", "", "nosuchextension" })
        EXPECT_FALSE(kindra::isImageInDb(ext)) << ext;

    for (const char* type : { "image/jpeg", "public.jpeg", "public.tiff", "image/tiff", "image/pjpeg" })
        EXPECT_TRUE(kindra::canUseImageSourceCopyMethodWithUTI(type)) << type;
    for (const char* type : { "image/png", "application/pdf", "public.png", "", "not a type" })
        EXPECT_FALSE(kindra::canUseImageSourceCopyMethodWithUTI(type)) << type;
}

TEST(Kindra, PackagesHookIsReplaceable)
{
    EXPECT_FALSE(kindra::isPackages("/home/me/Thing.app"));
    kindra::setPackagesHook([](const QString& path) { return path.endsWith(".app"); });
    EXPECT_TRUE(kindra::isPackages("/home/me/Thing.app"));
    EXPECT_FALSE(kindra::isPackages("/home/me/Folder"));
    kindra::setPackagesHook({});
    EXPECT_FALSE(kindra::isPackages("/home/me/Thing.app"));
}

TEST(Kindra, DetectsArchiveTypeFromFirstBytes)
{
    tavrintest::BuildTreeTempDir dir;
    const QByteArray zip("PK\x03\x04rest of a zip", 17);
    const QByteArray rar("Rar!\x1a\x07\x00", 7);
    const QByteArray sevenZip("7z\xbc\xaf\x27\x1c", 6);
    struct Case {
        const char* name;
        QByteArray bytes; // null: nothing is written
        int kind;
    };
    const Case cases[] = {
        { "zip-bytes.cbr", zip, kindra::zipArchiveType },
        { "rar-bytes.cbz", rar, kindra::rarArchiveType },
        { "seven.7z", sevenZip, kindra::otherArchiveType },
        { "empty.zip", QByteArray(""), kindra::otherArchiveType },
        { "three-bytes.zip", QByteArray("PK\x03", 3), kindra::otherArchiveType },
        { "zip-bytes.txt", zip, kindra::notArchiveType },
        { "missing.cbz", QByteArray(), kindra::otherArchiveType },
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        if (!c.bytes.isNull())
            writeFile(path, c.bytes);
        EXPECT_EQ(kindra::detectArchiveType(path), c.kind) << c.name;
    }
    EXPECT_TRUE(kindra::isZipFromHeader(dir.filePath("zip-bytes.txt")));
    EXPECT_FALSE(kindra::isZipFromHeader(dir.filePath("rar-bytes.cbz")));
    EXPECT_TRUE(kindra::isRarFromHeader(dir.filePath("rar-bytes.cbz")));
    EXPECT_FALSE(kindra::isRarFromHeader(dir.filePath("three-bytes.zip")));
    EXPECT_FALSE(kindra::isZipFromHeader(""));

    // A folder named like an archive, a FIFO (which would block a plain read) and a name with a NUL.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder.zip")));
    EXPECT_EQ(kindra::detectArchiveType(dir.filePath("folder.zip")), kindra::otherArchiveType);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("book.cbz")).constData(), 0600), 0);
    EXPECT_EQ(kindra::detectArchiveType(dir.filePath("book.cbz")), kindra::otherArchiveType);
    EXPECT_EQ(kindra::detectArchiveType(dir.filePath("zip-bytes.cbr") + QChar(0) + ".zip"), kindra::otherArchiveType);
}

TEST(Kindra, UnreadableArchiveIsOtherKind)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their mode";
    tavrintest::BuildTreeTempDir dir;
    const QString path = dir.filePath("locked.cbz");
    writeFile(path, QByteArray("PK\x03\x04", 4));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    EXPECT_EQ(kindra::detectArchiveType(path), kindra::otherArchiveType);
}

TEST(Kindra, FtpPathsAreJudgedByExtensionOnly)
{
    struct Case {
        const char* path;
        int kind;
    };
    const Case cases[] = {
        { "ftp://host/a.cbr", kindra::rarArchiveType },
        { "ftp://host/a.ZIP", kindra::zipArchiveType },
        { "FTP://host/dir/a.7z", kindra::otherArchiveType },
        { "/Volumes/x/ftp://host/a.cbz", kindra::zipArchiveType },
        { "ftp://host/a.txt", kindra::notArchiveType },
    };
    for (const Case& c : cases)
        EXPECT_EQ(kindra::detectArchiveType(c.path), c.kind) << c.path;
}

TEST(Kindra, AnswersFromManyThreads)
{
    const QStringList paths { "a.jpg", "b.CBZ", "c.txt", "d.mkv", "e.srt", "f.msi", "g.PDF", "h" };
    std::vector<bool> expected;
    for (const QString& p : paths)
        expected.push_back(kindra::isSupportedFormats(p));
    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const int k = i % int(paths.size());
                if (kindra::isSupportedFormats(paths.at(k)) != expected[size_t(k)])
                    ++mismatches;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}
