#pragma once

#include "ui/progressDrawing.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <array>
#include <optional>

// The program's own progress control: a bar or a spinning round indicator, indeterminate (a moving
// stripe, or fins turning on a 50 ms timer) or determinate (a filled bar, or a pie). It comes in
// two control sizes, regular (32 px) and small (16 px), and can be tinted with one colour that
// replaces every drawn pixel's colour and keeps its alpha. Threaded animation is only a flag: every
// step runs on the GUI thread.
class progressIndicator : public QWidget {
    Q_OBJECT
public:
    enum indicatorStyle : int { barStyle = 0, spinningStyle = 1 };
    enum controlSize : int { regularControlSize = 0, smallControlSize = 1 };
    static constexpr int animationIntervalMs = 50;
    static constexpr int regularSide = 32;
    static constexpr int smallSide = 16;

    explicit progressIndicator(QWidget* parent = nullptr);

    indicatorStyle style() const { return m_style; }
    void setStyle(indicatorStyle style);
    controlSize indicatorSize() const { return m_controlSize; }
    // Regular: 32 px (a bar 32 px high at most); small: 16 px.
    void setControlSize(controlSize size);
    bool isIndeterminate() const { return m_indeterminate; }
    void setIndeterminate(bool indeterminate);
    bool usesThreadedAnimation() const { return m_usesThreadedAnimation; }
    void setUsesThreadedAnimation(bool threaded) { m_usesThreadedAnimation = threaded; }
    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    double doubleValue() const { return m_value; }
    void setMinValue(double value);
    void setMaxValue(double value);
    void setDoubleValue(double value);

    // Only an indeterminate indicator moves; a determinate one shows its value either way.
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_animating; }
    // The animation's step (which fin leads, where the stripe is).
    int animationStep() const { return m_step; }

    std::optional<QColor> customColor() const { return m_customColor; }
    void setCustomColor(const std::optional<QColor>& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advance();
    void drawContent(QPainter& painter, const QRectF& area) const;

    indicatorStyle m_style = barStyle;
    controlSize m_controlSize = regularControlSize;
    bool m_indeterminate = true;
    bool m_usesThreadedAnimation = false;
    bool m_animating = false;
    double m_minValue = 0;
    double m_maxValue = 100;
    double m_value = 0;
    int m_step = 0;
    QTimer m_timer;
    std::optional<QColor> m_customColor;
};
