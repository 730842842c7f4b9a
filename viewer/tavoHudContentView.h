#pragma once

#include <QWidget>

class QPaintEvent;

// The content of a HUD panel: a dark, slightly translucent background behind the controls.
class tavoHudContentView : public QWidget {
    Q_OBJECT
public:
    explicit tavoHudContentView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
