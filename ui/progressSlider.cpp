#include "ui/progressSlider.h"

#include "ui/progressSliderCell.h"

#include <QPainter>

progressSlider::progressSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    // Every change repaints the whole control: the fill and the knob move together.
    connect(this, &QSlider::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QSlider::rangeChanged, this, qOverload<>(&QWidget::update));
}

void progressSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    progressSliderCell::drawWithFrame(
        painter, QRectF(rect()), progressSliderCell::fraction(value(), minimum(), maximum()), palette());
}
