#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class ReadItem;
class ReadItemArchive;

// The bytes a page is saved as, which are also its image bytes on the pasteboard
// ("rupek.tavrin2.imageData"): one decision, so a drop and a save never differ.
//
// - A PDF page (or EPS/AI page) is a one-page PDF of the page as shown.
// - A page that can be saved as its file (no effects, not trimmed, and either unturned or of a
//   format whose metadata can carry the turn) is the file's own bytes, with the orientation tag
//   rewritten to the page's code when the user turned or flipped it.
// - Any other page is the page as shown, encoded (PNG unless a save asks for another type).
//
// bytesOf runs on the thread that asks (the pasteboard asks on the main thread): folder files and
// archive entries answer at once; a server's file answers with the bytes it keeps, else nothing
// and its download starts. Saving fetches a server file's bytes and waits for them.
namespace pageSaveData {

inline const QString pasteboardType = QStringLiteral("rupek.tavrin2.imageData");

// (finished, success) of a save; always called once, on the main thread.
using saveHandler = std::function<void(bool finished, bool success)>;

// The name saving offers: for a PDF page the document's name without extension, "_", the page's
// title and ".pdf"; for an EPS or AI page (saved as PDF) its name with the extension "pdf"; with
// effects the file name with the extension "png"; else the file name.
QString defaultSaveFileName(const ReadItem& page);
// The same for a page dropped from elsewhere, from its archived form: a PDF page's title is "p."
// and its index + 1. Given the dropped bytes, PDF bytes always get the extension "pdf".
QString defaultSaveFileName(const ReadItemArchive& page, const QByteArray& bytes = QByteArray());
// Whether the page is saved as its file's bytes (orientation rewritten when turned).
bool canSaveAsOriginalFile(const ReadItem& page);
// Whether the page is saved and put on the pasteboard as PDF (PDF, EPS and AI pages).
bool isSavedAsPdf(const ReadItem& page);
// The bytes saving the page writes; empty when there are none (nothing decoded, the file
// unreadable, an orientation the format's metadata cannot take here, a server file not at hand).
QByteArray bytesOf(ReadItem& page);
// The page as shown (effects, trim and turn applied) at the file's own pixel size: a page kept
// smaller is decoded whole for the caller, not kept. Null without a decoded page.
QImage shownAtFullSize(ReadItem& page);

// The file's own bytes: a folder's file read from disk, an archive entry from its source, a server
// file's bytes when the page keeps them (else its download starts); empty when there are none.
QByteArray originalFileBytes(ReadItem& page);
// The same, waiting for a server file's download: handler hears the bytes (empty when none) once,
// at once for the other kinds, on the main thread for a download.
void originalFileBytes(const std::shared_ptr<ReadItem>& page, const std::function<void(const QByteArray&)>& handler);
// bytes (JPEG, TIFF or PSD) with the orientation tag of its first image set to code, the image data
// untouched; a JPEG without EXIF data gets a small EXIF segment. Empty when bytes are not such a
// file, or already carry EXIF data without the tag (a PSD needs an EXIF resource holding it).
QByteArray withOrientation(const QByteArray& bytes, int code);
// The page's own bytes with its orientation code written in (withOrientation).
QByteArray getChangedMetadataFile(const ReadItem& page, const QByteArray& bytes);
// A one-page PDF of a PDF or EPS page as shown (trimmed and turned as in the viewer), titled with
// defaultSaveFileName; empty for other pages or without a page.
QByteArray pdfBytes(ReadItem& page);

// Saves the page at path, the place the user confirmed: a PDF or EPS page as PDF; a page that can
// be saved as its file as its own bytes (orientation rewritten when turned); any other page as
// shown, encoded as type with properties (user options are not used). A file at path is replaced
// only by a complete new one. handler hears (YES, whether the file was written).
void saveToPath(const std::shared_ptr<ReadItem>& page, const QString& path, const QString& type,
    const QVariantMap& properties, const QVariantMap& userSelection, const saveHandler& handler);
// saveToPath as PNG, without properties or options.
void saveToPathWithDefaultOption(const std::shared_ptr<ReadItem>& page, const QString& path, const saveHandler& handler);
// Writes bytes at path (drawController::writeImageData); no bytes write nothing.
void saveFileData(const QByteArray& bytes, const QString& path, const saveHandler& handler);
// The PDF export of a PDF or EPS page at path; any other page, an empty path or no page data
// write nothing.
void savePdfToPath(const std::shared_ptr<ReadItem>& page, const QString& path, const saveHandler& handler);

} // namespace pageSaveData
