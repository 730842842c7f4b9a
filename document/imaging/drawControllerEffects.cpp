// The effects pipeline: the page's effects in their fixed order over one working bitmap. The first
// step that runs takes it (the one full-size allocation of a run) and writes it from the page in its
// own pass, so no separate copy of the page is made; every later step changes it in place, and the
// page may stop the work between steps and inside each one.
#include "document/imaging/drawController.h"

#include "document/ReadItem.h"
#include "document/imaging/effectKernels.h"
#include "document/imaging/imageEffects.h"

#include <QLatin1String>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

enum class stepOutcome { done, nothingMade, stopped };

struct stepContext {
    const viewerItemSettings::values& settings;
    ReadItem* item;
    const effectKernels::stopCheck& canContinue;
    const QImage& source; // the input, for steps that look before any copy exists
};

QVariant effect(const stepContext& c, const char* key)
{
    return c.settings.itemEffects.value(QLatin1String(key));
}

// A stored number clamped to [low, high]; def when absent or not a finite number.
double bounded(const QVariant& value, double low, double high, double def)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!value.isValid() || !ok || !std::isfinite(v))
        return def;
    return std::clamp(v, low, high);
}

QVariantList pointArray(const stepContext& c, const char* manualKey, const char* valueKey)
{
    if (effect(c, manualKey).toBool() && c.settings.itemEffects.contains(QLatin1String(valueKey)))
        return { true, int(bounded(effect(c, valueKey), 0, 255, 0)) };
    return { false };
}

stepOutcome fromKernel(bool finished)
{
    return finished ? stepOutcome::done : stepOutcome::stopped;
}

// Each step reads `from` and writes every pixel of `working`: `from` is the page for the first step
// that runs, `working` itself for the later ones.
stepOutcome autoLevelStep(const QImage& from, QImage& working, const stepContext& c)
{
    int black = 0, white = 255;
    switch (imageEffects::autoLevel(from, working, pointArray(c, "isSetBlackPointAsManually", "blackPoint"),
        pointArray(c, "isSetWhitePointAsManually", "whitePoint"), &black, &white, c.canContinue)) {
    case imageEffects::autoLevelOutcome::stretched:
        c.item->setBlackPoint(black);
        c.item->setWhitePoint(white);
        return stepOutcome::done;
    case imageEffects::autoLevelOutcome::noRange:
        // A blank page has nothing to stretch; the other effects still apply to it.
        return stepOutcome::done;
    case imageEffects::autoLevelOutcome::stopped:
        break;
    }
    return stepOutcome::stopped;
}

stepOutcome blurStep(const QImage& from, QImage& working, const stepContext& c)
{
    return fromKernel(effectKernels::boxBlur(from, working, c.canContinue));
}

stepOutcome sharpenStep(const QImage& from, QImage& working, const stepContext& c)
{
    const float intensity = float(bounded(effect(c, "coreSharpenBias"), -effectKernels::maximumSharpenIntensity,
        effectKernels::maximumSharpenIntensity, 0));
    return fromKernel(effectKernels::sharpen(from, working, intensity, c.canContinue));
}

stepOutcome unsharpStep(const QImage& from, QImage& working, const stepContext& c)
{
    const int bias = int(bounded(
        effect(c, "unsharpenBias"), -effectKernels::maximumUnsharpenBias, effectKernels::maximumUnsharpenBias, 0));
    return fromKernel(effectKernels::unsharpMask(from, working, bias, c.canContinue));
}

stepOutcome grayscaleStep(const QImage& from, QImage& working, const stepContext& c)
{
    return fromKernel(effectKernels::grayscale(from, working, c.canContinue));
}

stepOutcome invertStep(const QImage& from, QImage& working, const stepContext& c)
{
    return fromKernel(effectKernels::invert(from, working, c.canContinue));
}

stepOutcome colorizeStep(const QImage& from, QImage& working, const stepContext& c)
{
    // The viewer makes the map when colorize is switched on; a snapshot without one makes its own.
    const QImage map = c.settings.colorMap.isNull() ? imageEffects::getMapImageWithDict(c.settings.itemEffects)
                                                    : c.settings.colorMap;
    if (map.width() < 256)
        return stepOutcome::nothingMade;
    if (effect(c, "isColorizeAffectToColor").toBool() && imageEffects::shouldSkipColorize(from)) {
        if (&from != &working)
            effectKernels::copyRows(from, working);
        return stepOutcome::done;
    }
    return fromKernel(effectKernels::colorize(from, working, imageEffects::colorLookupOfMap(map), c.canContinue));
}

// Colorize that would leave the page alone needs no copy of it.
bool skipsWithoutCopy(const char* key, const stepContext& c)
{
    return QLatin1String(key) == QLatin1String("isColorize") && effect(c, "isColorizeAffectToColor").toBool()
        && imageEffects::shouldSkipColorize(c.source);
}

struct effectStep {
    const char* key; // the switch in the effects dictionary
    stepOutcome (*run)(const QImage& from, QImage& working, const stepContext& context);
};

// The fixed order of the effects.
constexpr effectStep effectSteps[] = {
    { "isAutoLevel", &autoLevelStep },
    { "isBlur", &blurStep },
    { "isSharpen", &sharpenStep },
    { "isUnsharpen", &unsharpStep },
    { "isGrayscale", &grayscaleStep },
    { "isInvertColor", &invertStep },
    { "isColorize", &colorizeStep },
};

} // namespace

bool drawController::canContinueEffectWorkAtItem(ReadItem* item, int category)
{
    if (category != effectCategoryPage || !item)
        return true;
    item->updateMakeEffectedDataCompletionHandler();
    return item->canContinueMakingEffectedData();
}

QImage drawController::newEffectImage(const QImage& image, ReadItem* item, int category, QImage spare)
{
    const effectKernels::stopCheck canContinue
        = [item, category] { return canContinueEffectWorkAtItem(item, category); };
    if (!canContinue())
        return QImage();
    if (!item || image.isNull())
        return image;
    const viewerItemSettings::values settings = item->currentSettings();
    const stepContext context { settings, item, canContinue, image };
    const bool direct = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32;
    QImage working;
    for (const effectStep& step : effectSteps) {
        if (!canContinue())
            return QImage();
        if (!settings.itemEffects.value(QLatin1String(step.key)).toBool())
            continue;
        if (!canContinue())
            return QImage();
        const bool first = working.isNull();
        if (first) {
            if (skipsWithoutCopy(step.key, context))
                continue;
            // A page in another layout is converted once; the steps then read the converted copy.
            working = direct ? newEffectBitmapLike(image, std::exchange(spare, QImage()))
                             : CreateRGBABitmapContext(image, std::exchange(spare, QImage()));
            // Without a working bitmap nothing can run: the page shows without effects.
            if (working.isNull())
                break;
        }
        const stepOutcome outcome = step.run(first && direct ? image : working, working, context);
        if (outcome == stepOutcome::stopped)
            return QImage();
        if (outcome == stepOutcome::nothingMade) {
            working = QImage();
            break;
        }
    }
    if (!canContinue())
        return QImage();
    return working.isNull() ? image : working;
}
