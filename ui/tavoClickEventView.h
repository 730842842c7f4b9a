#pragma once

#include <QPointer>
#include <QWidget>

// What a tavoClickEventView tells its delegate; a delegate answers only what it takes.
class clickEventViewDelegate {
public:
    virtual ~clickEventViewDelegate() = default;
    virtual bool respondsToDoubleClick() const { return false; }
    virtual bool respondsToRightClick() const { return false; }
    virtual void doubleClick(QWidget* sender) { Q_UNUSED(sender); }
    virtual void rightClick(QWidget* sender) { Q_UNUSED(sender); }
};

// A view that reports double clicks (after its own handling) and right clicks (before its menu
// shows) to a delegate.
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

private:
    clickEventViewDelegate* m_delegate = nullptr;
};
