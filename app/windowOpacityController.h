#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QMenu;
class QWidgetAction;
class tavoDefaultTypeWindowController;

// The Window menu's opacity control: a submenu holding a slider and a value field that set the
// opacity of the front viewer or browser window. Every window's menu bar gets its own submenu and
// slider; all of them show this one controller's state. Each time a submenu opens, the controller
// binds itself to the active window's controller (none for other windows: the slider is then off
// and shows full opacity).
class windowOpacityController : public QObject {
    Q_OBJECT
public:
    // The slider's range and step: a window never goes wholly transparent, so it cannot be lost.
    static constexpr double minimumAlpha = 0.10;
    static constexpr double maximumAlpha = 1.00;
    static constexpr double alphaStep = 0.01;
    static constexpr int updateDelayMs = 100;

    explicit windowOpacityController(QObject* parent = nullptr);
    ~windowOpacityController() override;

    // Appends the "Window Opacity" submenu to menu, its opening bound to menuWillOpen.
    QMenu* addSubmenuTo(QMenu* menu);
    QWidgetAction* opacityItem() const { return m_item; }

    void menuWillOpen();
    // Binds to the active window's controller when it is a viewer or browser window.
    void updateContent();
    // Runs updateContent now when userInfo holds a true "viewerWillReset", else after updateDelayMs.
    void updateAlphaWithDelay(const QVariantMap& userInfo);

    tavoDefaultTypeWindowController* currentCtr() const;
    // Binds a controller directly (what updateContent does for the active window).
    void setCurrentCtr(tavoDefaultTypeWindowController* controller);

    float alphaValue() const { return m_alphaValue; }
    // Stores a changed value (NaN counts as changed) and hands it to the bound window; the field
    // text is rewritten in any case.
    void setAlphaValue(float value);
    bool canEnabled() const { return m_canEnabled; }
    void setCanEnabled(bool value);
    // "Opacity :NN%" while bound, "No Window" otherwise.
    QString opacityValueText() const { return m_valueText; }

Q_SIGNALS:
    void alphaValueChanged(float value);
    void canEnabledChanged(bool value);
    void opacityValueTextChanged(const QString& text);

private:
    QPointer<tavoDefaultTypeWindowController> m_currentCtr;
    QWidgetAction* m_item = nullptr;
    float m_alphaValue = 1.0f;
    bool m_canEnabled = false;
    QString m_valueText;
};
