#include "viewer/tavoMainView.h"

#include "platform/desktop/ArchivedColor.h"
#include "platform/KeyModifiers.h"
#include "platform/UserDefaults.h"
#include "viewer/viewerController.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

namespace {

// The registered "viewerBackgroundColor".
const QColor defaultBackground = QColor::fromRgbF(0.297f, 0.313f, 0.379f, 1.0f);

} // namespace

tavoMainView::tavoMainView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tavoMainView"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

QColor tavoMainView::backgroundColor()
{
    const QByteArray data = platform::UserDefaults::standard().dataForKey(QStringLiteral("viewerBackgroundColor"));
    return platform::colorFromArchivedData(data).value_or(defaultBackground);
}

void tavoMainView::addDisplayView(QWidget* view)
{
    if (!view)
        return;
    view->setProperty("tavoDisplayView", true);
    view->setParent(this);
    view->setGeometry(rect());
    // Later bars lie over the display view.
    view->lower();
    view->show();
    update();
}

void tavoMainView::removeDisplayView(QWidget* view)
{
    if (!view || view->parentWidget() != this)
        return;
    view->hide();
    view->setParent(nullptr);
    update();
}

bool tavoMainView::hasDisplayView(const QWidget* view) const
{
    return view && view->parentWidget() == this;
}

bool tavoMainView::showsDisplayView() const
{
    for (const QObject* child : children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        if (widget && widget->isVisibleTo(this) && widget->property("tavoDisplayView").toBool())
            return true;
    }
    return false;
}

void tavoMainView::setStatusText(const QString& text, const QString& detail)
{
    if (text == m_text && detail == m_detail)
        return;
    m_text = text;
    m_detail = detail;
    update();
}

void tavoMainView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), backgroundColor());
    if (m_text.isEmpty() || showsDisplayView())
        return;
    painter.setPen(Qt::white);
    const QString text = m_detail.isEmpty() ? m_text : m_text + QLatin1Char('\n') + m_detail;
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text);
}

void tavoMainView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget->property("tavoDisplayView").toBool())
            widget->setGeometry(rect());
    }
}

namespace {

viewerController* viewerOfView(const QWidget* view)
{
    const QWidget* top = view ? view->window() : nullptr;
    return top ? qobject_cast<viewerController*>(top->property("tavoController").value<QObject*>()) : nullptr;
}

} // namespace

void tavoMainView::flagsChanged(Qt::KeyboardModifiers modifiers)
{
    m_currentModifierKeyFlag = platform::modifierKeyStateOf(modifiers);
}

void tavoMainView::processCompletionGestureSwipe()
{
    m_isSwipeAnimated = false;
    m_gestureAnimationIsCompleted = true;
}

void tavoMainView::mousePressEvent(QMouseEvent* event)
{
    flagsChanged(event->modifiers());
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Accepted so that the release of this press comes here too.
    event->accept();
    m_isStartMouseDown = true;
    m_incrementalDelta = 0;
}

void tavoMainView::mouseReleaseEvent(QMouseEvent* event)
{
    flagsChanged(event->modifiers());
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    m_isStartMouseDown = false;
    m_incrementalDelta = 0;
    if (std::exchange(m_previewPanelWasDisplayed, false))
        return;
    viewerController* viewer = viewerOfView(this);
    if (!viewer || m_isDisplayContextualMenu || !viewer->hasPageView())
        return;
    pageViewControllerInterface* page = viewer->pageViewInterface();
    if (!page || page->isAutoscroll() || !viewer->canMovePage() || m_isSwipeAnimated
        || viewer->isProgressSelectingPoint())
        return;
    viewer->moveMouseEventInLocation(page->pageViewPointFromGlobal(event->globalPosition()), m_currentModifierKeyFlag);
}

void tavoMainView::keyPressEvent(QKeyEvent* event)
{
    flagsChanged(event->modifiers());
    // Passed on to the window, which hands it to the viewer.
    event->ignore();
}

void tavoMainView::keyReleaseEvent(QKeyEvent* event)
{
    flagsChanged(event->modifiers());
    event->ignore();
}
