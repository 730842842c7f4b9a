#pragma once

#include "testHelpers.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

// The image fixtures the ctest fixture step writes into the build tree.
inline QString imageFixturePath(const QString& name)
{
    return tavrintest::binaryDir() + QStringLiteral("/fixtures/images/") + name;
}

// The fixture's bytes; the calling test fails when the fixture is missing.
inline QByteArray readImageFixture(const QString& name, bool* found = nullptr)
{
    QFile file(imageFixturePath(name));
    const bool ok = file.open(QIODevice::ReadOnly);
    if (found)
        *found = ok;
    EXPECT_TRUE(ok) << "missing fixture " << name.toStdString() << " (run through ctest, which makes them)";
    return ok ? file.readAll() : QByteArray();
}

// Whether two colours agree within a tolerance per channel (JPEG and scaling blur colours a little).
inline bool nearColor(QRgb actual, QRgb expected, int tolerance = 40)
{
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance && qAbs(qGreen(actual) - qGreen(expected)) <= tolerance
        && qAbs(qBlue(actual) - qBlue(expected)) <= tolerance && qAbs(qAlpha(actual) - qAlpha(expected)) <= tolerance;
}

inline std::string colorName(QRgb c)
{
    return QColor::fromRgba(c).name(QColor::HexArgb).toStdString();
}
