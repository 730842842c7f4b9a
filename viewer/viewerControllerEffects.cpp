// Image effects: the viewer-wide and per-page dictionaries, replaced whole and read as copies.
#include "viewer/viewerController.h"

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
    QMutexLocker locker(&m_effectsLock);
    m_itemEffects = effects;
}

void viewerController::restoreViewerEffects(const QVariantMap& effects)
{
    setViewerEffects(effects);
}

void viewerController::restoreItemEffects(const QVariantMap& effects)
{
    setItemEffects(effects);
}

void viewerController::updateCiColorMap() { }

bool viewerController::isSpreadPageShadow() const
{
    return viewerEffects().value(QStringLiteral("isSpreadPageShadow")).toBool();
}

float viewerController::spreadPageShadowWidth() const
{
    return viewerEffects().value(QStringLiteral("spreadPageShadowWidth"), 0.05).toFloat();
}

void viewerController::updateBlackAndWhitePoint() { }
