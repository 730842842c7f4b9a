#include "ui/statusBarField.h"

#include "ui/textImageObject.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTextOption>

statusBarField::statusBarField(QWidget* parent)
    : QWidget(parent)
    , m_document(new QTextDocument(this))
{
    setObjectName(QStringLiteral("statusBarField"));
    m_document->setDocumentMargin(0);
    m_document->setUndoRedoEnabled(false);
    // One line, centred; a line wider than the field runs over both ends rather than wrapping.
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::NoWrap);
    m_document->setDefaultTextOption(option);
    m_document->setDefaultFont(font());
    textImageObject::registerOn(m_document);
}

statusBarField::~statusBarField() = default;

void statusBarField::documentDidChange()
{
    update();
}

void statusBarField::setStringValue(const QString& text)
{
    m_document->setPlainText(text);
    documentDidChange();
}

QString statusBarField::stringValue() const
{
    return m_document->toPlainText();
}

QSize statusBarField::sizeHint() const
{
    return QSize(200, fontMetrics().height() + 4);
}

void statusBarField::paintEvent(QPaintEvent*)
{
    // Setting the width lays the whole document out again, even when it is the same.
    if (m_document->textWidth() != width())
        m_document->setTextWidth(width());
    QPainter painter(this);
    const qreal top = (height() - m_document->size().height()) / 2;
    painter.translate(0, top);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    // Images take the pen's colour: the text's.
    painter.setPen(context.palette.color(QPalette::Text));
    m_document->documentLayout()->draw(&painter, context);
}

void statusBarField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        m_document->setDefaultFont(font());
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        update();
}
