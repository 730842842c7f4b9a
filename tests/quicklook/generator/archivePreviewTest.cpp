/*
 * Runs the archive preview against request objects that record what they are given, then checks
 * whether it answered with drawn pages, with an HTML list and its attachments, or with nothing.
 * Further tests call the parts directly: the choice between pages and list, the text of the list
 * page, the icon attachments and the lookup of theme icons. Most tests use fixed icons and
 * temporary files, so their results do not depend on the desktop they run on.
 */
#include "archivePreview.h"
#include "archiveListPage.h"
#include "coverFixtures.h"
#include "generatorFixtures.h"
#include "recordingPreviewRequest.h"
#include "themeIcons.h"

#include "quicklook/archivedfile/archivedFileKeys.h"
#include "testHelpers.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace generatortest;

namespace {

// A file that cannot be opened gives an empty array. Since the list page is empty without a
// template, a wrong source directory shows up later as missing list text, not as an error here.
QByteArray sourceFile(const QString& relative)
{
    QFile file(QStringLiteral(TAVRIN_TEST_SOURCE_DIR) + u'/' + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A request holding the module's own template and style sheet.
void giveResources(recordingPreviewRequest& request)
{
    request.resources.insert(QStringLiteral("archiveTemplate"),
        sourceFile(QStringLiteral("quicklook/generator/resources/archiveTemplate.html")));
    request.resources.insert(
        QStringLiteral("listStyle"), sourceFile(QStringLiteral("quicklook/generator/resources/listStyle.css")));
}

// Icons that are always there, so the attachments do not hang on the machine's theme.
archivePreview::listParts fixedIcons()
{
    // Each lambda holds its own copy of png, because the functions are called after this function
    // has returned.
    archivePreview::listParts parts;
    const QByteArray png = solidImage(4, 4, Qt::blue, "PNG");
    parts.icons.forFile = [png](const QString&) { return png; };
    parts.icons.folder = [png] { return png; };
    parts.icons.forExtension = [png](const QString&) { return png; };
    parts.icons.genericDocument = [png] { return png; };
    return parts;
}

// No entry has a directory flag, so a name such as "x/" or "c" must be recognised by its form.
QVariantList entriesNamed(const QStringList& names)
{
    QVariantList entries;
    for (const QString& name : names)
        entries.append(QVariantMap { { archivedFilePath, name }, { archivedFileOriginalSize, qint64(10) } });
    return entries;
}

// An empty zip: only its end-of-directory record.
bool writeEmptyZip(const QString& path)
{
    // The record is the 4-byte signature followed by 18 zero bytes, 22 in all. The zeros state
    // that there are no entries and no comment.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')) == 22;
}

} // namespace

TEST(archivePreviewTest, pagesOrTheListAreChosenByTheImagesShare)
{
    struct row {
        bool force, noAutoDetect;
        qint64 images, files;
        archivePreview::choice expected;
    };
    using c = archivePreview::choice;
    // The force setting wins over everything, even when automatic detection is off. With detection
    // off, a single image is enough for pages. Otherwise pages need a share above 0.9 or at least
    // 20 images: 10/11 is about 0.909 and passes, 19/100 fails both tests, and 20/1000 passes by
    // count alone. An archive with 0 files gives the list.
    const row rows[] = {
        { false, false, 9, 10, c::list }, // 0.9 is not more than 0.9
        { false, false, 10, 11, c::pages },
        { false, false, 19, 100, c::list },
        { false, false, 20, 1000, c::pages },
        { false, false, 0, 0, c::list },
        { true, false, 30, 30, c::list },
        { true, true, 1, 1, c::list },
        { false, true, 1, 500, c::pages },
        { false, true, 0, 500, c::list },
        { false, false, 19, 21, c::pages },
    };
    for (const row& r : rows) {
        archivePreview::settings s;
        s.forceListPreview = r.force;
        s.disableAutoDetectThumbnail = r.noAutoDetect;
        EXPECT_EQ(archivePreview::choose(s, r.images, r.files), r.expected)
            << r.force << r.noAutoDetect << " " << r.images << "/" << r.files;
    }
}

TEST(archivePreviewTest, aBookOfImagesGivesAtMostTwentyOnePagesAtTheirOwnSize)
{
    recordingPreviewRequest request;
    giveResources(request);
    archivePreview::generate(request, fixture(QStringLiteral("thirty.cbz")), fixedIcons());
    // The book holds more images than may be drawn, so the count stops at the limit of 21. No data
    // is set, because a request is answered by pages or by the list, not by both.
    ASSERT_EQ(request.pages.size(), 21);
    EXPECT_TRUE(request.data.isEmpty());
    for (const QImage& page : request.pages)
        EXPECT_FALSE(page.isNull());
}

TEST(archivePreviewTest, noPageIsBegunOnceOneEndedFiveSecondsAfterTheStart)
{
    // The clock moves on by step seconds at each reading: the start, then each drawn page.
    const std::pair<double, int> rows[] = { { 0.0, 21 }, { 1.0, 5 }, { 2.5, 2 }, { 4.9, 2 }, { 6.0, 1 } };
    // With a step of 1.0 the start reads 0 and the fifth page ends at 5.0, so no sixth is begun:
    // reaching five seconds exactly already stops the run. With 4.9 the first page ends just in
    // time and the second, ending at 9.8, is still kept. With 0.0 time never runs out and the page
    // limit applies.
    for (const auto& [step, pages] : rows) {
        recordingPreviewRequest request;
        double now = 0;
        // The variable now is captured by reference so that the time carries over from one reading
        // to the next. The step needs its own initialiser because C++17 does not let a lambda
        // capture a structured binding directly.
        archivePreview::generate(request, fixture(QStringLiteral("thirty.cbz")), fixedIcons(), [&now, step = step] {
            const double reading = now;
            now += step;
            return reading;
        });
        EXPECT_EQ(request.pages.size(), pages) << step;
    }
}

TEST(archivePreviewTest, passwordsAndRefusedPageSinksGiveTheListAndEmptyArchivesNothing)
{
    {
        recordingPreviewRequest request;
        giveResources(request);
        // The first image is encrypted, so no page can be drawn, and the list is written with a
        // notice in its heading.
        archivePreview::generate(request, fixture(QStringLiteral("first-encrypted.cbz")), fixedIcons());
        EXPECT_TRUE(request.pages.isEmpty());
        EXPECT_EQ(request.contentType, QStringLiteral("text/html"));
        EXPECT_TRUE(
            request.data.contains("<h2 class = \"content\">Contents:This Archive is password protected. </h2>\n"));
    }
    {
        recordingPreviewRequest request;
        giveResources(request);
        // A request that refuses a drawing context makes the preview fall back to the list, even
        // though the archive qualifies for pages.
        request.refuseContext = true;
        archivePreview::generate(request, fixture(QStringLiteral("thirty.cbz")), fixedIcons());
        EXPECT_TRUE(request.pages.isEmpty());
        EXPECT_TRUE(request.data.contains("029.jpg"));
        const QVariantMap attachments = request.properties.value(QStringLiteral("attachments")).toMap();
        EXPECT_EQ(attachments.value(QStringLiteral("listStyle.css")).toMap().value(QStringLiteral("mimeType")),
            QStringLiteral("text/css"));
        // The attachment names must match the cid references in the page, otherwise its images
        // would not show.
        EXPECT_TRUE(attachments.contains(QStringLiteral("thirty.cbz_icon")));
        EXPECT_TRUE(attachments.contains(QStringLiteral("jpg")));
    }
    tavrintest::BuildTreeTempDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.cbz"));
    ASSERT_TRUE(writeEmptyZip(empty));
    const QString text = dir.filePath(QStringLiteral("text.cbz"));
    {
        // The inner block closes the file, which writes out its buffered text before the preview
        // reads it.
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no archive at all");
    }
    for (const QString& path : { empty, text }) {
        recordingPreviewRequest request;
        // The resources are supplied so that an empty answer comes from the archive and not from a
        // missing template.
        giveResources(request);
        archivePreview::generate(request, path, fixedIcons());
        EXPECT_TRUE(request.pages.isEmpty()) << path.toStdString();
        EXPECT_TRUE(request.data.isEmpty()) << path.toStdString();
    }
    // A cancelled request is not answered.
    recordingPreviewRequest cancelled;
    cancelled.cancelled = true;
    archivePreview::generate(cancelled, fixture(QStringLiteral("thirty.cbz")), fixedIcons());
    EXPECT_TRUE(cancelled.pages.isEmpty());
    EXPECT_TRUE(cancelled.data.isEmpty());
}

TEST(archivePreviewTest, theListPageIsWrittenInItsExactFormats)
{
    tavrintest::BuildTreeTempDir dir;
    // The ampersand and the quotes put the file name's escaping to the test in the cid attribute,
    // the heading and the path row.
    const QString path = dir.filePath(QStringLiteral("A&B \"1\".cbz"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Resizing gives the file a length without writing content. That is enough here, because
        // the entries are passed in separately and only the file's size and date are read from the
        // disk. The size appears as 12,345,678 bytes.
        ASSERT_TRUE(file.resize(12345678));
    }
    const QByteArray templateText = "<html><body>\n";
    const QString page = QString::fromUtf8(archiveListPage::getFileList(path,
        entriesNamed({ QStringLiteral("a.jpg"), QStringLiteral("b.JPG"), QStringLiteral("c") }), false, templateText));
    // The ampersand must be replaced first. In the other order, the one in "&quot;" would itself
    // be escaped and become "&amp;quot;".
    const QString escapedPath
        = QString(path).replace(u'&', QStringLiteral("&amp;")).replace(u'"', QStringLiteral("&quot;"));
    // The date is read after the resize, which changes the modification time.
    const QString date = QFileInfo(path).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString head
        = QStringLiteral("<html><body>\n"
                         "<div class=\"titleWrapper\">\n"
                         "\t<div class = \"iconSection\">\n"
                         "\t\t<img class = \"icon\" src = \"cid:A&amp;B &quot;1&quot;.cbz_icon\" align = "
                         "\"left\" width = \"128\">\n"
                         "\t</div>\n"
                         "\t<div class = \"titleSection\">\n"
                         "\t\t<h1>A&amp;B &quot;1&quot;.cbz</h1>\n"
                         "\t<dl>\n"
                         "\t\t<dt>Path:</dt><dd>%1</dd>\n"
                         "\t\t<dt>Modification Date:</dt><dd>%2</dd>\n"
                         "\t\t<dt>File Size:</dt><dd>12,345,678 bytes</dd>\n"
                         "\t\t<dt>Item Count:</dt><dd>3</dd>\n"
                         "\t</dl>\n"
                         "\t</div>\n"
                         "</div>\n"
                         "<div class = \"listSection\">\n"
                         "<h2 class = \"content\">Contents:</h2>\n"
                         "<ul class = \"tree\">\n")
              .arg(escapedPath, date);
    // Only the head and the tail are compared exactly; the rows between them are left open here.
    EXPECT_TRUE(page.startsWith(head)) << page.toStdString();
    EXPECT_TRUE(page.endsWith(QStringLiteral("</ul>\n</div>\n</body></html>"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("countLimitAlertWrapper")));

    // The notice from 701 entries on, with 700 in the tree.
    for (const int count : { 700, 701, 1500 }) {
        // Numbers are padded to four digits, from 0000.jpg upwards. All names lie at the top
        // level, so each listed entry adds exactly one "<li".
        QStringList names;
        for (int i = 0; i < count; ++i)
            names.append(QStringLiteral("%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        const QString many
            = QString::fromUtf8(archiveListPage::getFileList(path, entriesNamed(names), false, templateText));
        // The item count reports the entries handed in and not the rows shown: for 1500 entries
        // the page says 1500 but lists 700.
        EXPECT_TRUE(many.contains(QStringLiteral("<dt>Item Count:</dt><dd>%1</dd>").arg(count)));
        EXPECT_EQ(many.count(QStringLiteral("<li")), 700) << count;
        const QString notice = QStringLiteral("\t\t<div class = \"countLimitAlertWrapper\">This archive has %1 files. "
                                              "Quick Look can't display any more.</div>\n</body></html>")
                                   .arg(count);
        EXPECT_EQ(many.endsWith(notice), count > 700) << count;
    }
    // Nothing without entries or without a template.
    EXPECT_TRUE(archiveListPage::getFileList(path, {}, false, templateText).isEmpty());
    // A null template is treated like no page at all, even when there are entries to list.
    EXPECT_TRUE(archiveListPage::getFileList(path, entriesNamed({ QStringLiteral("a.jpg") }), false, {}).isEmpty());
    // A file the system tells nothing of keeps only the path and the count.
    const QList<archiveListPage::row> rows
        = archiveListPage::setupGeneralFileSystemInfo(dir.filePath(QStringLiteral("gone.cbz")), 0);
    // The file does not exist, so the rows for date and size are left out and not filled with
    // placeholders. A count of 0 still gets its row.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(archiveListPage::dlWithDictionaryArray(rows),
        QStringLiteral("\t<dl>\n\t\t<dt>Path:</dt><dd>%1</dd>\n\t\t<dt>Item Count:</dt><dd>0</dd>\n\t</dl>\n")
            .arg(dir.filePath(QStringLiteral("gone.cbz"))));
}

TEST(archivePreviewTest, attachmentsAreOnePerExtensionAsWrittenAndLaterNamesReplaceEarlierOnes)
{
    const archivePreview::listParts parts = fixedIcons();
    // The two jpg files share one icon, while "b.JPG" gets its own because extensions are kept as
    // written. A page row refers to its icon by that same spelling.
    const QVariantList entries = entriesNamed({ QStringLiteral("x/"), QStringLiteral("x/a.jpg"),
        QStringLiteral("b.JPG"), QStringLiteral("c"), QStringLiteral("d.jpg"), QStringLiteral("e.css") });
    const QVariantMap icons = archiveListPage::getIconProperties(entries, parts.icons);
    // QVariantMap returns its keys sorted, not in the order of the entries, and capitals come
    // before small letters, so "JPG" is first.
    EXPECT_EQ(icons.keys(),
        QStringList({ QStringLiteral("JPG"), QStringLiteral("css"), qlGenericDocument, QStringLiteral("jpg") }));
    // An icon the theme does not have is left out.
    archiveListPage::iconSource partial = parts.icons;
    partial.forExtension
        = [](const QString& extension) { return extension == QLatin1String("jpg") ? QByteArray("png") : QByteArray(); };
    // JPG and css disappear because the replaced function returns an empty array for them. The
    // generic icon comes from a separate function and stays.
    EXPECT_EQ(archiveListPage::getIconProperties(entries, partial).keys(),
        QStringList({ qlGenericDocument, QStringLiteral("jpg") }));

    const QVariantMap all = archiveListPage::attachments(QStringLiteral("/books/A&B.cbz"), entries, parts.icons, "css");
    // The key is the bare file name, with its ampersand unescaped. The page writes "&amp;" in its
    // cid, which an HTML reader turns back into the same name.
    EXPECT_TRUE(all.contains(QStringLiteral("A&B.cbz_icon")));
    EXPECT_TRUE(all.contains(qlFolderIcon));
    EXPECT_EQ(all.value(QStringLiteral("A&B.cbz_icon")).toMap().value(QStringLiteral("mimeType")),
        QStringLiteral("image/png"));
    // The style sheet is stored under its full name, so it does not collide with the icon for the
    // extension "css" that e.css brings in.
    EXPECT_EQ(all.value(QStringLiteral("listStyle.css")).toMap().value(QStringLiteral("data")).toByteArray(), "css");
}

TEST(archivePreviewTest, theGtkIconThemeIsReadFromItsSettingsFile)
{
    tavrintest::BuildTreeTempDir dir;
    // The value may have spaces around the equals sign and quotes around it, and both are
    // stripped. A similar key, gtk-theme-name, must not be taken for it. The key counts only in
    // the Settings section, and a name that climbs directories gives an empty result.
    const std::pair<QByteArray, QString> rows[] = {
        { "[Settings]\ngtk-icon-theme-name=Papirus\n", QStringLiteral("Papirus") },
        { "[Settings]\ngtk-theme-name = X\ngtk-icon-theme-name = \"Yaru dark\"\n", QStringLiteral("Yaru dark") },
        { "[Other]\ngtk-icon-theme-name=Papirus\n", QString() },
        { "[Settings]\ngtk-icon-theme-name=../../etc\n", QString() },
        { "", QString() },
    };
    for (const auto& [text, theme] : rows) {
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Every row reuses the same path, and the file is closed so that its text is on disk
        // before gtkIconTheme opens it by name.
        file.close();
        EXPECT_EQ(themeIcons::gtkIconTheme(path), theme) << text.toStdString();
    }
    EXPECT_TRUE(themeIcons::gtkIconTheme(dir.filePath(QStringLiteral("missing.ini"))).isEmpty());
}

TEST(archivePreviewTest, themeIconsComeAsPngsOfTheAskedSide)
{
    // The sizes below can only be checked with a real icon theme, so the test is skipped where
    // Adwaita is missing.
    if (!QFile::exists(QStringLiteral("/usr/share/icons/Adwaita/index.theme")))
        GTEST_SKIP() << "the Adwaita icon theme is not installed";
    const QImage folder = QImage::fromData(themeIcons::pngOfIcon({ QStringLiteral("folder") }, 32), "PNG");
    EXPECT_EQ(folder.size(), QSize(32, 32));
    // The ready-made source asks for icons with a side of 256, while pngOfIcon takes the side from
    // its caller.
    const QByteArray archive = themeIcons::source().forFile(QStringLiteral("/books/x.cbz"));
    EXPECT_EQ(QImage::fromData(archive, "PNG").size(), QSize(256, 256));
    // A name no theme has gives an empty array, which is the same signal that makes
    // getIconProperties leave an icon out.
    EXPECT_TRUE(themeIcons::pngOfIcon({ QStringLiteral("no-such-icon-anywhere") }, 32).isEmpty());
}
