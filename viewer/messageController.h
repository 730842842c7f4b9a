#pragma once

#include "viewer/tavoOverlayViewController.h"

#include <QPointer>
#include <QSize>

#include <atomic>
#include <memory>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
namespace platform {
class Clock;
class Coalescer;
} // namespace platform

// The message HUD of a viewer: a rounded panel centred over the page area with an icon and a short
// message, which fades out by itself (the slideshow announces its start and stop with it). The
// viewer keeps one for its life and adds and removes its view as messages come and go.
//
// Its delayed removal runs on the viewer's timer clock; a new schedule replaces the waiting one and
// restore() cancels it together with a fade already running. Main thread, except
// removeWithAnimation(bool), which may be called from any thread.
class messageController : public tavoOverlayViewController {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 20;
    // Length of the reveal and of the fade-out, in milliseconds.
    static constexpr int fadeMs = 200;

    explicit messageController(std::shared_ptr<platform::Clock> clock, QObject* parent = nullptr);
    ~messageController() override;

    void viewDidLoad() override;

    // The view is width wide and at least height high.
    void setDefaultConstraintsWithSize(int width, int height);
    // Centres the view in mainView, now and whenever mainView is resized.
    void getConstraintsForMainView(QWidget* mainView);
    // The HUD's frame in a main view of that size.
    QRect frameInMainView(const QSize& mainSize) const;

    // Category 0 shows the play icon, 1 the pause icon; others keep the icon. The text is plain.
    void displayMessage(const QString& message, int category);
    QString message() const;
    // The icon's theme name of the category last shown ("" before any).
    QString iconName() const { return m_iconName; }

    // Fades the view in over fadeMs.
    void reveal();
    // Cancels the waiting removal and a running fade, and shows the view fully opaque.
    void restore();
    // Schedules removeWithAnimation() after seconds on the clock, replacing a waiting one.
    void scheduleRemoveWithAnimation(double seconds);
    bool isRemovalScheduled() const;
    void removeWithAnimation();
    // Marks the removal pending and removes the view on the main thread, fading it when animate.
    void removeWithAnimation(bool animate);
    void removeWithAnimationInMainThread(bool animate);
    bool isProgressRemove() const { return m_isProgressRemove.load(); }
    void setIsProgressRemove(bool value) { m_isProgressRemove.store(value); }

    // The view's opacity now (1 without a fade).
    double opacity() const;
    bool isFading() const;

protected:
    void mainViewDidResize() override;

private:
    void removeView();
    void applyGeometry();

    std::unique_ptr<platform::Coalescer> m_removeDelay;
    QPointer<QLabel> m_iconView;
    QPointer<QLabel> m_messageField;
    QPointer<QGraphicsOpacityEffect> m_opacity;
    QPointer<QPropertyAnimation> m_fade;
    QString m_iconName;
    QSize m_minimumSize { 200, 200 };
    std::atomic<bool> m_isProgressRemove { false };
    // The running fade is the fade-out (its end removes the view).
    bool m_fadingOut = false;
};
