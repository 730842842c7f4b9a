/*
 * Paints a grid of four rows by two columns, alternating gradient and dotted panels like a
 * chessboard. Each panel is built up in layers under its own clip: background, random strokes, a
 * white ellipse, then the border once the clip is gone.
 */
#pragma once
// The page the imaging benchmarks work on: a 2000 × 3000 drawing with the texture of a scanned comic page.

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QRandomGenerator>

// Panels with borders, screentone, gradients and line work: the texture of a scanned comic page.
inline QImage drawComicPage()
{
    QImage page(2000, 3000, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    // The fixed seed repeats the same strokes in each run, so timings compare like with like.
    QRandomGenerator rng(10);
    const int margin = 80, gutter = 40, rows = 4, cols = 2;
    // (2000 - 160 - 40) / 2 = 900 wide, and below (3000 - 160 - 120) / 4 = 680 high.
    const int cellW = (2000 - 2 * margin - (cols - 1) * gutter) / cols;
    const int cellH = (3000 - 2 * margin - (rows - 1) * gutter) / rows;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const QRect panel(margin + c * (cellW + gutter), margin + r * (cellH + gutter), cellW, cellH);
            p.save();
            p.setClipRect(panel);
            if ((r + c) % 2 == 0) {
                QLinearGradient g(panel.topLeft(), panel.bottomRight());
                g.setColorAt(0, QColor(230, 230, 230));
                g.setColorAt(1, QColor(120, 120, 120));
                p.fillRect(panel, g);
            } else {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(60, 60, 60));
                // Every other row of dots shifts by 4, half the spacing: y = 80 starts at the
                // panel's left edge, y = 88 starts 4 further right.
                for (int y = panel.top(); y < panel.bottom(); y += 8)
                    for (int x = panel.left() + (y / 8 % 2) * 4; x < panel.right(); x += 8)
                        p.drawEllipse(QPointF(x, y), 1.6, 1.6);
            }
            // Dotted panels leave a dark brush set, which would fill the ellipses below.
            p.setBrush(Qt::NoBrush);
            for (int i = 0; i < 60; ++i) {
                p.setPen(QPen(Qt::black, 1 + rng.bounded(5)));
                const QPointF a(panel.left() + rng.bounded(cellW), panel.top() + rng.bounded(cellH));
                const QPointF b(panel.left() + rng.bounded(cellW), panel.top() + rng.bounded(cellH));
                if (i % 3 == 0)
                    p.drawEllipse(QRectF(a, b).normalized());
                else
                    p.drawLine(a, b);
            }
            p.setBrush(Qt::white);
            p.setPen(QPen(Qt::black, 3));
            p.drawEllipse(QRectF(panel.left() + 30, panel.top() + 30, cellW / 3, cellH / 5));
            // Drops the clip, which would cut off the outer half of the border, and the white
            // brush, with which drawRect would paint over the panel.
            p.restore();
            p.setPen(QPen(Qt::black, 6));
            p.drawRect(panel);
        }
    }
    p.end();
    return page;
}
