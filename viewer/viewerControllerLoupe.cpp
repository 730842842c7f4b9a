// Loupe: when the magnifier shows, where it stands and the picture it gets.
#include "platform/desktop/PointerPosition.h"
#include "platform/desktop/WindowOrder.h"
#include "viewer/tavoMainView.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/viewerController.h"

#include <QAction>
#include <QEvent>
#include <QMouseEvent>

namespace {

// Hands the viewer window's activation changes and the main view's unclaimed pointer moves to the
// viewer, which refreshes the loupe on them.
class loupeEventWatcher : public QObject {
public:
    loupeEventWatcher(QObject* parent, std::function<void()> changed)
        : QObject(parent)
        , m_changed(std::move(changed))
    { }

protected:
    // The filter only listens. It returns the base class's answer, which claims nothing, so the
    // window and the main view still receive the events themselves.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::MouseMove:
        case QEvent::Leave:
        case QEvent::Enter:
            m_changed();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_changed;
};

} // namespace

void viewerController::setIsLoupe(bool value)
{
    // Effects re-making switches the loupe off and on around its work: an unchanged value costs nothing.
    if (m_isLoupe == value)
        return;
    m_isLoupe = value;
    // The filters go in at the first switch-on and stay installed afterwards. With the loupe off,
    // the m_isLoupe test in their callback keeps them idle.
    if (value)
        watchWindowActivation();
    applyPageDrawBox();
    updateLoupe(nullptr);
}

void viewerController::toggleLoupe(QObject* sender)
{
    Q_UNUSED(sender);
    setIsLoupe(!m_isLoupe);
}

// The setting alone is not enough for a yes: the loupe can be switched on and still be hidden,
// because the pointer is off the display or another window is the main one.
bool viewerController::isDisplayLoupe() const
{
    return m_isLoupe && m_loupeCtr && m_loupeCtr->isShown();
}

void viewerController::setLoupeIsOptionDown(bool down)
{
    if (m_loupeCtr)
        m_loupeCtr->setIsOptionDown(down);
}

void viewerController::watchWindowActivation()
{
    tavoViewerWindow* own = window();
    // One watcher serves the viewer for good. If there is no window yet, m_loupeWatcher stays
    // empty and the next switch-on tries again.
    if (!own || m_loupeWatcher)
        return;
    // The watcher is a child of the window, not of the viewer, so its callback holds the viewer
    // weakly and does nothing once the viewer is gone.
    QPointer<viewerController> self(this);
    auto* watcher = new loupeEventWatcher(own, [self] {
        if (self && self->m_isLoupe)
            self->updateLoupe(nullptr);
    });
    m_loupeWatcher = watcher;
    own->installEventFilter(watcher);
    if (tavoMainView* main = mainView())
        main->installEventFilter(watcher);
}

void viewerController::updateLoupe(QObject* sender)
{
    Q_UNUSED(sender);
    // A display that is not ready (none, or a page turn under way) leaves a shown loupe where it is.
    const int kind = currentDisplayViewCategory();
    if (kind == 0) {
        if (!m_pageViewCtr || m_pageViewCtr->isTransition())
            return;
    } else if (kind == 1) {
        if (!m_flowViewCtr)
            return;
    } else {
        return;
    }
    if (m_isLoupe)
        showLoupeAtPointer();
    else
        hideLoupe();
}

void viewerController::showLoupeAtPointer()
{
    tavoViewerWindow* own = window();
    if (!own)
        return;
    // Made at the first need and then kept, since hideLoupe only detaches it. If the factory
    // returns nothing, the next update asks again.
    if (!m_loupeCtr && m_environment.makeLoupe) {
        m_loupeCtr = m_environment.makeLoupe(*this);
        if (m_loupeCtr) {
            // Moves over the loupe's own window take the viewer's pointer path too.
            QPointer<viewerController> self(this);
            m_loupeCtr->setPointerMoved([self](const QPoint&) {
                if (self)
                    self->updateLoupe(nullptr);
            });
        }
    }
    if (!m_loupeCtr)
        return;
    const QPoint global = platform::pointerPosition();
    // updateLoupe has already checked that the controller for this kind exists, so it is used here
    // without a test. Any new caller has to make the same check first.
    const bool isPageView = currentDisplayViewCategory() == 0;
    const QWidget* display = isPageView ? m_pageViewCtr->view() : m_flowViewCtr->view();
    const bool inside = display && display->isVisible() && display->rect().contains(display->mapFromGlobal(global));
    if (!inside || platform::WindowOrder::shared().mainWindow() != own) {
        hideLoupe();
        return;
    }
    // Attaching and switching off the cursor rects happen only on the step from hidden to shown,
    // not at every pointer move. hideLoupe undoes both.
    if (!m_loupeCtr->isShown()) {
        m_loupeCtr->attach(own);
        if (tavoMainView* main = mainView())
            main->setCursorRectsDisabled(true);
    }
    m_loupeCtr->loupeAtPoint(global);
    const QSize size = m_loupeCtr->imageSize();
    // The picture is made at the loupe's own image size, with the global point converted into the
    // coordinates of whichever display is in use.
    const QImage image = isPageView
        ? m_pageViewCtr->newLoupeImageWithSize(size, m_pageViewCtr->pageViewPointFromGlobal(global))
        : m_flowViewCtr->newLoupeImageWithSize(size, m_flowViewCtr->documentViewPointFromGlobal(global));
    m_loupeCtr->renderImage(image);
}

void viewerController::hideLoupe()
{
    // This test also protects the cursor: updateLoupe calls here whenever the loupe is off, and
    // without it each such call would put the arrow back.
    if (!m_loupeCtr || !m_loupeCtr->isShown())
        return;
    m_loupeCtr->detach();
    if (tavoMainView* main = mainView()) {
        main->setCursorRectsDisabled(false);
        main->updateCursorRects();
        main->setCursor(Qt::ArrowCursor);
    }
}

bool viewerController::validateLoupeItem(QAction* item)
{
    item->setCheckable(true);
    // The check mark shows the setting, not whether the loupe is visible at this moment.
    item->setChecked(m_isLoupe);
    return getValidOfMenuItemWhileWork() && !m_isSharing;
}

const QList<viewerController::viewerAction>& viewerController::loupeActions()
{
    static const QList<viewerAction> table {
        { "toggleLoupe:", &viewerController::toggleLoupe, &viewerController::validateLoupeItem },
    };
    return table;
}
