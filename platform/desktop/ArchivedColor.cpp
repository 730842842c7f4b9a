/*
 * Turns a colour into a keyed archive and back. Writing clamps the components, puts them into an
 * ArchivedColorObject and hands that to KeyedArchiver. Reading registers a decoder for the class,
 * which parses the component text and builds the same kind of object, from which the components
 * are taken. The QColor functions are conversions around the component functions, so both forms
 * share one format and one set of checks.
 */
#include "platform/desktop/ArchivedColor.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace platform {
namespace {

const QString colorClassName = QStringLiteral("NSColor");
// A component text longer than this is not a colour, whatever it holds.
constexpr qsizetype maxComponentTextBytes = 256;

class ArchivedColorObject : public KeyedCoding {
public:
    ArchivedColorComponents components;
    int colorSpace = archivedColorCalibratedRGB;

    QString className() const override { return colorClassName; }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeInt32(colorSpace, QStringLiteral("NSColorSpace"));
        // Red 1, green 0.5, blue 0 and alpha 1 give the text "1 0.5 0 1"; the shortest form reads
        // back as the same double.
        QStringList parts;
        for (double v : { components.red, components.green, components.blue, components.alpha })
            parts.append(QString::number(v, 'g', QLocale::FloatingPointShortest));
        coder.encodeObject(QVariant(parts.join(QLatin1Char(' ')).toLatin1()), QStringLiteral("NSRGB"));
    }
};

double clampedComponent(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

std::optional<ArchivedColorComponents> parseComponents(QByteArray text)
{
    // Archives written by the platform end the text with a NUL.
    while (text.endsWith('\0'))
        text.chop(1);
    // Only NULs at the end are forgiven; one in the middle refuses the text. The length is checked
    // after they are cut off.
    if (text.isEmpty() || text.size() > maxComponentTextBytes || text.contains('\0'))
        return std::nullopt;
    const QList<QByteArray> words = text.simplified().split(' ');
    if (words.size() != 3 && words.size() != 4)
        return std::nullopt;
    // Alpha starts at 1 and stays so with three words: "0.2 0.4 2" gives 0.2, 0.4, 1 and alpha 1,
    // the 2 being clamped.
    double values[4] = { 0, 0, 0, 1 };
    for (qsizetype i = 0; i < words.size(); ++i) {
        bool ok = false;
        values[i] = words.at(i).toDouble(&ok);
        // Clamping would make an infinity pass as 0 or 1 and leave NaN as it is, so both are
        // refused here.
        if (!ok || !std::isfinite(values[i]))
            return std::nullopt;
    }
    return ArchivedColorComponents { clampedComponent(values[0]), clampedComponent(values[1]),
        clampedComponent(values[2]), clampedComponent(values[3]) };
}

void registerColorDecoder()
{
    // The flag makes the registration happen once even when several threads decode at the same
    // time; latecomers wait until it is done.
    static std::once_flag once;
    std::call_once(once, [] {
        KeyedUnarchiver::registerClass({ colorClassName, QStringLiteral("NSObject") }, [](KeyedUnarchiver& coder) {
            const QVariant rgb = coder.decodeObjectOfClasses({ QStringLiteral("NSData") }, QStringLiteral("NSRGB"));
            const auto components = parseComponents(rgb.toByteArray());
            // toByteArray also converts a string, so the type is checked as well: only real data
            // counts.
            if (rgb.metaType().id() != QMetaType::QByteArray || !components) {
                coder.failWithError(QStringLiteral("NSColor without RGB components"));
                return KeyedObject();
            }
            auto color = std::make_shared<ArchivedColorObject>();
            color->components = *components;
            color->colorSpace = coder.decodeInt32ForKey(QStringLiteral("NSColorSpace"));
            return KeyedObject(color);
        });
    });
}

} // namespace

QByteArray archivedColorComponents(const ArchivedColorComponents& components, int colorSpace)
{
    auto object = std::make_shared<ArchivedColorObject>();
    object->components = { clampedComponent(components.red), clampedComponent(components.green),
        clampedComponent(components.blue), clampedComponent(components.alpha) };
    object->colorSpace = colorSpace;
    return KeyedArchiver::archivedDataWithRootObject(keyedObjectVariant(object));
}

QByteArray archivedColor(const QColor& color, int colorSpace)
{
    // Colours held in another model, such as HSV, are converted first, so that RGB components are
    // stored.
    const QColor rgb = color.toRgb();
    return archivedColorComponents({ rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF() }, colorSpace);
}

std::optional<ArchivedColorComponents> colorComponentsFromArchivedData(const QByteArray& data)
{
    if (data.isEmpty())
        return std::nullopt;
    registerColorDecoder();
    const QVariant root = KeyedUnarchiver::unarchivedObjectOfClasses({ colorClassName }, data);
    const auto color = keyedObjectCast<ArchivedColorObject>(root);
    // A failed decode or an object of another type ends here with nothing.
    if (!color)
        return std::nullopt;
    return color->components;
}

std::optional<QColor> colorFromArchivedData(const QByteArray& data)
{
    const auto components = colorComponentsFromArchivedData(data);
    if (!components)
        return std::nullopt;
    return QColor::fromRgbF(
        float(components->red), float(components->green), float(components->blue), float(components->alpha));
}

} // namespace platform
