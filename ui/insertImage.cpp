/*
 * Places an image in a text document as one object replacement character whose format carries the
 * image's name and offset.
 */
#include "ui/insertImage.h"

#include "ui/textImageObject.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

void insertImage(QTextDocument* document, const QString& name, int index, bool spacing, double offset)
{
    if (!document)
        return;
    textImageObject::registerOn(document);
    QTextCursor cursor(document);
    // The last position of a document is the block's closing mark; nothing goes past it.
    cursor.setPosition(std::clamp(index, 0, std::max(0, document->characterCount() - 1)));
    // Read before inserting, since the insertion moves the cursor behind the image.
    const QTextCharFormat around = cursor.charFormat();
    QTextCharFormat image;
    image.setFont(around.font());
    image.setObjectType(textImageObject::objectType);
    image.setProperty(textImageObject::nameProperty, name);
    if (offset != 0)
        image.setProperty(textImageObject::offsetProperty, offset);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), image);
    if (spacing) {
        QTextCharFormat space = around;
        // If the neighbouring character is itself an image, the space would otherwise inherit its
        // object type.
        space.clearProperty(QTextFormat::ObjectType);
        cursor.insertText(QStringLiteral(" "), space);
    }
}
