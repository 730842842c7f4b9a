#pragma once

#include <QWidget>

// The bar under the history list that holds the "Clear History" button, outlined by one line in the
// palette's mid colour.
class historyButtonBar : public QWidget {
    Q_OBJECT
public:
    explicit historyButtonBar(QWidget* parent = nullptr);

    // The outline: from (-0.5, -0.5), as wide as the bar plus half a pixel and one pixel less high,
    // so its left, top and right lines fall outside and only the bottom-less frame's top shows.
    static QRectF outlineRect(const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;
};
