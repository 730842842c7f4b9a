#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTextCursor>
#include <QWidget>
#include <QtGlobal>

class QWidget;
class ReadItemInterface;
class statusBarField;

// Composes the viewer's status line: for the page or the two pages on screen, which side each
// stands on, its name, size and rotation, the frame counter of an animated image, then the zoom,
// each piece led by its template image, the whole line centred. Owns its view (the field inside).
//
// The line is recomposed in the field's own document, so an animated page's frames (many a second)
// reuse one document and the cached images.
class statusBarController : public QObject {
    Q_OBJECT
public:
    // Height of the line in the viewer.
    static constexpr int lineHeight = 29;

    explicit statusBarController(QObject* parent = nullptr);
    // Deletes the view with the field.
    ~statusBarController() override;

    // Sets the view's geometry.
    void initWithFrame(const QRect& frame);

    QWidget* view() const { return m_view; }
    statusBarField* field() const;
    // "No Files".
    void clear();
    // The field shows text; a null text keeps what it shows.
    void setStringValue(const QString& text);

    // The line of one page; a null page leaves its piece out.
    void updateWithCenterItem(const ReadItemInterface* item, float zoom);
    // The line of a spread, its pages as they stand on screen.
    void updateWithLeftItem(const ReadItemInterface* left, const ReadItemInterface* right, float zoom);

    // The pieces, each appended at cursor with its image in front.
    void getAttributedZoomInformation(QTextCursor& cursor, float zoom) const;
    // A page piece, then its frame counter when isGif and the page has frames.
    void getAttributedItemInformationAtPositionIsGif(
        QTextCursor& cursor, const ReadItemInterface& item, int position, bool isGif) const;
    // A page piece: position 0 centre, 1 left, 2 right.
    void getAttributedItemInformationAtPostion(QTextCursor& cursor, const ReadItemInterface& item, int position) const;

    // "1200x1800", or "21cmx29cm" for PDF, EPS and AI pages (72 units to the inch).
    // The text with each control character replaced by its visible picture.
    static QString visibleControlCharacters(const QString& text);
    static QString getWidthAndHeightStringOfItem(const ReadItemInterface& item);
    // Degrees of an orientation code: 3 → 180, 5 and 6 → 90, 7 and 8 → 270, anything else 0.
    static int detectDegreeTextFromRotationAndFlip(int orientation);
    // Characters of value written in decimal, a minus sign included.
    static unsigned countOfDigits(qint32 value);
    // The frame counter text: the one-based frame padded to the count's width, "/", the count.
    static QString frameText(qint64 currentFrame, qint64 totalFrame);

private:
    // Starts a new line in the field's document and answers a cursor at its end.
    QTextCursor beginLine();
    void finishLine();
    // Appends text with the image name inserted in front of it.
    void appendPiece(QTextCursor& cursor, const QString& image, const QString& text) const;
    static bool showsFrames(const ReadItemInterface& item);

    // The cursor holding the edit block of the line being composed.
    QTextCursor m_lineCursor;
    QPointer<QWidget> m_view;
    QPointer<statusBarField> m_statusBarField;
};
