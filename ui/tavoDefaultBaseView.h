#pragma once

#include <QVariant>
#include <QWidget>

class viewerControllerInterface;

// Base view of the page display: printing goes to the viewer that controls its window.
class tavoDefaultBaseView : public QWidget {
    Q_OBJECT
public:
    explicit tavoDefaultBaseView(QWidget* parent = nullptr);
    ~tavoDefaultBaseView() override;

    // Asks the viewer controlling this view's window to print its page view; nothing otherwise.
    void print(const QVariant& sender = {});

    // The viewer controller of the window this view is in, or null.
    static viewerControllerInterface* viewerControllerOf(const QWidget* widget);
};
