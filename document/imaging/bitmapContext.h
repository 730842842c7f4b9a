#pragma once

#include "document/imaging/imageProperties.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <memory>

// An offscreen drawing surface with the drawing model of the toolkit: 8-bit premultiplied ARGB
// pixels, user coordinates with the origin at the lower left and y growing upwards, a current
// transform changed by translate/scale/rotate, a clip, a shadow and an interpolation quality that
// are saved and restored together.
class bitmapContext {
public:
    // The largest surface accepted, in pixels.
    static constexpr qint64 maximumPixels = imagingMaxPixels;

    // None when a side is not positive or the surface would pass maximumPixels.
    static std::unique_ptr<bitmapContext> create(int width, int height);
    // A surface drawn over the pixels of buffer, which are cleared first: a picture redrawn at the
    // same size each time (an animated page) reuses its memory instead of taking fresh pages. None
    // when the buffer is not premultiplied ARGB or is empty.
    static std::unique_ptr<bitmapContext> createReusing(QImage buffer);
    ~bitmapContext();
    bitmapContext(const bitmapContext&) = delete;
    bitmapContext& operator=(const bitmapContext&) = delete;

    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    // Ends drawing and hands over the pixels; the context is unusable afterwards.
    QImage takeImage();
    // A copy of the pixels drawn so far.
    QImage copyImage() const;

    void saveGState();
    void restoreGState();
    void translateCTM(double dx, double dy);
    void scaleCTM(double sx, double sy);
    void rotateCTM(double radians);
    // User space to the y-up pixel space of the surface.
    QTransform ctm() const { return m_state.ctm; }
    // The current clip as a y-up pixel rectangle.
    QRectF clipBoundingBox() const { return m_state.clip; }

    void clipToRect(const QRectF& rect);
    void fillRect(const QRectF& rect, const QColor& color);
    void fillRoundedRect(const QRectF& rect, double radiusX, double radiusY, const QColor& color);
    // Draws the image into rect with its top row at the rectangle's top (largest y). Without
    // resampling the image goes straight to the painter (for images already made at pixel size).
    void drawImage(const QRectF& rect, const QImage& image, bool resample = true);
    // Sets text from the top of the path rectangle, wrapping within its width.
    void drawText(const QRectF& pathRect, const QString& text, const QFont& font, const QColor& color);

    // Offset in y-up pixels; the shadow is the drawn shape's alpha blurred with sigma blur / 2.
    void setShadow(const QPointF& offset, double blur, const QColor& color);
    void clearShadow();
    // "interpolationSetting" numbering: 0 default, 1 none, 2 low, 3 high, 4 medium.
    void setInterpolationQuality(int quality);
    int interpolationQuality() const { return m_state.interpolation; }
    void setShouldAntialias(bool on);
    // Copy replaces destination pixels instead of blending over them.
    void setBlendModeCopy(bool on);

private:
    struct state {
        QTransform ctm;
        QRectF clip;
        QPointF shadowOffset;
        double shadowBlur = 0;
        QColor shadowColor;
        int interpolation = 0;
        bool antialias = true;
        bool copyBlend = false;
    };

    bitmapContext(int width, int height);
    explicit bitmapContext(QImage buffer);
    void begin();
    void applyState();
    QTransform deviceTransform() const;
    bool hasShadow() const;
    // The pixels of an image of imageSize drawn into rect (user space) that can reach the surface
    // through the clip, with a margin for resampling; empty when none can.
    QRect visiblePartOfImage(const QRectF& rect, const QSize& imageSize) const;
    // Paints through paint (in user space) with the current shadow beneath it.
    void paintShape(const QRectF& userBounds, const std::function<void(QPainter&)>& paint);

    QImage m_image;
    QPainter m_painter;
    state m_state;
    QList<state> m_saved;
};
