#include "display/selectionLayer.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QVariantAnimation>

#include <cmath>

namespace {

// How far the outline's repaints reach from the box's edge: half the line and a little for smoothing.
int outlineReach(double lineWidth)
{
    return int(std::ceil(lineWidth / 2)) + 2;
}

} // namespace

selectionLayer::selectionLayer(QWidget* pageView)
    : QWidget(pageView)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    m_dashes = new QVariantAnimation(this);
    connect(m_dashes, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setDashPhase(value.toDouble()); });
}

selectionLayer::~selectionLayer() = default;

void selectionLayer::setViewTransform(const QTransform& transform)
{
    m_viewTransform = transform;
}

QPainterPath selectionLayer::widgetPath() const
{
    return m_viewTransform.map(m_shape.path);
}

QRect selectionLayer::outlineBand() const
{
    const QRect box = widgetPath().boundingRect().toAlignedRect();
    if (box.isEmpty())
        return QRect();
    const int reach = outlineReach(m_shape.lineWidth);
    return box.adjusted(-reach, -reach, reach, reach);
}

void selectionLayer::refresh()
{
    // Repainting the band repaints the page view beneath, whose pass ends by placing the band
    // again: an unchanged band must not be repainted, or the two would feed each other.
    const QRect band = widgetPath().boundingRect().toAlignedRect().adjusted(-3, -3, 3, 3);
    if (band != m_shownBand) {
        update(m_shownBand.united(band));
        m_shownBand = band;
    }
    if (m_shape.dashPhaseSeconds > 0 && m_dashes->state() != QAbstractAnimation::Running) {
        m_dashes->setStartValue(m_shape.dashPhaseFrom);
        m_dashes->setEndValue(m_shape.dashPhaseTo);
        m_dashes->setDuration(int(m_shape.dashPhaseSeconds * 1000));
        m_dashes->setLoopCount(-1);
        setDashesRunning(true);
    }
}

void selectionLayer::setDashesRunning(bool running)
{
    if (running)
        m_dashes->start();
    else
        m_dashes->stop();
}

void selectionLayer::setDashPhase(double phase)
{
    m_dashPhase = phase;
    // Only the four edges move: the fill inside stays as it is.
    const QRect outer = outlineBand();
    if (outer.isEmpty())
        return;
    const int reach = outlineReach(m_shape.lineWidth);
    const QRect inner = outer.adjusted(2 * reach, 2 * reach, -2 * reach, -2 * reach);
    update(inner.isEmpty() ? QRegion(outer) : QRegion(outer).subtracted(QRegion(inner)));
}

void selectionLayer::paintEvent(QPaintEvent*)
{
    const QPainterPath path = widgetPath();
    if (path.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, m_shape.fillColor);
    QPen pen(m_shape.strokeColor, m_shape.lineWidth);
    // Qt measures dashes in pen widths; the toolkit's pattern is in points.
    if (m_shape.lineWidth > 0 && !m_shape.dashPattern.isEmpty()) {
        QList<qreal> dashes;
        for (double d : m_shape.dashPattern)
            dashes.append(d / m_shape.lineWidth);
        pen.setDashPattern(dashes);
        pen.setDashOffset(m_dashPhase / m_shape.lineWidth);
    }
    painter.setPen(pen);
    painter.drawPath(path);
}
