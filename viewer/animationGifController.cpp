/*
 * Drives a floating panel that plays, pauses and steps through the animated page of the main
 * viewer window. Notifications and main-window changes lead to updateStatus, usually after a short
 * delay, and it picks the viewer to follow. keyItem() asks that viewer for its page at each use,
 * and updateControls() redraws the panel from the answer, also after each button or slider action.
 * The frame-duration options take another path: their widgets write user defaults, and observers
 * of those defaults set the widgets in turn.
 */
#include "viewer/animationGifController.h"

#include "document/ReadItem.h"
#include "document/viewerControllerInterface.h"
#include "platform/desktop/WindowOrder.h"
#include "ui/responderChain.h"
#include "ui/shellServices.h"
#include "ui/tavoDefaultTypeWindow.h"
#include "ui/tavoDefaultTypeWindowController.h"
#include "viewer/tavoHudPanel.h"
#include "viewer/tavoViewerWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString checkupGifName = QStringLiteral("checkupGif");
const QString viewerWillResetKey = QStringLiteral("viewerWillReset");
const QString useCustomKey = QStringLiteral("isUseCustomGifFrameDuration");
const QString customDurationKey = QStringLiteral("customGifFrameDuration");

// The panel's buttons, in the order they sit left of the frame slider (the options button sits
// right of it).
enum panelButton : int { playRole, backRole, nextRole, optionRole };

// One row of the button table. A null action marks the button that opens the option popover, which
// needs the button itself to place the popover.
struct buttonEntry {
    int role;
    const char* title;
    const char* toolTip;
    void (animationGifController::*action)();
};

const QList<buttonEntry>& buttonTable()
{
    // buildControls() adds the buttons in this order and inserts the slider and frame label when
    // it meets optionRole, so without that row neither would be in the layout.
    static const QList<buttonEntry> table {
        { playRole, "\u25B6", "Play or pause the animation", &animationGifController::togglePlay },
        { backRole, "\u25C0\u2758", "One frame back", &animationGifController::moveBackFrame },
        { nextRole, "\u2758\u25B6", "One frame forward", &animationGifController::moveNextFrame },
        { optionRole, "\u2699", "Frame duration options", nullptr },
    };
    return table;
}

// The controller of a viewer window: its "tavoController" property, else its window controller.
viewerControllerInterface* viewerOfWindow(QWidget* window, QObject** object)
{
    // window must not be null; updateStatus calls this only after its cast to tavoViewerWindow has
    // succeeded.
    QObject* controller = window->property(responderChain::controllerProperty).value<QObject*>();
    if (!controller) {
        if (const auto* typed = qobject_cast<const tavoDefaultTypeWindow*>(window))
            controller = typed->windowController();
    }
    *object = controller;
    // The result is null both without a controller and for one that does not implement the
    // interface, while *object still receives whatever controller was found.
    return dynamic_cast<viewerControllerInterface*>(controller);
}

} // namespace

animationGifController::animationGifController(
    QObject* parent, std::shared_ptr<platform::Clock> clock, platform::WindowOrder* order)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_order(order ? order : &platform::WindowOrder::shared())
    , m_statusDelay({}, statusDelaySeconds, m_clock)
    , m_resumeDelay({}, resumeDelaySeconds, m_clock)
{
    m_panel = new tavoHudPanel(QString::fromLatin1(tavoHudPanel::animationPanelName));
    m_panel->setWindowTitle(tr("Animation"));
    buildControls();
    buildOptionPopover();
    m_panel->installEventFilter(this);
    m_panel->setWillClose([this] { windowWillClose(); });
    // This has to come last, because it fills the controls and the popover that the two build
    // steps create.
    windowDidLoad();
}

animationGifController::~animationGifController()
{
    // The callbacks check a guarded pointer, but unless the tokens are handed back the two centres
    // would go on holding them after this object is gone.
    for (platform::NotificationCenter::Token token : std::as_const(m_observations))
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    for (platform::UserDefaults::Token token : std::as_const(m_settingObservations))
        platform::UserDefaults::standard().removeObserver(token);
    // The panel is created without a parent, so it is deleted here, and the popover goes with it
    // as its child. Doing this in the destructor body means that members are still alive if the
    // panel calls back while it closes.
    delete m_panel;
}

QWidget* animationGifController::window() const
{
    return m_panel;
}

void animationGifController::buildControls()
{
    auto* row = new QHBoxLayout(m_panel);
    row->setContentsMargins(8, 6, 8, 6);
    m_progressSlider = new QSlider(Qt::Horizontal);
    m_progressSlider->setMinimumWidth(160);
    m_progressSlider->setObjectName(QStringLiteral("frameSlider"));
    m_frameLabel = new QLabel;
    m_frameLabel->setObjectName(QStringLiteral("frameLabel"));
    // Room for five-digit counts is reserved from the start, so the slider does not change its
    // width while the frame number grows.
    m_frameLabel->setMinimumWidth(m_frameLabel->fontMetrics().horizontalAdvance(QStringLiteral("00000 / 00000")));
    m_frameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (const buttonEntry& entry : buttonTable()) {
        auto* button = new QToolButton;
        button->setText(QString::fromUtf8(entry.title));
        button->setToolTip(tr(entry.toolTip));
        button->setAutoRaise(true);
        // A click leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        if (entry.action) {
            const auto action = entry.action;
            connect(button, &QToolButton::clicked, this, [this, action] { (this->*action)(); });
        } else {
            connect(button, &QToolButton::clicked, this, [this, button] { toggleOptionPopover(button); });
        }
        switch (entry.role) {
        case playRole:
            m_playButton = button;
            break;
        case backRole:
            m_backButton = button;
            break;
        case nextRole:
            m_nextButton = button;
            break;
        default:
            m_optionButton = button;
            break;
        }
        if (entry.role == optionRole) {
            row->addWidget(m_progressSlider, 1);
            row->addWidget(m_frameLabel);
        }
        row->addWidget(button);
    }
    // Only the user's moves (drags, clicks, keys) act; values set by updateControls do not.
    connect(m_progressSlider, &QSlider::actionTriggered, this,
        [this] { changeProgressSlider(m_progressSlider->sliderPosition()); });
}

void animationGifController::buildOptionPopover()
{
    // A Qt::Popup window closes by itself on a click outside it, so it can be hidden without
    // toggleOptionPopover being called.
    m_optionPopover = new QFrame(m_panel, Qt::Popup);
    m_optionPopover->setFrameShape(QFrame::StyledPanel);
    m_optionPopover->setObjectName(QStringLiteral("optionPopover"));
    auto* column = new QVBoxLayout(m_optionPopover);
    m_customBox = new QCheckBox(tr("Use custom frame duration"));
    column->addWidget(m_customBox);
    auto* durationRow = new QHBoxLayout;
    m_customFrameDurationField = new QDoubleSpinBox;
    m_customFrameDurationField->setRange(customDurationMinimum, customDurationMaximum);
    m_customFrameDurationField->setSingleStep(customDurationStep);
    // Three decimals match the slider's steps of one millisecond.
    m_customFrameDurationField->setDecimals(3);
    m_customFrameDurationField->setSuffix(tr(" s"));
    m_customFrameDurationSlider = new QSlider(Qt::Horizontal);
    // The slider counts milliseconds.
    m_customFrameDurationSlider->setRange(
        int(std::lround(customDurationSliderMinimum * 1000)), int(std::lround(customDurationSliderMaximum * 1000)));
    durationRow->addWidget(m_customFrameDurationField);
    durationRow->addWidget(m_customFrameDurationSlider, 1);
    column->addLayout(durationRow);
    m_optionPopover->installEventFilter(this);

    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // The handlers write only the setting. The observers registered below then refresh the
    // widgets, so the field and the slider stay in step, and a change made elsewhere reaches them
    // the same way.
    connect(m_customBox, &QCheckBox::toggled, this,
        [](bool on) { platform::UserDefaults::standard().setBool(on, useCustomKey); });
    connect(m_customFrameDurationField, &QDoubleSpinBox::valueChanged, this,
        [](double seconds) { platform::UserDefaults::standard().setDouble(seconds, customDurationKey); });
    // When actionTriggered arrives, sliderPosition() has already moved but value() is still the
    // old one. A position of 250 is stored as 0.25 seconds.
    connect(m_customFrameDurationSlider, &QSlider::actionTriggered, this, [this] {
        platform::UserDefaults::standard().setDouble(
            m_customFrameDurationSlider->sliderPosition() / 1000.0, customDurationKey);
    });
    // The callbacks are held outside this object, so they capture a QPointer, which turns null
    // when the controller is destroyed.
    QPointer<animationGifController> self(this);
    m_settingObservations.append(defaults.observe(useCustomKey, [self](const QVariant&, const QVariant&) {
        if (self)
            self->updateCustomFrameDurationGUI();
    }));
    m_settingObservations.append(defaults.observe(customDurationKey, [self](const QVariant&, const QVariant&) {
        if (self)
            self->updateCustomFrameDurationValues();
    }));
}

void animationGifController::windowDidLoad()
{
    m_isOptionExpand = platform::UserDefaults::standard().boolForKey(QStringLiteral("animationGifHudOptionIsExpand"));
    QPointer<animationGifController> self(this);
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    m_observations.append(center.addObserver(checkupGifName, nullptr, [self](const platform::Notification& note) {
        if (self)
            self->updateStatusWithDelay(note.userInfo());
    }));
    m_observations.append(center.addObserver(
        QStringLiteral("animationFrameWasUpdate"), nullptr, [self](const platform::Notification& note) {
            if (!self)
                return;
            // The notification names a file path. Comparing it with the page on show keeps the
            // frames of other animations from redrawing the panel.
            const std::shared_ptr<ReadItem> page = self->keyItem();
            if (page
                && page->normalizedFullPath() == note.userInfo().value(QStringLiteral("normalizedFullPath")).toString())
                self->updateControls();
        }));
    // A window becoming main is announced by its own "checkupGif" where its kind posts one; the
    // window order covers every main-window change, so the panel never follows a stale window.
    if (m_order)
        connect(m_order, &platform::WindowOrder::mainWindowChanged, this, [this] { updateStatusWithDelay({}); });
    // The status is read when the delay ends, not when it starts, so the latest notification of a
    // burst is the one applied.
    m_statusDelay.setAction([self] {
        if (self)
            self->updateStatus(self->m_pendingStatus);
    });
    m_resumeDelay.setAction([self] {
        if (!self)
            return;
        // m_resumePage does not keep its page alive: a page released during the wait is simply not
        // resumed.
        if (const std::shared_ptr<ReadItem> page = self->m_resumePage.lock())
            page->resumeAnimation();
        self->m_resumePage.reset();
        self->updateControls();
    });
    updateCustomFrameDurationValues();
    updateCustomFrameDurationGUI();
    m_panel->awakeFromNib();
    // The first update runs directly, so the panel matches the main window as soon as the
    // constructor returns.
    updateStatus();
}

// ---- following the main viewer ----

void animationGifController::updateStatusWithDelay(const QVariantMap& userInfo)
{
    // A viewer about to reset is handled without delay, so that the panel does not go on using its
    // page. The waiting update is cancelled first, or it would run afterwards with an older
    // status.
    if (userInfo.value(viewerWillResetKey).toBool()) {
        m_statusDelay.cancel();
        updateStatus(userInfo);
        return;
    }
    m_pendingStatus = userInfo;
    // Each call starts the wait again, so several window changes in a row cause one update.
    m_statusDelay.restart();
}

void animationGifController::updateStatus(const QVariantMap& userInfo)
{
    const bool reset = userInfo.value(viewerWillResetKey).toBool();
    QWidget* main = m_order ? m_order->mainWindow() : nullptr;
    QObject* object = nullptr;
    // With a main window of another kind, or none, viewer is null and the panel lets go of the
    // viewer it followed.
    viewerControllerInterface* viewer = qobject_cast<tavoViewerWindow*>(main) ? viewerOfWindow(main, &object) : nullptr;
    // The reset flag counts only when the main viewer is the one already followed. That viewer is
    // then dropped, and the next update without the flag finds it different from the empty current
    // viewer and takes it up again.
    if (!viewer)
        setCurrentViewer(nullptr);
    else if (viewer != currentViewer())
        setCurrentViewer(viewer);
    else if (reset)
        setCurrentViewer(nullptr);
    updateControls();
}

// The comparison leaves the panel alone when some other viewer resets.
void animationGifController::updateStatusWithResetViewer(viewerControllerInterface* viewer)
{
    if (viewer && viewer == currentViewer()) {
        setCurrentViewer(nullptr);
        updateControls();
    }
}

viewerControllerInterface* animationGifController::currentViewer() const
{
    return m_currentViewerObject ? m_currentViewer : nullptr;
}

void animationGifController::setCurrentViewer(viewerControllerInterface* viewer)
{
    m_currentViewer = viewer;
    // The same viewer is kept under two pointer types, and currentViewer() goes by the QObject
    // one. A viewer that is not a QObject is therefore stored as none at all.
    m_currentViewerObject = dynamic_cast<QObject*>(viewer);
    if (!m_currentViewerObject)
        m_currentViewer = nullptr;
}

// Nothing is cached, so a page turn in the viewer is seen at the next call. The result is null
// without a viewer or when the viewer has no page to offer, and the callers test for that.
std::shared_ptr<ReadItem> animationGifController::keyItem() const
{
    viewerControllerInterface* viewer = currentViewer();
    return viewer ? viewer->gifKeyItem() : nullptr;
}

void animationGifController::updateControls()
{
    const std::shared_ptr<ReadItem> page = keyItem();
    const bool enabled = page && page->isAnimationFile();
    for (QWidget* control : { static_cast<QWidget*>(m_playButton), static_cast<QWidget*>(m_backButton),
             static_cast<QWidget*>(m_nextButton), static_cast<QWidget*>(m_progressSlider) })
        control->setEnabled(enabled);
    const int total = enabled ? int(page->totalFrame()) : 0;
    // Pages count frames from 0 and the panel from 1: frame 0 of 12 shows "1 / 12". Without an
    // animation both numbers are 0.
    const int current = enabled ? int(page->currentFrame()) + 1 : 0;
    {
        const QSignalBlocker blocker(m_progressSlider);
        m_progressSlider->setRange(enabled ? 1 : 0, total);
        // While the user holds the handle, setting the value would pull it away from the mouse;
        // the label still follows the page.
        if (!m_progressSlider->isSliderDown())
            m_progressSlider->setValue(current);
    }
    m_frameLabel->setText(QStringLiteral("%1 / %2").arg(current).arg(total));
    // The button shows what a click does.
    m_playButton->setText(enabled && !page->isPaused() ? QStringLiteral("\u275A\u275A") : QStringLiteral("\u25B6"));
}

// ---- actions ----

void animationGifController::togglePlay()
{
    closeOptionPopover();
    if (const std::shared_ptr<ReadItem> page = keyItem()) {
        // After a slider move the page is paused with a resume waiting, so a click here starts it
        // at once. If the delay were left running, it would also restart a page that a second
        // click had paused.
        m_resumeDelay.cancel();
        if (page->isPaused())
            page->resumeAnimation();
        else
            page->pauseAnimation();
    }
    updateControls();
}

void animationGifController::changeProgressSlider(double value)
{
    closeOptionPopover();
    const std::shared_ptr<ReadItem> page = keyItem();
    if (!page)
        return;
    // A resume still waiting for this page means the user is dragging over a playing animation:
    // each move pushes the resume back, so playback waits for the last one.
    const bool resumeWaiting = m_resumeDelay.isPending() && m_resumePage.lock() == page;
    // Say the page is playing. The first move pauses it and arms the resume; at the second move it
    // is already paused, but the waiting resume keeps wasPlaying true and the delay starts over. A
    // page the user had paused has no resume waiting and stays paused.
    const bool wasPlaying = !page->isPaused() || resumeWaiting;
    if (wasPlaying) {
        m_resumeDelay.cancel();
        page->pauseAnimation();
    }
    // The slider starts at 1, so position 5 means frame 4; the lower limit turns position 0 into
    // frame 0 instead of -1.
    const qint64 frame = std::max<qint64>(std::llround(value) - 1, 0);
    page->moveToFGifFrame(frame);
    if (wasPlaying) {
        // The page is remembered here, not looked up when the delay ends, so the resume goes to
        // the page that was paused even if the viewer shows another by then.
        m_resumePage = page;
        m_resumeDelay.restart();
    }
    updateControls();
}

void animationGifController::moveBackFrame()
{
    closeOptionPopover();
    if (const std::shared_ptr<ReadItem> page = keyItem())
        page->moveBackwardFrame();
    // This also runs without a page, and then disables the controls and shows "0 / 0".
    updateControls();
}

void animationGifController::moveNextFrame()
{
    closeOptionPopover();
    if (const std::shared_ptr<ReadItem> page = keyItem())
        page->moveForwardFrame();
    updateControls();
}

// ---- the option popover ----

bool animationGifController::isOptionPopover() const
{
    return m_optionPopover->isVisible();
}

// An open popover is hidden whatever the sender is, which lets closeOptionPopover() pass null.
// Opening needs the button, because the popover's height on screen is taken from its lower edge.
void animationGifController::toggleOptionPopover(QWidget* sender)
{
    if (isOptionPopover()) {
        m_optionPopover->hide();
        return;
    }
    if (!sender)
        return;
    // The size is settled before the popover is moved and shown.
    m_optionPopover->adjustSize();
    // Below the button, its left edge under the panel's content.
    const QPoint below = sender->mapToGlobal(QPoint(0, sender->height()));
    const QPoint contentLeft = m_panel->mapToGlobal(QPoint(0, 0));
    m_optionPopover->move(contentLeft.x(), below.y());
    m_optionPopover->show();
    updateCustomFrameDurationGUI();
}

void animationGifController::closeOptionPopover()
{
    if (isOptionPopover())
        toggleOptionPopover(nullptr);
}

void animationGifController::updateCustomFrameDurationGUI()
{
    const bool on = platform::UserDefaults::standard().boolForKey(useCustomKey);
    {
        // Without the blocker, setChecked() would emit toggled and write the setting again from
        // inside its own observer.
        const QSignalBlocker blocker(m_customBox);
        m_customBox->setChecked(on);
    }
    m_customFrameDurationField->setEnabled(on);
    m_customFrameDurationSlider->setEnabled(on);
}

void animationGifController::updateCustomFrameDurationValues()
{
    const double seconds = platform::UserDefaults::standard().doubleForKey(customDurationKey);
    // The field rounds to three decimals and limits the value to its range. If its valueChanged
    // got through, a stored 0.12345 would be overwritten with the rounded number merely by being
    // displayed.
    const QSignalBlocker fieldBlocker(m_customFrameDurationField);
    const QSignalBlocker sliderBlocker(m_customFrameDurationSlider);
    // Infinity and NaN are skipped, since lround has no meaningful result for them, and both
    // widgets keep their last values. A setting of 0.25 puts 0.25 in the field and 250 on the
    // slider.
    if (std::isfinite(seconds)) {
        m_customFrameDurationField->setValue(seconds);
        m_customFrameDurationSlider->setValue(int(std::lround(seconds * 1000)));
    }
}

// ---- window events ----

bool animationGifController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            closeOptionPopover();
            break;
        case QEvent::WindowDeactivate:
            windowDidResignKey();
            break;
        default:
            break;
        }
    }
    // The filter only watches: the panel still receives the press or the deactivation itself.
    return QObject::eventFilter(watched, event);
}

void animationGifController::windowDidResignKey()
{
    // Opening the popover is no reason to close it.
    if (QApplication::activePopupWidget() == m_optionPopover)
        return;
    closeOptionPopover();
}

// Runs through the callback given to the panel's setWillClose. A set m_checkExit takes the call
// alone; otherwise the shared shell services get it, and with neither nothing happens.
void animationGifController::windowWillClose()
{
    if (m_checkExit) {
        m_checkExit(m_panel);
        return;
    }
    if (shellServices* delegate = shellServices::shared())
        delegate->checkExit(m_panel);
}
