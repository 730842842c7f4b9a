#pragma once

#include <QRectF>
#include <QSizeF>

#include <functional>
#include <utility>

class browserControllerInterface;

// The thumbnail grid's geometry, without a widget: one size for every cell (from the window's icon
// size and the heights of a cell's three text lines), a column count for the viewport's width, and
// equal gaps between the columns and at both sides. Rows are stacked 10 points apart below a
// 10-point inset. Every query is arithmetic on the index or the point, so a grid of any length
// answers in constant time. Sizes and the column count are computed in single precision.
class fileThumbViewFlowLayout {
public:
    // Insets on all four sides and the smallest spacing between cells and rows, in points.
    static constexpr float sectionInset = 10.0f;
    static constexpr float minimumInteritemSpacing = 10.0f;
    static constexpr float minimumLineSpacing = 10.0f;
    // Spacing unit inside a cell.
    static constexpr float internalPadding = 4.0f;
    // The icon size without a browser window, and the narrowest cell.
    static constexpr float iconSizeWithoutBrowser = 256.0f;
    static constexpr float minimumItemWidth = 128.0f;

    using browserProvider = std::function<browserControllerInterface*()>;

    // Reads the line heights once, from "thumbViewFileNameSize" (initializeTextField).
    explicit fileThumbViewFlowLayout(browserProvider browser = {});

    float fileNameFieldHeight() const { return m_fileNameFieldHeight; }
    float mainInfoFieldHeight() const { return m_mainInfoFieldHeight; }
    float subInfoFieldHeight() const { return m_subInfoFieldHeight; }
    // The name's font size the line heights come from.
    double fileNameFontSize() const { return m_fileNameFontSize; }
    // Sets the line heights directly (tests and benchmarks that want fixed numbers).
    void setLineHeights(float fileName, float mainInfo, float subInfo);

    // The icon side s: the window's unrounded icon size, 256 without a window.
    float iconSize() const;
    // width max(roundf(s), 128), height roundf(s + the three lines + 4 paddings).
    QSizeF calculateItemSize() const;
    // (n + 1) × 10 + n × itemWidth.
    static float getCalcluatedWidthWithColumn(int columns, float itemWidth);
    // The most columns whose width fits in contentWidth; 0 when not even one does.
    static int calculateNumberOfColumns(float contentWidth, float itemWidth);

    // Lays out count cells in a viewport contentWidth wide (updateItemSize, then the columns).
    void prepareLayout(float contentWidth, qint64 count);
    QSizeF itemSize() const { return m_itemSize; }
    int numberOfColumns() const { return m_numberOfColumns; }
    qint64 count() const { return m_count; }
    float contentWidth() const { return m_contentWidth; }
    float contentHeight() const;

    // A cell's frame in content coordinates; empty outside 0..count-1.
    QRectF frameOfItem(qint64 index) const;
    // The topmost cell whose frame holds the point (later cells lie over earlier ones), -1 for none.
    qint64 itemAtPoint(const QPointF& point) const;
    // The first and last index of the cells meeting rect (first > last when none do).
    std::pair<qint64, qint64> itemsInRect(const QRectF& rect) const;

private:
    float rowPitch() const { return float(m_itemSize.height()) + minimumLineSpacing; }
    int columnsPerRow() const { return m_numberOfColumns > 1 ? m_numberOfColumns : 1; }
    float xOfColumn(int column) const;

    browserProvider m_browser;
    double m_fileNameFontSize = 13.0;
    float m_fileNameFieldHeight = 0;
    float m_mainInfoFieldHeight = 0;
    float m_subInfoFieldHeight = 0;
    QSizeF m_itemSize;
    int m_numberOfColumns = 0;
    qint64 m_count = 0;
    float m_contentWidth = 0;
};
