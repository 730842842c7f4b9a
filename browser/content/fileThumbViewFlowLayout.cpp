/*
 * Works out where the cells of a uniform grid lie and answers hit and range queries by arithmetic.
 * The constructor turns the stored font size into line heights, and prepareLayout() then stores
 * the cell size, count, width and columns that the later queries read. The icon size is asked of
 * the browser on each call, but the queries use the stored cell size. A change of icon size, line
 * heights, width or count therefore shows only after another prepareLayout().
 */
#include "browser/content/fileThumbViewFlowLayout.h"

#include "items/browserControllerInterface.h"
#include "platform/UserDefaults.h"
#include "ui/viewTextMetrics.h"

#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

const QString thumbLayoutFileNameSizeKey = QStringLiteral("thumbViewFileNameSize");
constexpr double thumbLayoutDefaultFontSize = 13.0;

} // namespace

fileThumbViewFlowLayout::fileThumbViewFlowLayout(browserProvider browser)
    : m_browser(std::move(browser))
{
    // The setting may be stored as an integer or a real; a missing or unusable value is the default.
    const QVariant stored = platform::UserDefaults::standard().objectForKey(thumbLayoutFileNameSizeKey);
    // Stays false when nothing is stored, so a missing value, a failed conversion and a size
    // outside 0 to 200 (both excluded) all take the default.
    bool ok = false;
    const double size = stored.isValid() ? stored.toDouble(&ok) : 0.0;
    m_fileNameFontSize = ok && size > 0 && size < 200 ? size : thumbLayoutDefaultFontSize;
    const float lineHeight = getHeightForRegularFontSize(m_fileNameFontSize);
    setLineHeights(lineHeight, lineHeight - 2.0f, lineHeight - 2.0f);
}

void fileThumbViewFlowLayout::setLineHeights(float fileName, float mainInfo, float subInfo)
{
    m_fileNameFieldHeight = fileName;
    m_mainInfoFieldHeight = mainInfo;
    m_subInfoFieldHeight = subInfo;
}

float fileThumbViewFlowLayout::iconSize() const
{
    // An empty std::function throws when called, so it is tested first; the provider may also
    // return null.
    browserControllerInterface* browser = m_browser ? m_browser() : nullptr;
    return browser ? browser->thumbnailIconSizeValue() : iconSizeWithoutBrowser;
}

QSizeF fileThumbViewFlowLayout::calculateItemSize() const
{
    // The height is rounded once, on the whole sum. With s = 100.4 and lines of 16, 14 and 14, the
    // cell is 128 wide (the minimum) and round(160.4) = 160 high.
    const float s = iconSize();
    const float width = std::max(std::round(s), minimumItemWidth);
    const float height
        = std::round(s + m_fileNameFieldHeight + m_mainInfoFieldHeight + m_subInfoFieldHeight + 4.0f * internalPadding);
    return QSizeF(width, height);
}

float fileThumbViewFlowLayout::getCalcluatedWidthWithColumn(int columns, float itemWidth)
{
    // The inner gaps are counted with sectionInset too, which agrees with minimumInteritemSpacing
    // only while both are 10.
    return float(columns + 1) * sectionInset + float(columns) * itemWidth;
}

int fileThumbViewFlowLayout::calculateNumberOfColumns(float contentWidth, float itemWidth)
{
    // Written as negated comparisons so that NaN is refused along with zero and negative widths.
    if (!(itemWidth > 0) || !(contentWidth > 0))
        return 0;
    // The first n whose width exceeds the content, less one; solved directly instead of counting up.
    int columns = int(std::floor((contentWidth - sectionInset) / (itemWidth + minimumInteritemSpacing)));
    // The loops correct a quotient that float rounding put one off. For a content width of 800 and
    // cells of 256, floor(790 / 266) = 2; two columns need 542 and three need 808, so 2 stands.
    columns = std::max(columns, 0);
    while (columns > 0 && getCalcluatedWidthWithColumn(columns, itemWidth) > contentWidth)
        --columns;
    while (getCalcluatedWidthWithColumn(columns + 1, itemWidth) <= contentWidth)
        ++columns;
    return columns;
}

void fileThumbViewFlowLayout::prepareLayout(float contentWidth, qint64 count)
{
    // The cell size must come first, because the column count is derived from its width.
    m_itemSize = calculateItemSize();
    m_contentWidth = std::max(contentWidth, 0.0f);
    m_count = std::max<qint64>(count, 0);
    m_numberOfColumns = calculateNumberOfColumns(m_contentWidth, float(m_itemSize.width()));
}

float fileThumbViewFlowLayout::contentHeight() const
{
    if (m_count <= 0)
        return 0;
    // Rounds up so that a partly filled last row counts: 5 cells in 2 columns make 3 rows. The
    // last row has no spacing below it, hence one spacing is taken off.
    const qint64 rows = (m_count + columnsPerRow() - 1) / columnsPerRow();
    return float(rows) * rowPitch() - minimumLineSpacing + 2.0f * sectionInset;
}

float fileThumbViewFlowLayout::xOfColumn(int column) const
{
    // With one column or none, cells start at the inset and are not centred.
    if (m_numberOfColumns < 2)
        return sectionInset;
    const float width = float(m_itemSize.width());
    // The width left over is shared among the columns + 1 gaps: 800 wide with two cells of 256
    // leaves 288, so gaps of 96 and columns at x = 96 and 448.
    const float gap = (m_contentWidth - width * float(m_numberOfColumns)) / float(m_numberOfColumns + 1);
    return width * float(column) + gap * float(column + 1);
}

QRectF fileThumbViewFlowLayout::frameOfItem(qint64 index) const
{
    if (index < 0 || index >= m_count)
        return {};
    const int columns = columnsPerRow();
    const qint64 row = index / columns;
    const int column = int(index % columns);
    const double y = double(sectionInset) + double(row) * double(rowPitch());
    return QRectF(QPointF(xOfColumn(column), y), m_itemSize);
}

qint64 fileThumbViewFlowLayout::itemAtPoint(const QPointF& point) const
{
    if (m_count <= 0 || point.y() < sectionInset)
        return -1;
    const qint64 row = qint64((point.y() - sectionInset) / rowPitch());
    const int columns = columnsPerRow();
    // Later cells lie over earlier ones: ask the row's cells from the last.
    for (int column = columns - 1; column >= 0; --column) {
        const qint64 index = row * columns + column;
        // The last row may be partly filled, so its missing cells are skipped.
        if (index >= m_count)
            continue;
        if (frameOfItem(index).contains(point))
            return index;
    }
    return -1;
}

std::pair<qint64, qint64> fileThumbViewFlowLayout::itemsInRect(const QRectF& rect) const
{
    // The result covers whole rows: the left and right edges of rect do not narrow it.
    if (m_count <= 0 || rect.isEmpty())
        return { 0, -1 };
    const double pitch = rowPitch();
    const qint64 rows = (m_count + columnsPerRow() - 1) / columnsPerRow();
    qint64 firstRow = qint64(std::floor((rect.top() - sectionInset) / pitch));
    qint64 lastRow = qint64(std::floor((rect.bottom() - sectionInset) / pitch));
    // Clamping keeps the row numbers usable for frameOfItem(). A rectangle wholly above or below
    // the grid lands on an end row, which the two checks below then drop, giving the empty range.
    firstRow = std::clamp<qint64>(firstRow, 0, rows - 1);
    lastRow = std::clamp<qint64>(lastRow, 0, rows - 1);
    // A row whose cells end above the rectangle (the rectangle starts in the spacing) does not count.
    if (frameOfItem(firstRow * columnsPerRow()).bottom() <= rect.top())
        ++firstRow;
    if (frameOfItem(lastRow * columnsPerRow()).top() >= rect.bottom())
        --lastRow;
    if (firstRow > lastRow)
        return { 0, -1 };
    const qint64 first = firstRow * columnsPerRow();
    // A partly filled last row ends at the last cell, not at the row's last column.
    const qint64 last = std::min(m_count - 1, (lastRow + 1) * columnsPerRow() - 1);
    return { first, last };
}
