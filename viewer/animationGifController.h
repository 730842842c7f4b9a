#pragma once

#include "display/animationGifControllerInterface.h"
#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QSlider;
class ReadItem;
class tavoHudPanel;
class viewerControllerInterface;

namespace platform {
class WindowOrder;
}

// The animation panel: play and pause, one frame back or forward, a slider over the frames and an
// options popover that replaces the files' frame durations by the user's own. It acts on the
// animated page (`gifKeyItem`) of the viewer whose window is the main window, which it follows
// through "checkupGif" and the window order; clicking the panel itself never changes it.
// Main thread only.
class animationGifController : public QObject, public animationGifControllerInterface {
    Q_OBJECT
public:
    // Delay before following a new main window, and before playback resumes after a slider move.
    static constexpr double statusDelaySeconds = 0.1;
    static constexpr double resumeDelaySeconds = 0.1;
    // The range of the custom duration: the field and stepper, and the slider (seconds).
    static constexpr double customDurationMinimum = 0.005;
    static constexpr double customDurationMaximum = 10.0;
    static constexpr double customDurationStep = 0.01;
    static constexpr double customDurationSliderMinimum = 0.01;
    static constexpr double customDurationSliderMaximum = 2.0;

    explicit animationGifController(QObject* parent = nullptr,
        std::shared_ptr<platform::Clock> clock = platform::Clock::system(), platform::WindowOrder* order = nullptr);
    ~animationGifController() override;

    QWidget* window() const override;
    tavoHudPanel* panel() const { return m_panel; }
    void updateStatusWithResetViewer(viewerControllerInterface* viewer) override;

    // Following the main viewer: at once for a viewer that resets, else after the status delay.
    void updateStatusWithDelay(const QVariantMap& userInfo);
    void updateStatus(const QVariantMap& userInfo = {});
    viewerControllerInterface* currentViewer() const;
    void setCurrentViewer(viewerControllerInterface* viewer);

    // The panel's actions.
    void togglePlay();
    // value counts frames from 1, as the slider shows them.
    void changeProgressSlider(double value);
    void moveBackFrame();
    void moveNextFrame();
    bool isOptionPopover() const;
    void toggleOptionPopover(QWidget* sender);
    void closeOptionPopover();
    void updateCustomFrameDurationGUI();
    bool isOptionExpand() const { return m_isOptionExpand; }

    // What closing the panel asks of the application (its delegate's checkExit by default).
    void setCheckExit(std::function<void(QWidget* closingWindow)> checkExit) { m_checkExit = std::move(checkExit); }

    // The controls, for the menu's and the tests' reach.
    QAbstractButton* playButton() const { return m_playButton; }
    QAbstractButton* backButton() const { return m_backButton; }
    QAbstractButton* nextButton() const { return m_nextButton; }
    QAbstractButton* optionButton() const { return m_optionButton; }
    QSlider* progressSlider() const { return m_progressSlider; }
    QLabel* frameLabel() const { return m_frameLabel; }
    QFrame* optionPopover() const { return m_optionPopover; }
    QCheckBox* customFrameDurationBox() const { return m_customBox; }
    QDoubleSpinBox* customFrameDurationField() const { return m_customFrameDurationField; }
    QSlider* customFrameDurationSlider() const { return m_customFrameDurationSlider; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowDidLoad();
    void buildControls();
    void buildOptionPopover();
    void windowDidResignKey();
    void windowWillClose();
    // The followed viewer's animated page, or none.
    std::shared_ptr<ReadItem> keyItem() const;
    // Shows the key page's state in the controls (disabled without one).
    void updateControls();
    void updateCustomFrameDurationValues();

    std::shared_ptr<platform::Clock> m_clock;
    QPointer<platform::WindowOrder> m_order;
    tavoHudPanel* m_panel = nullptr;
    QAbstractButton* m_playButton = nullptr;
    QAbstractButton* m_backButton = nullptr;
    QAbstractButton* m_nextButton = nullptr;
    QAbstractButton* m_optionButton = nullptr;
    QSlider* m_progressSlider = nullptr;
    QLabel* m_frameLabel = nullptr;
    QFrame* m_optionPopover = nullptr;
    QCheckBox* m_customBox = nullptr;
    QDoubleSpinBox* m_customFrameDurationField = nullptr;
    QSlider* m_customFrameDurationSlider = nullptr;
    bool m_isOptionExpand = false;

    // The followed viewer: its QObject tells whether it still lives.
    QPointer<QObject> m_currentViewerObject;
    viewerControllerInterface* m_currentViewer = nullptr;

    QVariantMap m_pendingStatus;
    platform::Coalescer m_statusDelay;
    // The page whose playback resumes when m_resumeDelay fires; held weakly.
    std::weak_ptr<ReadItem> m_resumePage;
    platform::Coalescer m_resumeDelay;
    std::function<void(QWidget*)> m_checkExit;

    QList<platform::NotificationCenter::Token> m_observations;
    QList<platform::UserDefaults::Token> m_settingObservations;
};
