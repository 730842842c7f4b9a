#include "document/readItemSource.h"

#include "documentFolderMaker.h"
#include "recordingDocumentViewer.h"
#include "testHelpers.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// What one opening reported through its handler.
struct listing {
    int finalCalls = 0;
    int success = -99;
    QStringList innerFiles;
    QStringList texts;
    QStringList pages;
};

// Opens the source on this thread; stopAfterPages > 0 sets the stop flag after that many page texts.
listing open(const std::shared_ptr<readItemSource>& source, int stopAfterPages = 0)
{
    listing result;
    int pageTexts = 0;
    source->makeReadSourceWithCompletionHanlder([&](bool complete, qint8 success, const QString& text, int, double,
                                                    const readItemInnerFile* inner, bool, bool* stop) {
        if (complete) {
            ++result.finalCalls;
            result.success = success;
            return;
        }
        if (inner)
            result.innerFiles.append(QFileInfo(inner->path).fileName());
        if (!text.isEmpty()) {
            result.texts.append(text);
            if (stopAfterPages > 0 && ++pageTexts >= stopAfterPages)
                *stop = true;
        }
    });
    for (const std::shared_ptr<ReadItem>& page : source->readSource())
        result.pages.append(QFileInfo(page->fullPath()).fileName());
    result.innerFiles.sort();
    return result;
}

} // namespace

TEST(readItemSource, kindsOfPaths)
{
    tavrintest::BuildTreeTempDir dir;
    const QString pdfs = documentFolderMaker::pdfFixtures();
    ASSERT_FALSE(pdfs.isEmpty());
    documentFolderMaker::writeImage(dir.filePath(QStringLiteral("book/p.png")));
    documentFolderMaker::writeBytes(
        dir.filePath(QStringLiteral("book/rar-named.zip")), QByteArray("Rar!\x1a\x07\x00", 7));
    documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("book/real.zip")), QByteArray("PK\x03\x04rest", 8));
    documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("book/other.7z")), "7z");
    documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("book/bad.pdf")), "not a pdf");
    documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("book/pic.eps")), documentFolderMaker::epsBytes());
    documentFolderMaker::copyFixture(
        pdfs + QStringLiteral("/corners.pdf"), dir.filePath(QStringLiteral("book/art.ai")));
    documentFolderMaker::writeBytes(dir.filePath(QStringLiteral("book/notes.txt")), "text");
    const QString book = dir.filePath(QStringLiteral("book"));
    struct row {
        const char* name;
        int kind;
        QString fullPath;
        QString keyPath;
    };
    const row rows[] = {
        { "", readItemSourceFolder, book, QString() },
        { "p.png", readItemSourceFolder, book, book + QStringLiteral("/p.png") },
        { "rar-named.zip", readItemSourceRar, book + QStringLiteral("/rar-named.zip"), QString() },
        { "real.zip", readItemSourceZip, book + QStringLiteral("/real.zip"), QString() },
        { "other.7z", readItemSourceMultiFormatArchive, book + QStringLiteral("/other.7z"), QString() },
        { "bad.pdf", readItemSourcePdf, book + QStringLiteral("/bad.pdf"), QString() },
        { "pic.eps", readItemSourceFolder, book, book + QStringLiteral("/pic.eps") },
        { "art.ai", readItemSourceFolder, book, book + QStringLiteral("/art.ai") },
        { "notes.txt", readItemSourceUnreadable, book + QStringLiteral("/notes.txt"), QString() },
    };
    recordingDocumentViewer viewer;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = *r.name ? book + QLatin1Char('/') + QLatin1String(r.name) : book;
        std::shared_ptr<readItemSource> source = readItemSource::initWithPath(path, &viewer);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->type(), r.kind);
        EXPECT_EQ(source->fullPath(), r.fullPath);
        EXPECT_EQ(source->keyPath(), r.keyPath);
        EXPECT_EQ(source->isFolder(), r.kind == readItemSourceFolder);
        EXPECT_EQ(source->lastIndex(), readItemNotFound);
    }
    EXPECT_EQ(readItemSource::initWithPath(QString(""), &viewer), nullptr);
    EXPECT_EQ(readItemSource::initWithPath(book, nullptr), nullptr);

    // Kinds that list nothing end at once with success 0, archives included until their readers are wired.
    for (const char* name : { "bad.pdf", "notes.txt", "real.zip" }) {
        SCOPED_TRACE(name);
        const listing l = open(readItemSource::initWithPath(book + QLatin1Char('/') + QLatin1String(name), &viewer));
        EXPECT_EQ(l.finalCalls, 1);
        EXPECT_EQ(l.success, 0);
        EXPECT_TRUE(l.pages.isEmpty());
    }
}

TEST(readItemSource, folderListings)
{
    tavrintest::BuildTreeTempDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    documentFolderMaker::makeTree(tree);
    recordingDocumentViewer viewer;
    struct row {
        const char* name;
        bool subFolders;
        QString path;
        QStringList pages;
        QStringList inner;
    };
    const row rows[] = {
        { "deep", true, tree, { "a.png", "b.png", "c.png", "d.png" }, { "doc.pdf", "inner.pdf" } },
        { "flat", false, tree, { "a.png", "b.png" }, { "doc.pdf" } },
        { "through one image: images only", true, tree + QStringLiteral("/b.png"),
            { "a.png", "b.png", "c.png", "d.png" }, {} },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        viewer.openSubFolders = r.subFolders;
        std::shared_ptr<readItemSource> source = readItemSource::initWithPath(r.path, &viewer);
        const listing l = open(source);
        EXPECT_EQ(l.finalCalls, 1);
        EXPECT_EQ(l.success, 1);
        EXPECT_EQ(l.pages, r.pages);
        EXPECT_EQ(l.innerFiles, r.inner);
        EXPECT_EQ(source->lastIndex(), r.pages.size() - 1);
        for (const std::shared_ptr<ReadItem>& page : source->readSource())
            EXPECT_EQ(page->delegate().get(), static_cast<ReadItemDelegate*>(source.get()));
    }
}

TEST(readItemSource, stoppingHalfWayLeavesNoPages)
{
    tavrintest::BuildTreeTempDir dir;
    ASSERT_TRUE(documentFolderMaker::makeManyImages(dir.filePath(QStringLiteral("many")), 20));
    recordingDocumentViewer viewer;
    std::shared_ptr<readItemSource> source
        = readItemSource::initWithPath(dir.filePath(QStringLiteral("many")), &viewer);
    const listing l = open(source, 5);
    EXPECT_EQ(l.finalCalls, 1);
    EXPECT_EQ(l.success, 0);
    EXPECT_EQ(source->numberOfItems(), 0);
}

TEST(readItemSource, pdfTitlesAndPages)
{
    const QString pdfs = documentFolderMaker::pdfFixtures();
    ASSERT_FALSE(pdfs.isEmpty());
    recordingDocumentViewer viewer;
    struct row {
        const char* file;
        QString title;
        int pages;
    };
    const row rows[] = {
        { "corners.pdf", QStringLiteral("Corner Test"), 2 },
        { "cropbox.pdf", QStringLiteral("cropbox.pdf"), 1 }, // Title present but empty
        { "rotate90.pdf", QStringLiteral("rotate90.pdf"), 1 }, // no Info dictionary
        { "not-a-pdf.pdf", QObject::tr("unknown PDF"), 0 },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        std::shared_ptr<readItemSource> source
            = readItemSource::initWithPath(pdfs + QLatin1Char('/') + QLatin1String(r.file), &viewer);
        const listing l = open(source);
        EXPECT_EQ(source->title(), r.title);
        EXPECT_EQ(source->numberOfItems(), r.pages);
        EXPECT_EQ(l.success, r.pages > 0 ? 1 : 0);
        if (r.pages > 0) {
            EXPECT_EQ(l.texts.first(), r.title + QStringLiteral(" - p.1"));
            EXPECT_EQ(source->indexOfPath(source->itemAtIndex(r.pages - 1)->keyTitle()), r.pages - 1);
        }
    }
}

TEST(readItemSource, linkLoopEnds)
{
    tavrintest::BuildTreeTempDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    documentFolderMaker::makeTree(tree);
    ASSERT_TRUE(QFileInfo(tree + QStringLiteral("/sub/loop")).isSymLink());
    recordingDocumentViewer viewer;
    const QStringList entries = readItemSource::initWithPath(tree, &viewer)->getEnumeratorUnderPath(tree);
    EXPECT_TRUE(entries.contains(tree + QStringLiteral("/sub/loop")));
    EXPECT_FALSE(entries.contains(tree + QStringLiteral("/sub/loop/a.png")));
    EXPECT_FALSE(entries.contains(tree + QStringLiteral("/.hiddenDir/e.png")));
}
