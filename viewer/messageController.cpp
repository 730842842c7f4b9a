/*
 * Shows a short message with an icon in a centred panel and takes it away again, at once or
 * through a fade. One opacity animation serves both directions, and m_fadingOut tells its end
 * handler which one has finished. A delayed removal goes from the timer to removeWithAnimation(),
 * over to the main thread, through the fade and into removeView(). The atomic m_isProgressRemove
 * is set before that hop and cleared by removeView() or restore(). Removing only detaches the
 * view, so the same widgets serve the next message.
 */
#include "viewer/messageController.h"

#include "platform/Coalescer.h"
#include "ui/performBlock.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int hudIconSide = 64;

// One row of the icon table: the theme is asked for themeName first, and the style's fallback
// pixmap is used when the theme lacks it.
struct categoryIcon {
    int category;
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

// "playSlideshowTemplate" and "pauseSlideshowTemplate": the theme's symbolic media icons, else the
// style's.
constexpr categoryIcon categoryIcons[] = {
    { 0, "media-playback-start-symbolic", QStyle::SP_MediaPlay },
    { 1, "media-playback-pause-symbolic", QStyle::SP_MediaPause },
};

} // namespace

// A null clock selects the system clock. The timer's callback holds a plain this, so the timer
// must not outlive the controller.
messageController::messageController(std::shared_ptr<platform::Clock> clock, QObject* parent)
    : tavoOverlayViewController(parent)
    , m_removeDelay(std::make_unique<platform::Coalescer>(
          [this] { removeWithAnimation(); }, 1.2, clock ? std::move(clock) : platform::Clock::system()))
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("messageView"));
    view->setAttribute(Qt::WA_StyledBackground, true);
    // Clicks and wheel turns pass through the panel to the page below.
    view->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(16, 24, 16, 24);
    auto* icon = new QLabel(view);
    icon->setObjectName(QStringLiteral("iconView"));
    icon->setAlignment(Qt::AlignCenter);
    icon->setMinimumSize(hudIconSide, hudIconSide);
    column->addWidget(icon, 1);
    auto* message = new QLabel(view);
    message->setObjectName(QStringLiteral("messageField"));
    message->setTextFormat(Qt::PlainText);
    message->setAlignment(Qt::AlignCenter);
    // Long text wraps and makes the panel taller instead of wider; frameInMainView() picks up the
    // extra height from the size hint.
    message->setWordWrap(true);
    column->addWidget(message);
    m_iconView = icon;
    m_messageField = message;
    m_opacity = new QGraphicsOpacityEffect(view);
    m_opacity->setOpacity(1);
    // The view owns the effect from here on. It stays installed for the view's life, so every fade
    // animates the same object.
    view->setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(fadeMs);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        // Reads and clears the flag in one step. A finished reveal finds it false and leaves the
        // view in place.
        if (!std::exchange(m_fadingOut, false))
            return;
        // A restore that came during the fade has cleared the flag: the view stays.
        if (m_isProgressRemove.load())
            removeView();
    });
    setView(view);
}

messageController::~messageController()
{
    // The timer goes first so that it cannot start a removal on an object being torn down.
    m_removeDelay.reset();
    if (m_fade)
        m_fade->stop();
}

void messageController::viewDidLoad()
{
    if (QWidget* own = view())
        own->setStyleSheet(QStringLiteral("#messageView { background: rgba(28, 28, 30, 215); border-radius: %1px; }"
                                          "QLabel { color: white; font-weight: bold; }")
                               .arg(cornerRadius));
    if (m_messageField)
        m_messageField->setText(QStringLiteral(""));
}

void messageController::setDefaultConstraintsWithSize(int width, int height)
{
    m_minimumSize = QSize(width, height);
    applyGeometry();
}

void messageController::getConstraintsForMainView(QWidget* mainView)
{
    followMainView(mainView);
    applyGeometry();
}

QRect messageController::frameInMainView(const QSize& mainSize) const
{
    const QWidget* own = view();
    // The height grows with the text, the width does not. With a 200 × 200 minimum, a hint 260
    // high and a main view of 1000 × 800, the frame is 200 × 260 at (400, 270).
    const int height = std::max(m_minimumSize.height(), own ? own->sizeHint().height() : 0);
    const int width = m_minimumSize.width();
    return QRect((mainSize.width() - width) / 2, (mainSize.height() - height) / 2, width, height);
}

void messageController::applyGeometry()
{
    QWidget* own = view();
    QWidget* main = followedMainView();
    // Does nothing while the view is detached; the callers store their values first, so a later
    // call can place it.
    if (own && main && own->parentWidget() == main)
        own->setGeometry(frameInMainView(main->size()));
}

void messageController::mainViewDidResize()
{
    applyGeometry();
}

void messageController::displayMessage(const QString& message, int category)
{
    for (const categoryIcon& entry : categoryIcons) {
        // A category outside the table matches no row, so both the icon and its recorded name stay
        // from the message before.
        if (entry.category != category || !m_iconView)
            continue;
        // Records the name asked for, even when the fallback pixmap is what gets shown.
        m_iconName = QString::fromLatin1(entry.themeName);
        const QIcon icon = QIcon::fromTheme(m_iconName, m_iconView->style()->standardIcon(entry.fallback));
        m_iconView->setPixmap(icon.pixmap(hudIconSide, hudIconSide));
    }
    if (m_messageField)
        m_messageField->setText(message);
    // New text can change the size hint, so the panel is centred again with its new height.
    applyGeometry();
}

QString messageController::message() const
{
    return m_messageField ? m_messageField->text() : QString();
}

void messageController::reveal()
{
    if (!m_fade)
        return;
    // Stopping a fade-out midway does not emit finished(), so the view is not removed. A waiting
    // timer keeps running; only restore() cancels it.
    m_fade->stop();
    m_fadingOut = false;
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->setEasingCurve(QEasingCurve::InQuad);
    m_fade->start();
}

void messageController::restore()
{
    // Cancelled first so that the timer cannot begin another fade after this one is stopped.
    m_removeDelay->cancel();
    if (m_fade)
        m_fade->stop();
    m_fadingOut = false;
    m_isProgressRemove.store(false);
    // A stopped fade leaves the opacity where it was, for example at 0.4, so it is set back
    // explicitly.
    if (m_opacity)
        m_opacity->setOpacity(1);
}

void messageController::scheduleRemoveWithAnimation(double seconds)
{
    m_removeDelay->restart(seconds);
}

bool messageController::isRemovalScheduled() const
{
    return m_removeDelay->isPending();
}

void messageController::removeWithAnimation()
{
    removeWithAnimation(true);
}

void messageController::removeWithAnimation(bool animate)
{
    // Set on the calling thread, so isProgressRemove() is already true before the main thread gets
    // to the removal.
    m_isProgressRemove.store(true);
    // The block checks this pointer when it runs, in case the controller has been destroyed by
    // then.
    QPointer<messageController> self(this);
    performBlock::inMainThreadBlock([self, animate] {
        if (self)
            self->removeWithAnimationInMainThread(animate);
    });
}

void messageController::removeWithAnimationInMainThread(bool animate)
{
    QWidget* own = view();
    // With no parent there is nothing on screen to fade, so the view is taken away directly, as it
    // is when the animation or the effect is gone.
    if (!animate || !own || !own->parentWidget() || !m_fade || !m_opacity) {
        m_removeDelay->cancel();
        if (m_fade)
            m_fade->stop();
        m_fadingOut = false;
        removeView();
        return;
    }
    m_fade->stop();
    // Set after the stop and before the start, so that only the end of this fade removes the view.
    m_fadingOut = true;
    // Starts from the present opacity to avoid a jump: a reveal interrupted at 0.6 fades from 0.6
    // to 0, still over the full fadeMs.
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(0.0);
    m_fade->setEasingCurve(QEasingCurve::Linear);
    m_fade->start();
}

void messageController::removeView()
{
    if (QWidget* own = view()) {
        own->hide();
        own->setParent(nullptr);
    }
    m_isProgressRemove.store(false);
    // Leaves the detached view opaque, so it can be shown again without a reveal.
    if (m_opacity)
        m_opacity->setOpacity(1);
}

double messageController::opacity() const
{
    return m_opacity ? m_opacity->opacity() : 1.0;
}

bool messageController::isFading() const
{
    // True for a reveal as well as for a fade-out.
    return m_fade && m_fade->state() == QAbstractAnimation::Running;
}
