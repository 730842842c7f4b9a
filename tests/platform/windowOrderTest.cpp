/*
 * Checks the front-to-back list of windows, and the main window picked from it, while real widgets
 * are shown, activated, hidden, closed and destroyed. The order object is created before the
 * windows, so it sees their first show and, being destroyed last, also their end. An accepted
 * close reaches it as a notification that the test windows post. Activation goes through the
 * window system and may arrive late, so the tests poll with waitUntil before they compare lists.
 */
#include "platform/desktop/WindowOrder.h"
#include "platform/NotificationCenter.h"
#include "platform/desktop/WindowTabGroup.h"
#include "testHelpers.h"

#include <QDialog>
#include <QMainWindow>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

using platform::WindowOrder;
using platform::WindowTabGroup;

namespace {

// Closes the way the base windows do: an accepted close is announced.
class announcingWindow : public QMainWindow {
public:
    explicit announcingWindow(const QString& title) { setWindowTitle(title); }

protected:
    // The base handler accepts the event, so the notification goes out for each close. The cast
    // passes the QWidget pointer, the type that the order's lists hold.
    void closeEvent(QCloseEvent* event) override
    {
        QMainWindow::closeEvent(event);
        platform::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(platform::windowWillCloseNotification), static_cast<QWidget*>(this));
    }
};

TEST(WindowOrder, ShowingAndActivatingBringToFront)
{
    WindowOrder order;
    announcingWindow a(QStringLiteral("a"));
    announcingWindow b(QStringLiteral("b"));
    announcingWindow c(QStringLiteral("c"));
    EXPECT_TRUE(order.windowsFrontToBack().isEmpty());
    a.show();
    b.show();
    c.show();
    EXPECT_EQ(order.windowsFrontToBack(), (QList<QWidget*> { &c, &b, &a }));

    a.activateWindow();
    // value(0) gives a null pointer for an empty list, so polling is fine whatever the list holds
    // at that moment.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return order.windowsFrontToBack().value(0) == &a; }));
    // Only the activated window moves: c, b, a becomes a, c, b, and the others keep their relative
    // order.
    EXPECT_EQ(order.windowsFrontToBack(), (QList<QWidget*> { &a, &c, &b }));

    // A hidden window is not listed; shown again it comes to the front.
    c.hide();
    EXPECT_EQ(order.windowsFrontToBack(), (QList<QWidget*> { &a, &b }));
    c.show();
    EXPECT_EQ(order.windowsFrontToBack().value(0), &c);

    // Popups and child widgets are not windows of the order.
    QMenu menu;
    menu.popup(QPoint(0, 0));
    EXPECT_FALSE(order.windowsFrontToBack().contains(&menu));
    menu.close();
    // No central widget was set on a, so this call gets a null pointer and must answer false.
    EXPECT_FALSE(WindowOrder::isOrderedWindow(a.centralWidget()));
    QDialog dialog;
    dialog.show();
    // A dialog is a window of the order, unlike the popup above.
    EXPECT_EQ(order.windowsFrontToBack().value(0), &dialog);
}

TEST(WindowOrder, ClosedAndDestroyedWindowsLeave)
{
    WindowOrder order;
    announcingWindow a(QStringLiteral("a"));
    a.show();
    // b and c live on the heap so that the test decides when each of them is destroyed, while a
    // lasts until the end of the scope.
    auto b = std::make_unique<announcingWindow>(QStringLiteral("b"));
    b->show();
    auto* c = new announcingWindow(QStringLiteral("c"));
    c->show();
    EXPECT_EQ(order.windowsFrontToBack(), (QList<QWidget*> { c, b.get(), &a }));

    // Closing hides the window but does not delete it, so b can be shown again below.
    EXPECT_TRUE(b->close());
    EXPECT_EQ(order.windowsFrontToBack(), (QList<QWidget*> { c, &a }));
    // Shown again after a close, it starts over at the front.
    b->show();
    EXPECT_EQ(order.windowsFrontToBack(), (QList<QWidget*> { b.get(), c, &a }));

    // Deleted without close(), so closeEvent never runs and no notification is posted. The order
    // has to notice the destruction itself, or it would keep a dangling pointer.
    delete c;
    EXPECT_EQ(order.windowsFrontToBack(), (QList<QWidget*> { b.get(), &a }));
    b.reset();
    EXPECT_EQ(order.windowsFrontToBack(), (QList<QWidget*> { &a }));
    order.removeWindow(&a);
    // Removing a window that is no longer listed must do nothing.
    order.removeWindow(&a);
    EXPECT_TRUE(order.windowsFrontToBack().isEmpty());
}

TEST(WindowOrder, HiddenTabMembersKeepTheirPlace)
{
    WindowOrder order;
    announcingWindow other(QStringLiteral("other"));
    announcingWindow first(QStringLiteral("first"));
    announcingWindow second(QStringLiteral("second"));
    first.show();
    other.show();
    ASSERT_TRUE(WindowTabGroup::addTabbedWindow(&first, &second));
    // second is a tab now but has never been shown, so it has no place in the list yet.
    EXPECT_EQ(order.windowsFrontToBack(), (QList<QWidget*> { &other, &first }));

    WindowTabGroup::selectNextTab(&first);
    ASSERT_TRUE(second.isVisible());
    ASSERT_FALSE(first.isVisible());
    // The switch hides first, yet it stays listed at its old place because a member of its group
    // is visible. The newly shown second goes to the front.
    EXPECT_EQ(order.windowsFrontToBack(), (QList<QWidget*> { &second, &other, &first }));

    other.activateWindow();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return order.windowsFrontToBack().value(0) == &other; }));
    EXPECT_EQ(order.windowsFrontToBack(), (QList<QWidget*> { &other, &second, &first }));
    // Alone again, a hidden window is not listed.
    announcingWindow third(QStringLiteral("third"));
    third.show();
    third.hide();
    EXPECT_FALSE(order.windowsFrontToBack().contains(&third));

    // Once the visible tab goes, the group's hidden member shows and the closed one leaves.
    EXPECT_TRUE(second.close());
    // first stood last in other, second, first. It comes to the front because closing second shows
    // it.
    EXPECT_EQ(order.windowsFrontToBack(), (QList<QWidget*> { &first, &other }));
}

} // namespace

TEST(WindowOrder, MainWindowIsTheFrontNormalWindowWhileActive)
{
    WindowOrder order;
    // Declared before the windows, so it still exists if their destruction makes the order emit
    // once more.
    QList<QWidget*> announced;
    QObject::connect(&order, &WindowOrder::mainWindowChanged, [&](QWidget* window) { announced.append(window); });
    announcingWindow viewer(QStringLiteral("viewer"));
    announcingWindow browser(QStringLiteral("browser"));
    viewer.show();
    browser.show();
    browser.activateWindow();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return order.mainWindow() == &browser; }));
    viewer.activateWindow();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return order.mainWindow() == &viewer; }));
    // The last announcement is what counts; how many came before it depends on when activations
    // arrive.
    EXPECT_EQ(announced.value(announced.size() - 1), &viewer);

    // A tool panel, a dialog and a popup may be in front and active; the main window stays.
    QWidget panel(nullptr, Qt::Tool);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return order.windowsFrontToBack().value(0) == &panel; }));
    EXPECT_EQ(order.mainWindow(), &viewer);
    QDialog dialog;
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return order.windowsFrontToBack().value(0) == &dialog; }));
    EXPECT_EQ(order.mainWindow(), &viewer);
    QMenu menu;
    menu.popup(QPoint(0, 0));
    EXPECT_EQ(order.mainWindow(), &viewer);
    menu.close();
    dialog.close();
    panel.close();

    // Hiding or closing the main window hands the part to the next normal window.
    viewer.hide();
    // The panel and the dialog are closed by now, which leaves browser as the next normal window.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return announced.value(announced.size() - 1) == &browser; }));
    EXPECT_EQ(order.mainWindow(), &browser);
    browser.close();
    // With no normal window left, the signal carries a null pointer. The list is not empty here,
    // so this is a real announcement and not the default of value().
    ASSERT_TRUE(tavrintest::waitUntil([&] { return announced.value(announced.size() - 1) == nullptr; }));
    EXPECT_EQ(order.mainWindow(), nullptr);
}
