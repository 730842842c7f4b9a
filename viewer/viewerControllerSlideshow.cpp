// Slideshow: the page timer, its interval, carrying a slideshow into the next book; and hiding the
// pointer while the user reads with the keyboard.
#include "viewer/viewerController.h"

#include "platform/Coalescer.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/PointerAutoHide.h"
#include "platform/desktop/WindowOrder.h"
#include "ui/commonIntervalController.h"
#include "ui/responderChain.h"
#include "viewer/viewerMenuRules.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>

#include <algorithm>

namespace {

// Runs the page timer and hides the pointer after a delay, reading the settings from the user
// defaults at the moment they are needed. Each start and stop ends in setIsSlideshow(), which
// stores m_isSlideshow and has checkSlideshow() cancel or re-arm the timer to match.
// m_wasSlideshow is a separate mark that outlives stopSlideshow(): checkShouldContinueSlideshow()
// raises it and continueSlideshow() uses it up. The pointer half works on its own, with
// m_hideCursorTimer at 0 while no hide is waiting.
const QString slideshowIntervalKey = QStringLiteral("slideshowInterval");
const QString continueSlideshowKey = QStringLiteral("continueSlideshowInLoopEvent");
const QString hideCursorKey = QStringLiteral("hideCursorWhenEventOccurred");
const QString cursorSecondsKey = QStringLiteral("cursorAutoHideSeconds");

// The longest wait of either timer: one day. A stored interval of 0 or less would turn pages as fast
// as they decode, and a huge one would overflow the millisecond count.
constexpr qint64 longestTimerSeconds = 86400;
// The interval presets of the Slideshow menu, in seconds.
constexpr qint64 intervalPresets[] = { 1, 2, 5, 10, 20, 60 };

// The message display of the window, where the viewer has one.
template <typename Viewer> void displayMessageWhereAvailable(Viewer& viewer, const QString& text, int category)
{
    // Tested at compile time, which needs the template: outside one, the invalid call would be an
    // error. A viewer without displayMessageView() gets an empty function.
    if constexpr (requires { viewer.displayMessageView(text, category); })
        viewer.displayMessageView(text, category);
}

} // namespace

qint64 viewerController::slideshowTimerSeconds()
{
    const qint64 stored = platform::UserDefaults::standard().integerForKey(slideshowIntervalKey);
    // A stored -5 gives 1, and 100000 gives 86400.
    return std::clamp<qint64>(stored, 1, longestTimerSeconds);
}

qint64 viewerController::cursorAutoHideTimerSeconds()
{
    const qint64 stored = platform::UserDefaults::standard().integerForKey(cursorSecondsKey);
    // Zero is allowed here, unlike for the slideshow, because the hide runs once per request
    // instead of repeating.
    return std::clamp<qint64>(stored, 0, longestTimerSeconds);
}

void viewerController::showViewerMessage(const QString& text, int category)
{
    // Kept even where the viewer has no message display.
    m_lastViewerMessage = text;
    displayMessageWhereAvailable(*this, text, category);
}

// ---- pointer ----

void viewerController::checkCanHideCursor(QObject* sender)
{
    if (qobject_cast<QAction*>(sender))
        shouldHideCursor();
}

void viewerController::shouldHideCursor()
{
    if (!platform::UserDefaults::standard().boolForKey(hideCursorKey))
        return;
    tavoViewerWindow* own = window();
    if (!own || platform::WindowOrder::shared().mainWindow() != own)
        return;
    // The earliest request decides: later ones while one waits change nothing.
    if (m_hideCursorTimer != 0)
        return;
    // The clock may fire after the viewer is gone; self is null by then.
    QPointer<viewerController> self(this);
    m_hideCursorTimer = m_environment.timerClock->startTimer(cursorAutoHideTimerSeconds() * 1000, [self] {
        if (!self)
            return;
        // Without this reset the guard in shouldHideCursor() would turn down later requests.
        self->m_hideCursorTimer = 0;
        self->hideCursorInScreen();
    });
}

void viewerController::shouldShowCursor()
{
    // A hide still waiting would take the pointer away again soon after it was shown.
    if (m_hideCursorTimer != 0) {
        m_environment.timerClock->stopTimer(m_hideCursorTimer);
        m_hideCursorTimer = 0;
    }
    platform::PointerAutoHide::shared().show();
}

void viewerController::hideCursorInScreen()
{
    platform::PointerAutoHide::shared().hideUntilMouseMoves();
}

// ---- slideshow ----

void viewerController::toggleSlideshow(QObject* sender)
{
    Q_UNUSED(sender);
    if (m_isSlideshow) {
        setIsSlideshow(false);
        showViewerMessage(tr("Stop Slideshow"), 1);
        // A stop by hand also drops the mark, so continueSlideshow() does not start again what the
        // user ended.
        m_wasSlideshow = false;
    } else {
        setIsSlideshow(true);
        showViewerMessage(tr("Start Slideshow"), 0);
    }
    updateTitleBarAndAddressBoxAndDock();
}

void viewerController::changeSlideshowInterval(QObject* sender)
{
    // The tag is the interval itself in seconds, the number validatePresetItem() compares with the
    // stored one.
    changeSlideshowIntervalToTime(senderTag(sender));
}

void viewerController::changeSlideshowIntervalWithUserInput(QObject* sender)
{
    Q_UNUSED(sender);
    beginIntervalSheet(commonIntervalController::slideshowIntervalType,
        platform::UserDefaults::standard().integerForKey(slideshowIntervalKey),
        [](viewerController& viewer, qint64 seconds) { viewer.changeSlideshowIntervalToTime(seconds); });
}

void viewerController::changeSlideshowIntervalToTime(qint64 seconds)
{
    // Stored as entered; the timer bounds what it waits.
    platform::UserDefaults::standard().setInteger(seconds, slideshowIntervalKey);
    // A running slideshow starts its wait afresh: going from 60 to 5 seconds makes the next wait 5
    // seconds, not the rest of the old minute.
    if (m_isSlideshow) {
        stopSlideshow();
        setIsSlideshow(true);
    }
}

// Looks at the setting only, not at m_isSlideshow: with the setting on, a call while nothing runs
// still lets the next continueSlideshow() start a slideshow.
void viewerController::checkShouldContinueSlideshow()
{
    if (platform::UserDefaults::standard().boolForKey(continueSlideshowKey))
        m_wasSlideshow = true;
}

void viewerController::continueSlideshow()
{
    if (platform::UserDefaults::standard().boolForKey(continueSlideshowKey) && m_wasSlideshow) {
        startSlideshow();
        showViewerMessage(tr("Restart Slideshow"), 0);
    }
    // Dropped whether or not it was used, so one mark carries a slideshow on once at most.
    m_wasSlideshow = false;
}

void viewerController::startSlideshow()
{
    setIsSlideshow(true);
}

void viewerController::stopSlideshow()
{
    if (m_slideshowTimer)
        m_slideshowTimer->cancel();
    setIsSlideshow(false);
}

void viewerController::setIsSlideshow(bool value)
{
    // Stored before the check, which reads it.
    m_isSlideshow = value;
    checkSlideshow();
}

void viewerController::checkSlideshow()
{
    if (!m_slideshowTimer)
        return;
    // Setting a running slideshow to true again also comes through here and begins a full new
    // interval.
    m_slideshowTimer->cancel();
    if (m_isSlideshow)
        m_slideshowTimer->restart(double(slideshowTimerSeconds()));
}

// ---- menu ----

bool viewerController::validateSlideshowItem(QAction* item)
{
    item->setText(m_isSlideshow ? tr("Stop") : tr("Run"));
    return canAccessReadGroupWithoutSheets();
}

void viewerController::validatePresetItem(QAction* item, const QString& key)
{
    item->setCheckable(true);
    // Compared with the number as stored, not as bounded: a stored 7 ticks no preset, and neither
    // does a stored 0, although the timer then waits 1 second.
    item->setChecked(senderTag(item) == platform::UserDefaults::standard().integerForKey(key));
}

void viewerController::validateOtherItem(
    QAction* item, const QString& key, std::span<const qint64> presets, const QString& unit)
{
    const otherRowLook look
        = otherRowFor(platform::UserDefaults::standard().integerForKey(key), presets, tr("Other..."), unit);
    item->setCheckable(true);
    item->setChecked(look.checked);
    item->setText(look.title);
}

bool viewerController::validateSlideshowIntervalItem(QAction* item)
{
    validatePresetItem(item, slideshowIntervalKey);
    return true;
}

bool viewerController::validateSlideshowOtherItem(QAction* item)
{
    validateOtherItem(item, slideshowIntervalKey, intervalPresets, tr(" Seconds"));
    return true;
}

const QList<viewerController::viewerAction>& viewerController::slideshowActions()
{
    static const QList<viewerAction> table {
        { "toggleSlideshow:", &viewerController::toggleSlideshow, &viewerController::validateSlideshowItem },
        { "changeSlideshowInterval:", &viewerController::changeSlideshowInterval,
            &viewerController::validateSlideshowIntervalItem },
        { "changeSlideshowIntervalWithUserInput:", &viewerController::changeSlideshowIntervalWithUserInput,
            &viewerController::validateSlideshowOtherItem },
    };
    return table;
}
