/*
 * Works out the loupe's size limits and registers the pane's setting corrections when the view
 * loads. The visible frame is read once there, and its width and height feed both the stored
 * maxima and the loupe rules, so the two agree.
 */
#include "app/preferences/appearancePreferencesController.h"

#include "app/preferences/settingCorrection.h"
#include "ui/windowPlacement.h"

appearancePreferencesController::appearancePreferencesController(platform::UserDefaults& defaults, QObject* parent)
    : preferencePane(QStringLiteral("Appearance"), defaults, parent)
    , m_visibleFrame([] { return mainScreenVisibleFrame(); })
{ }

void appearancePreferencesController::viewDidLoad()
{
    // With an empty provider the limits are worked out from a width and height of 0.
    const QRectF visible = m_visibleFrame ? m_visibleFrame() : QRectF();
    m_loupeMaxWidth = loupeMaximum(visible.width());
    m_loupeMaxHeight = loupeMaximum(visible.height());
    QList<settingCorrection> rules = loupeCorrections(visible.width(), visible.height());
    rules.append(settingCorrectionsOfPane(identifier()));
    for (const quint64 token : observeCorrections(defaults(), rules))
        keepObservation(token);
    keepObservation(observeProgressBarCorrection(defaults()));
}
