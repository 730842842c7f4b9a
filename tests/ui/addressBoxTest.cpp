/*
 * Checks how the address box turns a viewer's title, page numbers and slideshow state into one
 * line of text with tagged runs, and how the field draws a badge for each tagged run. The line
 * builder and the badge geometry are tested directly on tables of rows. The other tests go through
 * a viewer window: the fake document and page string are set first, then
 * updateAddressBoxWithSpread rebuilds the line from them. Calling badges() lays the badges out and
 * stores the right end of the current-page badge, from which a bezeled total badge takes its
 * place.
 */
#include "fakeControllers.h"
#include "platform/NotificationCenter.h"
#include "testHelpers.h"
#include "ui/addressBadgeGeometry.h"
#include "ui/addressBoxView.h"

#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTransform>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// 0xFE0E is the Unicode variation selector that asks for the text form of the triangle instead of
// an emoji. The line's plain text holds both characters, but the slideshow run is expected to hold
// the triangle alone, so the selector stays outside the tagged run.
const QString playMark = QString(QChar(0x25B6)) + QChar(0xFE0E);

// The text of each tagged run of a document, by tag.
struct taggedRuns {
    QStringList current, total, slideshow;
    // One colour per tagged fragment, whichever list its text went to; a fragment with two tags
    // would still add one colour.
    QList<QColor> colours;
};

taggedRuns tagsOf(const QTextDocument& document)
{
    taggedRuns runs;
    // Reads the first block alone, as the address line is a single paragraph. Qt joins
    // neighbouring characters of equal format into one fragment, so a spread such as 3|4 comes
    // back as one run.
    for (auto it = document.firstBlock().begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        bool tagged = false;
        // intProperty gives 0 for a property that is not set, so untagged text such as the title
        // fails all three tests. They are separate tests, not else branches, so a run that carried
        // two tags by mistake would show up in both lists.
        if (format.intProperty(currentPageNumberTag) == 1) {
            runs.current.append(fragment.text());
            tagged = true;
        }
        if (format.intProperty(totalPageNumberTag) == 1) {
            runs.total.append(fragment.text());
            tagged = true;
        }
        if (format.intProperty(slideShowTag) == 1) {
            runs.slideshow.append(fragment.text());
            tagged = true;
        }
        if (tagged)
            runs.colours.append(format.foreground().color());
    }
    return runs;
}

// Counts "addressTextWasChanged" posts for one object.
class changeCounter {
public:
    explicit changeCounter(QWidget* object)
    {
        // The callback captures this, so the counter has to stay in place until its destructor
        // removes the observer. Passing the object limits the count to posts about that one field,
        // which lets two counters run side by side.
        m_token = platform::NotificationCenter::defaultCenter().addObserver(
            addressTextWasChangedNotification, object, [this](const platform::Notification&) { ++count; });
    }
    ~changeCounter() { platform::NotificationCenter::defaultCenter().removeObserver(m_token); }
    int count = 0;

private:
    platform::NotificationCenter::Token m_token;
};

// A viewer window holding a tagged address box as its central widget, in a set palette.
struct boxedViewer {
    fakes::fakeWindowViewer viewer;
    // Not an owner: setCentralWidget hands the box to the window, which deletes it as its child.
    addressBoxView* box = nullptr;

    explicit boxedViewer(bool dark = false, int width = 420)
    {
        box = new addressBoxView(nullptr, true);
        viewer.window()->setCentralWidget(box);
        // Set on the window so that the box and its field inherit it. The fixed colours make light
        // and dark runs independent of the desktop's own theme.
        QPalette palette = viewer.window()->palette();
        palette.setColor(QPalette::Window, dark ? QColor(40, 40, 40) : QColor(236, 236, 236));
        palette.setColor(QPalette::Base, dark ? QColor(30, 30, 30) : Qt::white);
        palette.setColor(QPalette::Text, dark ? Qt::white : Qt::black);
        viewer.window()->setPalette(palette);
        viewer.window()->resize(width, 40);
        box->addressField()->setFixedHeight(22);
    }
    // The cast is unchecked and relies on the box having been built with true in the constructor;
    // a box built without arguments takes its line as plain text.
    addressTaggedTextField* field() const { return static_cast<addressTaggedTextField*>(box->addressField()); }
    // Layout runs in the event loop after show(), so the field has no final width when show()
    // returns. Tests that measure or paint badges must assert this first; those that just read
    // text can do without it.
    bool show()
    {
        viewer.window()->show();
        return tavrintest::waitUntil([&] { return field()->isVisible() && field()->width() > 100; });
    }
};

} // namespace

// Builds the line for one fake viewer per row and checks both the plain text and which parts carry
// a tag. Title, current page and total are joined by two spaces that belong to no tagged run: page
// 3 of 120 in Album gives "Album  3  120" with the runs "3" and "120".
TEST(AddressBox, ViewerLineTagsItsRuns)
{
    struct row {
        const char* label;
        QString title; // null: no source
        qint64 pages;
        bool slideshow;
        QString current;
        QString text;
        QStringList currentRuns, totalRuns, slideshowRuns;
    };
    const QString closing = QStringLiteral("Viewer window will be closed.");
    // A null title and an empty one both lead to the closing message without tagged runs, even
    // with the slideshow on. The page string is taken as it stands, so a right-to-left spread
    // keeps its order 4|3.
    const row rows[] = {
        { "slideshow", "Album", 120, true, "3", playMark + "  Album  3  120", { "3" }, { "120" },
            { QString(QChar(0x25B6)) } },
        { "no slideshow", "Album", 120, false, "3", "Album  3  120", { "3" }, { "120" }, {} },
        { "spread", "Book", 12, false, "3|4", "Book  3|4  12", { "3|4" }, { "12" }, {} },
        { "spread right to left", "Book", 12, false, "4|3", "Book  4|3  12", { "4|3" }, { "12" }, {} },
        { "no source", QString(), 12, false, "1", closing, {}, {}, {} },
        { "empty title", QStringLiteral(""), 12, true, "1", closing, {}, {}, {} },
    };
    const QColor background(250, 240, 230);
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        fakes::fakeWindowViewer viewer;
        viewer.document = std::make_shared<fakes::fakeDocument>(r.title, r.pages, 2);
        viewer.slideshow = r.slideshow;
        viewer.pageNumbers = r.current;
        const std::unique_ptr<QTextDocument> line
            = addressBoxView::taggedAddressString(viewer, true, QFont(), background);
        EXPECT_EQ(line->toPlainText(), r.text);
        const taggedRuns runs = tagsOf(*line);
        EXPECT_EQ(runs.current, r.currentRuns);
        EXPECT_EQ(runs.total, r.totalRuns);
        EXPECT_EQ(runs.slideshow, r.slideshowRuns);
        // Tagged text takes the background colour passed in, so that it stands out against the
        // badge fill behind it. The two closing rows have no tagged runs and pass through here
        // without a check.
        for (const QColor& colour : runs.colours)
            EXPECT_EQ(colour, background);
    }
}

TEST(AddressBox, SettingTextAnnouncesItOncePerSet)
{
    boxedViewer boxed;
    changeCounter changes(boxed.field());
    boxed.box->setAddressBoxWithString(QStringLiteral("/books"));
    EXPECT_EQ(changes.count, 1);
    // A null string is ignored: nothing is posted and the old text stays.
    boxed.box->setAddressBoxWithString(QString());
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(boxed.box->addressString(), QStringLiteral("/books"));

    boxed.viewer.document = std::make_shared<fakes::fakeDocument>(QStringLiteral("Album"), 120, 2);
    boxed.viewer.pageNumbers = QStringLiteral("3");
    // Now the line comes from the viewer's document and page string. The count is a running total,
    // so 2 means that the whole rebuild posted once.
    boxed.box->updateAddressBoxWithSpread(false);
    EXPECT_EQ(changes.count, 2);
    EXPECT_EQ(boxed.box->addressString(), QStringLiteral("Album  3  120"));
    // A null document is ignored like the null string: no post, and the stored line survives.
    boxed.field()->setAttributedStringValue(nullptr);
    EXPECT_EQ(changes.count, 2);
    ASSERT_NE(boxed.field()->attributedStringValue(), nullptr);
    EXPECT_EQ(boxed.box->addressFieldBackgroundColor(), boxed.field()->palette().color(QPalette::Base));

    // A plain box (the browser's) takes the line as plain text.
    addressBoxView plain;
    changeCounter plainChanges(plain.addressField());
    auto line = std::make_unique<QTextDocument>();
    line->setPlainText(QStringLiteral("x  1  2"));
    plain.setTaggedAddressString(std::move(line));
    EXPECT_EQ(plain.addressString(), QStringLiteral("x  1  2"));
    EXPECT_EQ(plainChanges.count, 1);
}

// Feeds the geometry function a field height of 22, an a of 6 and a run 10 wide and 16 high at x
// 100, and compares the frames with values worked out by hand. No window or font is involved, so
// the numbers are the same on every platform.
TEST(AddressBox, BadgeGeometry)
{
    const double h = 22, a = 6;
    const QRectF run(100, 3, 10, 16);
    struct row {
        const char* label;
        addressRunKind kind;
        bool bezeled;
        // The right end of the current-page badge, if it is already known.
        std::optional<double> storedEnd;
        QRectF runRect;
        std::optional<QRectF> frame;
    };
    // Bezeled page badge: width 10 + 6.6, height 16 + 2.2 − 4 = 14.2, y = (22 − 14.2)/2 − 0.75.
    const double bezeledHeight = 16 + 2.2 - 4;
    // Comes to 3.9 − 0.75 = 3.15 for these sizes.
    const double bezeledY = (h - bezeledHeight) / 2 - a / 8;
    // The extra 0.9 reaches out to the left alone: 99.1 + 17.5 = 116.6, the same right edge as 100
    // + 16.6. A bezeled total ignores its own x and starts 3 after the stored end, at 153 for 150;
    // without a stored end it gets no badge. Without a bezel the total stays at its run, and page
    // badges keep the run's y of 3 and the full height of 18.2. The slideshow square moves 2 to
    // the left with a bezel and stays at x 100 without one.
    const row rows[] = {
        { "current, bezeled", addressRunKind::currentPage, true, {}, run,
            QRectF(100 - 0.9, bezeledY, 16.6 + 0.9, bezeledHeight) },
        { "total waits for the current end", addressRunKind::totalPages, true, {}, run, std::nullopt },
        { "total follows the current end", addressRunKind::totalPages, true, 150.0, run,
            QRectF(153 - 0.9, bezeledY, 16.6 + 0.9, bezeledHeight) },
        { "slideshow, bezeled", addressRunKind::slideshow, true, {}, run,
            QRectF(98, (h - double(float(13.2))) / 2 - 1, double(float(13.2)), double(float(13.2))) },
        { "current, no bezel", addressRunKind::currentPage, false, {}, run, QRectF(99.1, 3, 17.5, 18.2) },
        { "total, no bezel, stays put", addressRunKind::totalPages, false, 150.0, run, QRectF(99.1, 3, 17.5, 18.2) },
        { "slideshow, no bezel", addressRunKind::slideshow, false, {}, run,
            QRectF(100, (h - double(float(13.2))) / 2 - 1, double(float(13.2)), double(float(13.2))) },
        { "second line", addressRunKind::currentPage, true, {}, QRectF(100, 11.5, 10, 16), std::nullopt },
        { "just on the first line", addressRunKind::currentPage, false, {}, QRectF(100, 11, 10, 16),
            QRectF(99.1, 11, 17.5, 18.2) },
    };
    // The last two rows mark the limit of the first line: a run with its top at 11, half the
    // height of 22, still gets a badge, while one at 11.5 gets none.
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        const std::optional<addressBadge> badge = addressBadgeFor(r.runRect, h, a, r.kind, r.bezeled, r.storedEnd);
        ASSERT_EQ(badge.has_value(), r.frame.has_value());
        if (!badge)
            continue;
        // The tolerance is wider than the 2e-7 or so that 13.2 loses in single precision.
        EXPECT_NEAR(badge->frame.x(), r.frame->x(), 1e-6);
        EXPECT_NEAR(badge->frame.y(), r.frame->y(), 1e-6);
        EXPECT_NEAR(badge->frame.width(), r.frame->width(), 1e-6);
        EXPECT_NEAR(badge->frame.height(), r.frame->height(), 1e-6);
    }
}

namespace {

// Whether a pixel of colour lies within radius of centre (the badge text may cover the centre).
bool fillNear(const QImage& image, QPointF centre, const QColor& colour, int radius = 4)
{
    // The search covers a square, 9 by 9 pixels for the default radius, and ends at the first
    // match. Points outside the image are skipped because they have no pixel to read.
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p = centre.toPoint() + QPoint(dx, dy);
            if (!image.rect().contains(p))
                continue;
            const QColor c = image.pixelColor(p);
            // Two steps of slack per channel allow for rounding while painting; alpha is not
            // compared.
            if (qAbs(c.red() - colour.red()) <= 2 && qAbs(c.green() - colour.green()) <= 2
                && qAbs(c.blue() - colour.blue()) <= 2)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(AddressBox, BadgesArePaintedInTheirFills)
{
    for (const bool dark : { false, true }) {
        for (const bool longTitle : { false, true }) {
            SCOPED_TRACE(dark ? "dark" : "light");
            SCOPED_TRACE(longTitle ? "200-character title" : "short title");
            boxedViewer boxed(dark);
            ASSERT_TRUE(boxed.show());
            // 200 wide letters cannot fit into a window 420 pixels wide, so the field has to
            // shorten the line.
            const QString title = longTitle ? QString(200, QLatin1Char('W')) : QStringLiteral("Album");
            boxed.viewer.document = std::make_shared<fakes::fakeDocument>(title, 120, 2);
            boxed.viewer.pageNumbers = QStringLiteral("3");
            boxed.viewer.slideshow = true;
            boxed.box->updateAddressBoxWithSpread(false);

            const QList<addressTaggedTextField::drawnBadge> badges = boxed.field()->badges();
            // Badges come in the order of their runs in the line: mark, current page, total.
            ASSERT_EQ(badges.size(), 3);
            EXPECT_EQ(badges.at(0).kind, addressRunKind::slideshow);
            EXPECT_EQ(badges.at(1).kind, addressRunKind::currentPage);
            EXPECT_EQ(badges.at(1).text, QStringLiteral("3"));
            EXPECT_EQ(badges.at(2).kind, addressRunKind::totalPages);
            EXPECT_EQ(badges.at(2).text, QStringLiteral("120"));
            // The total badge stands right of the current one, both inside the field.
            EXPECT_GT(badges.at(2).frame.left(), badges.at(1).frame.right());
            EXPECT_LE(badges.at(2).frame.right(), boxed.field()->width());
            // The characters are taken out of the title. The mark and first letter at the start
            // and both page numbers at the end survive, so each badge still has its run.
            if (longTitle) {
                const QString shown = boxed.field()->displayedText();
                EXPECT_TRUE(shown.contains(QChar(0x2026))) << qPrintable(shown);
                EXPECT_TRUE(shown.endsWith(QStringLiteral("  3  120")));
                EXPECT_TRUE(shown.startsWith(playMark + QStringLiteral("  W")));
            }

            const QImage image = boxed.field()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            for (const addressTaggedTextField::drawnBadge& badge : badges) {
                EXPECT_TRUE(fillNear(image, badge.frame.center(), addressTaggedTextField::badgeFill(badge.kind, dark)))
                    << int(badge.kind);
            }
            // The stored end is the right edge of the badge frame, not of the text run inside it.
            ASSERT_TRUE(boxed.field()->currentPageNumberEndPointX().has_value());
            EXPECT_NEAR(*boxed.field()->currentPageNumberEndPointX(), badges.at(1).frame.right(), 1e-6);
        }
    }
}

TEST(AddressBox, CopiedBadgesMatchBadgesDrawnDirectly)
{
    boxedViewer boxed;
    ASSERT_TRUE(boxed.show());
    boxed.viewer.document = std::make_shared<fakes::fakeDocument>(QStringLiteral("Album"), 120, 2);
    boxed.viewer.pageNumbers = QStringLiteral("3");
    boxed.viewer.slideshow = true;
    boxed.box->updateAddressBoxWithSpread(false);
    // Rendered as part of the box, as in a window: the field draws through a painter already moved
    // to where the field stands.
    QWidget* box = boxed.box;
    const QPointF fieldAt = boxed.field()->mapTo(box, QPoint(0, 0));
    // With the field at 0, 0 the painter would not have been moved, and a mistake in handling its
    // offset could pass unnoticed.
    ASSERT_NE(fieldAt, QPointF(0, 0));
    const QList<addressTaggedTextField::drawnBadge> badges = boxed.field()->badges();
    ASSERT_EQ(badges.size(), 3);
    // A painter that only moves, by part of a pixel, gets copies of shapes drawn once; one that also
    // scales (by nothing visible) gets the shapes drawn anew. Both draw the same pixels.
    const auto renderAt = [&](const QTransform& transform) {
        // The two spare pixels hold the largest shift, 0.75, without cutting off an edge.
        QImage image(box->size() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setTransform(transform);
        box->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    for (const QPointF offset : { QPointF(0, 0), QPointF(0.3, 0.6), QPointF(0.75, 0.1) }) {
        SCOPED_TRACE(QStringLiteral("offset %1, %2").arg(offset.x()).arg(offset.y()).toStdString());
        const QTransform moved = QTransform::fromTranslate(offset.x(), offset.y());
        // Twice: once drawing the shapes, once copying them.
        renderAt(moved);
        const QImage copied = renderAt(moved);
        // The factor differs from 1 by enough for Qt to class the transform as scaling, yet over
        // 420 pixels it moves a point by about 0.00004 of a pixel.
        const QImage direct = renderAt(QTransform(1.0000001, 0, 0, 1, offset.x(), offset.y()));
        // The shapes and their edges; the badge text is drawn the same way either way, except that
        // text under a scaling painter takes another glyph path, so its box is left out.
        int worst = 0;
        for (const addressTaggedTextField::drawnBadge& badge : badges) {
            // toAlignedRect grows the frame to whole pixels, and one more on each side takes in
            // the smoothed edge.
            const QRect shape = badge.frame.translated(fieldAt + offset).toAlignedRect().adjusted(-1, -1, 1, 1);
            const QRectF text = badge.box.translated(fieldAt + offset);
            // QRect's bottom() and right() name the last pixel inside, hence the <= in both loops.
            for (int y = shape.top(); y <= shape.bottom(); ++y) {
                for (int x = shape.left(); x <= shape.right(); ++x) {
                    // A pixel counts as text as soon as its 1 by 1 square overlaps the text box.
                    // The slideshow badge is compared in full.
                    if (badge.kind != addressRunKind::slideshow && text.intersects(QRectF(x, y, 1, 1)))
                        continue;
                    const QColor a = copied.pixelColor(x, y);
                    const QColor b = direct.pixelColor(x, y);
                    worst = std::max({ worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                        std::abs(a.blue() - b.blue()) });
                }
            }
        }
        // Edge pixels may round differently by a step or two, nothing more.
        EXPECT_LE(worst, 8);
    }
}

TEST(AddressBox, NewValueForgetsTheCurrentBadgeEnd)
{
    boxedViewer boxed;
    ASSERT_TRUE(boxed.show());
    boxed.viewer.document = std::make_shared<fakes::fakeDocument>(QStringLiteral("Album"), 12, 0);
    boxed.box->updateAddressBoxWithSpread(false);
    // Called for its effect: laying out the badges stores the end point.
    boxed.field()->badges();
    EXPECT_TRUE(boxed.field()->currentPageNumberEndPointX().has_value());
    // The same content set again still clears the stored end. badges() must not be called before
    // the next check, as it would store the end anew.
    boxed.box->updateAddressBoxWithSpread(false);
    EXPECT_FALSE(boxed.field()->currentPageNumberEndPointX().has_value());
    // A plain message drops the badges.
    boxed.box->setAddressBoxWithString(QStringLiteral("Loading…"));
    EXPECT_TRUE(boxed.field()->badges().isEmpty());
    // Setting a message does drop the tagged line, unlike passing a null document to the field.
    EXPECT_EQ(boxed.field()->attributedStringValue(), nullptr);
}

TEST(AddressBox, BadgesFollowTheFieldsWidth)
{
    boxedViewer boxed;
    ASSERT_TRUE(boxed.show());
    boxed.viewer.document = std::make_shared<fakes::fakeDocument>(QStringLiteral("Album"), 120, 2);
    boxed.viewer.pageNumbers = QStringLiteral("3");
    boxed.box->updateAddressBoxWithSpread(false);
    const QList<addressTaggedTextField::drawnBadge> before = boxed.field()->badges();
    ASSERT_EQ(before.size(), 2);
    // The runs measured for one width are not reused for another: the centred line moves by half
    // the growth, and its badges with it.
    const int oldWidth = boxed.field()->width();
    boxed.viewer.window()->resize(boxed.viewer.window()->width() + 200, 40);
    // The new width reaches the field through the layout, so it has to be waited for. The field is
    // expected to take up all of the 200 pixels.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return boxed.field()->width() == oldWidth + 200; }));
    const QList<addressTaggedTextField::drawnBadge> after = boxed.field()->badges();
    ASSERT_EQ(after.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // Half of 200 is 100; one pixel of slack allows for rounding of the centred text.
        EXPECT_NEAR(after.at(i).box.center().x() - before.at(i).box.center().x(), 100, 1) << i;
        EXPECT_EQ(after.at(i).text, before.at(i).text);
    }
}
