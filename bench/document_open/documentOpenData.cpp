/*
 * Makes the inputs of the document benchmarks in a temporary folder that is deleted when the
 * program ends. The first call of shared() draws the JPEG page and writes the PDF in the
 * constructor, and later calls return the same object. folderOf adds a folder of small images for
 * each count asked for and returns the existing one when asked again.
 */
#include "documentOpenData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

QImage drawPage()
{
    QImage page(2000, 3000, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    // The fixed seed gives the same series of numbers in every run, so results stay comparable.
    QRandomGenerator rng(11);
    for (int i = 0; i < 400; ++i) {
        p.setPen(QPen(QColor::fromRgb(rng.generate()), 1 + rng.bounded(6)));
        p.drawLine(rng.bounded(2000), rng.bounded(3000), rng.bounded(2000), rng.bounded(3000));
    }
    // Small dots, 40 pixels apart, on every tenth row; odd rows are shifted by 5. Row 0 starts at
    // x = 0, row 10 at 5, row 20 at 0 again.
    for (int y = 0; y < 3000; y += 10)
        for (int x = (y / 10 % 2) * 5; x < 2000; x += 40)
            p.fillRect(x, y, 3, 3, Qt::black);
    return page;
}

QTemporaryDir& rootDir()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

documentOpenData& documentOpenData::shared()
{
    static documentOpenData data;
    return data;
}

documentOpenData::documentOpenData()
{
    m_root = rootDir().path();
    QDir().mkpath(m_root + QStringLiteral("/page"));
    m_pageJpeg = m_root + QStringLiteral("/page/page.jpg");
    drawPage().save(m_pageJpeg, "JPEG", 90);

    m_pdf1000 = m_root + QStringLiteral("/book.pdf");
    QPdfWriter writer(m_pdf1000);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setTitle(QStringLiteral("Thousand Pages"));
    QPainter painter(&writer);
    for (int i = 0; i < 1000; ++i) {
        // The writer begins with a page already open, so a new one is needed only from the second
        // on; otherwise the PDF would have 1001.
        if (i > 0)
            writer.newPage();
        painter.drawText(200, 200, QString::number(i + 1));
    }
    painter.end();
}

QString documentOpenData::folderOf(int images)
{
    const QString folder = m_root + QStringLiteral("/folder%1").arg(images);
    // An existing folder counts as complete, which holds because the root is new in each run and
    // only this method fills it.
    if (QFileInfo::exists(folder))
        return folder;
    QDir().mkpath(folder);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString first = folder + QStringLiteral("/i000000.png");
    image.save(first, "PNG");
    QFile source(first);
    source.open(QIODevice::ReadOnly);
    const QByteArray png = source.readAll();
    // Image 0 is already there, and the others get its encoded bytes, which saves encoding each
    // one. Six padded digits, as in i000042.png, make the order by name the order by number.
    for (int i = 1; i < images; ++i) {
        QFile file(folder + QStringLiteral("/i%1.png").arg(i, 6, 10, QLatin1Char('0')));
        file.open(QIODevice::WriteOnly);
        file.write(png);
    }
    return folder;
}
