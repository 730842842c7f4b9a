#pragma once

#include "ui/addressBadgeGeometry.h"
#include "ui/progressIndicator.h"

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTextFormat>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;
class QStyle;
class QTextDocument;

class viewerControllerInterface;

// The name of the notification the address field posts whenever its text is set, with the field
// (as QWidget*) as object.
inline const QString addressTextWasChangedNotification = QStringLiteral("addressTextWasChanged");

// Character properties that mark the runs drawn as badges ("currentPageNumberTag",
// "totalPageNumberTag", "slideShowTag"); a marked character holds 1.
inline constexpr int currentPageNumberTag = QTextFormat::UserProperty + 1;
inline constexpr int totalPageNumberTag = QTextFormat::UserProperty + 2;
inline constexpr int slideShowTag = QTextFormat::UserProperty + 3;

// The display-only field of the address box: every text set through setStringValue is announced.
class addressBoxTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit addressBoxTextField(QWidget* parent = nullptr);
    virtual void setStringValue(const QString& text);
    QString stringValue() const { return text(); }
};

// The viewer's address field: shows an attributed value (a one-block document) centred on one line
// and draws its tagged runs as badges over it: a play badge for the slideshow, a blue one for the
// current page and a grey one for the page count. Without an attributed value it is a plain field.
//
// A line too wide for the field loses the middle of the text in front of the page numbers, so the
// badges stay on the line; the badges are measured on the very layout that is drawn.
class addressTaggedTextField : public addressBoxTextField {
    Q_OBJECT
public:
    // Badge fills and the page-number text colour.
    static QColor badgeFill(addressRunKind kind, bool dark);
    static QColor badgeTextColour(bool dark);

    explicit addressTaggedTextField(QWidget* parent = nullptr);
    ~addressTaggedTextField() override;

    // Shows value (the field takes it) and announces it; a null value changes nothing.
    void setAttributedStringValue(std::unique_ptr<QTextDocument> value);
    const QTextDocument* attributedStringValue() const { return m_value.get(); }
    // A plain text drops the attributed value.
    void setStringValue(const QString& text) override;

    // The right end of the current-page badge last drawn; none since the last new value.
    std::optional<double> currentPageNumberEndPointX() const { return m_currentPageNumberEndPointX; }

    // One badge as the next paint draws it.
    struct drawnBadge {
        addressRunKind kind;
        // The badge's shape and the box its text is centred in.
        QRectF frame;
        QRectF box;
        QString text;
        QFont font;
    };
    // The badges of the value at the field's present size and font, in drawing order.
    QList<drawnBadge> badges();
    // The text as drawn (shortened when the field is too narrow).
    QString displayedText();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct taggedRun {
        addressRunKind kind;
        QRectF rect;
        QString text;
        QFont font;
        // The advance of "a" in the run's font, which sizes its badge.
        double advanceOfA = 0;
    };
    // The shown document laid out for the field's present width, and where it is drawn.
    QTextDocument* laidOut(QPointF* origin);
    QList<taggedRun> runs(QTextDocument* document, const QPointF& origin) const;
    // The badges of the runs measured for the shown line, drawn with the line at origin.
    QList<drawnBadge> computeBadges(const QPointF& origin);
    void drawBadge(QPainter& painter, const drawnBadge& badge, bool dark);
    void drawBadgeShape(QPainter& painter, const drawnBadge& badge, const QColor& fill);
    void drawPanel(QPainter& painter);

    // What the cached frame was drawn for.
    struct panelKey {
        QSize size;
        qint64 palette = 0;
        int state = 0;
        const QStyle* style = nullptr;
        qreal ratio = 0;
        bool operator==(const panelKey&) const = default;
    };

    std::unique_ptr<QTextDocument> m_value;
    // A shortened copy of the value when it does not fit, else null.
    std::unique_ptr<QTextDocument> m_shortened;
    int m_laidOutWidth = -1;
    // The tagged runs of the shown document in its own coordinates, measured once per layout.
    QList<taggedRun> m_runs;
    bool m_runsValid = false;
    // The badge text font for the line font m_badgeFontSource, and its height.
    QFont m_badgeFontSource;
    QFont m_badgeFont;
    double m_badgeTextHeight = 0;
    bool m_badgeFontValid = false;
    std::optional<double> m_currentPageNumberEndPointX;
    QPixmap m_panel;
    panelKey m_panelKey;
    // Badge shapes drawn once for each kind, size, place within a device pixel and fill; sizes and
    // places in 64ths of a pixel.
    struct badgeShapeKey {
        int kind = 0;
        int width = 0;
        int height = 0;
        int x = 0;
        int y = 0;
        QRgb fill = 0;
        bool operator==(const badgeShapeKey&) const = default;
    };
    QList<std::pair<badgeShapeKey, QPixmap>> m_badgeShapes;
};

// The address line of a window: a display-only field with a small busy indicator beside it. The
// browser shows the current folder's path in it and spins the indicator while it lists.
class addressBoxView : public QWidget {
    Q_OBJECT
public:
    // A viewer's box holds a tagged field that draws badges; a browser's a plain one.
    explicit addressBoxView(QWidget* parent = nullptr, bool tagged = false);
    ~addressBoxView() override;

    addressBoxTextField* addressField() const { return m_addressField; }
    ::progressIndicator* progressIndicator() const { return m_progressIndicator; }

    // The field shows the string; a null string leaves it unchanged.
    void setAddressBoxWithString(const QString& text);
    QString addressString() const;

    // The field's attributed value becomes value (a plain field shows its text).
    void setTaggedAddressString(std::unique_ptr<QTextDocument> value);
    // Shows the viewer's line (book title and page badges) of the viewer whose window holds the box.
    void updateAddressBoxWithSpread(bool spread);
    // The field's background, the colour the badge runs' own text is given to hide it.
    QColor addressFieldBackgroundColor() const;

    // The tagged line of viewer: an optional play mark, the title of the current page's source,
    // the current page number(s) and the page count, with the badge runs tagged and coloured as
    // background; the closing message when there is no titled source.
    static std::unique_ptr<QTextDocument> taggedAddressString(
        const viewerControllerInterface& viewer, bool spread, const QFont& font, const QColor& background);

    // Shows the small spinning indicator and starts it; stopIndicator hides and stops it. Neither
    // touches progressIndicatorIsOn, which the owner keeps.
    void startIndicator();
    void stopIndicator();
    // Whether the indicator runs now.
    bool isIndicatorAnimating() const;

    bool progressIndicatorIsOn() const { return m_progressIndicatorIsOn; }
    void setProgressIndicatorIsOn(bool value) { m_progressIndicatorIsOn = value; }

private:
    QPointer<addressBoxTextField> m_addressField;
    QPointer<::progressIndicator> m_progressIndicator;
    bool m_progressIndicatorIsOn = false;
};
