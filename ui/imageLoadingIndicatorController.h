#pragma once

#include "ui/progressIndicator.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

// A spinning indicator in a square view, shown while a page loads: 48 points with the regular
// indicator (size 0, also what the plain controller makes), or 24 with the small one (size 1). A
// new controller spins at once.
class imageLoadingIndicatorController : public QObject {
    Q_OBJECT
public:
    static constexpr int regularViewSide = 48;
    static constexpr int smallViewSide = 24;

    explicit imageLoadingIndicatorController(QObject* parent = nullptr);
    imageLoadingIndicatorController(int size, QObject* parent = nullptr);
    ~imageLoadingIndicatorController() override;

    QWidget* view() const { return m_view; }
    progressIndicator* loadingIndicator() const { return m_loadingIndicator; }
    // 0 regular, 1 small; any other value changes nothing.
    void setSize(int size);
    void startAnimation();
    void stopAnimation();

private:
    void viewDidLoad();

    QPointer<QWidget> m_view;
    QPointer<progressIndicator> m_loadingIndicator;
};
