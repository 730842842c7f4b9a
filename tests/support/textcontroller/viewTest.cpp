/*
 * Checks the parts of textController that turn HTML into styled document fragments and that decide
 * how wide a text field may be. The HTML tests put the returned fragment into a scratch document
 * through formatOfFirstCharacter and read the format Qt ended up with, so they judge the parsed
 * result and not the markup. The width tests cover the arithmetic on bare numbers first and then
 * the same rule applied to real widgets. Fonts, labels and line edits are used throughout, so a
 * QApplication has to exist before these tests run.
 */
#include "textController.h"

#include "testHelpers.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFormat>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Reads the format back through a document, because a fragment has no character formats to query
// by itself. Position 1 lies just after the first character, and charFormat() describes the
// character before the cursor, so the fragment must hold at least one character.
QTextCharFormat formatOfFirstCharacter(const QTextDocumentFragment& fragment)
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    cursor.insertFragment(fragment);
    cursor.setPosition(1);
    return cursor.charFormat();
}

} // namespace

TEST(textControllerViews, HtmlTakesTheFontFamilyAndSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // A fractional size tells truncation from rounding: 13.7 has to give 13, where rounding would
    // give 14.
    font.setPointSizeF(13.7);
    const QTextDocumentFragment fragment = textController::stringFromHTML(QStringLiteral("<b>Hi</b> there"), &font);
    EXPECT_EQ(fragment.toPlainText(), QStringLiteral("Hi there"));
    const QTextCharFormat format = formatOfFirstCharacter(fragment);
    EXPECT_TRUE(format.fontFamilies().toStringList().contains(QStringLiteral("DejaVu Sans")));
    EXPECT_EQ(format.intProperty(QTextFormat::FontPixelSize), 13); // truncated point size, written as pixels
    EXPECT_EQ(format.fontWeight(), QFont::Bold);

    // Without a font the text takes the application's own family.
    const QTextDocumentFragment plain = textController::stringFromHTML(QStringLiteral("x"), nullptr);
    const QTextCharFormat defaults = formatOfFirstCharacter(plain);
    EXPECT_TRUE(defaults.fontFamilies().toStringList().contains(QApplication::font().family()));
}

TEST(textControllerViews, FontNameCannotBreakOutOfTheStyle)
{
    // The family name holds both kinds of quote, semicolons, a tag and an entity, each of which
    // means something in a style attribute or in HTML. It has to come back unchanged as one single
    // family, with the literal "&amp;" still in it, while the size stays 10 and neither the colour
    // nor the image takes effect.
    const QString hostile = QStringLiteral("X'; color:red; font-size:99px; '\"><img src=\"file:///etc/passwd\">&amp;");
    QFont font;
    font.setFamily(hostile);
    font.setPointSize(10);
    const QTextDocumentFragment fragment = textController::stringFromHTML(QStringLiteral("ok"), &font);
    EXPECT_EQ(fragment.toPlainText(), QStringLiteral("ok"));
    EXPECT_FALSE(fragment.toHtml().contains(QStringLiteral("<img")));
    const QTextCharFormat format = formatOfFirstCharacter(fragment);
    EXPECT_EQ(format.intProperty(QTextFormat::FontPixelSize), 10);
    EXPECT_EQ(format.fontFamilies().toStringList(), QStringList { hostile });
    EXPECT_NE(format.foreground().color(), QColor(Qt::red));
}

TEST(textControllerViews, HtmlResourcesAreNotLoaded)
{
    tavrintest::BuildTreeTempDir dir;
    QFile css(dir.filePath(QStringLiteral("red.css")));
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    css.write("b { color: #ff0000; }");
    css.close();
    const QString html = QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"")
        + QUrl::fromLocalFile(css.fileName()).toString() + QStringLiteral("\"></head><body><b>a</b></body></html>");

    // A plain document does read the style sheet, so the check below can tell the difference.
    QTextDocument plain;
    plain.setHtml(html);
    QTextCursor probe(&plain);
    probe.setPosition(1);
    ASSERT_EQ(probe.charFormat().foreground().color(), QColor(Qt::red));

    const QTextCharFormat format = formatOfFirstCharacter(textController::stringFromHTML(html, nullptr));
    EXPECT_NE(format.foreground().color(), QColor(Qt::red));
}

TEST(textControllerViews, FieldWidthArithmetic)
{
    struct Case {
        qreal text, cell, image;
        bool toMax;
        qreal expected;
    };
    // The room is the cell width less the image width, and the result is the text width plus 5,
    // capped at that room: 200 - 20 = 180, so 174 gives 179 while 175 and 300 both give 180. A
    // cell of 10 with an image of 20 would leave -10, which becomes 0.
    const Case cases[] = {
        { 40, 200, 20, false, 45 }, // short text: 5 points wider than the text
        { 300, 200, 20, false, 180 }, // wider than the room: exactly the room
        { 175, 200, 20, false, 180 }, // one boundary
        { 174, 200, 20, false, 179 }, { 40, 200, 20, true, 180 }, // to the maximum: the room
        { 40, 200, 0, true, 200 }, // no image view
        { 40, 10, 20, false, 0 }, // no room at all
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(textController::fieldWidthForStringLength(c.text, c.cell, c.image, c.toMax), c.expected);
}

TEST(textControllerViews, SetSizeToStringLengthOnWidgets)
{
    QWidget cell;
    cell.resize(300, 20);
    auto* image = new QWidget(&cell);
    image->resize(20, 20);
    auto* label = new QLabel(QStringLiteral("Short"), &cell);
    // The starting width of 10 is too small for the text, so the width must change while position
    // and height stay as set here.
    label->setGeometry(24, 2, 10, 16);
    textController::setSizeToStringLength(label, &cell, image, false);
    const qreal textWidth = QFontMetricsF(label->font()).horizontalAdvance(QStringLiteral("Short"));
    EXPECT_EQ(label->width(), int(std::ceil(textWidth + 5.0)));
    EXPECT_EQ(label->x(), 24);
    EXPECT_EQ(label->y(), 2);
    EXPECT_EQ(label->height(), 16);

    // Two hundred wide letters overflow the cell, so the edit gets exactly the room: 300 - 20 =
    // 280 beside the image, and the full 300 when no image is passed.
    auto* edit = new QLineEdit(QString(200, QLatin1Char('W')), &cell);
    textController::setSizeToStringLength(edit, &cell, image, false);
    EXPECT_EQ(edit->width(), 280);
    textController::setSizeToStringLength(edit, &cell, nullptr, true);
    EXPECT_EQ(edit->width(), 300);
    textController::setSizeToStringLength(nullptr, &cell, image, true); // nothing to size
}
