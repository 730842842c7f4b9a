#include "ui/statusBarController.h"

#include "document/ReadItemInterface.h"
#include "ui/insertImage.h"
#include "ui/platformIntegerValue.h"
#include "ui/statusBarField.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <cmath>

namespace {

// Every template image is followed by one space and sits one point below the baseline.
constexpr double imageOffset = -1.0;
// PDF, EPS and AI sizes count 72 units per inch.
constexpr double millimetresPerUnit = 25.4 / 72.0;

const QString positionImages[] = {
    QStringLiteral("imageCenterTemplate"),
    QStringLiteral("imageLeftStatusTemplate"),
    QStringLiteral("imageRightStatusTemplate"),
};

// A rounded outside number as an int: NaN, infinite and huge sizes and zooms come from page data.
qint32 roundedInt(double value)
{
    return finiteInt32(std::round(value));
}

} // namespace

statusBarField* statusBarController::field() const
{
    return m_statusBarField;
}

statusBarController::statusBarController(QObject* parent)
    : QObject(parent)
{
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("statusBarControllerView"));
    auto* layout = new QHBoxLayout(m_view);
    layout->setContentsMargins(4, 0, 4, 0);
    m_statusBarField = new statusBarField(m_view);
    layout->addWidget(m_statusBarField);
}

statusBarController::~statusBarController()
{
    delete m_view.data();
}

void statusBarController::initWithFrame(const QRect& frame)
{
    if (m_view)
        m_view->setGeometry(frame);
}

void statusBarController::clear()
{
    setStringValue(QCoreApplication::translate("Localizable", "No Files"));
}

void statusBarController::setStringValue(const QString& text)
{
    if (text.isNull() || !m_statusBarField)
        return;
    m_statusBarField->setStringValue(text);
}

bool statusBarController::showsFrames(const ReadItemInterface& item)
{
    // Animated WebP pages never show a counter.
    return item.imageType() == readItemGifImage || item.imageType() == readItemPngImage;
}

QTextCursor statusBarController::beginLine()
{
    QTextDocument* document = m_statusBarField->document();
    QTextCursor cursor(document);
    // One edit block for the whole line: the document's layout runs once at its end instead of
    // after each of the dozen insertions.
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    m_lineCursor = cursor;
    return cursor;
}

void statusBarController::finishLine()
{
    m_lineCursor.endEditBlock();
    m_lineCursor = QTextCursor();
    m_statusBarField->documentDidChange();
}

void statusBarController::updateWithCenterItem(const ReadItemInterface* item, float zoom)
{
    if (!m_statusBarField)
        return;
    QTextCursor cursor = beginLine();
    if (item) {
        getAttributedItemInformationAtPositionIsGif(cursor, *item, 0, showsFrames(*item));
        cursor.insertText(QStringLiteral("  "));
    }
    getAttributedZoomInformation(cursor, zoom);
    finishLine();
}

void statusBarController::updateWithLeftItem(const ReadItemInterface* left, const ReadItemInterface* right, float zoom)
{
    if (!m_statusBarField)
        return;
    QTextCursor cursor = beginLine();
    if (left) {
        getAttributedItemInformationAtPositionIsGif(cursor, *left, 1, showsFrames(*left));
        cursor.insertText(QStringLiteral("  "));
    }
    if (right) {
        getAttributedItemInformationAtPositionIsGif(cursor, *right, 2, showsFrames(*right));
        cursor.insertText(QStringLiteral("  "));
    }
    getAttributedZoomInformation(cursor, zoom);
    finishLine();
}

void statusBarController::appendPiece(QTextCursor& cursor, const QString& image, const QString& text) const
{
    const int start = cursor.position();
    cursor.insertText(text);
    insertImage(cursor.document(), image, start, true, imageOffset);
    cursor.movePosition(QTextCursor::End);
}

void statusBarController::getAttributedZoomInformation(QTextCursor& cursor, float zoom) const
{
    appendPiece(
        cursor, QStringLiteral("zoomStatusTemplate"), QStringLiteral("%1%").arg(roundedInt(double(zoom) * 100.0)));
}

void statusBarController::getAttributedItemInformationAtPositionIsGif(
    QTextCursor& cursor, const ReadItemInterface& item, int position, bool isGif) const
{
    getAttributedItemInformationAtPostion(cursor, item, position);
    if (!isGif || item.totalFrame() == 0)
        return;
    cursor.insertText(QStringLiteral("  "));
    appendPiece(cursor, QStringLiteral("frameStatusTemplate"), frameText(item.currentFrame(), item.totalFrame()));
}

void statusBarController::getAttributedItemInformationAtPostion(
    QTextCursor& cursor, const ReadItemInterface& item, int position) const
{
    const QString image = position >= 0 && position <= 2 ? positionImages[position] : positionImages[0];
    // A page that could not be decoded has no size of its own: only its name is shown.
    const QString size = item.imageType() == readItemBrokenPlaceholder
        ? QString()
        : QStringLiteral(" (%1)").arg(getWidthAndHeightStringOfItem(item));
    appendPiece(cursor, image, visibleControlCharacters(item.title()) + size);
    cursor.insertText(QStringLiteral("  "));
    appendPiece(cursor, QStringLiteral("rotationStatusTemplate"),
        QString::number(detectDegreeTextFromRotationAndFlip(item.transformation())) + QChar(0x02DA));
}

QString statusBarController::visibleControlCharacters(const QString& text)
{
    // A line break or tab in a file name would break the one-line status in two: each control
    // character is shown by its picture (U+2400 onwards, U+2421 for delete).
    QString shown = text;
    for (QChar& c : shown) {
        if (c.unicode() < 0x20)
            c = QChar(char16_t(0x2400 + c.unicode()));
        else if (c.unicode() == 0x7f)
            c = QChar(char16_t(0x2421));
    }
    return shown;
}

QString statusBarController::getWidthAndHeightStringOfItem(const ReadItemInterface& item)
{
    const QSizeF size = item.imageSize();
    const int type = item.imageType();
    if (type == readItemPdfPage || type == readItemEpsOrAiImage) {
        // Whole millimetres first, then whole centimetres cut off: 209.9 mm reads 21 cm.
        const auto centimetres = [](double units) { return roundedInt(units * millimetresPerUnit) / 10; };
        return QStringLiteral("%1cmx%2cm").arg(centimetres(size.width())).arg(centimetres(size.height()));
    }
    return QStringLiteral("%1x%2").arg(roundedInt(size.width())).arg(roundedInt(size.height()));
}

int statusBarController::detectDegreeTextFromRotationAndFlip(int orientation)
{
    switch (orientation) {
    case 3:
        return 180;
    case 5:
    case 6:
        return 90;
    case 7:
    case 8:
        return 270;
    default:
        return 0;
    }
}

unsigned statusBarController::countOfDigits(qint32 value)
{
    return unsigned(QString::number(value).size());
}

QString statusBarController::frameText(qint64 currentFrame, qint64 totalFrame)
{
    // Counts come from image files: held to 32 bits so that the sum and the widths stay defined.
    const qint32 total = saturatedInt32(totalFrame);
    const qint32 frame = saturatedInt32(saturatedInt32(currentFrame) + qint64(1));
    return QStringLiteral("%1/%2").arg(frame, int(countOfDigits(total)), 10, QLatin1Char('0')).arg(total);
}
