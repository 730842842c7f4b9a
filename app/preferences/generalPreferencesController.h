#pragma once

#include "app/preferences/preferencePane.h"
#include "platform/Coalescer.h"
#include "ui/tavoEncodingPopup.h"

#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

#include <memory>

// The general pane: application settings, the encoding of names inside archives, and the reading
// history's switch, size and clearing.
class generalPreferencesController : public preferencePane {
    Q_OBJECT
public:
    // How long a changed history limit waits before the history is trimmed to it.
    static constexpr double historyLimitDelaySeconds = 0.2;

    generalPreferencesController(platform::UserDefaults& defaults,
        std::shared_ptr<platform::Clock> clock = platform::Clock::system(), QObject* parent = nullptr);
    ~generalPreferencesController() override;

    tavoEncodingPopup* encodingPopupMenu() const { return m_encodingPopupMenu; }
    // The history size field; its stepper is part of it.
    QSpinBox* numberOfHistoryField() const { return m_numberOfHistoryField; }
    QPushButton* clearHistoryButton() const { return m_clearHistoryButton; }

    // Trims the shared reading history to the stored limit once changes have stopped for the delay.
    void updateHistorySaveLimitNumberWithDelay();
    // Asks on the pane's window, then removes the history file and tells the viewers.
    void clearHistory();

protected:
    void loadView(QWidget* view, QFormLayout* form) override;
    void viewDidLoad() override;

private:
    void updateHistoryControls();

    QPointer<tavoEncodingPopup> m_encodingPopupMenu;
    QPointer<QSpinBox> m_numberOfHistoryField;
    QPointer<QPushButton> m_clearHistoryButton;
    platform::Coalescer m_historyLimit;
};
