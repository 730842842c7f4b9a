/*
 * Adds a ratio picture and a colour reset button to the form that the base pane builds. loadView
 * lets the base make its rows first and then puts each extra widget beside the control of its
 * setting. viewDidLoad draws the picture once and observes the ratio, so later changes redraw it,
 * whichever thread stored them.
 */
#include "app/preferences/viewerPreferencesController.h"

#include "app/preferences/LandscapeImageView.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/ArchivedColor.h"
#include "ui/performBlock.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>

namespace {

const QString viewerPaneRatioKey = QStringLiteral("landscapeRatio");
const QString viewerPaneBackgroundKey = QStringLiteral("viewerBackgroundColor");

} // namespace

viewerPreferencesController::viewerPreferencesController(platform::UserDefaults& defaults, QObject* parent)
    : preferencePane(QStringLiteral("View"), defaults, parent)
{ }

void viewerPreferencesController::loadView(QWidget* view, QFormLayout* form)
{
    preferencePane::loadView(view, form);
    // The picture goes beside the ratio's field, the reset button beside the colour well.
    m_landscapeThumbnail = new LandscapeImageView(view);
    m_landscapeThumbnail->setObjectName(QStringLiteral("landscapeThumbnail"));
    m_resetColorButton = new QPushButton(QCoreApplication::translate("Preferences", "Reset"), view);
    m_resetColorButton->setObjectName(QStringLiteral("resetToDefaultColor"));
    connect(m_resetColorButton, &QPushButton::clicked, this, &viewerPreferencesController::resetToDefaultColor);
    const std::pair<QString, QWidget*> extras[] = {
        { viewerPaneRatioKey, m_landscapeThumbnail },
        { viewerPaneBackgroundKey, m_resetColorButton },
    };
    for (const auto& [key, extra] : extras) {
        QWidget* control = controlForKey(key);
        int row = -1;
        QFormLayout::ItemRole role;
        // A control may sit inside a container of its own; the form then knows only the container,
        // so that is what is looked up.
        if (control)
            form->getWidgetPosition(control->parentWidget() == view ? control : control->parentWidget(), &row, &role);
        // The row is still -1 when the setting has no control or the form does not hold it; the
        // extra widget then gets a row of its own.
        if (row < 0) {
            form->addRow(QString(), extra);
            continue;
        }
        QLayoutItem* item = form->itemAt(row, QFormLayout::FieldRole);
        QWidget* field = item ? item->widget() : nullptr;
        // The cell must be emptied first, because setWidget does not replace a widget already
        // there. The row and its label stay, and the field is not deleted but moves into the new
        // line.
        form->removeWidget(field);
        auto* line = new QWidget(view);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(field);
        layout->addWidget(extra);
        layout->addStretch();
        form->setWidget(row, QFormLayout::FieldRole, line);
    }
}

void viewerPreferencesController::viewDidLoad()
{
    preferencePane::viewDidLoad();
    // The block below may run later than the change that caused it, when the pane may be gone, so
    // it tests this pointer before using the pane.
    QPointer<viewerPreferencesController> self(this);
    keepObservation(defaults().observe(viewerPaneRatioKey, [this, self](const QVariant&, const QVariant&) {
        // The correction has been written by now (it observes first); only drawing needs the main thread.
        performBlock::inMainThreadBlock([this, self] {
            if (self)
                updateLandscapeThumbnail();
        });
    }));
    // Draws the ratio already stored, without waiting for a change.
    updateLandscapeThumbnail();
}

void viewerPreferencesController::updateLandscapeThumbnail()
{
    if (m_landscapeThumbnail)
        m_landscapeThumbnail->setRatio(float(defaults().doubleForKey(viewerPaneRatioKey)));
}

void viewerPreferencesController::resetToDefaultColor()
{
    // Only the setting is written; a settingsBinding on this key then brings the colour into its
    // well.
    defaults().setObject(platform::archivedColorComponents({ 0.297, 0.313, 0.379, 1.0 }), viewerPaneBackgroundKey);
}
