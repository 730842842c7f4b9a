/*
 * Lets template images stand as characters in a text document. Once the shared handler is
 * registered on a layout, the layout asks it for the room to reserve and then has it paint, with
 * name and offset read from the character's format each time. The handler keeps no state of its
 * own, so one serves all documents. imagesIn reads the same properties back without drawing.
 */
#include "ui/textImageObject.h"

#include "ui/templateImages.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintDevice>
#include <QPainter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>

textImageObject* textImageObject::shared()
{
    // Never deleted, so no layout is left with a dangling handler, even while the application
    // shuts down.
    static textImageObject* handler = new textImageObject;
    return handler;
}

void textImageObject::registerOn(QTextDocument* document)
{
    if (!document)
        return;
    // Handlers belong to the layout, not the document: a document given another layout must be
    // registered again.
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    if (layout->handlerForObject(objectType) != shared())
        layout->registerHandler(objectType, shared());
}

QList<textImageObject::placedImage> textImageObject::imagesIn(const QTextDocument* document)
{
    QList<placedImage> images;
    if (!document)
        return images;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // A fragment of length 3 at position 10 yields entries at 10, 11 and 12 with the same
            // name and offset.
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.objectType() != objectType)
                continue;
            // Neighbouring images with one format share a fragment: one entry per character.
            for (int i = 0; i < fragment.length(); ++i)
                images.append({ fragment.position() + i, format.stringProperty(nameProperty),
                    format.doubleProperty(offsetProperty) });
        }
    }
    return images;
}

QSizeF textImageObject::intrinsicSize(QTextDocument*, int, const QTextFormat&)
{
    // The offset plays no part here, so a shifted image can reach outside the room reserved for
    // it.
    return QSizeF(templateImages::side, templateImages::side);
}

void textImageObject::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format)
{
    const QTextCharFormat charFormat = format.toCharFormat();
    // The text's colour: the character's own foreground when it has one, else the pen the layout
    // draws the line's text with.
    const QColor colour
        = charFormat.foreground().style() != Qt::NoBrush ? charFormat.foreground().color() : painter->pen().color();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap image = templateImages::image(format.stringProperty(nameProperty), colour, ratio);
    // An unknown name leaves its reserved space blank.
    if (image.isNull())
        return;
    // y grows downwards here: a negative (lowering) offset moves the image down.
    const double offset = format.doubleProperty(offsetProperty);
    painter->drawPixmap(QPointF(rect.x(), rect.y() - offset), image);
}
