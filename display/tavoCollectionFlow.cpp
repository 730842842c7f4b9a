#include "display/tavoCollectionFlow.h"

#include "platform/CollectionLayoutContext.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double singlePrecision(double value)
{
    return double(float(value));
}

// Finite and positive in both dimensions; NaN fails every comparison. Inline, as a pass asks it of
// every page.
inline bool finitePositive(const QSizeF& size)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    return size.width() > 0 && size.height() > 0 && size.width() < infinity && size.height() < infinity;
}

QRectF integralFrame(double x, double y, double w, double h)
{
    const double left = std::floor(x);
    const double top = std::floor(y);
    return QRectF(left, top, std::ceil(x + w) - left, std::ceil(y + h) - top);
}

} // namespace

tavoCollectionFlow::tavoCollectionFlow() = default;
tavoCollectionFlow::~tavoCollectionFlow() = default;

bool tavoCollectionFlow::isKnownSize(const QSizeF& size)
{
    return finitePositive(size);
}

void tavoCollectionFlow::setShowLineSpacing(bool show)
{
    m_showLineSpacing = show;
    m_realLineSpacing = show ? m_lineSpacing : 0.0f;
}

void tavoCollectionFlow::setLineSpacing(float spacing)
{
    m_lineSpacing = spacing;
    m_realLineSpacing = m_showLineSpacing ? spacing : 0.0f;
}

void tavoCollectionFlow::invalidate()
{
    m_keepKnownSizes = false;
    platform::CollectionViewLayout::invalidate();
}

void tavoCollectionFlow::invalidateFrames()
{
    // A full invalidation still pending keeps its full read.
    if (isValid())
        m_keepKnownSizes = true;
    platform::CollectionViewLayout::invalidate();
}

void tavoCollectionFlow::prepare()
{
    const platform::CollectionLayoutContext* c = context();
    // During a pinch the frames of the last pass stay; the scroll view scales them.
    if (c && c->isLiveMagnification())
        return;
    const qint64 n = c ? std::max<qint64>(0, c->numberOfItems()) : 0;
    const bool keepKnown = m_keepKnownSizes && n == m_count && size_t(n) == m_sizes.size();
    m_keepKnownSizes = false;
    m_contentSize = QSizeF();
    m_count = n;
    m_sizes.resize(size_t(n));
    m_frames.resize(size_t(n));
    if (n == 0)
        return;
    const double W = singlePrecision(c->bounds().width());
    const double z = singlePrecision(m_zoom ? m_zoom() : 1.0f);
    const QRectF enclosing = c->enclosingFrame();

    // One read of every size (of every size not yet known when only frames moved). The same walk works
    // out each known page's height, kept in its frame until the second walk stacks the frames, and sums
    // the known pages' heights at the enclosing width for the estimate of the others.
    const double E = singlePrecision(std::floor(z * enclosing.width()));
    // The strip usually fills its enclosing view: one ratio then serves both heights.
    const bool sameWidth = E == W;
    double sum = 0;
    qint64 known = 0;
    for (qint64 i = 0; i < n; ++i) {
        const QSizeF kept = keepKnown ? m_sizes[size_t(i)] : QSizeF();
        const QSizeF s = !kept.isEmpty() ? kept : m_sizeAt ? m_sizeAt(i) : QSizeF();
        QRectF& frame = m_frames[size_t(i)];
        if (finitePositive(s)) {
            m_sizes[size_t(i)] = s;
            const double r = singlePrecision(W / s.width());
            const double rE = sameWidth ? r : singlePrecision(E / s.width());
            sum += singlePrecision(rE * s.height());
            frame.setHeight(singlePrecision(z * singlePrecision(s.height() * r)));
            ++known;
        } else {
            m_sizes[size_t(i)] = QSizeF();
            frame.setHeight(-1);
        }
    }
    m_estimate = known > 0 ? QSizeF(E, std::floor(sum / double(known))) : QSizeF(E, std::floor(enclosing.height()));

    const double spacing = m_showLineSpacing ? singlePrecision(z * m_lineSpacing) : 0.0;
    // Every page of known size is z × W wide and every estimated one as wide as the estimate, so
    // the horizontal extent of a frame takes one of two values, worked out once per pass.
    const double knownWidth = singlePrecision(z * W);
    const double estimatedWidth = singlePrecision(m_estimate.width());
    const double estimatedHeight = singlePrecision(m_estimate.height());
    const QRectF knownSpan = integralFrame(singlePrecision((W - knownWidth) * 0.5), 0, knownWidth, 0);
    const QRectF estimatedSpan = integralFrame(singlePrecision((W - estimatedWidth) * 0.5), 0, estimatedWidth, 0);
    // y stays a whole number (it sums whole frame heights), so each frame's top is y itself and its
    // height the page height rounded up.
    double y = 0;
    for (QRectF& frame : m_frames) {
        const bool isKnown = frame.height() >= 0;
        double h = isKnown ? frame.height() : estimatedHeight;
        if (m_showLineSpacing)
            h = singlePrecision(h + spacing);
        const QRectF& span = isKnown ? knownSpan : estimatedSpan;
        const double height = std::ceil(h);
        frame = QRectF(span.left(), y, span.width(), height);
        y += height;
    }
    m_contentSize = QSizeF(std::round(W), std::round(y));
}

const std::vector<platform::CollectionLayoutAttributes>& tavoCollectionFlow::attributesForElementsInRect(
    const QRectF& rect)
{
    m_elementsInRect.clear();
    const auto begin = m_frames.begin();
    const auto end = begin + std::min<qint64>(m_count, qint64(m_frames.size()));
    // The frames are stacked: the first page reaching below the rectangle's top is where the answer starts.
    auto it = std::upper_bound(
        begin, end, rect.top(), [](double top, const QRectF& frame) { return top < frame.bottom(); });
    for (; it != end; ++it) {
        if (!it->intersects(rect)) {
            if (it->top() >= rect.bottom())
                break;
            continue;
        }
        const qint64 index = qint64(it - begin);
        m_elementsInRect.push_back({ index, *it, index });
    }
    return m_elementsInRect;
}

platform::CollectionLayoutAttributes tavoCollectionFlow::attributesForItem(qint64 index) const
{
    if (index < 0 || index >= m_count || index >= qint64(m_frames.size()))
        return {};
    return { index, m_frames[size_t(index)], index };
}

QRectF tavoCollectionFlow::frameAtIndex(qint64 index) const
{
    return attributesForItem(index).frame;
}
