/*
 * Chooses and remembers where windows go: a first frame computed from the visible area, a saved
 * frame kept as eight integers in a text, and a correction that pulls a frame back onto an
 * attached screen. The autosave object ties the last two together. Move and resize events of its
 * window restart a delayed write, hiding the window flushes a waiting one, and restore() parses
 * the text, fits the frame to the available areas and applies it.
 */
#include "ui/windowPlacement.h"

#include "platform/RectString.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace {

// Windows whose size comes from their own layout; only their position is chosen.
bool keepsOwnSize(const QString& name)
{
    return name == QLatin1String("PreferencesWindow") || name == QLatin1String("TutorialWindow")
        || name == QLatin1String("FBTaskWindow");
}

QRect screenFrameOf(const QWidget* window)
{
    if (const QScreen* screen = window->screen())
        return screen->geometry();
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        return primary->geometry();
    // A null rectangle has width and height 0, so the saved text then ends in "0 0 0 0";
    // frameFromAutosaveString still accepts it, as it checks only the window's own size.
    return {};
}

} // namespace

QRectF initialPlacementFrame(const QString& name, const QRectF& visibleFrame, const QSizeF& currentSize)
{
    const float areaWidth = visibleFrame.isEmpty() ? 0.0f : float(visibleFrame.width());
    const float areaHeight = visibleFrame.isEmpty() ? 0.0f : float(visibleFrame.height());
    float width = float(currentSize.width());
    float height = float(currentSize.height());
    if (!keepsOwnSize(name)) {
        // A 1920 × 1080 area gives 1344 × 768, because 70% of the height is 756, below the
        // minimum. On a 2560-wide area the browser's 1792 is cut to 1500.
        width = std::max(initialPlacementFactor * areaWidth, initialPlacementMinimumWidth);
        if (name == QLatin1String("tavoBrowserWindow"))
            width = std::min(width, initialPlacementMaximumBrowserWidth);
        height = std::max(initialPlacementFactor * areaHeight, initialPlacementMinimumHeight);
    }
    // Centred in the visible area itself, so a top panel or another monitor is taken into account.
    const float x = float(visibleFrame.x()) + (areaWidth - width) / 2.0f;
    // The offset turns negative when the window is larger than the area: 768 in a height of 700
    // starts 34 above the area's top.
    const float y = float(visibleFrame.y()) + (areaHeight - height) / 2.0f;
    return QRectF(x, y, width, height);
}

QRectF mainScreenVisibleFrame()
{
    const QScreen* screen = nullptr;
    if (const QWidget* active = QApplication::activeWindow())
        screen = active->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? QRectF(screen->availableGeometry()) : QRectF();
}

QList<QRect> attachedScreenFrames()
{
    QList<QRect> frames;
    for (const QScreen* screen : QGuiApplication::screens())
        frames.append(screen->geometry());
    return frames;
}

// Reads from the left and stops at the first character that is not an ASCII digit, so " -12.5px"
// gives -12.
int leadingInteger(const QString& word)
{
    qsizetype i = 0;
    while (i < word.size() && word.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < word.size() && (word.at(i) == QLatin1Char('-') || word.at(i) == QLatin1Char('+'))) {
        negative = word.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < word.size() && word.at(i) >= QLatin1Char('0') && word.at(i) <= QLatin1Char('9'); ++i) {
        value = value * 10 + (word.at(i).unicode() - '0');
        // The cap is 2147483648, one past the largest int, so that a minus sign can still reach
        // the smallest int; the final clamp brings a positive value down to 2147483647. Capping
        // after each digit keeps the multiplication within 64 bits however long the word is.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            value = qint64(std::numeric_limits<int>::max()) + 1; // saturate, keep scanning digits
    }
    value = negative ? -value : value;
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QVariantList checkRepositionWithScreens(
    const QString& name, const platform::UserDefaults& defaults, const QList<QRect>& screens, int menuBarHeight)
{
    const QVariantList notFound { false, QVariant() };
    QRectF savedScreen;
    QPointF savedOrigin;
    // These two windows keep their screen and origin under two keys of their own; other names go
    // through the eight-word autosave text.
    if (name == QLatin1String("tavoViewerWindow") || name == QLatin1String("tavoBrowserWindow")) {
        const QString prefix
            = name == QLatin1String("tavoViewerWindow") ? QStringLiteral("viewer") : QStringLiteral("browser");
        const QString screenKey = prefix + QStringLiteral("LastScreenFrame");
        const QString originKey = prefix + QStringLiteral("LastOrigin");
        if (defaults.objectForKey(screenKey).isValid())
            savedScreen = platform::rectFromString(defaults.stringForKey(screenKey));
        if (defaults.objectForKey(originKey).isValid())
            savedOrigin = platform::pointFromString(defaults.stringForKey(originKey));
    } else {
        const QVariant value = defaults.objectForKey(frameAutosaveKey(name));
        // A missing key and a value that is not a string both end here.
        if (value.typeId() != QMetaType::QString)
            return notFound;
        const QStringList words = value.toString().split(QLatin1Char(' '));
        if (words.size() < 8)
            return notFound;
        // With a menuBarHeight of 24, a saved height of 1055 becomes 1055 + 24 + 1 = 1080. The sum
        // is made in 64 bits because the parsed height may already be saturated at the largest
        // int.
        savedScreen = QRectF(leadingInteger(words.at(4)), leadingInteger(words.at(5)), leadingInteger(words.at(6)),
            qint64(leadingInteger(words.at(7))) + (menuBarHeight > 0 ? menuBarHeight + 1 : 0));
        savedOrigin = QPointF(leadingInteger(words.at(0)), leadingInteger(words.at(1)));
    }
    // Absent keys leave this default rectangle, which stands for "no screen saved" and must not
    // reach the comparison below.
    if (savedScreen == QRectF())
        return notFound;
    for (const QRect& screen : screens) {
        // The whole rectangle has to match, so a screen whose resolution or position has changed
        // since the save counts as gone.
        if (QRectF(screen) == savedScreen)
            return { true, savedOrigin };
    }
    return notFound;
}

QString frameAutosaveKey(const QString& name)
{
    return QStringLiteral("NSWindow Frame ") + name;
}

QString frameAutosaveString(const QRect& frame, const QRect& screen)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(screen.x())
        .arg(screen.y())
        .arg(screen.width())
        .arg(screen.height());
}

// Either pointer may be null, and on failure neither target is written.
bool frameFromAutosaveString(const QString& text, QRect* frame, QRect* screen)
{
    const QStringList words = text.split(QLatin1Char(' '));
    if (words.size() < 8)
        return false;
    int n[8];
    for (int i = 0; i < 8; ++i)
        n[i] = leadingInteger(words.at(i));
    // Positions may be negative, as on a monitor left of the primary one, and the screen's four
    // numbers are passed on unchecked.
    if (n[2] <= 0 || n[3] <= 0)
        return false;
    if (frame)
        *frame = QRect(n[0], n[1], n[2], n[3]);
    if (screen)
        *screen = QRect(n[4], n[5], n[6], n[7]);
    return true;
}

namespace {

// areas must not be empty; both callers return early in that case. Only a strictly larger overlap
// replaces the choice, so the earlier area wins a tie. The overlap is multiplied in 64 bits
// because large rectangles could overflow an int.
QRect areaHoldingMostOf(const QRect& frame, const QList<QRect>& areas)
{
    QRect best = areas.first();
    qint64 bestOverlap = 0;
    for (const QRect& area : areas) {
        const QRect overlap = area.intersected(frame);
        const qint64 size = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (size > bestOverlap) {
            bestOverlap = size;
            best = area;
        }
    }
    return best;
}

} // namespace

QPoint keptOnScreen(const QRect& frame, const QList<QRect>& areas)
{
    if (areas.isEmpty())
        return frame.topLeft();
    const QRect best = areaHoldingMostOf(frame, areas);
    // Right and bottom edges first, then left and top, so a window larger than the area shows its
    // top-left corner (and its title bar).
    int x = std::min(frame.x(), best.x() + best.width() - frame.width());
    // The edge is y + height, not QRect::bottom(), which is one pixel less.
    int y = std::min(frame.y(), best.y() + best.height() - frame.height());
    // In an area from 0 to 1920, an 800-wide frame at 1500 has been moved to 1120. A 2000-wide one
    // has been moved to -80 or further left, and this step brings it back to 0.
    x = std::max(x, best.x());
    y = std::max(y, best.y());
    return QPoint(x, y);
}

QRect frameKeptOnScreens(const QRect& frame, const QList<QRect>& areas)
{
    if (areas.isEmpty())
        return frame;
    const QRect best = areaHoldingMostOf(frame, areas);
    // The cut comes before the move because keptOnScreen changes only the position: an oversized
    // frame would still stick out at the right or bottom.
    QRect kept(frame.topLeft(), frame.size().boundedTo(best.size()));
    kept.moveTopLeft(keptOnScreen(kept, areas));
    return kept;
}

bool platformPlacesWindows()
{
    // The prefix also covers plugin names that extend it, such as "wayland-egl".
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The window is the QObject parent and so deletes this object with itself. defaults is kept by
// reference and must outlive it.
windowFrameAutosave::windowFrameAutosave(
    QWidget* window, const QString& name, platform::UserDefaults& defaults, std::shared_ptr<platform::Clock> clock)
    : QObject(window)
    , m_window(window)
    , m_name(name)
    , m_defaults(defaults)
    , m_coalescer({}, saveDelaySeconds, std::move(clock))
{
    m_coalescer.setAction([this] { saveNow(); });
    if (window)
        window->installEventFilter(this);
}

windowFrameAutosave::~windowFrameAutosave()
{
    // A waiting write is dropped, not flushed, so that its action cannot run on a destroyed
    // object.
    m_coalescer.cancel();
}

bool windowFrameAutosave::restore()
{
    QRect frame;
    QRect screen;
    if (!m_window || m_name.isEmpty()
        || !frameFromAutosaveString(m_defaults.stringForKey(frameAutosaveKey(m_name)), &frame, &screen))
        return false;
    // Available geometry leaves out panels and docks, unlike the full geometry stored in the text.
    QList<QRect> areas;
    for (const QScreen* attached : QGuiApplication::screens())
        areas.append(attached->availableGeometry());
    // A saved frame larger than every screen (a damaged or hand-edited setting) is cut to one, as a
    // window manager would: a window of millions of pixels a side would take gigabytes to draw.
    frame = frameKeptOnScreens(frame, areas);
    if (!platformPlacesWindows()) {
        m_window->resize(frame.size());
        return true;
    }
    m_window->setGeometry(frame);
    return true;
}

void windowFrameAutosave::saveNow()
{
    // A direct call replaces the delayed one, so the same frame is not written twice.
    m_coalescer.cancel();
    if (!m_window || m_name.isEmpty())
        return;
    // normalGeometry() is the frame a maximised or full-screen window returns to; saving that
    // keeps the enlarged size from being restored as the ordinary one.
    m_defaults.setString(
        frameAutosaveString(m_window->normalGeometry().isValid() ? m_window->normalGeometry() : m_window->geometry(),
            screenFrameOf(m_window)),
        frameAutosaveKey(m_name));
}

bool windowFrameAutosave::isSavePending() const
{
    return m_coalescer.isPending();
}

bool windowFrameAutosave::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // Changes to a hidden window, such as restore() before the first show, start no write.
            if (m_window->isVisible())
                m_coalescer.restart();
            break;
        case QEvent::Hide:
            // Saving at once keeps a move made less than saveDelaySeconds before the window
            // closes, which the destructor would otherwise cancel.
            if (m_coalescer.isPending())
                saveNow();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
