/*
 * Builds the loading panel from a label, a progress bar and a tool button, places it in the
 * followed main view, and sends a click on the button to whatever is being waited for. Width is
 * stored first and reaches the widget only once a width constraint is set and the view is a child
 * of the followed main view. The progress bar's own range decides whether it is a spinner or a
 * bar, and percentages count only while it is a bar. The child widgets belong to the panel and are
 * held through QPointers, so the methods check them before use.
 */
#include "viewer/loadingController.h"

#include "viewer/remoconControllerInterface.h"
#include "viewer/viewerController.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Share of the main view's width when the overlay is laid out, and when it follows a resize.
constexpr float layoutWidthShare = 0.4f;
// With the minimum of 450 the shares only matter on wide views: 0.4 takes over above 1125 pixels,
// 0.3 above 1500.
constexpr float resizeWidthShare = 0.3f;
constexpr int revealMs = 200;

} // namespace

loadingController::loadingController(viewerController* viewer, int category)
    : tavoOverlayViewController(viewer)
    , m_viewerCtr(viewer)
    , m_category(category)
{
    // The stored width starts at 0, so this call always takes effect. No constraint is set yet, so
    // it only records 450.
    setWidth(minimumWidth);

    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("loadingStatusView"));
    view->setAttribute(Qt::WA_StyledBackground, true);
    // The background rule selects by object name, which keeps it off the label and the button.
    // Renaming the view means changing the selector too.
    view->setStyleSheet(QStringLiteral("#loadingStatusView { background: rgba(28, 28, 30, 225); border-radius: 10px; }"
                                       "QLabel { color: white; }"));
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(16, 10, 10, 10);
    auto* column = new QVBoxLayout;
    auto* message = new QLabel(view);
    message->setObjectName(QStringLiteral("loadingMessageField"));
    // Names of files and servers reach this label: they are shown as typed, never as markup.
    message->setTextFormat(Qt::PlainText);
    message->setAlignment(Qt::AlignCenter);
    column->addWidget(message);
    auto* indicator = new QProgressBar(view);
    indicator->setObjectName(QStringLiteral("loadingProgressIndicator"));
    indicator->setTextVisible(false);
    indicator->setFixedHeight(12);
    column->addWidget(indicator);
    row->addLayout(column, 1);
    auto* cancel = new QToolButton(view);
    cancel->setObjectName(QStringLiteral("cancelIconButton"));
    cancel->setIcon(
        QIcon::fromTheme(QStringLiteral("process-stop-symbolic"), view->style()->standardIcon(QStyle::SP_BrowserStop)));
    cancel->setToolTip(tr("Abort"));
    cancel->setAutoRaise(true);
    // Clicking the button leaves the keyboard focus where it was.
    cancel->setFocusPolicy(Qt::NoFocus);
    row->addWidget(cancel);
    m_loadingMessageField = message;
    m_loadingProgressIndicator = indicator;
    m_cancelIconButton = cancel;
    connect(cancel, &QToolButton::clicked, this, [this] { abort(m_cancelIconButton); });
    setView(view);
}

loadingController::~loadingController()
{
    m_viewerCtr = nullptr;
}

void loadingController::viewDidLoad()
{
    // The overlay starts as a spinner, so setProgressIndicatorValue() has no effect until kind 1
    // is set up.
    setupProgressIndicatorCategory(0);
    if (m_viewerCtr)
        followMainView(m_viewerCtr->mainView());
}

void loadingController::mainViewDidResize()
{
    changeWidth();
}

void loadingController::changeWidth()
{
    if (QWidget* main = followedMainView())
        setWidth(resizeWidthShare * float(main->width()));
    // Needed even when setWidth() returns early. Laid out at 1500 the width is 600; after a resize
    // to 2000 it is 600 again, yet the left edge must move from 450 to 700.
    applyGeometry();
}

void loadingController::setWidth(float w)
{
    // The request is compared before it is raised to the minimum: 300 differs from a stored 450,
    // so it passes, is stored as 450 again and re-applies the frame.
    if (w == m_width)
        return;
    m_width = std::max(w, minimumWidth);
    if (m_hasWidthConstraint)
        applyGeometry();
}

void loadingController::setDefaultConstraints()
{
    // Takes effect at the next applyGeometry(); until then the view keeps its own height.
    m_hasHeightConstraint = true;
}

void loadingController::getConstraintsForMainView(QWidget* mainView)
{
    if (!mainView)
        return;
    // Must come before applyGeometry(), which places the view only inside the main view being
    // followed. The view must already be a child of it as well.
    followMainView(mainView);
    setupWidthForMainView(mainView);
    // On the first layout setWidth() ran before the constraint flag was set and moved nothing, so
    // this call does the placing.
    applyGeometry();
}

void loadingController::setupWidthForMainView(QWidget* mainView)
{
    if (!mainView)
        return;
    setWidth(layoutWidthShare * float(mainView->width()));
    m_hasWidthConstraint = true;
}

QRect loadingController::frameInMainView(const QSize& mainSize) const
{
    const int w = int(std::lround(m_width));
    // A main view 1600 wide gives a width of 640 at layout and x = (1600 - 640) / 2 = 480. In one
    // only 400 wide the minimum of 450 still holds, so x is -25 and both ends overhang.
    return QRect((mainSize.width() - w) / 2, topMargin, w, overlayHeight);
}

void loadingController::applyGeometry()
{
    QWidget* own = view();
    QWidget* main = followedMainView();
    if (!own || !main || own->parentWidget() != main || !m_hasWidthConstraint)
        return;
    QRect frame = frameInMainView(main->size());
    if (!m_hasHeightConstraint)
        frame.setHeight(own->height());
    own->setGeometry(frame);
}

void loadingController::displayString(const QString& text)
{
    if (!text.isEmpty() && m_loadingMessageField)
        m_loadingMessageField->setText(text);
}

QString loadingController::message() const
{
    return m_loadingMessageField ? m_loadingMessageField->text() : QString();
}

bool loadingController::isDisplayProgressIndicator() const
{
    // Asks about the bar alone: once told to show, it counts as displayed even while the panel is
    // off screen, where isVisible() would be false.
    return m_loadingProgressIndicator && !m_loadingProgressIndicator->isHidden();
}

bool loadingController::isProgressIndcatorIsIndeterminate() const
{
    // A bar without a range is the busy spinner.
    return m_loadingProgressIndicator && m_loadingProgressIndicator->maximum() == 0;
}

void loadingController::setupProgressIndicatorCategory(int kind)
{
    QProgressBar* indicator = m_loadingProgressIndicator;
    if (!indicator || (kind != 0 && kind != 1))
        return;
    if (kind == 0)
        indicator->setRange(0, 0);
    else {
        // Each switch to the bar starts again from 0, in the widget and in the stored value alike.
        indicator->setRange(0, 100);
        indicator->setValue(0);
        m_progressValue = 0;
    }
    indicator->setHidden(false);
}

void loadingController::setProgressIndicatorValue(double v)
{
    // Written as two explicit ranges so that NaN and the infinities match neither.
    if (v >= 0 && v < 100) {
        // The pointer needs its own check, because a missing indicator also reports that it is not
        // indeterminate.
        if (!isProgressIndcatorIsIndeterminate() && m_loadingProgressIndicator) {
            m_progressValue = v;
            // The bar shows whole steps while the exact value is kept: 42.7 draws 42, and
            // progressIndicatorValue() returns 42.7.
            m_loadingProgressIndicator->setValue(int(std::floor(v)));
        }
    } else if (v == 100) {
        // The full bar is never drawn. After 100 the spinner ignores further values until kind 1
        // is set up again.
        if (!isProgressIndcatorIsIndeterminate())
            setupProgressIndicatorCategory(0);
    }
}

double loadingController::progressIndicatorValue() const
{
    if (!m_loadingProgressIndicator || isProgressIndcatorIsIndeterminate())
        return -1;
    return m_progressValue;
}

void loadingController::reveal()
{
    QWidget* own = view();
    if (!own)
        return;
    // Stopping a fade before its end does not emit finished(), so the earlier handler cannot strip
    // the effect installed below.
    if (m_reveal)
        m_reveal->stop();
    auto* opacity = new QGraphicsOpacityEffect(own);
    opacity->setOpacity(0);
    // The widget takes ownership of the effect and deletes the one it had, along with the
    // animation parented to it.
    own->setGraphicsEffect(opacity);
    m_reveal = new QPropertyAnimation(opacity, "opacity", opacity);
    m_reveal->setDuration(revealMs);
    m_reveal->setStartValue(0.0);
    m_reveal->setEndValue(1.0);
    m_reveal->setEasingCurve(QEasingCurve::InQuad);
    QPointer<QWidget> target(own);
    connect(m_reveal, &QPropertyAnimation::finished, this, [target] {
        // Drawing through the effect costs a repaint of the whole panel for every spinner step.
        if (target)
            target->setGraphicsEffect(nullptr);
    });
    m_reveal->start();
}

bool loadingController::isRevealing() const
{
    return m_reveal && m_reveal->state() == QAbstractAnimation::Running;
}

void loadingController::abort(QObject* sender)
{
    // The category is read at the time of the call, so setCategory() redirects a button already on
    // screen. Values other than 0 and 1 do nothing.
    if (m_category == 1) {
        if (remoconControllerInterface* remote = remoconControllerInterface::sharedInstance())
            remote->VellomirConnectOff();
    } else if (m_category == 0) {
        // The viewer is reached as the controller of the window the overlay is in.
        QWidget* own = view();
        QWidget* top = own ? own->window() : nullptr;
        auto* viewer
            = top ? qobject_cast<viewerController*>(top->property("tavoController").value<QObject*>()) : nullptr;
        // Null when the window carries no such property or it holds another type; a panel not yet
        // placed in a window is its own window and ends here too.
        if (viewer)
            viewer->abort(sender);
    }
}
