#pragma once

#include <QPointer>
#include <QWidget>

// What a tavoClickEventView tells its delegate; a delegate answers only what it takes.
class clickEventViewDelegate {
public:
    virtual ~clickEventViewDelegate() = default;
    // A press and release of the left button over the view, not moved away from it.
    virtual bool respondsToClick() const { return false; }
    virtual void click(QWidget* sender) { Q_UNUSED(sender); }
    virtual bool respondsToDoubleClick() const { return false; }
    virtual bool respondsToRightClick() const { return false; }
    virtual void doubleClick(QWidget* sender) { Q_UNUSED(sender); }
    virtual void rightClick(QWidget* sender) { Q_UNUSED(sender); }
};

// A view that reports clicks (on release), double clicks (after its own handling) and right clicks
// (before its menu shows) to a delegate. A view whose delegate takes clicks keeps the press: it
// reaches no view below.
class tavoClickEventView : public QWidget {
    Q_OBJECT
public:
    explicit tavoClickEventView(QWidget* parent = nullptr);

    clickEventViewDelegate* delegate() const { return m_delegate; }
    // Not owned; the delegate outlives the view or clears itself.
    void setDelegate(clickEventViewDelegate* delegate) { m_delegate = delegate; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    clickEventViewDelegate* m_delegate = nullptr;
    bool m_pressed = false;
};
