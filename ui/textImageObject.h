#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTextFormat>
#include <QTextObjectInterface>

class QAbstractTextDocumentLayout;
class QTextDocument;

// A template image standing in a line of text: the object character U+FFFC with a format of this
// object type holding the image's name and its baseline offset (points; positive raises it, so -1.0
// draws it one pixel lower). One handler sizes and draws every such character; a layout that shows
// them must have it registered (registerOn).
class textImageObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static constexpr int objectType = QTextFormat::UserObject + 1;
    static constexpr int nameProperty = QTextFormat::UserProperty + 100;
    static constexpr int offsetProperty = QTextFormat::UserProperty + 101;

    // One image as found in a document.
    struct placedImage {
        int position;
        QString name;
        double offset;
        bool operator==(const placedImage&) const = default;
    };

    // The shared handler (main thread).
    static textImageObject* shared();
    // Registers the shared handler on document's layout (once per layout).
    static void registerOn(QTextDocument* document);
    // The images of document in order.
    static QList<placedImage> imagesIn(const QTextDocument* document);

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
        const QTextFormat& format) override;

private:
    textImageObject() = default;
};
