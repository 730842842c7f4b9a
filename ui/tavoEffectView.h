#pragma once

#include <QWidget>

// A panel background: a translucent rounded rectangle behind floating controls (the message and
// loading overlays). The corner radius follows the view's size unless set.
class tavoEffectView : public QWidget {
    Q_OBJECT
public:
    static constexpr float largestDefaultRadius = 10;

    explicit tavoEffectView(QWidget* parent = nullptr);

    // m / 10 for a view whose smaller side m is under 100, else 10.
    static float defaultRoundRadius(const QSizeF& size);
    // Sets the radius of the current size (what the interface did when it loaded the view).
    void applyDefaultRoundRadius();
    float roundRadius() const { return m_roundRadius; }
    void setRoundRadius(float radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_roundRadius = 0;
};
