// Image effects: the viewer-wide and per-page dictionaries, replaced whole and read as copies.
#include "viewer/viewerController.h"

#include "document/ReadItem.h"
#include "document/imaging/imageEffects.h"

QVariantMap viewerController::viewerEffects() const
{
    QMutexLocker locker(&m_effectsLock);
    return m_viewerEffects.value_or(QVariantMap());
}

QVariantMap viewerController::itemEffects() const
{
    QMutexLocker locker(&m_effectsLock);
    return m_itemEffects.value_or(QVariantMap());
}

bool viewerController::hasViewerEffects() const
{
    QMutexLocker locker(&m_effectsLock);
    return m_viewerEffects.has_value();
}

bool viewerController::hasItemEffects() const
{
    QMutexLocker locker(&m_effectsLock);
    return m_itemEffects.has_value();
}

void viewerController::setViewerEffects(const QVariantMap& effects)
{
    QMutexLocker locker(&m_effectsLock);
    m_viewerEffects = effects;
}

void viewerController::setItemEffects(const QVariantMap& effects)
{
    {
        QMutexLocker locker(&m_effectsLock);
        m_itemEffects = effects;
    }
    publishItemSettings();
}

void viewerController::restoreViewerEffects(const QVariantMap& effects)
{
    setViewerEffects(effects);
}

void viewerController::restoreItemEffects(const QVariantMap& effects)
{
    setItemEffects(effects);
}

void viewerController::updateCiColorMap()
{
    const QImage map = imageEffects::getMapImageWithDict(itemEffects());
    m_itemSettings->update([&](viewerItemSettings::values& values) { values.colorMap = map; });
}

std::shared_ptr<viewerItemSettings> viewerController::itemSettings() const
{
    return m_itemSettings;
}

void viewerController::publishItemSettings()
{
    const QVariantMap effects = itemEffects();
    const int trimming = m_trimmingMargin;
    const double tolerance = m_autoTrimTolerance;
    // The read group's remaking flag and the colour map have writers of their own.
    m_itemSettings->update([&](viewerItemSettings::values& values) {
        values.itemEffects = effects;
        values.trimmingMargin = trimming;
        values.autoTrimTolerance = tolerance;
    });
}

bool viewerController::isSpreadPageShadow() const
{
    return viewerEffects().value(QStringLiteral("isSpreadPageShadow")).toBool();
}

float viewerController::spreadPageShadowWidth() const
{
    return viewerEffects().value(QStringLiteral("spreadPageShadowWidth"), 0.05).toFloat();
}

void viewerController::updateBlackAndWhitePoint() { }
