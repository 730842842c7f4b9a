#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QCloseEvent;
class QKeyEvent;
class windowFrameAutosave;

// The dark floating panel the application's HUD panels (the effects panel, the animation panel)
// live in. It places itself beside the other HUD panel the first time it is shown, lets Esc hide
// the application when "escToHide" is on, and passes modifier-key changes on to the front viewer,
// so that the viewer's cursor and click behaviour follow the keys while a panel is active.
class tavoHudPanel : public QWidget {
    Q_OBJECT
public:
    // The two panels' frame autosave names; each places itself relative to the other.
    static constexpr char effectsPanelName[] = "effectsControllerWindow";
    static constexpr char animationPanelName[] = "AnimationGifController";
    // Gap between the panel and the other panel, and the right screen edge.
    static constexpr int placementGap = 5;

    explicit tavoHudPanel(const QString& frameAutosaveName, QWidget* parent = nullptr);
    ~tavoHudPanel() override;

    QString frameAutosaveName() const { return m_name; }
    // First placement, once the content has its size: a saved frame is restored, otherwise the
    // panel goes below the other HUD panel or to the top-right corner of the screen.
    void awakeFromNib();
    // The frame of the last HUD panel named name (shown or not); an empty rectangle when none.
    static QRect getFrameOfHUD(const QString& name);
    // Keeps the panel's size and moves it 5 below alterFrame with the same left edge; with an empty
    // alterFrame to the top of the screen, 5 from its right edge.
    void reseiInitialResizeWithAlterFrame(const QRect& alterFrame);
    // Called when the panel is closed by the user (the window's close button or the shortcut).
    void setWillClose(std::function<void()> willClose) { m_willClose = std::move(willClose); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Hands the modifier state to the front viewer's main view; false without a viewer window.
    bool flagsChanged(Qt::KeyboardModifiers modifiers);

    QString m_name;
    windowFrameAutosave* m_autosave = nullptr;
    std::function<void()> m_willClose;
};
