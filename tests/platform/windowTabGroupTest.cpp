/*
 * Checks windows that share one frame as tabs: a group keeps its members in tab order, shows one
 * of them at a time and gives each member its own tab bar. Most tests start from a fixture with
 * three tabbed windows and then switch, move, close or destroy members. After each step they
 * compare the group's list with the widgets that are really visible. Closing relies on the
 * notification that the test window posts for an accepted close, while destroyed windows leave
 * without one.
 */
#include "platform/desktop/WindowTabGroup.h"
#include "platform/NotificationCenter.h"
#include "platform/desktop/WindowOrder.h"
#include "testHelpers.h"

#include <QMainWindow>
#include <QTabBar>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using platform::WindowTabGroup;

namespace {

// A window of one kind that announces an accepted close, as the base windows do; it can refuse.
class tabWindow : public QMainWindow {
public:
    // The kind becomes the tabbing identifier, and windows with different ones cannot share a
    // group. The toolbar and the central widget are there so that the tab bar has something to sit
    // between.
    explicit tabWindow(const QString& title, const QString& kind = QStringLiteral("tavoViewerWindow"))
    {
        setWindowTitle(title);
        WindowTabGroup::setTabbingIdentifier(this, kind);
        addToolBar(QStringLiteral("tools"));
        setCentralWidget(new QWidget);
        resize(400, 300);
    }
    bool refuseClose = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // An ignored event makes close() return false. Returning before the post matters: a
        // notification here would tell the group that the window had gone.
        if (refuseClose) {
            event->ignore();
            return;
        }
        QMainWindow::closeEvent(event);
        platform::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(platform::windowWillCloseNotification), static_cast<QWidget*>(this));
    }
};

// The result follows the order of the vector, not the order of the tabs. For a group it should
// hold a single window.
QList<QWidget*> visibleOf(const std::vector<std::unique_ptr<tabWindow>>& windows)
{
    QList<QWidget*> visible;
    for (const auto& window : windows) {
        if (window->isVisible())
            visible.append(window.get());
    }
    return visible;
}

QStringList tabTitles(const QTabBar* bar)
{
    QStringList titles;
    // A null bar ends the loop at once and gives an empty list, so a missing bar fails the
    // comparison instead of crashing.
    for (int i = 0; bar && i < bar->count(); ++i)
        titles.append(bar->tabText(i));
    return titles;
}

// Three windows a, b, c; a shown, b and c tabbed after it in that order.
class WindowTabs : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* title : { "a", "b", "c" })
            windows.push_back(std::make_unique<tabWindow>(QString::fromLatin1(title)));
        // Set before the others are added, because they take over the frame of the window they
        // join.
        a()->setGeometry(50, 60, 500, 400);
        a()->show();
        ASSERT_TRUE(WindowTabGroup::addTabbedWindow(a(), b()));
        // b is hidden by now, which shows that a window can be added next to a hidden member.
        ASSERT_TRUE(WindowTabGroup::addTabbedWindow(b(), c()));
    }
    // The accessors go by position. After an erase from windows they name a different window, or
    // at() throws.
    tabWindow* a() { return windows.at(0).get(); }
    tabWindow* b() { return windows.at(1).get(); }
    tabWindow* c() { return windows.at(2).get(); }
    std::vector<std::unique_ptr<tabWindow>> windows;
};

TEST_F(WindowTabs, OneVisibleMemberAndOneFrame)
{
    WindowTabGroup* group = WindowTabGroup::groupOf(a());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(WindowTabGroup::groupOf(c()), group);
    EXPECT_EQ(group->windows(), (QList<QWidget*> { a(), b(), c() }));
    EXPECT_EQ(group->selectedWindow(), a());
    EXPECT_EQ(visibleOf(windows), (QList<QWidget*> { a() }));
    // The hidden members must have the frame too, so that a switch does not make the window jump.
    for (QWidget* member : group->windows())
        EXPECT_EQ(member->geometry(), QRect(50, 60, 500, 400));
    // c itself is hidden and counts only because a, in the same group, is visible.
    EXPECT_TRUE(WindowTabGroup::isVisibleOrTabbedBehindVisible(c()));

    WindowTabGroup::selectNextTab(a());
    EXPECT_EQ(visibleOf(windows), (QList<QWidget*> { b() }));
    EXPECT_EQ(group->selectedWindow(), b());
    // From b to c, and from c past the end back to a. Going back from a wraps the other way, to c.
    WindowTabGroup::selectNextTab(b());
    WindowTabGroup::selectNextTab(c());
    EXPECT_EQ(visibleOf(windows), (QList<QWidget*> { a() })); // round the end
    WindowTabGroup::selectPreviousTab(a());
    EXPECT_EQ(visibleOf(windows), (QList<QWidget*> { c() }));

    // Moving or resizing the shown tab carries the others along (once the platform has caught up
    // with the switches).
    tavrintest::processEvents();
    c()->setGeometry(70, 80, 640, 480);
    tavrintest::processEvents();
    for (QWidget* member : group->windows())
        EXPECT_EQ(member->geometry(), QRect(70, 80, 640, 480));
    // The state has to survive the switch: c goes full screen, the next tab wraps round to a, and
    // a must be full screen as well. Leaving it on a must also reach b, which stays hidden.
    c()->showFullScreen();
    tavrintest::processEvents();
    WindowTabGroup::selectNextTab(c());
    EXPECT_TRUE(a()->isVisible());
    EXPECT_TRUE(a()->windowState().testFlag(Qt::WindowFullScreen));
    a()->showNormal();
    tavrintest::processEvents();
    EXPECT_FALSE(b()->windowState().testFlag(Qt::WindowFullScreen));
}

TEST_F(WindowTabs, TabBarOnlyFromTwoMembersWithTitlesAndClicks)
{
    WindowTabGroup* group = WindowTabGroup::groupOf(a());
    QTabBar* bar = group->tabBarOf(a());
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(tabTitles(bar), (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    EXPECT_EQ(bar->currentIndex(), 0);
    // Between the window's own toolbar and its content.
    EXPECT_GT(bar->mapTo(a(), QPoint(0, 0)).y(), a()->findChild<QToolBar*>(QStringLiteral(""))->geometry().top());
    EXPECT_LT(bar->mapTo(a(), QPoint(0, 0)).y(), a()->centralWidget()->geometry().top());

    // Qt uses "[*]" as the place of the modified mark. The window is not modified, so the tab
    // shows "book " with its trailing space. The check reads the bar of c, which shows that a new
    // title reaches the bars of other members.
    b()->setWindowTitle(QStringLiteral("book [*]"));
    EXPECT_EQ(tabTitles(group->tabBarOf(c())).value(1), QStringLiteral("book "));

    // The click goes to the bar inside a, but afterwards c is visible with its own bar, whose
    // current index must also be 2.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    EXPECT_EQ(visibleOf(windows), (QList<QWidget*> { c() }));
    EXPECT_EQ(group->tabBarOf(c())->currentIndex(), 2);
    EXPECT_TRUE(group->tabBarOf(c())->isVisible());

    // With one member left the bar hides.
    b()->close();
    a()->close();
    EXPECT_EQ(group->windows(), (QList<QWidget*> { c() }));
    EXPECT_FALSE(group->tabBarOf(c())->isVisible());
    EXPECT_EQ(tabTitles(group->tabBarOf(c())), (QStringList { QStringLiteral("c") }));
    EXPECT_EQ(WindowTabGroup::groupOf(a()), nullptr);
    // A window that leaves its group must not keep a tab bar behind.
    EXPECT_EQ(a()->findChild<QTabBar*>(), nullptr);
}

TEST_F(WindowTabs, ClosingTheSelectedTabShowsItsRightElseLeftNeighbour)
{
    WindowTabGroup* group = WindowTabGroup::groupOf(a());
    // b is in the middle, so closing it tests the right neighbour, c. c is then the last tab with
    // nothing to its right, so closing it falls back to a.
    WindowTabGroup::selectWindow(b());
    EXPECT_TRUE(b()->close());
    EXPECT_EQ(visibleOf(windows), (QList<QWidget*> { c() }));
    EXPECT_EQ(group->windows(), (QList<QWidget*> { a(), c() }));
    EXPECT_EQ(c()->geometry(), QRect(50, 60, 500, 400));

    EXPECT_TRUE(c()->close());
    EXPECT_EQ(visibleOf(windows), (QList<QWidget*> { a() }));

    // A refused close changes nothing; a hidden tab closed by its button leaves quietly.
    tabWindow d(QStringLiteral("d"));
    // The group still exists with a as its only member, and d joins that same group.
    ASSERT_TRUE(WindowTabGroup::addTabbedWindow(a(), &d));
    a()->refuseClose = true;
    EXPECT_FALSE(a()->close());
    EXPECT_EQ(group->windows(), (QList<QWidget*> { a(), &d }));
    QTabBar* bar = group->tabBarOf(a());
    // Emits the bar's signal directly, as its close button would. Index 1 is d, which was never
    // shown, so a stays visible.
    Q_EMIT bar->tabCloseRequested(1);
    EXPECT_EQ(group->windows(), (QList<QWidget*> { a() }));
    EXPECT_EQ(visibleOf(windows), (QList<QWidget*> { a() }));
    EXPECT_FALSE(d.isVisible());
}

TEST_F(WindowTabs, DestroyedMembersLeaveAndDraggingReorders)
{
    WindowTabGroup* group = WindowTabGroup::groupOf(a());
    QTabBar* bar = group->tabBarOf(a());
    // moveTab reports the move as a drag by the user does. Taking a from index 0 to 2 turns a, b,
    // c into b, c, a, and the bar of b must follow.
    bar->moveTab(0, 2);
    EXPECT_EQ(group->windows(), (QList<QWidget*> { b(), c(), a() }));
    EXPECT_EQ(tabTitles(group->tabBarOf(b())),
        (QStringList { QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a") }));

    // The vector still holds a, b, c, since reordering tabs does not touch it. Erasing destroys
    // the window without a close event, so the group has to react to the destruction itself.
    windows.erase(windows.begin() + 1); // b
    QWidget* last = windows.at(1).get(); // c
    EXPECT_EQ(group->windows(), (QList<QWidget*> { last, windows.at(0).get() }));
    windows.erase(windows.begin()); // a, the selected one
    EXPECT_EQ(group->windows(), (QList<QWidget*> { last }));
    EXPECT_TRUE(last->isVisible());
}

TEST(WindowTabGroupRules, RefusesOtherKindsSelfAndMerging)
{
    tabWindow viewer(QStringLiteral("v"));
    tabWindow browser(QStringLiteral("b"), QStringLiteral("tavoBrowserWindow"));
    EXPECT_FALSE(WindowTabGroup::addTabbedWindow(&viewer, &browser));
    EXPECT_FALSE(WindowTabGroup::addTabbedWindow(&viewer, &viewer));
    EXPECT_FALSE(WindowTabGroup::addTabbedWindow(&viewer, nullptr));
    // A refused call must not leave a group of one behind.
    EXPECT_EQ(WindowTabGroup::groupOf(&viewer), nullptr);

    tabWindow a(QStringLiteral("a"));
    tabWindow b(QStringLiteral("b"));
    tabWindow c(QStringLiteral("c"));
    ASSERT_TRUE(WindowTabGroup::addTabbedWindow(&viewer, &a));
    ASSERT_TRUE(WindowTabGroup::addTabbedWindow(&b, &c));
    // b already belongs to a group with c. Adding it would merge two groups, which is refused,
    // just like adding a member to its own group again.
    EXPECT_FALSE(WindowTabGroup::addTabbedWindow(&viewer, &b));
    EXPECT_FALSE(WindowTabGroup::addTabbedWindow(&viewer, &a));
    EXPECT_NE(WindowTabGroup::groupOf(&viewer), WindowTabGroup::groupOf(&b));

    // Inserted right after the existing window, not at the end.
    tabWindow d(QStringLiteral("d"));
    ASSERT_TRUE(WindowTabGroup::addTabbedWindow(&viewer, &d));
    // d comes between viewer and a, although a was added earlier.
    EXPECT_EQ(WindowTabGroup::groupOf(&viewer)->windows(), (QList<QWidget*> { &viewer, &d, &a }));
    WindowTabGroup::selectNextTab(&browser); // in no group: nothing happens
    // No window of this group has been shown, so d is not behind a visible one.
    EXPECT_FALSE(WindowTabGroup::isVisibleOrTabbedBehindVisible(&d));
}

} // namespace
