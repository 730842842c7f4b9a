#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>

// Writes the folders and files the document tests open: small real images, nested sub-folders,
// hidden entries, PDFs and EPS files beside images, and a directory link that loops.
class documentFolderMaker {
public:
    documentFolderMaker() = delete;

    // A PNG or JPEG (by extension) of size filled with a colour; parent folders are made.
    static bool writeImage(const QString& path, QSize size = QSize(8, 6), bool jpeg = false);
    static bool writeBytes(const QString& path, const QByteArray& bytes);
    // The bytes of a PNG or a JPEG of size filled with colour.
    static QByteArray pngBytes(QSize size, const QColor& colour);
    static QByteArray jpegBytes(QSize size, const QColor& colour);
    // The fixture folders of the imaging tests, made when missing; null when the maker failed.
    static QString imageFixtures();
    static QString pdfFixtures();
    // The page-model fixtures (tools/make-page-fixtures.py): book40/, bad/, gated.cbz, stress.cbz.
    static QString pageFixtures();
    // Copies a fixture file to path.
    static bool copyFixture(const QString& fixture, const QString& path);
    // A small EPS drawing of width x height points.
    static QByteArray epsBytes(int width = 60, int height = 40, const QString& extraPostScript = QString());
    // root/ a.png, b.png, sub/c.png, sub/deeper/d.png, .hidden.png, .hiddenDir/e.png, notes.txt,
    // doc.pdf (two pages, from the fixtures), sub/deeper/inner.pdf, and loop -> root (a link).
    // Answers the images a deep listing must find, sorted.
    static QStringList makeTree(const QString& root);
    // A zip of the given entries (name, bytes), stored without compression; parent folders are made.
    static bool writeStoredZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries);
    // count small PNGs named p00000.png … in folder.
    static bool makeManyImages(const QString& folder, int count, QSize size = QSize(4, 4));

private:
    static QByteArray filledImageBytes(QSize size, const QColor& colour, const char* format, int quality);
};
