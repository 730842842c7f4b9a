/*
 * Gives the tool panels a dark palette, a remembered place on screen and a link to the viewer's
 * keyboard handling. The panel's name ties this together: it is the object name, the key of the
 * saved frame and the way one panel finds the other. Modifier keys pressed while a panel has focus
 * are passed to the frontmost viewer window, and Escape goes to the full-screen or hide action.
 */
#include "viewer/tavoHudPanel.h"

#include "platform/KeyModifiers.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/WindowOrder.h"
#include "ui/hideApplication.h"
#include "ui/windowPlacement.h"
#include "viewer/tavoMainView.h"
#include "viewer/tavoViewerWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>

namespace {

// The modifier a key is, none for other keys.
Qt::KeyboardModifiers modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return Qt::AltModifier;
    case Qt::Key_Meta:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

} // namespace

tavoHudPanel::tavoHudPanel(const QString& frameAutosaveName, QWidget* parent)
    : QWidget(parent, Qt::Tool)
    , m_name(frameAutosaveName)
{
    setObjectName(frameAutosaveName);
    // The heads-up look: a dark panel with light text, whatever the desktop's theme.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(38, 38, 40));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    // The fill of check boxes, fields and sliders' grooves: light enough that an unchecked box stands
    // out from the panel.
    dark.setColor(QPalette::Base, QColor(96, 96, 102));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::Button, QColor(58, 58, 62));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    // setColor without a group sets the role for all groups, so the disabled greys must come after
    // the general colours or they would be overwritten.
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    setPalette(dark);
    setAutoFillBackground(true);
}

tavoHudPanel::~tavoHudPanel() = default;

// Only the two panels named here get a saved frame and a first placement; any other name returns
// early. The size is adjusted before restoring or placing, because the default position depends on
// the panel's width.
void tavoHudPanel::awakeFromNib()
{
    QString other;
    if (m_name == QLatin1String(effectsPanelName))
        other = QString::fromLatin1(animationPanelName);
    else if (m_name == QLatin1String(animationPanelName))
        other = QString::fromLatin1(effectsPanelName);
    else
        return;
    const QRect otherFrame = getFrameOfHUD(other);
    adjustSize();
    const bool saved
        = platform::UserDefaults::standard().objectForKey(QStringLiteral("NSWindow Frame ") + m_name).isValid();
    m_autosave = new windowFrameAutosave(this, m_name, platform::UserDefaults::standard());
    if (!saved || !m_autosave->restore())
        reseiInitialResizeWithAlterFrame(otherFrame);
}

QRect tavoHudPanel::getFrameOfHUD(const QString& name)
{
    QRect frame;
    // Hidden panels are searched too, since topLevelWidgets lists them. Without a match the result
    // is a null rectangle, which the placement treats as having no neighbour.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (const auto* panel = qobject_cast<tavoHudPanel*>(widget); panel && panel->frameAutosaveName() == name)
            frame = panel->frameGeometry();
    }
    return frame;
}

// Puts the panel under the other one, left edges aligned, or else at the right of the primary
// screen. For example, a neighbour at y 100 with height 200 gives y 300 plus the gap.
void tavoHudPanel::reseiInitialResizeWithAlterFrame(const QRect& alterFrame)
{
    const QSize own = frameGeometry().size();
    QPoint origin;
    if (!alterFrame.isEmpty()) {
        origin = QPoint(alterFrame.x(), alterFrame.y() + alterFrame.height() + placementGap);
    } else {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize visible = screen ? screen->availableGeometry().size() : QSize(own.width(), own.height());
        origin = QPoint(visible.width() - own.width() - placementGap, 0);
    }
    move(origin);
}

void tavoHudPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        leaveFullScreenOrHideApplication(this);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool tavoHudPanel::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Pressing Control with a reported state of none gives Control; releasing it with Control
        // still reported gives none.
        const Qt::KeyboardModifiers changed = modifierOfKey(key->key());
        // Some platforms report the state from before the key: the key itself is counted here.
        const Qt::KeyboardModifiers held
            = event->type() == QEvent::KeyPress ? key->modifiers() | changed : key->modifiers() & ~changed;
        if (changed != Qt::NoModifier && flagsChanged(held)) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool tavoHudPanel::flagsChanged(Qt::KeyboardModifiers modifiers)
{
    // The search stops at the first viewer window, and the key counts as handled even if that
    // window has no main view. With no viewer window the event takes its normal course.
    for (QWidget* window : platform::WindowOrder::shared().windowsFrontToBack()) {
        if (auto* viewer = qobject_cast<tavoViewerWindow*>(window)) {
            if (tavoMainView* main = viewer->mainView())
                main->setCurrentModifierKeyFlag(platform::modifierKeyStateOf(modifiers));
            return true;
        }
    }
    return false;
}

void tavoHudPanel::closeEvent(QCloseEvent* event)
{
    // The base handler runs first so that the callback sees the final decision and is not called
    // for a refused close.
    QWidget::closeEvent(event);
    if (event->isAccepted() && m_willClose)
        m_willClose();
}
