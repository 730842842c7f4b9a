#pragma once

#include <QColor>
#include <QPushButton>

// A button that shows a colour and lets the user pick another one in the colour chooser.
class colorWell : public QPushButton {
    Q_OBJECT
public:
    explicit colorWell(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    // Shows color; emits colorChanged when it differs.
    void setColor(const QColor& color);

Q_SIGNALS:
    void colorChanged(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void chooseColor();

    QColor m_color = Qt::white;
};
