#pragma once

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

// A small picture of the page shape from which a page counts as landscape: a frame, and inside it a
// page whose width-to-height ratio is the setting's ratio times that of the inner area, centred and
// filling one side.
class LandscapeImageView : public QWidget {
    Q_OBJECT
public:
    // The inner area is the bounds less a 2-point frame inset and a 5-point margin on every side.
    static constexpr float inset = 7;

    explicit LandscapeImageView(QWidget* parent = nullptr);

    // The page rectangle for view bounds of size and ratio r, in single precision.
    static QRectF pageRect(const QSizeF& size, float r);
    // Frame and page colours: light and dark gray, swapped on a dark palette.
    static QColor frameColor(bool dark);
    static QColor pageColor(bool dark);

    float ratio() const { return m_ratio; }
    void setRatio(float ratio);

    QSize sizeHint() const override { return { 96, 96 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_ratio = 1.0f;
};
