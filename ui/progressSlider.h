#pragma once

#include <QSlider>

// A horizontal slider drawn as a progress capsule with a round knob (progressSliderCell); any
// change redraws it whole.
class progressSlider : public QSlider {
    Q_OBJECT
public:
    explicit progressSlider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
