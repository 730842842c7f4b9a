#pragma once

#include "document/imaging/keptBitmap.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class imageSource;
class pdfDocumentRef;
class pdfPageRef;

// The first page of a zip book or a PDF named alone on the command line, made while the program
// starts. Before the application object exists, a thread of its own opens the book.
// - Of a zip book it reads the first page in name order. It decodes the page at once for a box guessed
//   from the X server's screen; without a guess, or when the viewer's box differs from it, it decodes
//   the page for the viewer's box once the viewer knows it. The viewer's own decode of its first page
//   takes the result when it decodes the same bytes with the same decoder to the same size.
// - Of a PDF it opens the document, which the book's listing takes, and renders page 1 once the viewer
//   tells its box (it does when it opens the book at page 1). The making of page 1 takes the page with
//   its rendering; the page view's first paint of it then draws from that rendering when it covers
//   what the paint asks for, and renders again when not.
// Anything else (another first page, another size, a book that opens elsewhere) leaves the work
// unused, and it is let go.
class firstPageAhead {
public:
    // The box the viewer will tell, guessed without the application object; nullopt when unsure.
    using boxGuess = std::function<std::optional<pageDrawBox>()>;

    // Starts reading path's first page when path names a zip book or a PDF; else does nothing. guess,
    // when given, is asked for a zip book on a thread of its own while the page is read. The object
    // ends the work when it goes, waiting for a decode or rendering under way.
    explicit firstPageAhead(const QString& path, boxGuess guess = {});
    ~firstPageAhead();
    firstPageAhead(const firstPageAhead&) = delete;
    firstPageAhead& operator=(const firstPageAhead&) = delete;

    // The viewer opens path on a screen with this box: the page read ahead is decoded for it.
    static void decodeFor(const QString& path, const pageDrawBox& box);
    // The box was never told (the book opens at another page, or not at all): what is read is let go.
    static void abandonUntold();
    // A page is on screen: whatever was made ahead and not taken is let go.
    static void letGo();
    // The image source.coveringImageAt(0, size) would give, when the page decoded ahead has the same
    // bytes and decoder and was decoded for size's longer side; null otherwise. A page told its box is
    // waited for while it is read, and while it is decoded when it is the one asked for; it is taken
    // once. Asked before any box is told, the work is let go.
    static QImage take(const imageSource& source, const QSize& size);
    // The PDF the program started with, opened ahead, when path names that file (waited for while it
    // opens); null otherwise. Given out once.
    static std::shared_ptr<pdfDocumentRef> takePdfDocument(const QString& path);
    // Page 1 of the document takePdfDocument gave out, with its rendering made ahead (waited for while
    // it is made); null for another document or when none was made. Asked once: it lets the work go.
    static std::shared_ptr<pdfPageRef> takePdfFirstPage(const std::shared_ptr<pdfDocumentRef>& document);

    struct state;

private:
    std::shared_ptr<state> m_state;
    std::thread m_thread;
    std::thread m_guessThread;
};
