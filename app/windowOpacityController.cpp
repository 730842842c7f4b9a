/*
 * Lets the user change the opacity of the active viewer or browser window from a menu. Opening the
 * submenu runs updateContent, which finds the active window's controller, and setCurrentCtr reads
 * that window's alpha into the shared state. From there signals update the slider and label in
 * each menu. A slider move goes the other way, through setAlphaValue to the window. The current
 * controller must be set before the alpha, since setAlphaValue writes to whichever controller is
 * current.
 */
#include "app/windowOpacityController.h"

#include "browser/window/tavoBrowserWindow.h"
#include "ui/tavoDefaultTypeWindow.h"
#include "ui/tavoDefaultTypeWindowController.h"
#include "viewer/tavoViewerWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QWidgetAction>

#include <cmath>

namespace {

constexpr int sliderSteps = 100;

// The submenu's item: each menu it is put into gets its own slider and field, all tied to the one
// controller.
class opacityWidgetAction : public QWidgetAction {
public:
    // Runs while the controller is still under construction, so it only stores the pointer.
    explicit opacityWidgetAction(windowOpacityController* controller)
        : QWidgetAction(controller)
        , m_controller(controller)
    {
        setText(windowOpacityController::tr("Window Opacity"));
    }

protected:
    QWidget* createWidget(QWidget* parent) override
    {
        auto* view = new QWidget(parent);
        view->setObjectName(QStringLiteral("windowOpacityView"));
        auto* layout = new QHBoxLayout(view);
        layout->setContentsMargins(12, 4, 12, 4);
        auto* slider = new QSlider(Qt::Horizontal, view);
        slider->setObjectName(QStringLiteral("opacitySlider"));
        slider->setRange(int(std::lround(windowOpacityController::minimumAlpha * sliderSteps)),
            int(std::lround(windowOpacityController::maximumAlpha * sliderSteps)));
        slider->setSingleStep(1);
        slider->setPageStep(10);
        slider->setMinimumWidth(160);
        auto* field = new QLabel(view);
        field->setObjectName(QStringLiteral("opacityValueField"));
        // Leaves room for a three-digit percentage, so the slider does not change width as the
        // digits do.
        field->setMinimumWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("Opacity :100%")) + 4);
        layout->addWidget(slider, 1);
        layout->addWidget(field);

        const auto show = [slider, field](windowOpacityController* c) {
            // Unblocked, showing would write the rounded step back: an alpha of 0.854 shows as 85
            // and would return as 0.85.
            const QSignalBlocker block(slider);
            slider->setValue(int(std::lround(double(c->alphaValue()) * sliderSteps)));
            slider->setEnabled(c->canEnabled());
            field->setText(c->opacityValueText());
        };
        show(m_controller);
        // The slider is the context object, so Qt drops the connection when this menu's widget
        // goes.
        QObject::connect(
            m_controller, &windowOpacityController::alphaValueChanged, slider, [show, c = m_controller] { show(c); });
        QObject::connect(
            m_controller, &windowOpacityController::canEnabledChanged, slider, [show, c = m_controller] { show(c); });
        // Needed besides show: alphaValueChanged goes out before the text is rebuilt, so show may
        // still set the former text.
        QObject::connect(m_controller, &windowOpacityController::opacityValueTextChanged, field, &QLabel::setText);
        QObject::connect(slider, &QSlider::valueChanged, m_controller,
            [c = m_controller](int value) { c->setAlphaValue(float(value) / sliderSteps); });
        return view;
    }

private:
    windowOpacityController* m_controller;
};

} // namespace

windowOpacityController::windowOpacityController(QObject* parent)
    : QObject(parent)
    , m_item(new opacityWidgetAction(this))
{
    m_valueText = tr("No Window");
}

windowOpacityController::~windowOpacityController()
{
    m_currentCtr.clear();
}

tavoDefaultTypeWindowController* windowOpacityController::currentCtr() const
{
    return m_currentCtr;
}

QMenu* windowOpacityController::addSubmenuTo(QMenu* menu)
{
    if (!menu)
        return nullptr;
    QMenu* submenu = menu->addMenu(tr("Window Opacity"));
    submenu->setObjectName(QStringLiteral("windowOpacityMenu"));
    submenu->addAction(m_item);
    connect(submenu, &QMenu::aboutToShow, this, &windowOpacityController::menuWillOpen);
    return submenu;
}

void windowOpacityController::menuWillOpen()
{
    updateContent();
}

void windowOpacityController::updateContent()
{
    QWidget* window = QApplication::activeWindow();
    tavoDefaultTypeWindowController* controller = nullptr;
    // The check must come before the cast. With another kind of active window, or none, the
    // controller stays null and the slider is disabled.
    if (qobject_cast<tavoViewerWindow*>(window) || qobject_cast<tavoBrowserWindow*>(window))
        controller = static_cast<tavoDefaultTypeWindow*>(window)->windowController();
    setCurrentCtr(controller);
}

void windowOpacityController::setCurrentCtr(tavoDefaultTypeWindowController* controller)
{
    if (m_currentCtr != controller)
        m_currentCtr = controller;
    if (m_currentCtr) {
        setCanEnabled(true);
        setAlphaValue(float(m_currentCtr->windowAlpha()));
    } else {
        setCanEnabled(false);
        // No controller is current here, so this resets the shown value without touching a window.
        setAlphaValue(1.0f);
    }
}

void windowOpacityController::updateAlphaWithDelay(const QVariantMap& userInfo)
{
    // This flag asks for the update at once; otherwise the active window is looked up when the
    // timer fires, not now.
    if (userInfo.value(QStringLiteral("viewerWillReset")).toBool()) {
        updateContent();
        return;
    }
    QTimer::singleShot(updateDelayMs, this, &windowOpacityController::updateContent);
}

void windowOpacityController::setAlphaValue(float value)
{
    // A NaN never equals itself, so it counts as a change.
    if (!(value == m_alphaValue)) {
        m_alphaValue = value;
        if (m_currentCtr)
            m_currentCtr->setWindowAlpha(double(value));
        Q_EMIT alphaValueChanged(value);
    }
    // Rebuilt even if the value did not change, since going from no window to one at 1.0 changes
    // only the text. The 1e-4 makes up for float error: 0.57f times 100 is about 56.9999993 and
    // would be cut to 56.
    const QString text = m_currentCtr
        ? QStringLiteral("%1 :%2%").arg(tr("Opacity")).arg(std::isfinite(value) ? int(double(value) * 100.0 + 1e-4) : 0)
        : tr("No Window");
    if (text != m_valueText) {
        m_valueText = text;
        Q_EMIT opacityValueTextChanged(text);
    }
}

void windowOpacityController::setCanEnabled(bool value)
{
    if (value == m_canEnabled)
        return;
    m_canEnabled = value;
    Q_EMIT canEnabledChanged(value);
}
