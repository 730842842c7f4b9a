#include "browser/window/treeRowDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Paints one row of title through the delegate into an image wider than the row, on white.
QImage treeRowPainted(const QString& title, int rowWidth, bool selected)
{
    QTreeView view;
    QStandardItemModel model;
    auto* item = new QStandardItem(QApplication::style()->standardIcon(QStyle::SP_DirIcon), title);
    model.appendRow(item);
    view.setModel(&model);
    treeRowDelegate delegate;

    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.widget = &view;
    option.font = view.font();
    option.decorationSize = QSize(16, 16);
    const int height = std::max(QFontMetrics(option.font).height(), 16) + 4;
    option.rect = QRect(0, 0, rowWidth, height);
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    if (selected)
        option.state |= QStyle::State_Selected;

    QImage image(rowWidth + 200, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, option, model.index(0, 0));
    painter.end();
    return image;
}

bool treeRowHasInkIn(const QImage& image, int fromX, int toX)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = fromX; x < std::min(toX, image.width()); ++x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return true;
        }
    }
    return false;
}

} // namespace

TEST(treeRowDelegateTest, aTitleStaysInsideItsRowAndALongOneIsCut)
{
    struct rowCase {
        const char* title;
        int rowWidth;
    };
    const rowCase cases[] = {
        { "folder09999", 300 },
        { "A very long folder name that will never fit in a narrow tree column at all", 160 },
        { "\u5927\u304d\u306a\u30d5\u30a9\u30eb\u30c0\u306e\u540d\u524d\u304c\u3068\u3066\u3082\u9577\u3044\u5834\u5408", 120 },
        { "Cafe\u0301 Cafe\u0301 Cafe\u0301 Cafe\u0301 Cafe\u0301 Cafe\u0301 Cafe\u0301", 110 },
    };
    for (const rowCase& rc : cases) {
        SCOPED_TRACE(rc.title);
        const QImage image = treeRowPainted(QString::fromUtf8(rc.title), rc.rowWidth, false);
        // Icon and text are drawn, and nothing past the row's end.
        EXPECT_TRUE(treeRowHasInkIn(image, 0, rc.rowWidth));
        EXPECT_FALSE(treeRowHasInkIn(image, rc.rowWidth, image.width()));
    }
}

TEST(treeRowDelegateTest, aChosenRowIsDrawnOnTheSelectionColour)
{
    // Without the row's own highlight the style marks the text alone, as under Qt's own delegate.
    const QImage image = treeRowPainted(QStringLiteral("Books"), 240, true);
    const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    const QFontMetrics metrics(QApplication::font());
    // Under the middle of the title lies the selection colour; the far end of the row stays blank.
    bool highlighted = false;
    for (int x = 20; x < 30 + metrics.horizontalAdvance(QStringLiteral("Books")); ++x)
        highlighted = highlighted || QColor(image.pixel(x, 1)).rgb() == highlight.rgb();
    EXPECT_TRUE(highlighted);
    EXPECT_EQ(QColor(image.pixel(235, 1)).rgb(), qRgb(255, 255, 255));
    EXPECT_FALSE(treeRowHasInkIn(image, 240, image.width()));
}
