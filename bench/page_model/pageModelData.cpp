/*
 * Draws artificial comic pages and writes them as numbered JPEG files for the page model
 * benchmark. A book is either drawn page by page, or made long cheaply by drawing a few originals
 * and hard-linking them under many names. Both writers stop at the first page that fails and
 * return false, leaving the files written so far.
 */
#include "pageModelData.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#include <unistd.h>

namespace {

QImage pageImage(QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    // Seeded from the page number alone, so a page looks the same in each run: page 0 uses 17,
    // page 1 uses 7936. Adding or moving a random call changes everything drawn after it.
    QRandomGenerator random(quint32(seed) * 7919u + 17u);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor::fromHsv(random.bounded(360), 60, 235));
    gradient.setColorAt(1, QColor::fromHsv(random.bounded(360), 90, 120));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 40; ++i) {
        painter.setBrush(QColor::fromHsv(random.bounded(360), random.bounded(40, 200), random.bounded(60, 250)));
        painter.setPen(QPen(Qt::black, 1 + random.bounded(6)));
        // The corner lies inside the page but the box may reach past its edge, where the painter
        // clips it. On a 2000-pixel width, boxes are 40 to 705 wide.
        const QRect box(random.bounded(size.width()), random.bounded(size.height()),
            40 + random.bounded(size.width() / 3), 40 + random.bounded(size.height() / 4));
        if (i % 2)
            painter.drawEllipse(box);
        else
            painter.drawRect(box);
    }
    QFont font;
    font.setPixelSize(std::max(12, size.height() / 60));
    painter.setFont(font);
    painter.setPen(Qt::black);
    // At a height of 3000 the lines start at 300 and follow every 120 pixels, 23 in all. The step
    // is a whole-number division, so the height must be at least 25.
    for (int y = size.height() / 10; y < size.height(); y += size.height() / 25)
        painter.drawText(
            size.width() / 12, y, QStringLiteral("Page %1 — a line of speech balloon text %2").arg(seed).arg(y));
    painter.end();
    // Grain, as a scan has: the encoder cannot flatten it away.
    for (int y = 0; y < size.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // From -8 to 8, and the same for all three channels, so the grain changes brightness
            // more than hue.
            const int n = int(random.bounded(17)) - 8;
            const QRgb p = line[x];
            line[x] = qRgb(
                std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255), std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    return image;
}

QString pageName(const QString& folder, int index)
{
    // Padding to four digits keeps name order equal to page order up to 9999: index 7 gives
    // "/p0007.jpg".
    return folder + QStringLiteral("/p%1.jpg").arg(index, 4, 10, QLatin1Char('0'));
}

} // namespace

namespace pageModelData {

bool writeBook(const QString& folder, int count, QSize size)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        if (!pageImage(size, i).save(pageName(folder, i), "JPEG", 85))
            return false;
    }
    return true;
}

bool writeLinkedBook(const QString& folder, int count, int distinct, QSize size)
{
    // Beside the book's folder and not inside it, so the originals do not sit among the book's
    // pages, yet on the same file system, as hard links require.
    const QString originals = folder + QStringLiteral(".originals");
    if (!writeBook(originals, distinct, size))
        return false;
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        // With 8 originals, page 10 links to original 2; distinct must not be zero.
        const QByteArray from = QFile::encodeName(pageName(originals, i % distinct));
        const QByteArray to = QFile::encodeName(pageName(folder, i));
        // link() does not replace an existing name, so the folder must not already hold these
        // pages.
        if (link(from.constData(), to.constData()) != 0)
            return false;
    }
    return true;
}

} // namespace pageModelData
