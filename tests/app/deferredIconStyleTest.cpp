/*
 * Compares the icons of deferredIconStyle with those of a separately created Fusion style, first
 * by asking both for the same standard icons, then through widgets that use the style. Images are
 * brought to one pixel format before they are compared, so that a mere difference in storage does
 * not count as a difference in drawing.
 */
#include "app/deferredIconStyle.h"

#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The direction reaches the style through the option; it matters because arrows such as
// SP_ArrowBack are turned round for right-to-left layouts.
struct iconCase {
    QStyle::StandardPixmap which;
    Qt::LayoutDirection direction;
};

// The icons the style reads late look exactly as the wrapped style's own, at each size, in each
// direction, enabled and disabled; whether an icon is null is answered alike.
TEST(DeferredIconStyleTest, iconsDrawAsTheWrappedStyle)
{
    const iconCase cases[] = {
        { QStyle::SP_ToolBarHorizontalExtensionButton, Qt::LeftToRight },
        { QStyle::SP_ToolBarHorizontalExtensionButton, Qt::RightToLeft },
        { QStyle::SP_ToolBarVerticalExtensionButton, Qt::LeftToRight },
        { QStyle::SP_BrowserStop, Qt::LeftToRight },
        { QStyle::SP_MessageBoxWarning, Qt::LeftToRight },
        { QStyle::SP_ArrowBack, Qt::RightToLeft },
    };
    deferredIconStyle style(QStringLiteral("Fusion"));
    std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const iconCase& each : cases) {
        SCOPED_TRACE(testing::Message() << "icon " << int(each.which) << " direction " << int(each.direction));
        QStyleOption option;
        option.direction = each.direction;
        const QIcon late = style.standardIcon(each.which, &option);
        const QIcon own = plain->standardIcon(each.which, &option);
        // If only one icon were null, the comparisons of sizes and pixels below would say little,
        // so the test ends here.
        ASSERT_EQ(late.isNull(), own.isNull());
        EXPECT_EQ(late.availableSizes(), own.availableSizes());
        for (const int side : { 16, 24, 32 }) {
            for (const QIcon::Mode mode : { QIcon::Normal, QIcon::Disabled }) {
                const QImage drawn = late.pixmap(QSize(side, side), mode).toImage();
                const QImage expected = own.pixmap(QSize(side, side), mode).toImage();
                EXPECT_EQ(drawn.size(), expected.size()) << side;
                EXPECT_EQ(drawn.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32))
                    << side << " mode " << int(mode);
            }
        }
        // A copy made before the first read draws alike.
        QIcon copy = style.standardIcon(each.which, &option);
        // late has already been drawn, so a fresh icon is asked for. The two copies share their
        // data, and this sharing makes detach() really clone the engine before anything was read
        // from it.
        QIcon second = copy;
        second.detach();
        EXPECT_EQ(second.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32),
            own.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32));
    }
}

// Widgets under the style get the same icons on the bars' extension buttons and on tool buttons.
TEST(DeferredIconStyleTest, barsAndButtonsUnderTheStyle)
{
    // setStyle() does not take ownership, so the style is declared before the widgets and is
    // destroyed after them.
    deferredIconStyle style(QStringLiteral("Fusion"));
    std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
    QMenuBar bar;
    bar.setStyle(&style);
    bar.addMenu(QStringLiteral("File"));
    // The menu bar makes this button itself, and it can be reached from outside only by its object
    // name.
    auto* extension = bar.findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    ASSERT_NE(extension, nullptr);
    EXPECT_FALSE(extension->icon().isNull());
    EXPECT_EQ(extension->icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32),
        plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)
            .pixmap(QSize(16, 16))
            .toImage()
            .convertToFormat(QImage::Format_ARGB32));

    QToolButton stop;
    stop.setStyle(&style);
    stop.setIcon(style.standardIcon(QStyle::SP_BrowserStop));
    EXPECT_EQ(stop.toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_GT(stop.sizeHint().width(), 0);
    EXPECT_FALSE(stop.icon().isNull());
}

} // namespace
