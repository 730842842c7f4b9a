/*
 * Keeps numeric settings inside their ranges by observing them and writing a bound back when a
 * stored value falls outside. The rules come from a fixed table per pane or, for the loupe, from
 * the screen's size; correctedValue and correctedProgressBarValue decide on a correction without
 * touching the settings, and the two observe functions read, ask and write. Each write sets off
 * the same observer again, and the chain ends when the decision comes back empty, so a corrected
 * value must itself pass the check.
 */
#include "app/preferences/settingCorrection.h"

#include "platform/UserDefaults.h"

#include <QMetaType>

#include <algorithm>

namespace {

constexpr double smallestLoupeSide = 150;

// Text gives its leading number, or 0 when it has none; a missing value also reads as 0.
double correctionNumberOf(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QString)
        return platform::leadingRealOfText(value.toString()).value_or(0);
    return value.toDouble();
}

qint64 correctionWholeNumberOf(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QString)
        return platform::leadingIntegerOfText(value.toString());
    const double number = value.toDouble();
    // Only NaN differs from itself. It has to be caught here, because clamp would let it through
    // and converting it to an integer is undefined.
    if (!(number == number))
        return 0;
    // The limits lie just inside the range of qint64 (about 9.22e18), so the conversion cannot
    // overflow. It cuts the fraction: 2.9 gives 2.
    return qint64(std::clamp(number, -9.2e18, 9.2e18));
}

} // namespace

QList<settingCorrection> settingCorrectionsOfPane(const QString& paneIdentifier)
{
    using C = settingCorrection;
    static const QList<std::pair<QString, settingCorrection>> table {
        { QStringLiteral("General"), { QStringLiteral("preloadDataCount"), C::integer, 2, 50 } },
        { QStringLiteral("General"), { QStringLiteral("historySaveLimitNumber"), C::integer, 0, 1000 } },
        { QStringLiteral("View"), { QStringLiteral("landscapeRatio"), C::real, 0.1, 2.0 } },
        { QStringLiteral("Browser"), { QStringLiteral("thumbnailRatioOfFolder"), C::real, 0.3, 1.0 } },
        { QStringLiteral("Browser"), { QStringLiteral("numberOfContentsToDisplay"), C::integer, 1, 8 } },
        { QStringLiteral("Appearance"), { QStringLiteral("loupeZoomScale"), C::real, 1.1, 10 } },
        { QStringLiteral("Appearance"), { QStringLiteral("previewThumbnailSize"), C::real, 100, 512 } },
    };
    // A pane without rows in the table gets an empty list.
    QList<settingCorrection> rules;
    for (const auto& [pane, rule] : table) {
        if (pane == paneIdentifier)
            rules.append(rule);
    }
    return rules;
}

float loupeMaximum(double visibleExtent)
{
    // An extent of 1080 gives 980; 200 would give 100 and so becomes 150, as does an extent of 0.
    return float(std::max(smallestLoupeSide, visibleExtent - 100));
}

QList<settingCorrection> loupeCorrections(double visibleWidth, double visibleHeight)
{
    return {
        { QStringLiteral("loupeSizeWidth"), settingCorrection::real, smallestLoupeSide, loupeMaximum(visibleWidth) },
        { QStringLiteral("loupeSizeHeight"), settingCorrection::real, smallestLoupeSide, loupeMaximum(visibleHeight) },
    };
}

std::optional<QVariant> correctedValue(const settingCorrection& rule, const QVariant& value)
{
    if (rule.type == settingCorrection::integer) {
        // With the range 2 to 50, a stored 60 gives 50 and a stored "1 page" gives 2.
        const qint64 number = correctionWholeNumberOf(value);
        if (number < qint64(rule.lower))
            return QVariant::fromValue<qint64>(qint64(rule.lower));
        if (number > qint64(rule.upper))
            return QVariant::fromValue<qint64>(qint64(rule.upper));
        return std::nullopt;
    }
    // Compared at the precision the setting is kept in; the bound is stored as a real.
    const float number = float(correctionNumberOf(value));
    // Both sides are rounded to float, so a bound that was just written compares equal to itself
    // and is not corrected again.
    if (number < float(rule.lower))
        return QVariant(rule.lower);
    if (number > float(rule.upper))
        return QVariant(rule.upper);
    return std::nullopt;
}

std::optional<QVariantMap> correctedProgressBarValue(const QVariantMap& value)
{
    const float height = float(correctionNumberOf(value.value(QStringLiteral("progressBarHeight"))));
    const float alpha = float(correctionNumberOf(value.value(QStringLiteral("progressBarAlpha"))));
    const float widthRatio = float(correctionNumberOf(value.value(QStringLiteral("progressBarWidthRatio"))));
    const qint64 seconds = correctionWholeNumberOf(value.value(QStringLiteral("progressBarAutoHideSeconds")));

    QVariantMap corrected = value;
    // One call mends one entry, and the write that follows brings the next call. A height of 40
    // with an alpha of 2 first becomes 20 with 2, then 20 with 1, and then nothing more matches on
    // their account. A height above 30 falls to 20, not to 30.
    if (height > 30)
        corrected.insert(QStringLiteral("progressBarHeight"), 20.0);
    else if (height < float(smallestProgressBarHeight))
        corrected.insert(QStringLiteral("progressBarHeight"), smallestProgressBarHeight);
    else if (alpha > 1)
        corrected.insert(QStringLiteral("progressBarAlpha"), 1.0);
    else if (alpha < 0.1f)
        corrected.insert(QStringLiteral("progressBarAlpha"), 0.1);
    else if (widthRatio > 1)
        corrected.insert(QStringLiteral("progressBarWidthRatio"), 1.0);
    else if (widthRatio < 0.5f)
        corrected.insert(QStringLiteral("progressBarWidthRatio"), 0.5);
    else if (seconds < 1)
        corrected.insert(QStringLiteral("progressBarAutoHideSeconds"), QVariant::fromValue<qint64>(1));
    else if (seconds > 60)
        corrected.insert(QStringLiteral("progressBarAutoHideSeconds"), QVariant::fromValue<qint64>(60));
    else
        return std::nullopt;
    return corrected;
}

QList<quint64> observeCorrections(platform::UserDefaults& defaults, const QList<settingCorrection>& rules)
{
    QList<quint64> tokens;
    for (const settingCorrection& rule : rules) {
        platform::UserDefaults* store = &defaults;
        // The observer outlives the loop, so it takes its own copy of the rule. It holds the store
        // by pointer, so the store must outlive the observation.
        tokens.append(defaults.observe(rule.key, [store, rule](const QVariant&, const QVariant&) {
            // The value is read from the store rather than taken from the arguments, so the check
            // applies to what is stored now, even if another observer has changed it since.
            const std::optional<QVariant> bound = correctedValue(rule, store->objectForKey(rule.key));
            if (!bound)
                return;
            if (rule.type == settingCorrection::integer)
                store->setInteger(bound->toLongLong(), rule.key);
            else
                store->setDouble(bound->toDouble(), rule.key);
        }));
    }
    return tokens;
}

quint64 observeProgressBarCorrection(platform::UserDefaults& defaults)
{
    platform::UserDefaults* store = &defaults;
    const QString key = QStringLiteral("progressBarValue");
    return defaults.observe(key, [store, key](const QVariant&, const QVariant&) {
        // A missing dictionary reads as an empty one whose entries are all 0, so successive
        // corrections fill in the lower bounds, beginning with the height.
        if (const std::optional<QVariantMap> corrected = correctedProgressBarValue(store->objectForKey(key).toMap()))
            store->setObject(*corrected, key);
    });
}
