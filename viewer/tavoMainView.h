#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// The viewer window's content view: it paints the viewer background and, while no display view is
// shown, the status text in the middle; it keeps the display views over its whole area.
class tavoMainView : public QWidget {
    Q_OBJECT
public:
    explicit tavoMainView(QWidget* parent = nullptr);

    // The colour of "viewerBackgroundColor", or the registered default when it cannot be read.
    static QColor backgroundColor();

    // Adds a display view over the whole area, below the bars that lie over it.
    void addDisplayView(QWidget* view);
    // Takes a display view out (it is hidden and no longer a child).
    void removeDisplayView(QWidget* view);
    bool hasDisplayView(const QWidget* view) const;

    // The status text painted while no display view is shown; two lines when detail is not empty.
    void setStatusText(const QString& text, const QString& detail = QString());
    QString statusText() const { return m_text; }
    QString statusDetail() const { return m_detail; }

    // ---- input state ----
    // The modifier state of the last input event (0 none, 1 Shift, 2 Option, 3 Command, 4 Control).
    int currentModifierKeyFlag() const { return m_currentModifierKeyFlag; }
    void setCurrentModifierKeyFlag(int flag) { m_currentModifierKeyFlag = flag; }
    // A swipe page turn is being tracked; swipe tracking sets it.
    bool isSwipeAnimated() const { return m_isSwipeAnimated; }
    void setIsSwipeAnimated(bool value) { m_isSwipeAnimated = value; }
    bool gestureAnimationIsCompleted() const { return m_gestureAnimationIsCompleted; }
    // Ends the swipe state after a swipe has finished or met an end of the book.
    void processCompletionGestureSwipe();
    // Flags of input handling that later features set; each stays NO until then.
    bool isDisplayContextualMenu() const { return m_isDisplayContextualMenu; }
    bool isResizeThumbnails() const { return m_isResizeThumbnails; }
    bool isResizeProgressBar() const { return m_isResizeProgressBar; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    bool showsDisplayView() const;

    void flagsChanged(Qt::KeyboardModifiers modifiers);

    QString m_text;
    QString m_detail;
    int m_currentModifierKeyFlag = 0;
    bool m_isSwipeAnimated = false;
    bool m_gestureAnimationIsCompleted = true;
    bool m_isDisplayContextualMenu = false;
    bool m_isResizeThumbnails = false;
    bool m_isResizeProgressBar = false;
    bool m_isStartMouseDown = false;
    double m_incrementalDelta = 0;
    bool m_previewPanelWasDisplayed = false;
};
