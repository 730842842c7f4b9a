#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

namespace generatortest {

// A cover of one colour in an image format ("JPEG", "PNG", "WEBP"); JPEG at quality 95.
QByteArray solidImage(int width, int height, const QColor& colour, const char* format = "JPEG");
// Writes a stored zip of (name, bytes) entries in this order; false when libzip fails.
bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries);

} // namespace generatortest
