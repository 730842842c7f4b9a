#pragma once

#include "document/ReadItem.h"
#include "document/imaging/bitmapContext.h"
#include "document/imaging/pdfDocumentRef.h"
#include "document/imaging/pdfPageRef.h"
#include "document/imaging/screenMetrics.h"
#include "testHelpers.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace drawingtest {

// The PDF fixtures that tools/make-pdf-fixtures.py writes at test time.
inline QString pdfFixture(const QString& name)
{
    return tavrintest::binaryDir() + QStringLiteral("/fixtures/pdf/") + name;
}

inline std::shared_ptr<pdfPageRef> pdfFixturePage(const QString& name, int index = 0)
{
    const QString path = pdfFixture(name);
    EXPECT_TRUE(QFile::exists(path)) << "missing fixture " << path.toStdString();
    return pdfPageRef::create(pdfDocumentRef::createFromFile(path), index);
}

// A bitmap like the PDF fixture's page: white, with 40-pixel red, blue and green squares at its
// top-left, top-right and bottom-left corners.
inline QImage cornerImage(int width = 200, int height = 300)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(0, 0, 40, 40, Qt::red);
    p.fillRect(width - 40, 0, 40, 40, Qt::blue);
    p.fillRect(0, height - 40, 40, 40, Qt::green);
    return image;
}

// The pixel at a y-up point of a context's image.
inline QColor pixelAtUp(const QImage& image, int x, int yUp)
{
    return image.pixelColor(x, image.height() - 1 - yUp);
}

// Names a colour by its strongest channel, with tolerance for antialiased edges.
inline char colourName(const QColor& c)
{
    if (c.alpha() < 128)
        return 't';
    if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
        return 'w';
    if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
        return 'r';
    if (c.blue() > 200 && c.red() < 80 && c.green() < 80)
        return 'b';
    if (c.green() > 200 && c.red() < 80 && c.blue() < 80)
        return 'g';
    if (c.red() < 60 && c.green() < 60 && c.blue() < 60)
        return 'k';
    return '?';
}

// Fixes the screen facts for one test.
class injectedScreens {
public:
    injectedScreens(QSizeF mainScreen, double scale) { screenMetrics::shared().inject({ mainScreen, scale }); }
    ~injectedScreens() { screenMetrics::shared().clearInjected(); }
};

// A folder-file page with its own viewer settings.
struct pageWithSettings {
    std::shared_ptr<viewerItemSettings> settings = std::make_shared<viewerItemSettings>();
    std::shared_ptr<ReadItem> item;

    explicit pageWithSettings(int trimmingMargin = 0, const QString& path = QStringLiteral("/books/page01.png"))
    {
        item = ReadItem::initWithPath(path, QStringLiteral("/books"), nullptr, readItemFileFacts {});
        viewerItemSettings::values v;
        v.trimmingMargin = trimmingMargin;
        settings->replace(v);
        item->setItemSettings(settings);
    }
    void setMode(int mode)
    {
        auto v = settings->current();
        v.trimmingMargin = mode;
        settings->replace(v);
    }
};

} // namespace drawingtest
