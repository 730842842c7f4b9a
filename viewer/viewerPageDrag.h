#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

class QMimeData;
class ReadItem;

// The bytes a page is saved as, which are also its image bytes on the pasteboard
// ("rupek.tavrin2.imageData"): one decision, so a drop and a save never differ.
//
// - A PDF page (or EPS/AI page) is a one-page PDF of the page as shown.
// - A page that can be saved as its file (no effects, not trimmed, and either unturned or of a
//   format whose metadata can carry the turn) is the file's own bytes, with the orientation tag
//   rewritten to the page's code when the user turned or flipped it.
// - Any other page is the page as shown, encoded as PNG.
//
// Runs on the thread that asks (the pasteboard asks on the main thread): folder files and archive
// entries answer at once; a server's file has no bytes here, its download is asynchronous.
namespace pageSaveData {

inline const QString pasteboardType = QStringLiteral("rupek.tavrin2.imageData");

// The name saving offers: for a PDF page the document's name without extension, "_", the page's
// title and ".pdf"; with effects the file name with the extension "png"; else the file name.
QString defaultSaveFileName(const ReadItem& page);
// Whether the page is saved as its file's bytes (orientation rewritten when turned).
bool canSaveAsOriginalFile(const ReadItem& page);
// The bytes saving the page writes; empty when there are none (nothing decoded, the file
// unreadable, an orientation the format's metadata cannot take here).
QByteArray bytesOf(ReadItem& page);
// The page as shown (effects, trim and turn applied) at the file's own pixel size: a page kept
// smaller is decoded whole for the caller, not kept. Null without a decoded page.
QImage shownAtFullSize(ReadItem& page);

// The file's own bytes: a folder's file read from disk, an archive entry from its source; empty
// for other pages or when they cannot be read.
QByteArray originalFileBytes(ReadItem& page);
// bytes (JPEG or TIFF) with the orientation tag of its first image set to code, the image data
// untouched; a JPEG without EXIF data gets a small EXIF segment. Empty when bytes are not such a
// file or already carry EXIF data without the tag.
QByteArray withOrientation(const QByteArray& bytes, int code);
// A one-page PDF of a PDF page as shown (trimmed and turned as in the viewer), titled with
// defaultSaveFileName; empty for other pages or without a page.
QByteArray pdfBytes(ReadItem& page);

} // namespace pageSaveData

// What a page dragged out of the viewer carries; the drag offers copy only.
//
// A page that is a plain file of a folder goes as that file. Any other page (an archive entry, a
// PDF page, a server file) has no file of its own: the page as shown (effects applied, PDF pages
// rendered) is written as PNG into a fresh private folder under "tavoTemp" when the drag starts,
// and that file goes in its place. Both kinds carry the picture of the page and the archived page
// ("rupek.tavrin2.item", without any password), and a folder's file also its name as text.
// The bytes saving the page would write go under "rupek.tavrin2.imageData", made only when a
// reader asks for them (after the name, before the archived page).
struct viewerPageDrag {
    // The side of the square the pointer's picture of the page is fitted into.
    static constexpr int pictureSide = 256;

    QUrl url; // empty: the page gives nothing to drag
    QString text;
    QImage image;
    QByteArray archivedPage;
    QImage picture; // the page fitted into pictureSide × pictureSide; null without a decoded image
    bool isWrittenFile = false; // the file at url was written for this drag
    std::shared_ptr<ReadItem> page; // the provider of the image bytes

    explicit operator bool() const { return !url.isEmpty(); }
    // A fresh copy of the data, for a drag or the pasteboard.
    std::unique_ptr<QMimeData> newMimeData() const;

    static viewerPageDrag make(const std::shared_ptr<ReadItem>& page);
    // The name a page without a file of its own is written under: its own file name with the
    // extension "png"; for a PDF page the document's name without extension, "_" and the page's
    // title. Empty when the page has no name.
    static QString writtenFileName(const ReadItem& page);
};
