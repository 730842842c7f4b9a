#pragma once

#include "platform/CollectionViewLayout.h"

#include <QRectF>
#include <QSizeF>

#include <functional>
#include <vector>

// The layout of the continuous strip: one column of pages, each as wide as the view times the zoom
// and as tall as its page's aspect ratio makes it, centred and stacked without gaps, with an optional
// spacing under every page that belongs to the page's cell and scales with the zoom.
//
// A pass reads every page's size once, estimates the pages whose size is unknown from the mean of the
// known ones (one estimate per pass), and keeps the running height in doubles so a long strip places
// every page on whole points. Per-page widths and heights are rounded through 32-bit floats before
// the frame is made integral (origin down, far sides up). Queries find the first page by binary search
// over the stacked frames, so their cost does not grow with the page count.
class tavoCollectionFlow : public platform::CollectionViewLayout {
public:
    // A size not finite and positive in both dimensions counts as unknown.
    using sizeSource = std::function<QSizeF(qint64 index)>;
    using zoomSource = std::function<float()>;

    tavoCollectionFlow();
    ~tavoCollectionFlow() override;

    void setSizeSource(sizeSource source) { m_sizeAt = std::move(source); }
    void setZoomSource(zoomSource source) { m_zoom = std::move(source); }

    bool showLineSpacing() const { return m_showLineSpacing; }
    void setShowLineSpacing(bool show);
    float lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(float spacing);
    float realLineSpacing() const { return m_realLineSpacing; }

    static bool isKnownSize(const QSizeF& size);

    // ---- layout ----
    // Every page's size is read again on the next pass (a reload, an insert, a delete, a page whose
    // size changed).
    void invalidate() override;
    // A change of width, zoom or spacing moves frames but changes no page: the next pass keeps the
    // sizes it already knows and reads only those it did not.
    void invalidateFrames();
    void prepare() override;
    QSizeF contentSize() const override { return m_contentSize; }
    const std::vector<platform::CollectionLayoutAttributes>& attributesForElementsInRect(const QRectF& rect) override;
    platform::CollectionLayoutAttributes attributesForItem(qint64 index) const override;
    // The stored frame, or the zero rectangle outside the laid-out pages.
    QRectF frameAtIndex(qint64 index) const;
    // The page size the last pass used for the page (an empty size when it was unknown).
    QSizeF laidOutSizeAt(qint64 index) const
    {
        return index >= 0 && index < m_count && size_t(index) < m_sizes.size() ? m_sizes[size_t(index)] : QSizeF();
    }
    // The size given to a page of unknown size in the last pass.
    QSizeF estimatedItemSize() const { return m_estimate; }
    qint64 laidOutCount() const { return m_count; }

private:
    sizeSource m_sizeAt;
    zoomSource m_zoom;
    std::vector<QSizeF> m_sizes;
    std::vector<QRectF> m_frames;
    std::vector<platform::CollectionLayoutAttributes> m_elementsInRect;
    QSizeF m_contentSize;
    QSizeF m_estimate;
    qint64 m_count = 0;
    bool m_keepKnownSizes = false;
    float m_lineSpacing = 10.0f;
    float m_realLineSpacing = 0.0f;
    bool m_showLineSpacing = false;
};
