#pragma once

#include <QPixmap>
#include <QWidget>

class QPaintEvent;

// A picture of the page that was on screen, laid over the new one while a fade turn runs and
// painted at a falling opacity. It paints the picture it was given and nothing else: a frame of
// the fade costs one blend of the dirty part, and the widgets below repaint from their own
// picture caches. Mouse events pass through to the page underneath.
class fadeSnapshotView : public QWidget {
    Q_OBJECT
public:
    explicit fadeSnapshotView(const QPixmap& picture, QWidget* parent = nullptr);

    QPixmap picture() const { return m_picture; }
    double opacity() const { return m_opacity; }
    // Clamped to [0, 1]; a value that is not a number leaves the opacity as it is.
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
    double m_opacity = 1.0;
};
