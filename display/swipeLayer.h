#pragma once

#include <QGradientStops>
#include <QImage>
#include <QRectF>

// A picture with a frame (y-up, in its page view's coordinates) that stands for a page while a
// swipe is in progress; the spine shadow's layer carries a horizontal gradient instead.
class swipeLayer {
public:
    swipeLayer() = default;
    swipeLayer(const QRectF& frame, const QImage& contents)
        : m_frame(frame)
        , m_contents(contents)
    { }

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame) { m_frame = frame; }
    QImage contents() const { return m_contents; }
    void setContents(const QImage& contents) { m_contents = contents; }
    // Stops from the frame's left (0) to its right (1); empty for a picture layer.
    QGradientStops gradientStops() const { return m_stops; }
    void setGradientStops(const QGradientStops& stops) { m_stops = stops; }

private:
    QRectF m_frame;
    QImage m_contents;
    QGradientStops m_stops;
};
