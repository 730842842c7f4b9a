#pragma once

#include <QObject>
#include <QPoint>

namespace platform {

// Hides the mouse pointer until the user moves the mouse: one blank override cursor is pushed on the
// application's cursor stack and popped again by the next mouse move, wheel turn or button event, or
// when the application stops being active. Only our own windows show the blank cursor (on Wayland
// the compositor draws the pointer elsewhere). Main thread only.
class PointerAutoHide : public QObject {
    Q_OBJECT
public:
    // The program's one instance, made on first use.
    static PointerAutoHide& shared();

    explicit PointerAutoHide(QObject* parent = nullptr);
    // Pops the blank cursor when it is still pushed.
    ~PointerAutoHide() override;

    // Pushes the blank cursor unless it is already pushed.
    void hideUntilMouseMoves();
    // Pops the blank cursor when it is pushed.
    void show();
    bool isHidden() const { return m_hidden; }

    // How many times the blank cursor was pushed and popped (they differ by one while hidden).
    int pushCount() const { return m_pushes; }
    int popCount() const { return m_pops; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_hidden = false;
    int m_pushes = 0;
    int m_pops = 0;
    // Where the pointer was when it was hidden: mouse moves that stay there (synthesised when a
    // window appears under it) do not bring it back.
    QPoint m_hiddenAt;
};

} // namespace platform
