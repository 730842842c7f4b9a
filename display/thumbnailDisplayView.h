#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

class ReadItem;

// Draws one page's thumbnail inside a rounded frame: dashed with a "Loading..." banner until the
// page has a thumbnail, grey when selected, blue when the page is bookmarked. While it shows a
// thumbnail it holds the decoded image, so the thumbnail cache keeps it for as long as it is seen.
// The frame and content are drawn once into a picture at the view's size; a paint (a scroll step
// repaints every cell) only copies that picture, and it is drawn again when what it shows changes:
// the size, the page's thumbnail or its state, the selection, the bookmark. The drawn thumbnail is
// kept apart from its frame, so a change of the frame alone (the selection moving on a page turn, a
// bookmark) lays the frame under the kept content instead of drawing the page's thumbnail again. The
// frames themselves are drawn once for all cells of a size and shared, and so are the drawn thumbnails
// of the pages shown lately: a page scrolling in again is not resampled.
class thumbnailDisplayView : public QWidget {
    Q_OBJECT
public:
    // The frame's dash while the thumbnail is missing: 20 on, 8 off.
    static constexpr double dashOn = 20;
    static constexpr double dashOff = 8;
    static constexpr double frameLineWidth = 10;
    static constexpr double cornerRadiusFactor = 0.05;

    explicit thumbnailDisplayView(QWidget* parent = nullptr);

    std::shared_ptr<ReadItem> item() const { return m_item.lock(); }
    void setItem(const std::shared_ptr<ReadItem>& item);
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool selected) { m_isSelected = selected; }
    bool canDrawn() const { return m_canDrawn; }
    void setCanDrawn(bool canDrawn) { m_canDrawn = canDrawn; }

    // Redraws; the held thumbnail is taken again from the page.
    void reload();
    // The fill of the frame for a page's state; invalid when no frame is drawn.
    static QColor frameFillColour(bool canDrawn, bool selected, bool bookmarked);
    // The size the thumbnail is fitted by: the failure placeholder's for a broken thumbnail.
    static QSizeF drawnThumbnailSize(const ReadItem& item);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Everything the picture depends on, read when painting.
    struct pictureState {
        QSize size;
        qreal pixelRatio = 1;
        // Invalid when no frame is drawn.
        QColor frameFill;
        bool dashed = false;
        enum contentKind { none, thumbnail, banner } content = none;
        quint64 thumbnailSerial = 0;
        bool broken = false;
        bool operator==(const pictureState&) const = default;
    };

    pictureState currentPictureState() const;
    // The picture for state; content is the drawn thumbnail or banner for that state.
    static QImage composePicture(const pictureState& state, const QImage& content);
    // The frame alone for state (transparent without one), at its size and pixel ratio.
    static QImage framePicture(const pictureState& state);
    QImage drawContent(pictureState::contentKind content, const QRectF& bounds, double radius) const;
    // The content for state: drawn once for its thumbnail (or the banner) and size, then kept for all cells.
    QImage keptContent(const pictureState& state) const;

    std::weak_ptr<ReadItem> m_item;
    QImage m_heldThumbnail;
    QImage m_picture;
    pictureState m_pictureState;
    // The content of m_picture, drawn for m_pictureState.
    QImage m_content;
    bool m_isSelected = false;
    bool m_canDrawn = false;
};
