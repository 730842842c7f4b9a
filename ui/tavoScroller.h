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
//
// While it is fully transparent, or not used at all, it is hidden rather than only clear: nothing
// then lies over the content it scrolls, which can scroll by moving its pixels. Hidden, it cannot see
// the pointer itself; its parent passes the pointer's moves on (parentPointerMoved), and a move onto
// its place counts as the pointer entering.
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
    // A scroller out of use stays hidden whatever its opacity (the bar's vertical one).
    void setInUse(bool inUse);
    bool isInUse() const { return m_inUse; }
    // Lays the scroller along the right (vertical) or bottom (horizontal) edge of area, given in its
    // parent's coordinates, and raises it above the content.
    void placeAlongEdge(const QRect& area);

    // The pointer's comings and goings (also sent by the mouse events).
    void pointerEntered();
    // The pointer moved to point, in the parent's coordinates: onto the hidden scroller's place, it enters.
    void parentPointerMoved(const QPoint& point);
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
    void applyAlpha(double alpha);
    void updateVisibility();

    double m_alphaValue = 1.0;
    bool m_inUse = true;
    QPointer<QVariantAnimation> m_animation;
    platform::Coalescer m_fadeOutDelay;
};
