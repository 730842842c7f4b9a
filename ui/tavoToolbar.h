#pragma once

#include <QToolBar>

class QAction;
class menuResponder;

// A toolbar whose custom-view items are refreshed by the objects that perform their actions:
// validateVisibleItems asks every responder around each visible item's view (its view controllers
// outward, the window's controller, the application delegate) that takes the item's action.
class tavoToolbar : public QToolBar {
    Q_OBJECT
public:
    explicit tavoToolbar(QWidget* parent = nullptr);
    explicit tavoToolbar(const QString& title, QWidget* parent = nullptr);

    void validateVisibleItems();
    // The responders asked for one item shown as view, in order, each once.
    static QList<menuResponder*> respondersAround(const QWidget* view);
};
