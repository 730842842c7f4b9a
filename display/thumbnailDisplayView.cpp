#include "display/thumbnailDisplayView.h"

#include "document/ReadItem.h"
#include "document/imaging/bitmapContext.h"
#include "document/imaging/compressedImage.h"
#include "document/imaging/drawController.h"

#include <QCache>
#include <QHashFunctions>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <utility>

namespace {

// Where a failed thumbnail's placeholder is drawn: the proportions of a portrait page.
const QSizeF brokenThumbnailProportions(1000, 1400);

// A drawn content: what it shows (a stored thumbnail by its serial, or the banner) at a cell size.
struct thumbnailContentKey {
    int kind = 0;
    quint64 serial = 0;
    bool broken = false;
    QSize size;
    bool operator==(const thumbnailContentKey&) const = default;
};

size_t qHash(const thumbnailContentKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.kind, key.serial, key.broken, key.size.width(), key.size.height());
}

// The contents drawn for all cells, kept by what they show and their size, costed in KiB: a page that
// scrolls in again, or a cell re-used for a page shown a moment ago, lays its drawing rather than
// resampling the thumbnail as it appears. Main thread only, as painting is.
constexpr qsizetype keptContentsKiB = 16 * 1024;

QCache<thumbnailContentKey, QImage>& keptContents()
{
    static QCache<thumbnailContentKey, QImage> contents(keptContentsKiB);
    return contents;
}

// Asks for view's repaint through the nearest view it lies in that paints every pixel of its own rectangle
// (the collection's background): that view repaints the area with the cells over it, and nothing under it
// is drawn again. Asked of view itself, the window would repaint everything under the cell first (the page
// area, the main view), as it must under a view that lets what lies below show through.
void updateOverOpaqueBackground(QWidget* view)
{
    if (!view->isVisible())
        return;
    QRect area = view->rect();
    QWidget* under = view;
    while (!under->testAttribute(Qt::WA_OpaquePaintEvent)) {
        if (under->isWindow() || !under->parentWidget()) {
            view->update();
            return;
        }
        area.translate(under->pos());
        under = under->parentWidget();
    }
    under->update(area);
}

} // namespace

thumbnailDisplayView::thumbnailDisplayView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void thumbnailDisplayView::setItem(const std::shared_ptr<ReadItem>& item)
{
    m_item = item;
    if (!item) {
        m_heldThumbnail = QImage();
        m_picture = QImage();
        m_content = QImage();
        m_pictureState = {};
    }
}

void thumbnailDisplayView::reload()
{
    const std::shared_ptr<ReadItem> page = item();
    m_heldThumbnail = page && m_canDrawn ? page->thumbCompressedImage() : QImage();
    updateOverOpaqueBackground(this);
}

QColor thumbnailDisplayView::frameFillColour(bool canDrawn, bool selected, bool bookmarked)
{
    if (canDrawn && !selected && !bookmarked)
        return {};
    if (bookmarked)
        return QColor::fromRgbF(0.01f, 0.621f, 1.0f, selected ? 0.5f : 1.0f);
    const float v = selected ? 0.75f : 0.25f;
    return QColor::fromRgbF(v, v, v, 0.5f);
}

QSizeF thumbnailDisplayView::drawnThumbnailSize(const ReadItem& item)
{
    return item.thumbnailWasBroken() ? brokenThumbnailProportions : item.thumbnailSize();
}

thumbnailDisplayView::pictureState thumbnailDisplayView::currentPictureState() const
{
    pictureState state;
    state.size = size();
    state.pixelRatio = devicePixelRatioF();
    const std::shared_ptr<ReadItem> page = item();
    state.frameFill = frameFillColour(m_canDrawn, m_isSelected, page && page->isBookmarked());
    state.dashed = !m_canDrawn;
    if (m_canDrawn && page) {
        // A page without a thumbnail, or whose thumbnail is being made again, shows none.
        const std::shared_ptr<const compressedImage> stored = page->storedThumbnail();
        if (stored && !page->isMakingThumbImageData()) {
            state.content = pictureState::thumbnail;
            state.thumbnailSerial = stored->serial();
            state.broken = page->thumbnailWasBroken();
        }
    } else {
        state.content = pictureState::banner;
    }
    return state;
}

void thumbnailDisplayView::paintEvent(QPaintEvent*)
{
    const pictureState state = currentPictureState();
    if (!(state == m_pictureState)) {
        // Only the frame changed: the thumbnail drawn for the same size and content is laid again.
        pictureState sameFrame = state;
        sameFrame.frameFill = m_pictureState.frameFill;
        sameFrame.dashed = m_pictureState.dashed;
        if (!(sameFrame == m_pictureState) || (m_content.isNull() && state.content != pictureState::none)) {
            m_content = keptContent(state);
        }
        m_picture = composePicture(state, m_content);
        m_pictureState = state;
    }
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_picture);
}

QImage thumbnailDisplayView::framePicture(const pictureState& state)
{
    // The cells of one bar or grid share their size, and a page turn moves the selection from one to
    // another: the few frames in use are drawn once and shared. Main thread only, as painting is.
    struct frameKey {
        QSize size;
        qreal pixelRatio = 1;
        QColor fill;
        bool dashed = false;
        bool operator==(const frameKey&) const = default;
    };
    static constexpr qsizetype keptFrames = 6;
    static QList<std::pair<frameKey, QImage>> frames; // most recently used first
    const frameKey key { state.size, state.pixelRatio, state.frameFill, state.dashed };
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (frames.at(i).first == key) {
            if (i > 0)
                frames.move(i, 0);
            return frames.first().second;
        }
    }
    QImage frame((QSizeF(state.size) * state.pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (frame.isNull())
        return {};
    frame.setDevicePixelRatio(state.pixelRatio);
    frame.fill(Qt::transparent);
    if (state.frameFill.isValid()) {
        const QRectF bounds(QPointF(0, 0), QSizeF(state.size));
        const double radius = bounds.height() * cornerRadiusFactor;
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(bounds, radius, radius);
        painter.setClipPath(path);
        painter.fillPath(path, state.frameFill);
        QPen pen(QColor::fromRgbF(0.95f, 0.95f, 0.95f, 0.3f), frameLineWidth);
        if (state.dashed)
            pen.setDashPattern({ dashOn / frameLineWidth, dashOff / frameLineWidth });
        painter.strokePath(path, pen);
    }
    frames.prepend({ key, frame });
    if (frames.size() > keptFrames)
        frames.removeLast();
    return frame;
}

QImage thumbnailDisplayView::composePicture(const pictureState& state, const QImage& content)
{
    if (state.size.isEmpty())
        return {};
    // Without a frame the toolkit's picture is the whole picture.
    if (!state.frameFill.isValid() && state.pixelRatio == 1)
        return content;
    // The frame, then the content over it.
    QImage picture = framePicture(state);
    if (picture.isNull() || content.isNull())
        return picture;
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QPointF(0, 0), content);
    return picture;
}

QImage thumbnailDisplayView::keptContent(const pictureState& state) const
{
    if (state.size.isEmpty() || state.content == pictureState::none)
        return {};
    const thumbnailContentKey key { int(state.content), state.thumbnailSerial, state.broken, state.size };
    if (const QImage* kept = keptContents().object(key))
        return *kept;
    const QRectF bounds(QPointF(0, 0), QSizeF(state.size));
    QImage drawn = drawContent(state.content, bounds, bounds.height() * cornerRadiusFactor);
    // A thumbnail is kept only when it was there to draw: a drawing made without it would stand for it.
    const bool complete = state.content == pictureState::banner || !m_heldThumbnail.isNull();
    if (!drawn.isNull() && complete)
        keptContents().insert(key, new QImage(drawn), qsizetype(drawn.sizeInBytes() / 1024) + 1);
    return drawn;
}

QImage thumbnailDisplayView::drawContent(pictureState::contentKind content, const QRectF& bounds, double radius) const
{
    if (content == pictureState::none)
        return {};
    std::unique_ptr<bitmapContext> context = bitmapContext::create(int(bounds.width()), int(bounds.height()));
    if (!context)
        return {};
    if (content == pictureState::thumbnail) {
        const std::shared_ptr<ReadItem> page = item();
        if (!page)
            return {};
        // The toolkit draws y-up: the rectangle is centred, so it is the same in both directions.
        const QRectF imageRect = drawController::getImageRectAtFrame(bounds, float(radius), drawnThumbnailSize(*page));
        drawController::renderThumbnailOfItem(page.get(), imageRect, context.get());
    } else {
        const QSizeF banner(bounds.width() * 0.6, bounds.height() * 0.2);
        const QRectF bannerRect(bounds.center() - QPointF(banner.width() / 2, banner.height() / 2), banner);
        drawController::renderBannerText(tr("Loading..."), bannerRect, context.get());
    }
    return context->takeImage();
}
