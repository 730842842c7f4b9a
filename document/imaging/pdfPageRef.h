#pragma once

#include <QImage>
#include <QRect>
#include <QSizeF>

#include <memory>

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
    // The page's own rotation: 0, 90, 180 or 270 degrees clockwise.
    int rotation() const { return m_rotation; }

    // Renders the unrotated page at xDpi × yDpi (72 = one pixel per unit) and answers the pixels of
    // region, given in pixels of that rendering from the top-left corner; a null image on failure.
    QImage render(double xDpi, double yDpi, const QRect& region) const;

private:
    pdfPageRef(std::shared_ptr<pdfDocumentRef> document, int index, std::unique_ptr<Poppler::Page> page);

    std::shared_ptr<pdfDocumentRef> m_document;
    int m_index = 0;
    std::unique_ptr<Poppler::Page> m_page;
    QSizeF m_cropBoxSize;
    int m_rotation = 0;
};
