#pragma once

#include <QImage>
#include <QRect>
#include <QSizeF>

#include <condition_variable>
#include <memory>
#include <mutex>

class pdfDocumentRef;
namespace Poppler {
class Page;
}

// One page of a pdfDocumentRef, measured and rendered in crop-box coordinates with the origin at
// (0, 0), in PDF units, as the page stands before its own /Rotate. Poppler reports sizes with
// /Rotate applied, adds a render rotation to it and exposes no crop-box origin; this layer cancels
// the rotation so the drawing toolkit applies the page's rotation itself.
class pdfPageRef {
public:
    // None for an index outside the document.
    static std::shared_ptr<pdfPageRef> create(std::shared_ptr<pdfDocumentRef> document, int index);
    ~pdfPageRef();

    int index() const { return m_index; }
    const std::shared_ptr<pdfDocumentRef>& document() const { return m_document; }
    // Width and height of the crop box, unrotated.
    QSizeF cropBoxSize() const { return m_cropBoxSize; }
    // The whole page's size in pixels at xDpi × yDpi.
    QSize renderedSize(double xDpi, double yDpi) const;
    // The page's own rotation: 0, 90, 180 or 270 degrees clockwise.
    int rotation() const { return m_rotation; }

    // Renders the unrotated page at xDpi × yDpi (72 = one pixel per unit) and answers the pixels of
    // region, given in pixels of that rendering from the top-left corner; a null image on failure.
    // A rendering made ahead, on a worker, is handed out once to the first call asking for the same
    // resolution and region, and dropped at any other call: what is drawn is the same either way.
    // A covering rendering made ahead also goes to a call asking for a resolution no higher, brought
    // down to it: what is drawn then differs from a rendering at that resolution by resampling only.
    QImage render(double xDpi, double yDpi, const QRect& region) const;

    // Makes the rendering a call to render(xDpi, yDpi, region) is expected to ask for, and keeps it
    // until that call (or any other) comes. A call arriving while it is being made waits for it when
    // it asks for the same rendering. Only one rendering is kept; a new one replaces it.
    void renderAhead(double xDpi, double yDpi, const QRect& region);
    // As renderAhead, for the whole page at xDpi × yDpi, before the resolution a call will ask for is
    // known but when it will be no higher: a call asking for any resolution up to it waits for this
    // rendering and gets it brought down to its own.
    void renderAheadCovering(double xDpi, double yDpi);
    // Whether a rendering made ahead is kept (or being made) and not yet handed out or dropped.
    bool hasRenderingAhead() const;
    // Whether a call to render() was answered with the rendering made ahead.
    bool wasRenderingAheadHandedOut() const;
    // Whether the rendering made ahead (or being made) answers a render of the whole page at this resolution.
    bool hasRenderingAheadFor(double xDpi, double yDpi) const;

private:
    pdfPageRef(std::shared_ptr<pdfDocumentRef> document, int index, std::unique_ptr<Poppler::Page> page);

    std::shared_ptr<pdfDocumentRef> m_document;
    int m_index = 0;
    std::unique_ptr<Poppler::Page> m_page;
    QSizeF m_cropBoxSize;
    int m_rotation = 0;

    QImage renderNow(double xDpi, double yDpi, const QRect& region) const;
    void makeAhead(double xDpi, double yDpi, const QRect& region, bool covering);
    // region of the page at xDpi × yDpi, brought down from whole, a rendering of the whole page at a
    // resolution no lower; null when region lies outside the page.
    QImage reducedRendering(const QImage& whole, double xDpi, double yDpi, const QRect& region) const;
    struct ahead {
        double xDpi = 0;
        double yDpi = 0;
        QRect region;
        QImage image;
        bool making = false;
        bool wanted = false; // kept until a call takes or drops it
        bool handedOut = false;
        bool covering = false; // the whole page, for any call asking for a resolution no higher

        bool matches(double x, double y, const QRect& r) const;
        bool covers(double x, double y) const;
    };
    mutable std::mutex m_aheadMutex;
    mutable std::condition_variable m_aheadMade;
    mutable ahead m_ahead;
};
