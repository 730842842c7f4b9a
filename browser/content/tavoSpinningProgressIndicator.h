#pragma once

#include "ui/progressDrawing.h"

#include <QColor>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QPainter;
class defaultHistoryItem;

// The reading-progress rule: what a book's reading-history record makes of a determinate indicator.
// View categories: 0 the thumbnail grid, 1 the list.
struct readingProgress {
    // A total above 0 pages: value and maxValue apply. Without pages both stay as they were.
    bool hasPages = false;
    double value = 0;
    double maxValue = 0;
    // Unset: the colour stays as it was (an unread book outside the grid and the list).
    std::optional<QColor> color;
};
inline constexpr int readingProgressGridCategory = 0;
inline constexpr int readingProgressListCategory = 1;
// A null record counts as a record of 0 pages, not read.
readingProgress readingProgressOf(const defaultHistoryItem* record, int viewCategory);
readingProgress readingProgressOf(const std::shared_ptr<defaultHistoryItem>& record, int viewCategory);

// A small round progress view. Determinate, a ring with a pie filling clockwise from the top;
// indeterminate, twelve fins that can spin and fade out.
//
// Both animation modes step on one 50 ms QTimer on the GUI thread; usesThreadedAnimation is kept
// as a setting only, so nothing here ever runs or draws on another thread. The fade reads the clock
// given to setClock (milliseconds, monotonic), so tests step time instead of sleeping.
class tavoSpinningProgressIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int animationIntervalMs = 50;
    static constexpr double fadeOutSeconds = 0.7;
    static constexpr int finCount = spinningFinCount;

    explicit tavoSpinningProgressIndicator(QWidget* parent = nullptr);
    ~tavoSpinningProgressIndicator() override;

    // Sets every field to its default: indeterminate, black, displayed when stopped, 0 of 100.
    void initializeVariables();

    void startAnimation(QObject* sender = nullptr);
    void stopAnimation(QObject* sender = nullptr);
    // Accepted and ignored.
    void setStyle(unsigned style);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool draws);
    bool isIndeterminate() const { return m_indeterminate; }
    // Stores; turning determinate while animating stops the animation; redraws.
    void setIsIndeterminate(bool indeterminate);
    // A plain store: no redraw and no stop.
    void setIndeterminate(bool indeterminate) { m_indeterminate = indeterminate; }
    double currentValue() const { return m_currentValue; }
    // Makes the indicator determinate first when it is not.
    void setCurrentValue(double value);
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double value);
    bool usesThreadedAnimation() const { return m_usesThreadedAnimation; }
    void setUsesThreadedAnimation(bool threaded);
    bool isDisplayedWhenStopped() const { return m_displayedWhenStopped; }
    void setDisplayedWhenStopped(bool displayed);

    // A book's reading-history record (or null) becomes value, maximum and colour.
    void updateHistoryItem(const std::shared_ptr<defaultHistoryItem>& record, int viewCategory);

    // One animation step.
    void updateFrameFromTimer();
    double alphaValueForPosition(int position) const;
    void actuallyStartAnimation();
    void actuallyStopAnimation();
    // Called when the view joins or leaves a window (a parent, or being shown as a window itself).
    void viewDidMoveToWindow();

    int currentPosition() const { return m_currentPosition; }
    const std::array<QColor, 12>& finColors() const { return m_finColors; }
    bool isAnimating() const { return m_isAnimating; }
    bool isFadingOut() const { return m_isFadingOut; }
    bool animationTimerIsActive() const { return m_animationTimer.isActive(); }

    // The clock of the fade, in milliseconds; by default a monotonic clock.
    void setClock(std::function<qint64()> clock);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool isInWindow() const;
    double secondsSinceFadeStart() const;
    void setFinColorsFrom(const QColor& color);

    int m_currentPosition = 0;
    std::array<QColor, 12> m_finColors;
    bool m_isAnimating = false;
    QTimer m_animationTimer;
    bool m_isFadingOut = false;
    qint64 m_fadeOutStartTime = 0;
    bool m_drawsBackground = false;
    bool m_displayedWhenStopped = true;
    bool m_usesThreadedAnimation = true;
    bool m_indeterminate = true;
    QColor m_color;
    QColor m_backgroundColor;
    double m_currentValue = 0;
    double m_maxValue = 100;
    std::function<qint64()> m_clock;
    // Set while starting or stopping changes the view's visibility, whose events must not restart it.
    bool m_changingAnimation = false;
};
