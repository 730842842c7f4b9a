#pragma once

#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"
#include "ui/responderChain.h"
#include "viewer/effectsControllerInterface.h"
#include "viewer/tavoHudPanel.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QAbstractButton;
class QMessageBox;
class QWidget;
class effectsDictionary;
class viewerController;
namespace platform {
class UndoManager;
class WindowOrder;
} // namespace platform

// The effects panel: one floating panel for the application whose controls edit the effect
// dictionaries of the viewer that is the main window. It holds no values of its own: each control
// reads its key when the panel binds to a viewer and whenever the key changes, and writes the key
// when the user edits it. While the panel is active, Undo and Redo act on that viewer's undo
// manager. Main thread only.
class effectsController : public QObject, public effectsControllerInterface, public menuResponder {
    Q_OBJECT
public:
    // Delay before following a viewer that did not reset, and before disabling the controls of a
    // viewer still setting up its display.
    static constexpr double statusDelaySeconds = 0.1;
    static constexpr double disableDelaySeconds = 0.1;

    explicit effectsController(QObject* parent = nullptr,
        std::shared_ptr<platform::Clock> clock = platform::Clock::system(), platform::WindowOrder* order = nullptr);
    ~effectsController() override;

    QWidget* window() const override;
    tavoHudPanel* panel() const { return m_panel; }
    void updateStatusWithResetViewer(viewerControllerInterface* viewer) override;

    // Following the main window: at once for a viewer that resets, else after the status delay.
    void updateContentWithDelay(const QVariantMap& userInfo);
    void updateContent(const QVariantMap& userInfo = {});
    void updateEffectsGui();
    void disableEffectsGuiWithDelay();
    void disableEffectsGui();
    void enableEffectsGui();

    // The panel's buttons.
    void resetColorizeColor();
    void saveAsDefault();
    // Asks first; OK initialises the current viewer's effects.
    void initialize();
    void restoreToDefault();

    // The current viewer's window's undo manager; null without a viewer.
    platform::UndoManager* windowWillReturnUndoManager() const;
    viewerController* currentViewer() const;
    void setCurrentViewer(viewerController* viewer);
    bool canEnableButton() const { return m_canEnableButton; }
    bool canEnableEffectsGui() const { return m_canEnableEffectsGui; }

    // The control that edits key (a check box, slider or colour button), the pipettes and buttons.
    QWidget* controlOfKey(const QString& key) const { return m_controls.value(key); }
    QAbstractButton* blackPipette() const;
    QAbstractButton* whitePipette() const;
    QAbstractButton* buttonNamed(const QString& objectName) const;
    // The open confirmation of initialize(), if any.
    QMessageBox* confirmation() const;
    // The colour dialog opener (tests answer it themselves); it gets the colour shown.
    void setColorChooser(std::function<QColor(const QColor& current)> chooser) { m_chooseColor = std::move(chooser); }

    // menuResponder: Undo and Redo while the panel is active.
    bool respondsToAction(const QString& name) const override;
    void performAction(const QString& name, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

private:
    void buildControls();
    void rebind();
    void refreshKey(const QString& key);
    void refreshAll();
    void updateEnabling();
    void write(const QString& key, const QVariant& value);
    effectsDictionary* dictionaryOf(const QString& key) const;
    void chooseColour(const QString& key);
    void windowWillClose();

    std::shared_ptr<platform::Clock> m_clock;
    QPointer<platform::WindowOrder> m_order;
    QPointer<tavoHudPanel> m_panel;
    QPointer<viewerController> m_currentViewer;
    QList<QMetaObject::Connection> m_bindings;
    QHash<QString, QWidget*> m_controls;
    QList<QAbstractButton*> m_buttons;
    QPointer<QAbstractButton> m_blackPipette;
    QPointer<QAbstractButton> m_whitePipette;
    QPointer<QMessageBox> m_confirmation;
    std::function<QColor(const QColor&)> m_chooseColor;
    QList<platform::NotificationCenter::Token> m_observations;
    platform::Coalescer m_disableDelay;
    bool m_canEnableButton = false;
    bool m_canEnableEffectsGui = true;
    bool m_refreshing = false;
};
