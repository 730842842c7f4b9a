#pragma once

#include "viewer/tavoOverlayViewController.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QRect>
#include <QSize>
#include <QToolButton>
class viewerController;

// The loading overlay over the top of a viewer's page area: a message, a progress indicator (a
// spinner, or a bar from 0 to 100) and an abort button. Category 0 is shown while a document opens,
// 1 while the remote control connects. Main thread.
//
// It is laid out as a raised child of the viewer's main view: 100 high, its top 30 below the main
// view's top, centred, max(450, 0.4 × width) wide when laid out and max(450, 0.3 × width) after
// each later resize of the main view (the narrower share keeps a resized window's page free).
class loadingController : public tavoOverlayViewController {
    Q_OBJECT
public:
    static constexpr float minimumWidth = 450;
    static constexpr int overlayHeight = 100;
    static constexpr int topMargin = 30;

    loadingController(viewerController* viewer, int category);
    ~loadingController() override;

    void viewDidLoad() override;

    // The main view was resized: follows it at 0.3 of its width.
    void changeWidth();
    float width() const { return m_width; }
    // Ignores an unchanged width; else keeps the larger of w and the minimum and re-lays the view.
    void setWidth(float w);
    int category() const { return m_category; }
    void setCategory(int category) { m_category = category; }

    // A fixed height of 100.
    void setDefaultConstraints();
    // Lays the view out in mainView (0.4 of its width) and follows mainView's size from now on.
    void getConstraintsForMainView(QWidget* mainView);
    void setupWidthForMainView(QWidget* mainView);
    // The overlay's frame in a main view of that size, at the current width.
    QRect frameInMainView(const QSize& mainSize) const;

    // A non-empty string becomes the message; an empty or null one is ignored.
    void displayString(const QString& text);
    QString message() const;
    bool isDisplayProgressIndicator() const;
    bool isProgressIndcatorIsIndeterminate() const;
    // 0 spinner, 1 bar 0 … 100; other kinds leave the indicator as it is.
    void setupProgressIndicatorCategory(int kind);
    // For 0 ≤ v < 100 a bar shows v; 100 turns a bar back into the spinner; anything else
    // (negative, above 100, NaN, infinities) changes nothing.
    void setProgressIndicatorValue(double v);
    // The shown value of a bar (-1 for a spinner).
    double progressIndicatorValue() const;
    // Fades the view in (0.2 s, easing in); the fade leaves no effect behind on the spinning view.
    void reveal();
    bool isRevealing() const;
    // Category 0 asks the viewer of the view's window to abort, 1 stops the remote control.
    void abort(QObject* sender = nullptr);

    QToolButton* cancelIconButton() const { return m_cancelIconButton; }
    QLabel* loadingMessageField() const { return m_loadingMessageField; }

protected:
    void mainViewDidResize() override;

private:
    void applyGeometry();

    QPointer<viewerController> m_viewerCtr;
    QPointer<QLabel> m_loadingMessageField;
    QPointer<QProgressBar> m_loadingProgressIndicator;
    QPointer<QToolButton> m_cancelIconButton;
    QPointer<QPropertyAnimation> m_reveal;
    double m_progressValue = 0;
    float m_width = 0;
    int m_category = 0;
    // Set once laid out: the width is applied to the view from then on.
    bool m_hasWidthConstraint = false;
    bool m_hasHeightConstraint = false;
};
