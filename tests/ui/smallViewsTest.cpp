/*
 * Drives four small UI parts with fixed input and compares the results: click reports through a
 * delegate, the default corner radius, text heights with vertical centring, and toolbar
 * validation. The click and toolbar tests use recorders that note each call, so an extra call
 * fails them as surely as a missing one. Both attach their recorders before acting, and the
 * toolbar is validated only once its window is shown, because a hidden item is skipped.
 */
#include "ui/customViewToolbarItem.h"
#include "ui/responderChain.h"
#include "ui/tavoClickEventView.h"
#include "ui/tavoEffectView.h"
#include "ui/tavoToolbar.h"
#include "ui/verticallyCenteredFieldCell.h"
#include "ui/viewTextMetrics.h"

#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The list keeps the order of the reports, so one comparison checks their number and order
// together. A single flag answers both questions, which turns both kinds of click off at once.
struct recordingDelegate : clickEventViewDelegate {
    bool answers = true;
    QStringList calls;
    bool respondsToDoubleClick() const override { return answers; }
    bool respondsToRightClick() const override { return answers; }
    void doubleClick(QWidget*) override { calls << "double"; }
    void rightClick(QWidget*) override { calls << "right"; }
};

} // namespace

TEST(tavoClickEventView, reportsDoubleAndRightClicksOnly)
{
    tavoClickEventView view;
    view.resize(50, 50);
    recordingDelegate delegate;
    view.setDelegate(&delegate);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(delegate.calls.isEmpty());
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
    // Only a press is sent, so the right click has to be reported on the press and not on the
    // release.
    QTest::mousePress(&view, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(delegate.calls, QStringList({ "double", "right" }));

    // A delegate that answers neither is never called.
    recordingDelegate silent;
    silent.answers = false;
    view.setDelegate(&silent);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mousePress(&view, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_TRUE(silent.calls.isEmpty());
    // Both delegates are declared after the view and so die before it. Clearing the pointer keeps
    // the view from holding a dead one, and the double-click that follows must pass with no
    // delegate set.
    view.setDelegate(nullptr);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
}

TEST(tavoEffectView, defaultRadiusFollowsTheSmallerSide)
{
    struct row {
        QSize size;
        float radius;
    };
    // The radius is a tenth of the shorter side: 300×80 gives 80 / 10 = 8, and 40×500 gives 4. The
    // resize comes first because the radius is taken from the current size.
    for (const row& c : { row { { 300, 80 }, 8 }, row { { 200, 100 }, 10 }, row { { 40, 500 }, 4 } }) {
        tavoEffectView view;
        view.resize(c.size);
        view.applyDefaultRoundRadius();
        EXPECT_FLOAT_EQ(view.roundRadius(), c.radius);
    }
}

TEST(textMetrics, centredFieldAndWrappedHeights)
{
    // The text height is rounded up to 14, and half of the spare 20 - 14 = 6 moves the top from 10
    // to 13.
    EXPECT_EQ(verticallyCenteredFieldCell::adjustedFrameToVerticallyCenterText(QRectF(5, 10, 80, 20), 13.2),
        QRectF(5, 13, 80, 14));
    // A null second argument counts as a height of 0, so the top lands on the middle of the frame.
    EXPECT_EQ(verticallyCenteredFieldCell::adjustedFrameToVerticallyCenterText(QRectF(0, 0, 80, 20), nullptr),
        QRectF(0, 10, 80, 0));
    const QFont font = regularFontOfSize(13);
    const QString text = QStringLiteral("A rather long file name that wraps");
    const float one = getHeightForString(text, font, 10000);
    const float wrapped = getHeightForString(text, font, 60);
    EXPECT_GT(one, 0);
    // Wrapping must give at least two lines; the 1 allows for rounding of the heights.
    EXPECT_GE(wrapped, 2 * one - 1);
}

namespace {

class validatingResponder : public QObject, public menuResponder {
public:
    explicit validatingResponder(QString name)
        : m_name(std::move(name))
    { }
    int validations = 0;
    bool respondsToAction(const QString& name) const override { return name == m_name; }
    void performAction(const QString&, QAction*) override { }
    void validateToolbarItem(QAction*) override { ++validations; }

private:
    QString m_name;
};

} // namespace

TEST(tavoToolbar, everyResponderTakingTheActionValidates)
{
    QMainWindow window;
    validatingResponder windowController(QStringLiteral("togglePage:"));
    validatingResponder paneController(QStringLiteral("togglePage:"));
    validatingResponder other(QStringLiteral("somethingElse:"));
    window.setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(&windowController));
    auto* toolbar = new tavoToolbar(&window);
    toolbar->setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(&paneController));
    window.addToolBar(toolbar);
    auto* item = new customViewToolbarItem(QStringLiteral("page"), toolbar);
    item->setProperty(responderChain::actionNameProperty, QStringLiteral("togglePage:"));
    item->setCustomView(new QPushButton(QStringLiteral("Page")));
    toolbar->addAction(item);
    // An item without a custom view is passed over.
    QAction* plain = toolbar->addAction(QStringLiteral("Plain"));
    // This has the same action name as the custom item, so if it were validated too, the counts
    // below would be 2.
    plain->setProperty(responderChain::actionNameProperty, QStringLiteral("togglePage:"));
    window.show();
    EXPECT_EQ(item->customView(), toolbar->widgetForAction(item));

    toolbar->validateVisibleItems();
    EXPECT_EQ(windowController.validations, 1);
    EXPECT_EQ(paneController.validations, 1);
    EXPECT_EQ(other.validations, 0);

    toolbar->widgetForAction(item)->hide();
    toolbar->validateVisibleItems();
    EXPECT_EQ(windowController.validations, 1);
}
