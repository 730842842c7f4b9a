#pragma once

#include "platform/CollectionFlowLayout.h"

#include <QRectF>

#include <functional>

class displayViewerInterface;

// The common base of the thumbnail layouts (the viewer's bar and grid, the browser's grid). It is
// the platform flow arrangement (platform::CollectionFlowLayout): rows of itemSize() inside the
// section insets with at least the minimum inter-item spacing; a full row's spare width spread
// evenly, the last row keeping the same gaps so the columns align; a single column centred; rows
// separated by the line spacing. It adds the content size a subclass computes, the flag the
// thumbnails controller raises while it switches or resizes the layout, and the viewer whose
// thumbnail size and reading direction the layouts follow.
class thumbnailStandardFlowLayout : public platform::CollectionFlowLayout {
public:
    static constexpr double minThumbnailSize = 100;
    static constexpr double maxThumbnailSize = 512;
    static constexpr double defaultThumbnailSize = 256;
    // A cell is this much narrower than it is tall.
    static constexpr double itemWidthReduction = 20;
    static constexpr double spacing = 10;
    static constexpr double inset = 10;

    // The thumbnail size T as layouts and the controller use it: a stored value outside 100…512 is
    // read as its nearest limit and a value that is not a number as 256 (the setting is kept as is).
    static double clampedThumbnailSize(double stored);
    // (round(T - 20), round(T)) for the clamped T.
    static QSizeF thumbnailItemSize(double stored);

    bool isChanging() const { return m_isChanging; }
    void setIsChanging(bool changing) { m_isChanging = changing; }
    // The frame of the item, the zero rectangle when the layout has none.
    QRectF rectOfIndexPath(qint64 index) const;

    // The viewer is looked up at each use: it may go away before the layout.
    void setViewerSource(std::function<displayViewerInterface*()> source) { m_viewerSource = std::move(source); }
    displayViewerInterface* viewer() const { return m_viewerSource ? m_viewerSource() : nullptr; }
    // The viewer's T (clamped) and reading direction; 256 and left to right without a viewer.
    double thumbnailSize() const;
    bool isRtl() const;

private:
    std::function<displayViewerInterface*()> m_viewerSource;
    bool m_isChanging = false;
};
