#include "items/FileListItem.h"
#include "items/ImageFromCGImage.h"

#include "items/drawControllerIconsInterface.h"
#include "platform/UserDefaults.h"
#include "platform/Xattr.h"
#include "platform/desktop/ScreenScale.h"
#include "platform/desktop/Thumbnailer.h"
#include "support/filehandler/fileHandler.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Answers a picture of the requested size for every path not listed as failing, and records what
// it was asked.
class fakeThumbnailer : public platform::Thumbnailer {
public:
    struct request {
        QString path;
        QSizeF size;
        bool asIcon;
    };
    QList<request> requests;
    QStringList failing;
    QImage thumbnail(const QString& path, const QSizeF& size, bool asIcon) override
    {
        // Recorded before the failure check, so refused requests count too; the failure test
        // relies on this when it compares request totals.
        requests.append({ path, size, asIcon });
        if (failing.contains(path))
            return QImage();
        // A QImage with a zero side is null and would look like a failure, so each side is at
        // least 1. The int conversion drops fractions.
        QImage image(qMax(1, int(size.width())), qMax(1, int(size.height())), QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    }
    QStringList requestedPaths() const
    {
        // Bare file names in the order asked, so expectations need not know the temporary
        // directory.
        QStringList paths;
        for (const request& r : requests)
            paths.append(QFileInfo(r.path).fileName());
        return paths;
    }
};

// Records the toolkit calls and answers small marked images.
class fakeToolkit : public drawControllerIconsInterface {
public:
    // One entry per composite made, holding the number of pictures that went into it.
    QList<int> compositeCounts;
    int folderIcons = 0;
    int resized = 0;
    QImage newConvertedIconFromImages(const QList<QImage>& images, const QSizeF&) override
    {
        compositeCounts.append(int(images.size()));
        return marked(Qt::blue);
    }
    QImage newConvertedIconFromImage(const QImage& image, bool isFolder, const QSizeF&) override
    {
        // Null images and non-folders pass through unchanged and uncounted, so folderIcons counts
        // only pictures really put on a folder.
        if (image.isNull() || !isFolder)
            return image;
        ++folderIcons;
        return marked(Qt::yellow);
    }
    QImage newResizedIconImageFromCGImageRef(const QImage&, const QRectF& rect) override
    {
        ++resized;
        // toSize rounds, so a width of 300.5 would become 301 here. The 300 expected in
        // requestSizes therefore needs the fraction dropped before this call.
        QImage image(rect.size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::green);
        return image;
    }
    static QImage marked(Qt::GlobalColor color)
    {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(color);
        return image;
    }
};

// Overrides one user default for the lifetime of the object. The old value is read in the
// initializer list, before the body overwrites it, and the destructor puts it back. Nested objects
// on the same key unwind correctly because they are destroyed in reverse order.
class scopedSetting {
public:
    scopedSetting(const QString& key, const QVariant& value)
        : m_key(key)
        , m_saved(platform::UserDefaults::standard().objectForKey(key))
    {
        platform::UserDefaults::standard().setObject(value, key);
    }
    ~scopedSetting() { platform::UserDefaults::standard().setObject(m_saved, m_key); }

private:
    QString m_key;
    QVariant m_saved;
};

class itemThumbnailFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Thumbnailer::setSharedInstance(&thumbnailer);
        drawControllerIconsInterface::setShared(&toolkit);
    }
    void TearDown() override
    {
        // The shared pointers refer to members of the fixture, so they are cleared here, before
        // those members are destroyed.
        platform::Thumbnailer::setSharedInstance(nullptr);
        drawControllerIconsInterface::setShared(nullptr);
    }
    // Creates missing parent directories as well. The default content is no real picture, which is
    // enough because the fake thumbnailer never opens the file. The data is flushed when the local
    // QFile is destroyed on return.
    QString makeFile(const QString& name, const QByteArray& content = "x")
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }

    tavrintest::BuildTreeTempDir dir;
    fakeThumbnailer thumbnailer;
    fakeToolkit toolkit;
    // Starting values for each test: folder contents shown, up to three of them.
    // folderCompositeRules overrides both per case.
    scopedSetting showContents { QStringLiteral("showFolderContents"), true };
    scopedSetting contents { QStringLiteral("numberOfContentsToDisplay"), 3 };
};

TEST_F(itemThumbnailFixture, folderCompositeRules)
{
    struct folderCase {
        const char* name;
        QStringList files;
        QVariant showFolderContents;
        QVariant numberOfContents;
        QStringList expectedRequests;
        QList<int> expectedComposites;
        int expectedFolderIcons;
    };
    // With five images and a limit of 3, the first three by name are asked for and joined into one
    // composite, which then goes on a folder icon. A single usable image skips the composite but
    // still gets the folder icon. When nothing usable is found, the limit is 0 or the setting is
    // off, the folder's own path is asked for instead and no folder icon is counted.
    const folderCase cases[] = {
        { "fiveImages", { "e.png", "a.png", "d.png", "b.png", "c.png" }, true, 3, { "a.png", "b.png", "c.png" }, { 3 },
            1 },
        { "noContentsWanted", { "a.png", "b.png" }, true, 0, { "folder" }, {}, 0 },
        { "oneImage", { "a.png", "notes.txt" }, true, 3, { "a.png" }, {}, 1 },
        { "unsupportedAndHidden", { "notes.txt", ".hidden.png" }, true, 3, { "folder" }, {}, 0 },
        { "settingOff", { "a.png" }, false, 3, { "folder" }, {}, 0 },
    };
    for (const folderCase& c : cases) {
        // All cases share the fixture's fakes, so the records must be emptied or earlier cases
        // would add to the counts.
        thumbnailer.requests.clear();
        toolkit.compositeCounts.clear();
        toolkit.folderIcons = 0;
        // The case name goes into the parent directory so that the folder itself is always called
        // "folder", the name the expected requests use.
        const QString folder = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral("/folder"));
        QDir().mkpath(folder);
        for (const QString& file : c.files)
            makeFile(QString::fromLatin1(c.name) + QStringLiteral("/folder/") + file);
        // These live for one pass of the loop, and the fixture's values return before the next
        // case.
        scopedSetting show(QStringLiteral("showFolderContents"), c.showFolderContents);
        scopedSetting number(QStringLiteral("numberOfContentsToDisplay"), c.numberOfContents);

        const auto item = FileListItem::initWithPath(folder, localNetworkType, true);
        EXPECT_TRUE(item->makeThumbnailIconWithSize(QSizeF(128, 128), true)) << c.name;
        EXPECT_EQ(thumbnailer.requestedPaths(), c.expectedRequests) << c.name;
        // Compared as vectors: this Qt compares two empty lists through a null pointer.
        EXPECT_EQ(std::vector<int>(toolkit.compositeCounts.begin(), toolkit.compositeCounts.end()),
            std::vector<int>(c.expectedComposites.begin(), c.expectedComposites.end()))
            << c.name;
        EXPECT_EQ(toolkit.folderIcons, c.expectedFolderIcons) << c.name;
    }
}

TEST_F(itemThumbnailFixture, requestSizes)
{
    const QString path = makeFile(QStringLiteral("p.png"));
    EXPECT_FALSE(ImageFromCGImage::newImageWithPreviewOfFileAtPath(path, QSizeF(100.7, 50.2), true).isNull());
    // Fractions are cut, not rounded: 100.7 by 50.2 is asked for as 100 by 50.
    EXPECT_EQ(thumbnailer.requests.last().size, QSizeF(100, 50));
    EXPECT_TRUE(thumbnailer.requests.last().asIcon);

    // A grid picture is asked at the screen's size, whatever the caller gave, then fitted.
    const QImage grid = ImageFromCGImage::imageWithPreviewOfFileAtPath(path, QSizeF(300.5, 200), false);
    EXPECT_EQ(thumbnailer.requests.last().size, platform::thumbnailRequestSize());
    EXPECT_EQ(grid.size(), QSize(300, 200));
    // The count covers both calls above, so the icon request was not resized and only the grid
    // picture was.
    EXPECT_EQ(toolkit.resized, 1);
    // Fixed scale factors keep this check independent of the screen the test runs on.
    EXPECT_EQ(platform::thumbnailRequestSizeForScaleFactors({ 1.0, 2.0 }), QSizeF(1024, 1024));
}

// An ordinary file may fail six times before the item settles for the system icon, while an
// archive reaches the same count of 6 with its first failure. From then on the call succeeds
// without a new picture.
TEST_F(itemThumbnailFixture, failuresLeadToTheSystemIcon)
{
    const QString image = makeFile(QStringLiteral("broken.png"));
    const QString archive = makeFile(QStringLiteral("broken.cbz"));
    thumbnailer.failing = QStringList { image, archive };

    const auto imageItem = FileListItem::initWithPath(image, localNetworkType, false);
    for (int attempt = 1; attempt <= 6; ++attempt)
        EXPECT_FALSE(imageItem->makeThumbnailIconWithSize(QSizeF(64, 64), true)) << attempt;
    EXPECT_EQ(imageItem->failedCountToMakeThumbnail(), 6);
    // The total is noted just before the seventh call, so the comparison proves that this call no
    // longer reaches the thumbnailer.
    const qsizetype asked = thumbnailer.requests.size();
    EXPECT_TRUE(imageItem->makeThumbnailIconWithSize(QSizeF(64, 64), true));
    EXPECT_EQ(thumbnailer.requests.size(), asked);
    EXPECT_TRUE(imageItem->thumbnailIcon().isSystemIcon());

    const auto archiveItem = FileListItem::initWithPath(archive, localNetworkType, false);
    EXPECT_FALSE(archiveItem->makeThumbnailIconWithSize(QSizeF(64, 64), true));
    EXPECT_EQ(archiveItem->failedCountToMakeThumbnail(), 6);
    EXPECT_TRUE(archiveItem->makeThumbnailIconWithSize(QSizeF(64, 64), true));
    EXPECT_TRUE(archiveItem->thumbnailIcon().isSystemIcon());

    // Asking for a remake starts counting again.
    archiveItem->setRemakeThumbnailIcon(true);
    EXPECT_EQ(archiveItem->failedCountToMakeThumbnail(), 0);
}

TEST_F(itemThumbnailFixture, onlyALargerRequestMakesANewThumbnail)
{
    const auto item = FileListItem::initWithPath(makeFile(QStringLiteral("a.png")), localNetworkType, false);
    EXPECT_TRUE(item->canMakeThumbnailWithSize(QSizeF(128, 128)));
    EXPECT_TRUE(item->makeThumbnailIconWithSize(QSizeF(128, 128), true));
    EXPECT_EQ(item->thumbnailSize(), QSizeF(128, 128));
    EXPECT_FALSE(item->makeThumbnailIconWithSize(QSizeF(64, 64), true));
    // The fraction is ignored: 128.9 counts as 128, which is no larger than the size already held.
    EXPECT_FALSE(item->canMakeThumbnailWithSize(QSizeF(128.9, 128.9)));
    EXPECT_FALSE(item->canMakeThumbnailWithSize(QSizeF(0, 0)));
    // One larger side is enough, whichever it is.
    EXPECT_TRUE(item->canMakeThumbnailWithSize(QSizeF(129, 128)));
    EXPECT_TRUE(item->canMakeThumbnailWithSize(QSizeF(128, 129)));
    item->setRemakeThumbnailIcon(true);
    // The remake mark overrides the size comparison, so even a smaller request is accepted.
    EXPECT_TRUE(item->canMakeThumbnailWithSize(QSizeF(64, 64)));
    item->removeThumbnailIcon();
    EXPECT_TRUE(item->thumbnailIcon().isNull());
    // Removing the icon drops the picture but leaves the recorded size in place.
    EXPECT_EQ(item->thumbnailSize(), QSizeF(128, 128));
}

TEST_F(itemThumbnailFixture, serverEntriesAndCustomIconsShowTheirIcon)
{
    const auto ftp
        = FileListItem::initWithFtp(QStringLiteral("ftp://h/dir/a.png"), QStringLiteral("u"), QString(), 21, false, 4);
    EXPECT_TRUE(ftp->makeThumbnailIconWithSize(QSizeF(64, 64), true));
    EXPECT_TRUE(ftp->thumbnailIcon().isSystemIcon());
    EXPECT_TRUE(thumbnailer.requests.isEmpty());

    const QString path = makeFile(QStringLiteral("custom.png"));
    QByteArray finderInfo(32, char(0));
    // Only the flag's upper byte is written, at offset 8; the remaining bytes of the 32-byte
    // record stay zero.
    finderInfo[8] = char(fileHandler::kHasCustomIcon >> 8);
    ASSERT_TRUE(platform::Xattr::set(path, "user.com.apple.FinderInfo", finderInfo));
    const auto custom = FileListItem::initWithPath(path, localNetworkType, false);
    EXPECT_TRUE(custom->makeThumbnailIconWithSize(QSizeF(64, 64), true));
    EXPECT_TRUE(custom->hasCustomIcon());
    EXPECT_EQ(custom->thumbnailIcon(), custom->icon());
    // Still empty after both halves of the test: neither the server entry nor the file with its
    // own icon caused a request.
    EXPECT_TRUE(thumbnailer.requests.isEmpty());
    EXPECT_FALSE(custom->iconWasChanged());

    // Removal reaches the file's attribute as well as the item, and only then does the item report
    // a changed icon.
    custom->removeCustomIcon();
    EXPECT_FALSE(fileHandler::hasCustomIconAtPath(path));
    EXPECT_TRUE(custom->iconWasChanged());
}

TEST(imageFromCGImage, imageSizeAndPng)
{
    tavrintest::BuildTreeTempDir dir;
    const QString png = dir.filePath(QStringLiteral("a.png"));
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(png));
    EXPECT_EQ(ImageFromCGImage::imageSizeAtpath(png), QSizeF(30, 20));
    EXPECT_EQ(ImageFromCGImage::imageSizeAtpath(dir.filePath(QStringLiteral("missing.png"))), QSizeF(0, 0));
    const QString text = dir.filePath(QStringLiteral("a.txt"));
    // The same PNG bytes under a .txt name give a size of zero, so the file name decides here and
    // not the content.
    ASSERT_TRUE(QFile::copy(png, text));
    EXPECT_EQ(ImageFromCGImage::imageSizeAtpath(text), QSizeF(0, 0));

    const QByteArray encoded = ImageFromCGImage::PNGImageFromCGImage(image);
    EXPECT_TRUE(encoded.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(encoded).size(), QSize(30, 20));
    // A null image encodes to an empty array, which callers can test for.
    EXPECT_TRUE(ImageFromCGImage::PNGImageFromCGImage(QImage()).isEmpty());
}

} // namespace
