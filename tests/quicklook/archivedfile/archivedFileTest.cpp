/*
 * Builds item trees from flat lists of archive entries and compares them with expected results,
 * either as a plain outline of the nesting or as the HTML list rows written from them. Helpers
 * make the entry maps, and archivedFile turns each list into top-level items that own their
 * children. Two text helpers then walk those items from the top down. Expected dates pass through
 * local time, so the tests hold in whatever zone they run.
 */
#include "quicklook/archivedfile/archivedFile.h"
#include "quicklook/archivedfile/archivedFileKeys.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// The defaults of -1 and an invalid date mean "leave the key out", which differs from giving a
// value. With size 0 the key is present and the row shows "0 Bytes", while without it the row
// shows "-". Likewise isDirectory has three states: absent, 0 for false and 1 for true.
QVariantMap entry(const QString& path, qint64 size = -1, const QDateTime& date = {}, int isDirectory = -1)
{
    QVariantMap info { { archivedFilePath, path } };
    if (size >= 0)
        info.insert(archivedFileOriginalSize, size);
    if (date.isValid())
        info.insert(archivedFileModifiedDate, date);
    if (isDirectory >= 0)
        info.insert(archivedFileIsDirectory, isDirectory == 1);
    return info;
}

// These entries carry a path and nothing else, so folders and files must be told apart by the path
// alone.
QVariantList paths(const QStringList& list)
{
    QVariantList out;
    for (const QString& p : list)
        out.append(entry(p));
    return out;
}

// The tree as "name/" for folders and "name" for files, one line per item, two spaces per level.
void outline(const archivedFileItem& item, QString& out)
{
    // Depth counts from 0 at the top level, so an item at depth 2 is indented by four spaces. The
    // parent's line is written before its children, which keeps the output in tree order.
    out += QString(qsizetype(item.depth()) * 2, u' ') + item.fileName() + (item.isDirectory() ? u"/" : u"") + u'\n';
    for (const auto& child : item.children())
        outline(*child, out);
}

QString outline(const archivedFile& tree)
{
    QString out;
    for (const auto& item : tree.fileItems())
        outline(*item, out);
    return out;
}

// Only the top-level items are called here, because each one writes the rows of its own children
// into the same string.
QString html(const archivedFile& tree)
{
    QString out;
    for (const auto& item : tree.fileItems())
        item->appendHtml(out);
    return out;
}

const QDateTime noon(QDate(2021, 3, 4), QTime(12, 0), Qt::UTC);

// The date must be taken after conversion to local time: at UTC+13, noon UTC on 4 March is already
// 01:00 on 5 March.
QString day()
{
    return noon.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

TEST(archivedFileTest, rendersFolderWithFilesThenFileAsOneExactText)
{
    // The entries cover each kind of cell: a folder whose size of 0 is not shown, a size of 1500
    // written in decimal units as 1.5 KB, a size of zero, and a file with neither size nor date.
    const archivedFile tree({ entry(QStringLiteral("a/"), 0, noon, 1), entry(QStringLiteral("a/1.jpg"), 1500, noon),
        entry(QStringLiteral("a/2.jpg"), 0), entry(QStringLiteral("b.txt")) });
    const QString folderImage = QStringLiteral("<img src = \"cid:folderIcon\" width = \"16\" class = \"iconInList\">");
    const QString expected = QStringLiteral("<li><div class = \"cellContainer\">") + folderImage
        + QStringLiteral("<div class = \"folder\">a</div><div class = \"fileDate\">") + day()
        + QStringLiteral("</div></div>\n\t<ul>\n"
                         "\t<li><div class = \"cellContainer\"><img src = \"cid:jpg\" width = \"16\" class = "
                         "\"iconInList\"><div class = \"fileName\">1.jpg</div><div class = \"fileSize\">1.5 KB</div>"
                         "<div class = \"fileDate\">")
        + day()
        + QStringLiteral("</div></div></li>\n"
                         "\t<li><div class = \"cellContainer\"><img src = \"cid:jpg\" width = \"16\" class = "
                         "\"iconInList\"><div class = \"fileName\">2.jpg</div><div class = \"fileSize\">0 Bytes</div>"
                         "<div class = \"fileDate\">-</div></div></li>\n"
                         "\t</ul>\n"
                         "</li>\n"
                         "<li><div class = \"cellContainer\"><img src = \"cid:txt\" width = \"16\" class = "
                         "\"iconInList\"><div class = \"fileName\">b.txt</div><div class = \"fileSize\">-</div>"
                         "<div class = \"fileDate\">-</div></div></li>\n");
    EXPECT_EQ(html(tree).toStdString(), expected.toStdString());
}

TEST(archivedFileTest, chainOfFoldersCarriesTheEntrysDateAndSize)
{
    // Neither x nor y has an entry of its own; both folders come from the path of z.jpg. The size
    // and date belong to the last component, and 2000000 bytes become 2.0 MB.
    const archivedFile tree({ entry(QStringLiteral("x/y/z.jpg"), 2000000, noon) });
    EXPECT_EQ(outline(tree), QStringLiteral("x/\n  y/\n    z.jpg\n"));
    const auto& z = tree.fileItems().at(0)->children().at(0)->children().at(0);
    EXPECT_TRUE(z->isFinalItem());
    EXPECT_EQ(z->depth(), 2u);
    const QString text = z->htmlString();
    // A row is indented by one tab per level of depth, hence two tabs at depth 2.
    EXPECT_TRUE(text.startsWith(QStringLiteral("\t\t<li>"))) << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("<div class = \"fileSize\">2.0 MB</div><div class = \"fileDate\">") + day()));
    EXPECT_FALSE(tree.fileItems().at(0)->isFinalItem());
}

TEST(archivedFileTest, foldersWithoutContentAndNamesWithoutExtensionAreFolderRows)
{
    // Both entries are given a size of 10, yet the row has no size cell, because a last component
    // without an extension is written as a folder.
    for (const QString& name : { QStringLiteral("Empty/"), QStringLiteral("README") }) {
        const archivedFile tree({ entry(name, 10, noon) });
        const QString text = html(tree);
        const QString shown = name == QStringLiteral("Empty/") ? QStringLiteral("Empty") : name;
        EXPECT_EQ(text,
            QStringLiteral("<li><div class = \"cellContainer\"><img src = \"cid:folderIcon\" width = \"16\" class = "
                           "\"iconInList\"><div class = \"folder\">")
                + shown + QStringLiteral("</div><div class = \"fileDate\">") + day()
                + QStringLiteral("</div></div></li>\n"));
        EXPECT_FALSE(text.contains(QStringLiteral("fileSize")));
    }
}

TEST(archivedFileTest, directoryFlagAndExtensionDecideTheLastComponent)
{
    // The flag wins over the extension, so "a.jpg" marked as a directory is a folder. Without a
    // flag the extension decides, and a trailing slash does not override it: "dir.d/" counts as a
    // file. Only the last component is looked at, so the dot in "x.y/README" has no effect.
    struct row {
        QVariantMap info;
        bool folder;
    } rows[] = {
        { entry(QStringLiteral("a.jpg")), false },
        { entry(QStringLiteral("a.jpg"), -1, {}, 1), true },
        { entry(QStringLiteral("dir.d/")), false },
        { entry(QStringLiteral("dir/")), true },
        { entry(QStringLiteral("x.y/README")), true },
    };
    for (const row& r : rows)
        EXPECT_EQ(archivedFile::getFinalIsDirectoryAtInfoDict(r.info), r.folder)
            << r.info.value(archivedFilePath).toString().toStdString();
}

TEST(archivedFileTest, listingStopsAfterTheLimitInArrayOrder)
{
    // A list of exactly the limit and one that is longer by one must give the same tree. The last
    // item being number limit - 1 shows that the surplus entry is dropped from the end.
    for (const qint64 count : { qlFileListMaxLimit, qlFileListMaxLimit + 1 }) {
        QStringList names;
        for (qint64 i = 0; i < count; ++i)
            names.append(QStringLiteral("%1.jpg").arg(i));
        const archivedFile tree(paths(names));
        ASSERT_EQ(qint64(tree.fileItems().size()), qlFileListMaxLimit);
        EXPECT_EQ(tree.fileItems().back()->fileName(), QStringLiteral("%1.jpg").arg(qlFileListMaxLimit - 1));
    }
}

TEST(archivedFileTest, archiveTextIsWrittenAsCharacterReferences)
{
    const archivedFile tree(paths({ QStringLiteral("a<b>&\"c\"/x&y.<j>") }));
    const QString text = html(tree);
    EXPECT_TRUE(text.contains(QStringLiteral("<div class = \"folder\">a&lt;b&gt;&amp;&quot;c&quot;</div>")));
    // The extension is also used as the image's cid, so it needs the same escaping inside the
    // attribute as the name does in the text.
    EXPECT_TRUE(text.contains(QStringLiteral("cid:&lt;j&gt;\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("<div class = \"fileName\">x&amp;y.&lt;j&gt;</div>")));
}

TEST(archivedFileTest, eachEntryFindsItsOwnParentByWholePath)
{
    struct row {
        QStringList entries;
        QString outline;
    } rows[] = {
        // Interleaved top-level folders are each listed once.
        { { "a/1.jpg", "b/1.jpg", "a/2.jpg", "b/2.jpg" }, "a/\n  1.jpg\n  2.jpg\nb/\n  1.jpg\n  2.jpg\n" },
        // Folders of the same name at the same depth keep their own files.
        { { "x/a/1.jpg", "y/a/2.jpg" }, "x/\n  a/\n    1.jpg\ny/\n  a/\n    2.jpg\n" },
        // A folder entry after its files adds nothing.
        { { "a/b/1.jpg", "a/b/", "a/" }, "a/\n  b/\n    1.jpg\n" },
        // Empty paths are skipped; a later entry still finds its folder.
        { { "", "/", "a/1.jpg", "a/2.jpg" }, "a/\n  1.jpg\n  2.jpg\n" },
    };
    for (const row& r : rows) {
        const archivedFile tree(paths(r.entries));
        EXPECT_EQ(outline(tree), r.outline) << r.entries.join(u' ').toStdString();
    }
}

TEST(archivedFileTest, entriesDeeperThanTheBoundAreLeftOut)
{
    QStringList deep;
    for (int i = 0; i < 299; ++i)
        deep.append(QStringLiteral("d"));
    deep.append(QStringLiteral("x.jpg"));
    // This path has exactly maxComponents parts, counting y.jpg, and so is the deepest one kept.
    // The path in deep has 300 parts and is left out whole, without leaving its upper folders
    // behind.
    QStringList bound = deep.mid(0, archivedFile::maxComponents - 1);
    bound.append(QStringLiteral("y.jpg"));
    const archivedFile tree(paths({ deep.join(u'/'), QStringLiteral("top.jpg"), bound.join(u'/') }));
    ASSERT_EQ(tree.fileItems().size(), 2u);
    EXPECT_EQ(tree.fileItems().at(0)->fileName(), QStringLiteral("top.jpg"));
    // Each folder on this path has a single child, so following the first child leads to y.jpg.
    // Its depth is maxComponents - 1 because depth starts at 0.
    const archivedFileItem* item = tree.fileItems().at(1).get();
    while (item->hasChildren())
        item = item->children().at(0).get();
    EXPECT_EQ(item->fileName(), QStringLiteral("y.jpg"));
    EXPECT_EQ(item->depth(), quint64(archivedFile::maxComponents - 1));
    EXPECT_FALSE(html(tree).isEmpty());
}

TEST(archivedFileTest, noEntriesGiveNoItems)
{
    EXPECT_TRUE(archivedFile(QVariantList {}).fileItems().empty());
}

} // namespace
