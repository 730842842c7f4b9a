// A page on the pasteboard: which types each kind of page answers, with what, and that nothing is
// read or made before a reader asks.
#include "document/pageMimeData.h"

#include "document/ReadItem.h"
#include "document/ReadItemArchive.h"
#include "document/pageSaveData.h"
#include "documentFolderMaker.h"
#include "ftp/ftpConstants.h"
#include "ftp/ftpServer.h"
#include "items/FileListItem.h"
#include "pageModelFixture.h"
#include "testHelpers.h"
#include "textController.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// QMimeData itself uses this name behind imageData(), as it uses text/uri-list behind urls(), so
// the typed getters below and the lists compared with formats() speak of the same entries.
const QString mimeTestImageType = QStringLiteral("application/x-qt-image");
const QString mimeTestUriType = QStringLiteral("text/uri-list");
const QString mimeTestTextType = QStringLiteral("text/plain");

// Each row wraps one page in a fresh pageMimeData. The order inside the loop matters: formats()
// comes first, then the check that the page still holds no file bytes, and only then the reads
// that may load them.
TEST(pageMimeData, eachKindOfPageAnswersItsOwnTypesOnlyWhenRead)
{
    tavrintest::BuildTreeTempDir dir;
    const QString folder = dir.filePath(QStringLiteral("folder"));
    // The two pictures differ in format and size, so a row that answered with the other page's
    // data would fail on both the bytes and the decoded size.
    const QByteArray jpeg = documentFolderMaker::jpegBytes(QSize(30, 20), Qt::blue);
    const QByteArray png = documentFolderMaker::pngBytes(QSize(12, 8), Qt::green);
    ASSERT_TRUE(documentFolderMaker::writeBytes(folder + QStringLiteral("/p 01.jpg"), jpeg));
    const QString zip = dir.filePath(QStringLiteral("book.cbz"));
    ASSERT_TRUE(documentFolderMaker::writeStoredZip(zip, { { QStringLiteral("in/p01.png"), png } }));

    pageModelFixture folderBook;
    ASSERT_TRUE(folderBook.open({ folder }));
    pageModelFixture zipBook;
    ASSERT_TRUE(zipBook.open({ zip }));
    const std::shared_ptr<ReadItem> file = folderBook.group->itemAtIndex(0);
    const std::shared_ptr<ReadItem> entry = zipBook.group->itemAtIndex(0);
    // A lambda, because two separate server pages are needed: one that stays without bytes for the
    // table, and one that is handed its bytes near the end. The port is given only to
    // setFtpAddress, yet the expected URL has to show it.
    const auto serverPage = [] {
        return ReadItem::initWithFtpItem({ { tavoFtpFileSize, 10 } }, QStringLiteral("127.0.0.1/shelf/p05.jpg"),
            ftpServer::setFtpAddress(
                QStringLiteral("127.0.0.1/shelf/"), QStringLiteral("reader"), QStringLiteral("pw1234"), 2121, true, 4),
            nullptr);
    };
    const std::shared_ptr<ReadItem> remote = serverPage();
    ASSERT_TRUE(file && entry && remote);
    // Both local pages are decoded before the table runs, and the loop still expects
    // originalFileData() to be empty: decoding must not leave the file's bytes on the page. The
    // server page is not made, so its row expects no image.
    file->makeImageDataWithReplace(true);
    entry->makeImageDataWithReplace(true);

    const auto archived = [](const QVariant& data) {
        return ReadItemArchive::fromUntrustedData(data.toByteArray());
    };
    const struct {
        const char* what;
        std::shared_ptr<ReadItem> page;
        QStringList types;
        QList<QUrl> urls;
        // Empty means the text type must not be offered at all, not that it answers an empty
        // string.
        QString text;
        QByteArray imageData; // empty: none
        QSize image;
    } rows[] = {
        { "a folder's file", file,
            { mimeTestImageType, mimeTestUriType, mimeTestTextType, pageSaveData::pasteboardType,
                fileListItemPasteboardType },
            { QUrl::fromLocalFile(folder + QStringLiteral("/p 01.jpg")) }, QStringLiteral("p 01.jpg"), jpeg,
            QSize(30, 20) },
        { "an archive's entry: no URL, which would name an unrelated file", entry,
            { mimeTestImageType, pageSaveData::pasteboardType, fileListItemPasteboardType }, {}, QString(), png,
            QSize(12, 8) },
        { "a server's file: its address without login, no bytes until downloaded", remote,
            { mimeTestImageType, mimeTestUriType, pageSaveData::pasteboardType, fileListItemPasteboardType },
            { QUrl(QStringLiteral("ftp://127.0.0.1:2121/shelf/p05.jpg")) }, QString(), QByteArray(), QSize() },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        pageMimeData data(row.page);
        // The lists are compared in order, so the sequence of the types is part of what is
        // checked.
        EXPECT_EQ(data.formats(), row.types);
        // Declaring the types made nothing.
        EXPECT_TRUE(row.page->originalFileData().isEmpty());
        EXPECT_EQ(data.urls(), row.urls);
        EXPECT_EQ(data.hasFormat(mimeTestTextType), !row.text.isEmpty());
        if (!row.text.isEmpty())
            EXPECT_EQ(QString::fromUtf8(data.data(mimeTestTextType)), row.text);
        const QByteArray bytes = data.data(pageSaveData::pasteboardType);
        // For the server row both sides are empty: the type is declared although there is nothing
        // to answer yet.
        EXPECT_EQ(bytes, row.imageData);
        // A default QSize is -1 by -1, while a null QImage reports 0 by 0, so a row without an
        // image is mapped to the latter.
        EXPECT_EQ(qvariant_cast<QImage>(data.imageData()).size(), row.image.isValid() ? row.image : QSize(0, 0));
        const QByteArray item = data.data(fileListItemPasteboardType);
        EXPECT_FALSE(item.contains("pw1234"));
        const std::shared_ptr<ReadItemArchive> page = archived(item);
        // Stops the test here if the bytes cannot be read back, since the next lines dereference
        // the result.
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->type, row.page->type());
        EXPECT_EQ(page->fullPath, row.page->fullPath());
        // The raw list is searched as well as the parsed URLs, because this is the text another
        // program would receive.
        const QByteArray uriList = data.data(mimeTestUriType);
        EXPECT_FALSE(uriList.contains("pw1234"));
        EXPECT_FALSE(uriList.contains("reader"));
    }
    // Made once: the folder's file replaced after the first read still answers the first bytes.
    pageMimeData once(file);
    EXPECT_EQ(once.data(pageSaveData::pasteboardType), jpeg);
    // The PNG differs from the JPEG, so a second read of the disk would show up in the next line.
    // This has to come after the table, whose first row expects the JPEG.
    ASSERT_TRUE(documentFolderMaker::writeBytes(folder + QStringLiteral("/p 01.jpg"), png));
    EXPECT_EQ(once.data(pageSaveData::pasteboardType), jpeg);
    // A server file's bytes, once they arrived, are answered by the next read.
    const std::shared_ptr<ReadItem> downloaded = serverPage();
    // These bytes are no picture, so the answer must be passed on as it arrived, without decoding.
    downloaded->processOriginalDataHandlerWithData("downloaded");
    EXPECT_EQ(pageMimeData(downloaded).data(pageSaveData::pasteboardType), "downloaded");
    // Data the caller set wins over the page's own.
    pageMimeData drag(file);
    drag.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/written.png")) });
    EXPECT_EQ(drag.urls(), QList<QUrl> { QUrl::fromLocalFile(QStringLiteral("/tmp/written.png")) });
    // The page offers this type too, so the caller's entry has to replace it in the list, not be
    // added beside it.
    EXPECT_EQ(drag.formats().count(mimeTestUriType), 1);
}

} // namespace
