#include "viewer/tavoMainView.h"

#include "platform/KeyModifiers.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/ArchivedColor.h"
#include "platform/desktop/SwipeTracker.h"
#include "viewer/viewerController.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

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
    setAcceptDrops(true);
}

QColor tavoMainView::backgroundColor()
{
    // Read on every paint (the area under a translucent bar repaints on every turn): the archive is decoded
    // again only when the stored one changed. Main thread only, as painting is.
    static QByteArray readData;
    static QColor readColour = defaultBackground;
    const QByteArray data = platform::UserDefaults::standard().dataForKey(QStringLiteral("viewerBackgroundColor"));
    if (data != readData) {
        readColour = platform::colorFromArchivedData(data).value_or(defaultBackground);
        readData = data;
    }
    return readColour;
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

void tavoMainView::addCentredView(QWidget* view)
{
    if (!view)
        return;
    view->setProperty("tavoCentredView", true);
    // Placed before it shows: moved once shown, both its first place and its centred one would be
    // repainted under it, the page's whole area between them.
    if (view->parentWidget() != this)
        view->setParent(this);
    centreView(view);
    addOverlayView(view);
}

void tavoMainView::addOverlayView(QWidget* view)
{
    if (!view)
        return;
    if (view->parentWidget() != this)
        view->setParent(this);
    view->raise();
    view->show();
}

void tavoMainView::removeOverlayView(QWidget* view)
{
    removeDisplayView(view);
}

void tavoMainView::addBarView(QWidget* view, bool isProgressBar, const QList<layoutConstraint>& rules)
{
    if (!view)
        return;
    if (isProgressBar)
        m_progressBarView = view;
    if (view->parentWidget() != this)
        view->setParent(this);
    view->raise();
    // The bar stays over the thumbnails area that slides in beside it.
    if (m_progressBarView && m_progressBarView != view && m_progressBarView->parentWidget() == this)
        m_progressBarView->raise();
    if (!rules.isEmpty())
        setLayoutRules(view, rules);
    view->show();
}

void tavoMainView::removeBarView(QWidget* view)
{
    if (!view)
        return;
    clearLayoutRules(view);
    if (view->parentWidget() == this) {
        view->hide();
        view->setParent(nullptr);
    }
}

void tavoMainView::setLayoutRules(QWidget* view, const QList<layoutConstraint>& rules)
{
    if (!view)
        return;
    auto found = std::find_if(
        m_ruledViews.begin(), m_ruledViews.end(), [view](const ruledView& ruled) { return ruled.view == view; });
    if (found == m_ruledViews.end())
        m_ruledViews.push_back({ view, rules });
    else
        found->rules = rules;
    layoutBarViews();
}

void tavoMainView::clearLayoutRules(QWidget* view)
{
    std::erase_if(m_ruledViews, [view](const ruledView& ruled) { return !ruled.view || ruled.view == view; });
}

bool tavoMainView::hasLayoutRules(const QWidget* view) const
{
    return view
        && std::any_of(m_ruledViews.begin(), m_ruledViews.end(), [view](const ruledView& r) { return r.view == view; });
}

void tavoMainView::layoutBarViews()
{
    std::erase_if(m_ruledViews, [](const ruledView& ruled) { return !ruled.view; });
    const QRectF bounds = rect();
    // The bar first: the thumbnails area's rules may refer to it.
    std::stable_partition(m_ruledViews.begin(), m_ruledViews.end(),
        [this](const ruledView& ruled) { return ruled.view == m_progressBarView; });
    for (const ruledView& ruled : m_ruledViews) {
        const QRectF barFrame = m_progressBarView && m_progressBarView->parentWidget() == this
            ? QRectF(m_progressBarView->geometry())
            : QRectF();
        const QRectF frame = layoutConstraint::frameFromConstraints(ruled.rules, bounds, barFrame);
        ruled.view->setGeometry(frame.toAlignedRect());
    }
}

void tavoMainView::centreView(QWidget* view) const
{
    const QSize size = view->size();
    view->move((width() - size.width()) / 2, (height() - size.height()) / 2);
}

bool tavoMainView::hasDisplayView(const QWidget* view) const
{
    return view && view->parentWidget() == this;
}

void tavoMainView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), backgroundColor());
}

void tavoMainView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget->property("tavoDisplayView").toBool())
            widget->setGeometry(rect());
        else if (widget && widget->property("tavoCentredView").toBool())
            centreView(widget);
    }
    layoutBarViews();
}

viewerController* tavoMainView::viewer() const
{
    const QWidget* top = window();
    return top ? qobject_cast<viewerController*>(top->property("tavoController").value<QObject*>()) : nullptr;
}

void tavoMainView::flagsChanged(Qt::KeyboardModifiers modifiers)
{
    const int state = platform::modifierKeyStateOf(modifiers);
    if (state == m_currentModifierKeyFlag)
        return;
    m_currentModifierKeyFlag = state;
    // The loupe hears of Option alone and of no modifier; Shift, Command and Control leave it as it is.
    if (state == platform::modifierNone || state == platform::modifierOption) {
        if (viewerController* v = viewer())
            v->setLoupeIsOptionDown(state == platform::modifierOption);
    }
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
