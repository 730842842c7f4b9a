#include "viewer/progressBarView.h"

#include "platform/DelayedCalls.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/ArchivedColor.h"
#include "viewer/viewerController.h"
#include "viewer/viewerReadGroupQueries.h"

#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace {

const QString settingsKey = QStringLiteral("progressBarValue");

// The registered colours, used when a stored one cannot be read.
const QColor defaultProgressColor = QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f);
const QColor defaultRemainColor = QColor::fromRgbF(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);
const QColor defaultStrokeColor = QColor::fromRgbF(1, 1, 1);
const QColor defaultBookmarkColor = QColor::fromRgbF(0, 0, 1);

// A number of the dictionary; value when missing, not a number or not finite.
double finiteNumber(const QVariantMap& map, const char* key, double value)
{
    const QVariant stored = map.value(QString::fromLatin1(key));
    bool ok = false;
    const double number = stored.toDouble(&ok);
    return ok && std::isfinite(number) ? number : value;
}

QColor colorOf(const QVariantMap& map, const char* key, const QColor& fallback)
{
    return platform::colorFromArchivedData(map.value(QString::fromLatin1(key)).toByteArray()).value_or(fallback);
}

// The point's pixel position as one key, so that a burst over one point waits once.
quint64 pointKey(const QPointF& point)
{
    const auto x = quint32(qint32(std::lround(std::clamp(point.x(), -1e9, 1e9))));
    const auto y = quint32(qint32(std::lround(std::clamp(point.y(), -1e9, 1e9))));
    return (quint64(x) << 32) | y;
}

} // namespace

// ---- look and geometry ----

viewerController* progressBarView::viewer() const
{
    return m_viewer;
}

progressBarView::look progressBarView::lookFromSettings(const QVariant& dictionary)
{
    // Anything but a dictionary (a hand-edited string, say) reads as all defaults.
    const QVariantMap map = dictionary.typeId() == QMetaType::QVariantMap ? dictionary.toMap() : QVariantMap();
    look style;
    style.alpha = finiteNumber(map, "progressBarAlpha", style.alpha);
    style.height = finiteNumber(map, "progressBarHeight", style.height);
    style.strokeWidth = finiteNumber(map, "progressBarStrokeWidth", style.strokeWidth);
    style.widthRatio = finiteNumber(map, "progressBarWidthRatio", style.widthRatio);
    style.progressColor = colorOf(map, "progressBarProgressColor", defaultProgressColor);
    style.remainColor = colorOf(map, "progressBarRemainColor", defaultRemainColor);
    style.strokeColor = colorOf(map, "progressBarStrokeColor", defaultStrokeColor);
    style.bookmarkColor = colorOf(map, "progressBarBookmarkColor", defaultBookmarkColor);
    style.isAutoHide = map.value(QStringLiteral("progressBarIsAutoHide"), true).toBool();
    style.shouldShowWithMovePage = map.value(QStringLiteral("progressBarShouldShowWithMovePage"), true).toBool();
    const double seconds = finiteNumber(map, "progressBarAutoHideSeconds", 3);
    style.autoHideSeconds = qint64(std::clamp(seconds, -1e9, 1e9));
    const double position = finiteNumber(map, "progressBarPosition", 1);
    style.position = int(std::clamp(position, -1e6, 1e6));
    return style;
}

progressBarView::look progressBarView::currentLook()
{
    // Asked several times on every turn and every paint: the settings are read again only after they
    // changed, and the colours decoded again only when the stored dictionary differs. The look is
    // used on the main thread only, as the bar is; a change may be reported from any thread.
    static std::atomic<bool> changed { true };
    static const platform::UserDefaults::Token observation = platform::UserDefaults::standard().observe(
        settingsKey, [](const QVariant&, const QVariant&) { changed.store(true); });
    Q_UNUSED(observation);
    static QVariant readDictionary;
    static look readLook = lookFromSettings(QVariant());
    if (changed.exchange(false)) {
        const QVariant stored = platform::UserDefaults::standard().objectForKey(settingsKey);
        if (stored != readDictionary || stored.typeId() != readDictionary.typeId()) {
            readLook = lookFromSettings(stored);
            readDictionary = stored;
        }
    }
    return readLook;
}

QRectF progressBarView::trackRect(const QSizeF& viewSize, double widthRatio, double strokeWidth)
{
    const double w = viewSize.width();
    const double trackWidth = widthRatio * w;
    // The height is computed in single precision, as the outline is drawn.
    const float trackHeight = float(viewSize.height()) - float(strokeWidth);
    return QRectF((w - trackWidth) / 2, strokeWidth / 2, trackWidth, double(trackHeight));
}

bool progressBarView::isUsableTrack(const QRectF& track)
{
    return std::isfinite(track.x()) && std::isfinite(track.y()) && std::isfinite(track.width())
        && std::isfinite(track.height()) && track.width() > 0 && track.height() > 0;
}

qint64 progressBarView::indexForX(double x, const QRectF& track, qint64 count, qint64 lastIndex, bool rtl)
{
    if (!isUsableTrack(track) || std::isnan(x) || count < 0)
        return notFound;
    double f = rtl ? (track.x() + track.width() - x) / track.width() : (x - track.x()) / track.width();
    // Beyond these bounds the answer is the same (negative or the last page); the clamp keeps n × f
    // finite, so its conversion to an integer is defined.
    f = std::clamp(f, -1.0, 2.0);
    const auto i = qint64(std::trunc(double(count) * f));
    return i >= count ? lastIndex : i;
}

QRectF progressBarView::progressRect(const QRectF& track, double strokeWidth, const pageState& state)
{
    double width = 0;
    if (state.count > 0) {
        const qint64 shown = state.current + (state.spread ? 2 : 1);
        width = std::min(track.width(), double(shown) * track.width() / double(state.count));
    }
    const double x = state.rtl ? track.x() + track.width() - width : track.x() + 1;
    return QRectF(x, track.y() - strokeWidth / 2, width, track.height() + strokeWidth);
}

QRectF progressBarView::bookmarkRect(const QRectF& track, double strokeWidth, qint64 index, qint64 count, bool rtl)
{
    if (count <= 0)
        return {};
    const float width = float(track.width() / double(count));
    const float x = rtl ? float(track.x() + track.width() - double(index + 1) * track.width() / double(count))
                        : float(track.x() + double(index) * track.width() / double(count));
    return QRectF(double(x), track.y() - strokeWidth / 2, double(width), track.height() + strokeWidth);
}

QRectF progressBarView::gripZone(const QSizeF& size, int position)
{
    // A bottom bar is grabbed by its top line, a top bar by its bottom line.
    if (position == 1)
        return QRectF(0, 0, size.width(), 1);
    if (position == 0)
        return QRectF(0, size.height() - 1, size.width(), 1);
    return {};
}

QList<QRectF> progressBarView::bookmarkRuns(const QRectF& track, double strokeWidth, const pageState& state)
{
    QList<qint64> marks;
    marks.reserve(state.bookmarks.size());
    for (const qint64 index : state.bookmarks) {
        if (index >= 0 && index < state.count)
            marks.append(index);
    }
    if (!std::is_sorted(marks.cbegin(), marks.cend()))
        std::sort(marks.begin(), marks.end());
    // Bookmarks on consecutive pages are filled as one run: a book marked throughout costs one fill, not one
    // clipped fill per page, and adjacent marks leave no seams between them.
    QList<QRectF> runs;
    for (qsizetype first = 0; first < marks.size();) {
        qsizetype last = first;
        while (last + 1 < marks.size() && marks.at(last + 1) - marks.at(last) <= 1)
            ++last;
        runs.append(bookmarkRect(track, strokeWidth, marks.at(first), state.count, state.rtl)
                        .united(bookmarkRect(track, strokeWidth, marks.at(last), state.count, state.rtl)));
        first = last + 1;
    }
    // Right to left, later pages lie further left.
    if (state.rtl)
        std::reverse(runs.begin(), runs.end());
    return runs;
}

namespace {

// The outline's width as drawn: a width that is not a number draws as the default 2.
double strokeWidthOf(const progressBarView::look& style)
{
    return std::isfinite(style.strokeWidth) ? style.strokeWidth : 2.0;
}

// How far past the track its outline can reach.
double outlineReach(double strokeWidth)
{
    return std::isfinite(strokeWidth) ? std::abs(strokeWidth) : 2.0;
}

// The pixels the track with its outline can touch: the kept drawing's area, and the outline's clip, whole or in
// part, so that the rounded ends are cut the same way in both and a part repainted alone matches the whole. The
// fills are clipped to the outline itself (drawFills).
QRect barArea(const QRectF& track, double strokeWidth)
{
    const double reach = outlineReach(strokeWidth);
    return track.adjusted(-reach, -reach, reach, reach).toAlignedRect();
}

// Within the straight part of a track whose long sides lie on pixel edges, the rounded outline cuts
// whole pixel rows only: there, clipping to those rows gives the very pixels of clipping to the outline,
// without rasterising the outline for each strip a turn draws again. Nothing when part is not such.
std::optional<QRect> straightBand(const QRectF& track, const QRect& part)
{
    const double radius = track.height() / 2;
    const bool onPixelEdges = std::floor(track.top()) == track.top() && std::floor(track.bottom()) == track.bottom();
    if (!onPixelEdges || part.isEmpty() || part.left() < track.left() + radius
        || part.left() + part.width() > track.right() - radius)
        return std::nullopt;
    const QRect rows(part.left(), int(track.top()), part.width(), int(track.bottom() - track.top()));
    return rows & part;
}

QPainterPath trackPath(const QRectF& track)
{
    const double radius = track.height() / 2;
    QPainterPath path;
    path.addRoundedRect(track, radius, radius);
    return path;
}

} // namespace

QRect progressBarView::progressChange(
    const QRectF& track, double strokeWidth, const pageState& before, const pageState& after, double viewHeight)
{
    const QRectF from = progressRect(track, strokeWidth, before);
    const QRectF to = progressRect(track, strokeWidth, after);
    if (from == to || !isUsableTrack(track))
        return {};
    // What changed: between the old and the new place of each edge that moved; all of a fill that
    // appears or goes.
    double left = std::numeric_limits<double>::infinity();
    double right = -left;
    const auto take = [&](double a, double b) {
        left = std::min({ left, a, b });
        right = std::max({ right, a, b });
    };
    if (from.width() <= 0 || to.width() <= 0) {
        for (const QRectF& fill : { from, to }) {
            if (fill.width() > 0)
                take(fill.left(), fill.right());
        }
    } else {
        if (from.left() != to.left())
            take(from.left(), to.left());
        if (from.right() != to.right())
            take(from.right(), to.right());
    }
    if (!(left <= right) || !std::isfinite(left) || !std::isfinite(right) || !std::isfinite(viewHeight))
        return {};
    const int height = int(std::ceil(std::clamp(viewHeight, 0.0, 1e9)));
    // An edge in or near a rounded end repaints the whole track with its outline: the end's curve is
    // drawn in one piece.
    const double s = outlineReach(strokeWidth);
    const double radius = track.height() / 2;
    if (left < track.left() + radius + s || right > track.right() - radius - s) {
        const QRect whole = barArea(track, strokeWidth);
        return QRect(whole.left(), 0, whole.width(), height);
    }
    // A pixel more on each side for the edges' antialiasing.
    const int x = int(std::floor(left)) - 1;
    const int xEnd = int(std::ceil(right)) + 1;
    return QRect(x, 0, xEnd - x, height);
}

void progressBarView::drawBar(
    QPainter& painter, const QRectF& track, const look& style, const pageState& state, double opacity)
{
    const double s = strokeWidthOf(style);
    const QRect everything(QPoint(-(1 << 29), -(1 << 29)), QPoint(1 << 29, 1 << 29));
    drawBar(painter, track, style, state, bookmarkRuns(track, s, state), everything, opacity);
}

void progressBarView::drawBar(QPainter& painter, const QRectF& track, const look& style, const pageState& state,
    const QList<QRectF>& runs, const QRect& dirty, double opacity)
{
    if (!isUsableTrack(track) || !(opacity > 0))
        return;
    if (opacity < 1) {
        // The track with its outline fits in the rectangle around it widened by the stroke. Only the part
        // within dirty is composed, on the same pixel grid, so a part repainted alone matches the whole.
        const QRect area = barArea(track, style.strokeWidth) & dirty;
        if (area.isEmpty() || qint64(area.width()) * area.height() > (qint64(1) << 24))
            return;
        QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        QPainter layerPainter(&layer);
        layerPainter.translate(-area.topLeft());
        drawBar(layerPainter, track, style, state, runs, area, 1.0);
        layerPainter.end();
        painter.save();
        painter.setOpacity(painter.opacity() * opacity);
        painter.drawImage(area.topLeft(), layer);
        painter.restore();
        return;
    }
    drawOutline(painter, track, style, dirty);
    drawFills(painter, track, style, state, runs, dirty);
}

void progressBarView::drawOutline(QPainter& painter, const QRectF& track, const look& style, const QRect& dirty)
{
    const double s = strokeWidthOf(style);
    if (!isUsableTrack(track) || !(s > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(barArea(track, s) & dirty, Qt::IntersectClip);
    painter.setPen(QPen(style.strokeColor, s));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(trackPath(track));
    painter.restore();
}

void progressBarView::drawFills(QPainter& painter, const QRectF& track, const look& style, const pageState& state,
    const QList<QRectF>& runs, const QRect& dirty)
{
    if (!isUsableTrack(track))
        return;
    const double s = strokeWidthOf(style);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The fills are kept within dirty by their own rectangles, not by a clip to it: under a clip rectangle
    // that cuts into the outline, the toolkit covers the outline's part-covered edge pixels fully, and a
    // strip drawn again would differ from the whole bar along the outline's inner edge. The straight band
    // is a rectangle only where the outline has no such pixels.
    if (const std::optional<QRect> band = straightBand(track, dirty))
        painter.setClipRect(*band, Qt::IntersectClip);
    else
        painter.setClipPath(trackPath(track), Qt::IntersectClip);
    const QRectF within = QRectF(dirty);
    painter.fillRect(track & within, style.remainColor);
    const QRectF progress = progressRect(track, s, state) & within;
    if (progress.width() > 0)
        painter.fillRect(progress, style.progressColor);
    // Only the runs that reach into dirty: the first one whose right end lies past its left side, on
    // until one starts beyond its right side.
    auto run = std::lower_bound(
        runs.cbegin(), runs.cend(), within.left(), [](const QRectF& mark, double x) { return mark.right() < x; });
    for (; run != runs.cend() && run->left() <= within.right(); ++run)
        painter.fillRect(*run & within, style.bookmarkColor);
    painter.restore();
}

// ---- the view ----

progressBarView::progressBarView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("progressBarView"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setMouseTracking(true);
}

progressBarView::~progressBarView()
{
    if (m_hoverCalls)
        m_hoverCalls->cancelAll();
}

void progressBarView::setViewer(viewerController* viewer)
{
    m_viewer = viewer;
}

void progressBarView::setHoverCalls(std::shared_ptr<platform::DelayedCalls> calls)
{
    m_hoverCalls = std::move(calls);
}

void progressBarView::setAlpha(double alpha)
{
    if (alpha == m_alpha)
        return;
    m_alpha = alpha;
    update();
}

void progressBarView::updateProgressBarRectForSize(const QSizeF& size)
{
    const look style = currentLook();
    m_progressBarRect = trackRect(size, style.widthRatio, style.strokeWidth);
    m_cornerRadius = m_progressBarRect.height() / 2;
}

void progressBarView::updateProgressBarRect()
{
    updateProgressBarRectForSize(size());
}

void progressBarView::resizeEvent(QResizeEvent* event)
{
    updateProgressBarRectForSize(event->size());
    QWidget::resizeEvent(event);
}

progressBarView::pageState progressBarView::liveState() const
{
    pageState state;
    const viewerController* v = m_viewer;
    if (!v)
        return state;
    state.count = std::max<qint64>(0, v->numberOfItems());
    state.current = v->currentIndex();
    state.spread = v->isDisplaySpreadAtView();
    state.rtl = v->isRtl();
    if (state.count > 0)
        state.bookmarks = m_shown.bookmarks;
    return state;
}

progressBarView::pageState progressBarView::currentPageState() const
{
    pageState state = liveState();
    state.bookmarks.clear();
    if (const viewerController* v = m_viewer) {
        if (const auto group = v->readGroup(); group && state.count > 0)
            state.bookmarks = viewerReadGroupQueries::bookmarkedIndexes(*group);
    }
    return state;
}

void progressBarView::pageMoved()
{
    const pageState before = m_shown;
    const bool hadShown = std::exchange(m_hasShown, true);
    // The marks are kept between turns: every change of them (a toggle, a file event, a new order) refreshes the
    // bar, so a turn does not read the book's marks again unless its pages changed under it.
    m_shown = hadShown ? liveState() : currentPageState();
    if (hadShown && (before.count != m_shown.count || before.rtl != m_shown.rtl))
        m_shown = currentPageState();
    if (!hadShown || before.count != m_shown.count || before.rtl != m_shown.rtl
        || before.bookmarks != m_shown.bookmarks) {
        m_runsValid = false;
        update();
        return;
    }
    const look style = currentLook();
    const double s = strokeWidthOf(style);
    const QRect changed = progressChange(m_progressBarRect, s, before, m_shown, height()) & rect();
    if (!changed.isEmpty())
        update(changed);
}

void progressBarView::refresh()
{
    // Read again when next painted or moved: a burst of changes (many bookmarks added one after another)
    // reads the document and its marks once, not once a change.
    m_hasShown = false;
    m_runsValid = false;
    update();
}

const QList<QRectF>& progressBarView::runsFor(const pageState& state, double strokeWidth)
{
    if (!m_runsValid || m_runsTrack != m_progressBarRect || m_runsStroke != strokeWidth || m_runsCount != state.count
        || m_runsRtl != state.rtl) {
        m_runs = bookmarkRuns(m_progressBarRect, strokeWidth, state);
        m_runsTrack = m_progressBarRect;
        m_runsStroke = strokeWidth;
        m_runsCount = state.count;
        m_runsRtl = state.rtl;
        m_runsValid = true;
        ++m_runsVersion;
    }
    return m_runs;
}

const QImage& progressBarView::layerFor(const look& style, const pageState& state, const QList<QRectF>& runs)
{
    const QRectF& track = m_progressBarRect;
    const QRect area = isUsableTrack(track) ? barArea(track, style.strokeWidth) : QRect();
    // As drawBar: an area it would not compose draws nothing.
    if (area.isEmpty() || qint64(area.width()) * area.height() > (qint64(1) << 24)) {
        m_layer = QImage();
        m_outline = QImage();
        m_layerArea = QRect();
        return m_layer;
    }
    const layerKey key { area, track, style.strokeWidth, style.progressColor, style.remainColor, style.strokeColor,
        style.bookmarkColor, state.count, state.rtl, m_runsVersion };
    // The outline drawn on transparent pixels is what the kept outline holds there: copied in, then the fills
    // laid over it, the strip has the pixels of the whole drawing.
    const auto drawWithin = [&](const QRect& dirty) {
        QPainter painter(&m_layer);
        painter.translate(-area.topLeft());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(dirty.topLeft(), m_outline, dirty.translated(-area.topLeft()));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        drawFills(painter, track, style, state, runs, dirty);
    };
    if (m_layer.isNull() || !(key == m_layerKey)) {
        m_layer = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        m_outline = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        if (m_layer.isNull() || m_outline.isNull()) {
            m_layer = QImage();
            m_outline = QImage();
            m_layerArea = QRect();
            return m_layer;
        }
        m_outline.fill(Qt::transparent);
        {
            QPainter painter(&m_outline);
            painter.translate(-area.topLeft());
            drawOutline(painter, track, style, area);
        }
        m_layerKey = key;
        m_layerArea = area;
        drawWithin(area);
    } else if (m_layerCurrent != state.current || m_layerSpread != state.spread) {
        // Each part of the drawing matches the whole (drawBar keeps them on one pixel grid): only the strip
        // whose fill moved is drawn again.
        pageState before = state;
        before.current = m_layerCurrent;
        before.spread = m_layerSpread;
        const double s = strokeWidthOf(style);
        const QRect strip = progressChange(track, s, before, state, height()) & area;
        if (!strip.isEmpty())
            drawWithin(strip);
    }
    m_layerCurrent = state.current;
    m_layerSpread = state.spread;
    return m_layer;
}

void progressBarView::paintEvent(QPaintEvent* event)
{
    if (!m_hasShown) {
        m_shown = currentPageState();
        m_hasShown = true;
    }
    const look style = currentLook();
    const pageState state = liveState();
    const double s = strokeWidthOf(style);
    const QList<QRectF>& runs = runsFor(state, s);
    const double alpha = std::clamp(m_alpha, 0.0, 1.0);
    if (!(alpha > 0))
        return;
    QPainter painter(this);
    // A turn repaints the page area under the bar and, apart from it, the strip whose fill moved: each part is
    // drawn alone rather than all the bar between them. A region of many pieces is drawn as one.
    const QRegion& region = event->region();
    if (alpha < 1) {
        // Translucent: the kept drawing is laid at the bar's opacity, as drawBar composes it.
        const QImage& layer = layerFor(style, state, runs);
        if (layer.isNull())
            return;
        painter.setOpacity(alpha);
        const auto lay = [&](const QRect& part) {
            const QRect target = part & m_layerArea;
            if (!target.isEmpty())
                painter.drawImage(target.topLeft(), layer, target.translated(-m_layerArea.topLeft()));
        };
        if (region.rectCount() > maxSeparatelyDrawnParts) {
            lay(region.boundingRect());
            return;
        }
        for (const QRect& part : region)
            lay(part);
        return;
    }
    if (region.rectCount() > maxSeparatelyDrawnParts) {
        drawBar(painter, m_progressBarRect, style, state, runs, region.boundingRect(), alpha);
        return;
    }
    for (const QRect& part : region)
        drawBar(painter, m_progressBarRect, style, state, runs, part, alpha);
}

qint64 progressBarView::indexForPoint(const QPointF& point) const
{
    const viewerController* v = m_viewer;
    if (!v)
        return notFound;
    return indexForX(point.x(), m_progressBarRect, std::max<qint64>(0, v->numberOfItems()), v->lastIndex(), v->isRtl());
}

void progressBarView::updateLastSelectedIndexAtPoint(const QPointF& point)
{
    m_lastSelectedIndex = indexForPoint(point);
}

bool progressBarView::hasPages() const
{
    return m_viewer && m_viewer->readGroup() && m_viewer->numberOfItems() > 0;
}

bool progressBarView::windowIsActive() const
{
    return window() && window()->isActiveWindow();
}

// ---- the pointer resting on the bar ----

void progressBarView::mouseEntered(const QPointF& location)
{
    viewerController* v = m_viewer;
    const bool displayOnHover
        = platform::UserDefaults::standard().integerForKey(QStringLiteral("thumbnailBarDisplayCondition")) == 0;
    if (v && displayOnHover && !v->hasAttachedSheet() && !v->isSharing())
        delayedToggleThumbnailsAtPoint(location);
    m_mouseIsIn = true;
}

void progressBarView::delayedToggleThumbnailsAtPoint(const QPointF& location)
{
    if (!m_viewer || m_viewer->hasThumbnails() || !m_hoverCalls)
        return;
    QPointer<progressBarView> self(this);
    m_hoverCalls->schedule(
        hoverDelaySeconds,
        [self, location] {
            if (self)
                self->doToggleThumbnailsAtPoint(location);
        },
        pointKey(location));
}

void progressBarView::doToggleThumbnailsAtPoint(const QPointF& point)
{
    viewerController* v = m_viewer;
    if (!v || !m_mouseIsIn || v->hasThumbnails() || v->isResizeProgressBar() || m_mouseIsHeldDown
        || !v->isCompleteLoading() || !hasPages())
        return;
    const qint64 index = indexForPoint(point);
    if (index == notFound || index >= v->numberOfItems())
        return;
    v->setHadProgressBar(v->hasProgressBar());
    v->doToggleThumbnails(true, true, false);
    // The area is laid out first; then it scrolls to the page under the pointer.
    const QPointF inMain = mapTo(parentWidget() ? parentWidget() : this, point);
    QPointer<viewerController> viewer(v);
    if (const std::shared_ptr<platform::Clock> clock = v->timerClock()) {
        clock->startTimer(qint64(scrollAfterOpenSeconds * 1000), [viewer, inMain] {
            if (viewer)
                viewer->scrollToPointInThumbnails(inMain);
        });
    }
}

void progressBarView::mouseExited()
{
    if (m_hoverCalls)
        m_hoverCalls->cancelAll();
    if (m_viewer && !m_viewer->isShownThumbnails())
        m_viewer->doToggleThumbnails(false, true, false);
    m_mouseIsIn = false;
}

// ---- following the pointer ----

void progressBarView::mouseMoved(const QPointF& location)
{
    const bool displayOnHover
        = platform::UserDefaults::standard().integerForKey(QStringLiteral("thumbnailBarDisplayCondition")) == 0;
    if (displayOnHover && rect().contains(location.toPoint()))
        checkLastPoint(location, true);
}

void progressBarView::checkLastPoint(const QPointF& location, bool showThumbnails)
{
    viewerController* v = m_viewer;
    if (!v || !hasPages())
        return;
    const qint64 index = indexForPoint(location);
    if (index == notFound || index >= v->numberOfItems())
        return;
    if (showThumbnails) {
        if (!v->hasThumbnails())
            delayedToggleThumbnailsAtPoint(location);
        v->scrollToPointInThumbnails(mapTo(parentWidget() ? parentWidget() : this, location));
    }
    m_lastSelectedIndex = index;
}

// ---- clicks and the height drag ----

bool progressBarView::determineResize(const QPointF& location)
{
    if (!gripZone(size(), m_position).contains(location))
        return false;
    m_mouseIsHeldDown = true;
    if (m_viewer)
        m_viewer->setIsResizeProgressBar(true);
    return true;
}

void progressBarView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (windowIsActive())
        mouseEntered(event->position());
}

void progressBarView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    mouseExited();
}

void progressBarView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF location = event->position();
    if (event->buttons() & Qt::LeftButton) {
        if (m_mouseIsHeldDown) {
            // The main view resizes the bar.
            event->ignore();
            return;
        }
        if (rect().contains(location.toPoint()))
            checkLastPoint(location, true);
        event->accept();
        return;
    }
    if (!windowIsActive())
        return;
    // A pointer that arrived without an enter event (a window made active under it) counts as in.
    if (!m_mouseIsIn)
        mouseEntered(location);
    mouseMoved(location);
}

void progressBarView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    determineResize(event->position());
    // A press opens the thumbnails a moment later whatever the hover setting.
    checkLastPoint(event->position(), true);
}

void progressBarView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    viewerController* v = m_viewer;
    if (m_mouseIsHeldDown) {
        if (v)
            v->setIsResizeProgressBar(false);
        m_mouseIsHeldDown = false;
        return;
    }
    if (!v || !hasPages() || v->isSharing())
        return;
    if (v->isResizeProgressBar()) {
        event->ignore();
        return;
    }
    if (m_lastSelectedIndex == notFound || m_lastSelectedIndex < 0 || m_lastSelectedIndex >= v->numberOfItems())
        return;
    v->moveTo(m_lastSelectedIndex, 0, -1);
    if (v->isShownThumbnails())
        v->setIsShownThumbnails(false);
}
