#pragma once

#include <QByteArray>
#include <QColor>

#include <optional>

namespace platform {

// Colour spaces of an archived "NSColor" object.
constexpr int archivedColorCalibratedRGB = 1;
constexpr int archivedColorDeviceRGB = 2;

// The components of one archived colour, each in 0–1.
struct ArchivedColorComponents {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

// A keyed archive of one "NSColor" object: "NSColorSpace" colorSpace and "NSRGB" the ASCII text
// "r g b a" (shortest exact numbers), the form colour settings take in the user defaults.
QByteArray archivedColorComponents(
    const ArchivedColorComponents& components, int colorSpace = archivedColorCalibratedRGB);
QByteArray archivedColor(const QColor& color, int colorSpace = archivedColorCalibratedRGB);

// The colour of such an archive: three or four components ("NSRGB", alpha 1 when absent), each
// clamped to 0–1. Anything else (not an archive, another class, missing or malformed components)
// gives nothing, so readers fall back to their default.
std::optional<ArchivedColorComponents> colorComponentsFromArchivedData(const QByteArray& data);
std::optional<QColor> colorFromArchivedData(const QByteArray& data);

} // namespace platform
