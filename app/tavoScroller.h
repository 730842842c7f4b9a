#pragma once

#include "platform/Coalescer.h"

#include <QPointer>
#include <QScrollBar>

#include <memory>

class QVariantAnimation;

// An overlay scroll bar that draws only its knob, at its own opacity (alphaValue): it comes in
// while the pointer is over it, when the "thumbnailBarDisplayScroller" setting is on, and fades out
// shortly after the pointer leaves, whatever the setting. It follows the pointer only in the active
// window. The thumbnail bar lays it over the edge of its viewport.
class tavoScroller : public QScrollBar {
    Q_OBJECT
public:
    static constexpr int fadeInMs = 100;
    static constexpr int fadeOutMs = 300;
    static constexpr double fadeOutDelaySeconds = 0.05;
    static constexpr int overlayThickness = 11;

    explicit tavoScroller(Qt::Orientation orientation, QWidget* parent = nullptr,
        std::shared_ptr<platform::Clock> clock = platform::Clock::system());
    ~tavoScroller() override;

    double alphaValue() const { return m_alphaValue; }
    // Sets the opacity at once (stopping a running fade).
    void setAlphaValue(double alpha);
    // Lays the scroller along the right (vertical) or bottom (horizontal) edge of area, given in its
    // parent's coordinates, and raises it above the content.
    void placeAlongEdge(const QRect& area);

    // The pointer's comings and goings (also sent by the mouse events).
    void pointerEntered();
    void pointerMoved();
    void pointerExited();
    void fadeOut();
    bool isFadeOutPending() const { return m_fadeOutDelay.isPending(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool tracksPointer() const;
    static bool displaysScroller();
    void animateAlphaTo(double alpha, int durationMs);

    double m_alphaValue = 1.0;
    QPointer<QVariantAnimation> m_animation;
    platform::Coalescer m_fadeOutDelay;
};
