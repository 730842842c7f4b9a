// The two widget helpers of textController; the only reason the library links Qt Widgets.
#include "textController.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QVariant>

#include <cmath>

namespace {

// A document that never loads images, style sheets or anything else the HTML points at.
class inertTextDocument final : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

// The font family as it may stand inside the single-quoted CSS string of a style attribute:
// quotes escaped for CSS, then the whole HTML-escaped for the attribute. The style parser reads
// no hex escapes, so a backslash or a control character (never part of a real family) becomes a space.
QString cssFamilyInAttribute(const QString& family)
{
    QString css;
    css.reserve(family.size());
    for (QChar c : family) {
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            css += QLatin1Char('\\') + c;
        else if (c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            css += QLatin1Char(' ');
        else
            css += c;
    }
    return css.toHtmlEscaped();
}

int pointSizeOf(const QFont& font)
{
    const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
    return int(points);
}

QString fieldText(QWidget* field)
{
    if (const auto* label = qobject_cast<QLabel*>(field))
        return label->text();
    if (const auto* edit = qobject_cast<QLineEdit*>(field))
        return edit->text();
    return QString();
}

} // namespace

QTextDocumentFragment textController::stringFromHTML(const QString& html, const QFont* font)
{
    const QFont used = font ? *font : QApplication::font();
    const QString document = QStringLiteral("<span style=\"font-family:'") + cssFamilyInAttribute(used.family())
        + QStringLiteral("'; font-size:") + QString::number(pointSizeOf(used)) + QStringLiteral("px;\">") + html
        + QStringLiteral("</span>");
    inertTextDocument reader;
    reader.setHtml(document);
    return QTextDocumentFragment(&reader);
}

qreal textController::fieldWidthForStringLength(qreal textWidth, qreal cellWidth, qreal imageWidth, bool toMaxWidth)
{
    const qreal room = qMax<qreal>(0.0, cellWidth - imageWidth);
    if (toMaxWidth)
        return room;
    return qMin(textWidth + 5.0, room);
}

void textController::setSizeToStringLength(QWidget* field, QWidget* cellView, QWidget* imageView, bool toMaxWidth)
{
    if (!field || !cellView)
        return;
    const qreal textWidth = QFontMetricsF(field->font()).horizontalAdvance(fieldText(field));
    const qreal width
        = fieldWidthForStringLength(textWidth, cellView->width(), imageView ? imageView->width() : 0, toMaxWidth);
    field->setGeometry(field->x(), field->y(), int(std::ceil(width)), field->height());
}
