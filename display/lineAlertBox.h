#pragma once

#include <QColor>
#include <QWidget>

// The background of a line alert: a filled rectangle with a one-point outline. The fill is orange
// on a dark palette and the highlight colour otherwise; the outline takes the placeholder-text
// colour.
class lineAlertBox : public QWidget {
    Q_OBJECT
public:
    explicit lineAlertBox(QWidget* parent = nullptr);

    // The palette counts as dark when its window colour's lightness is below one half.
    static bool isDarkPalette(const QPalette& palette);
    static QColor fillColour(const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
};
