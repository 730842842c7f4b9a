/*
 * Builds the general settings pane and keeps its controls in step with the user defaults. A choice
 * in the encoding popup is written to the defaults, and observers bring changes of the stored
 * values back to the controls, whoever made them. Changes of the history limit go through a
 * delayed call to the shared history instead of reaching it directly. Clearing the history is a
 * separate path that asks for confirmation in a sheet first.
 */
#include "app/preferences/generalPreferencesController.h"

#include "document/defaultHistoryInterface.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/performBlock.h"
#include "ui/tavoDefaultTypeWindow.h"
#include "ui/tavoEncodingPopup.h"
#include "viewer/viewerAlerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFormLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

namespace {

const QString generalPaneEncodingKey = QStringLiteral("defaultEncoding");
const QString generalPaneSaveHistoryKey = QStringLiteral("viewerIsSaveHistory");
const QString generalPaneHistoryLimitKey = QStringLiteral("historySaveLimitNumber");

} // namespace

generalPreferencesController::generalPreferencesController(
    platform::UserDefaults& defaults, std::shared_ptr<platform::Clock> clock, QObject* parent)
    : preferencePane(QStringLiteral("General"), defaults, parent)
    , m_historyLimit(
          [] {
              // The shared history is looked up when the delay ends, not when the pane is built,
              // and nothing happens if there is none then.
              if (defaultHistoryInterface* history = defaultHistoryInterface::sharedInstance())
                  history->updateSaveLimitNumber();
          },
          historyLimitDelaySeconds, std::move(clock))
{ }

generalPreferencesController::~generalPreferencesController() = default;

void generalPreferencesController::loadView(QWidget* view, QFormLayout* form)
{
    m_encodingPopupMenu = new tavoEncodingPopup(view);
    m_encodingPopupMenu->setObjectName(generalPaneEncodingKey);
    // Added before the base class fills the form, so this row stands above the rows added there.
    form->addRow(QCoreApplication::translate("Preferences", "Names inside archives:"), m_encodingPopupMenu);
    preferencePane::loadView(view, form);
    // The field is looked up by its object name after the base class has run. It may be null,
    // which updateHistoryControls allows for.
    m_numberOfHistoryField = view->findChild<QSpinBox*>(generalPaneHistoryLimitKey);
    m_clearHistoryButton = new QPushButton(QCoreApplication::translate("Preferences", "Clear History…"), view);
    m_clearHistoryButton->setObjectName(QStringLiteral("clearHistory"));
    connect(m_clearHistoryButton, &QPushButton::clicked, this, &generalPreferencesController::clearHistory);
    form->addRow(QString(), m_clearHistoryButton);
}

void generalPreferencesController::viewDidLoad()
{
    preferencePane::viewDidLoad();
    // The list is built before the stored tag is selected, as there would be no item to select
    // otherwise.
    m_encodingPopupMenu->buildEncodingListHasAutoDetect(true);
    m_encodingPopupMenu->selectItemWithTag(defaults().integerForKey(generalPaneEncodingKey));
    // activated is emitted for a choice by the user and not for a selection made in code, so the
    // observer below can update the popup without writing the value back. A negative tag is not
    // stored.
    connect(m_encodingPopupMenu, &QComboBox::activated, this, [this] {
        const qint64 tag = m_encodingPopupMenu->selectedTag();
        if (tag >= 0)
            defaults().setInteger(tag, generalPaneEncodingKey);
    });
    // The block handed to the main thread may run after the pane is gone. The guarded pointer is
    // tested there before any member is used.
    QPointer<generalPreferencesController> self(this);
    keepObservation(defaults().observe(generalPaneEncodingKey, [this, self](const QVariant&, const QVariant&) {
        performBlock::inMainThreadBlock([this, self] {
            if (self && m_encodingPopupMenu)
                m_encodingPopupMenu->selectItemWithTag(defaults().integerForKey(generalPaneEncodingKey));
        });
    }));
    keepObservation(defaults().observe(generalPaneSaveHistoryKey, [this, self](const QVariant&, const QVariant&) {
        performBlock::inMainThreadBlock([this, self] {
            if (self)
                updateHistoryControls();
        });
    }));
    // The delayed trim reads the limit when it runs, so it sees a correction made meanwhile.
    keepObservation(defaults().observe(generalPaneHistoryLimitKey,
        [this](const QVariant&, const QVariant&) { updateHistorySaveLimitNumberWithDelay(); }));
    // The observers report later changes, so the field's first enabled state is set here.
    updateHistoryControls();
}

void generalPreferencesController::updateHistoryControls()
{
    if (m_numberOfHistoryField)
        m_numberOfHistoryField->setEnabled(defaults().boolForKey(generalPaneSaveHistoryKey));
}

void generalPreferencesController::updateHistorySaveLimitNumberWithDelay()
{
    // Restarts the wait on each change instead of calling the history at once, so stepping through
    // several limits does not trim at each one.
    m_historyLimit.restart();
}

void generalPreferencesController::clearHistory()
{
    defaultHistoryInterface* history = defaultHistoryInterface::sharedInstance();
    // The sheet needs a window of this type. A missing button or another kind of window gives
    // null, and the method ends before an alert is made.
    auto* window
        = qobject_cast<tavoDefaultTypeWindow*>(m_clearHistoryButton ? m_clearHistoryButton->window() : nullptr);
    if (!history || !window)
        return;
    // release takes the alert out of its smart pointer, which would otherwise destroy it on
    // leaving this method, before the user has answered.
    QMessageBox* alert = history->removeAlert().release();
    if (!alert)
        return;
    QApplication::beep();
    // The history's own alert names its buttons in order, the first one confirming.
    connect(alert, &QDialog::finished, alert, [alert](int) {
        // The position among the buttons becomes the answer code: the first gives alertFirstButton
        // and clears, the second gives alertFirstButton + 1 and leaves the history alone. With no
        // clicked button the index is -1 and the code is alertEndedByWindow.
        const qsizetype index = alert->clickedButton() ? alert->buttons().indexOf(alert->clickedButton()) : -1;
        const int code = index < 0 ? alertEndedByWindow : alertFirstButton + int(index);
        if (code != alertFirstButton)
            return;
        // The history is fetched again because this runs when the alert ends, when the pointer
        // checked earlier may no longer hold. The notification follows the removal, so a listener
        // that reads the history on hearing it does so after the file was removed.
        if (defaultHistoryInterface* history = defaultHistoryInterface::sharedInstance()) {
            history->removeHistoryFile();
            platform::NotificationCenter::defaultCenter().post(
                QString::fromLatin1(viewerHistoryUpdateNotification), nullptr);
        }
    });
    window->beginSheet(alert);
}
