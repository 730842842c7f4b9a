#include "flowTestSupport.h"

#include "display/flowPageEvent.h"
#include "platform/UserDefaults.h"
#include "ui/responderChain.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace displaytest;

namespace {

// Ten pages of 1000 × 1000 in a 500 × 400 strip: each cell is 500 tall, the strip 5000.
constexpr double stripHeight = 5000;
constexpr double viewHeight = 400;

double visibleTop(const flowStrip& s)
{
    return s.strip()->documentVisibleRect().top();
}

bool sendKey(QWidget* target, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    return QApplication::sendEvent(target, &event) && event.isAccepted();
}

} // namespace

TEST(flowCommands, pagingAndLinesStopAtTheEndsWithALoopRequest)
{
    struct row {
        const char* name;
        double start;
        bool down;
        int category; // 1 page, 0 line
        bool sheet;
        double expectedTop;
        QList<QPair<int, int>> loops;
    } rows[] = {
        // The top offset truncates to 0: the strip is at its top.
        { "page up at 0.4", 0.4, false, 1, false, 0.4, { { 1, 1 } } },
        { "page up with a sheet open", 0.4, false, 1, true, 0.4, {} },
        // 1.5 points left truncate to 1: the end.
        { "page down 1.5 from the end", stripHeight - viewHeight - 1.5, true, 1, false, stripHeight - viewHeight - 1.5,
            { { 2, 2 } } },
        { "page down 2.2 from the end", stripHeight - viewHeight - 2.2, true, 1, false, stripHeight - viewHeight, {} },
        { "line up from 5", 5, false, 0, false, 0, {} },
        { "line down", 100, true, 0, false, 110, {} },
        { "page up", 1000, false, 1, false, 600, {} },
        { "page down", 1000, true, 1, false, 1400, {} },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        flowStrip s;
        s.scrollTo(r.start);
        s.viewer.sheet = r.sheet;
        if (r.down)
            s.controller->scrollDownCategory(r.category, QStringLiteral("keyEvent"));
        else
            s.controller->scrollUpCategory(r.category, QStringLiteral("keyEvent"));
        EXPECT_DOUBLE_EQ(visibleTop(s), r.expectedTop);
        EXPECT_EQ(s.viewer.loops, r.loops);
        // The scroll tells the document which way the reader goes.
        EXPECT_EQ(s.viewer.group->event.load(), r.down ? flowPageEventScrollForward : flowPageEventScrollBackward);
    }
}

TEST(flowCommands, keysScrollAtOnceWhileMenusEase)
{
    flowStrip s;
    s.controller->scrollPageDown(QStringLiteral("keyEvent"));
    EXPECT_DOUBLE_EQ(visibleTop(s), viewHeight);

    // From a menu the strip moves over a short eased animation and lands exactly on the page.
    s.controller->scrollPageDown();
    EXPECT_LT(visibleTop(s), 2 * viewHeight);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return visibleTop(s) == 2 * viewHeight; }));
}

TEST(flowCommands, arrowKeysScrollALineAndOtherKeysPassOn)
{
    flowStrip s;
    EXPECT_TRUE(sendKey(s.scroll(), Qt::Key_Down));
    EXPECT_TRUE(sendKey(s.scroll(), Qt::Key_Down));
    EXPECT_DOUBLE_EQ(visibleTop(s), 2 * tavoFlowViewController::verticalLineScroll);
    EXPECT_TRUE(sendKey(s.scroll(), Qt::Key_Up));
    EXPECT_DOUBLE_EQ(visibleTop(s), tavoFlowViewController::verticalLineScroll);

    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_FALSE(s.controller->keyDown(&other));
    EXPECT_DOUBLE_EQ(visibleTop(s), tavoFlowViewController::verticalLineScroll);
}

// Records the keys that reach it, as the viewer's window does before handing them to the viewer.
class keyRecorder : public QObject {
public:
    QList<int> keys;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys.append(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

TEST(flowCommands, keysTheStripDoesNotTakeReachTheWindowFromTheFocusedStrip)
{
    // The scroll area and the collection have their own Page Down and arrows; with the focus in the
    // strip they would scroll by their own step and the viewer would never hear the key, so Page Down
    // at the end would never ask it to loop.
    flowStrip s;
    keyRecorder window;
    s.window->installEventFilter(&window);
    s.scrollTo(1000);
    for (QWidget* target : { static_cast<QWidget*>(s.scroll()), static_cast<QWidget*>(s.strip()) }) {
        for (int key : { Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Left, Qt::Key_Right, Qt::Key_Space }) {
            window.keys.clear();
            sendKey(target, key);
            EXPECT_EQ(window.keys, QList<int> { key }) << key;
            EXPECT_DOUBLE_EQ(visibleTop(s), 1000) << key;
        }
    }
    // Up and Down stay with the strip.
    window.keys.clear();
    EXPECT_TRUE(sendKey(s.scroll(), Qt::Key_Down));
    EXPECT_TRUE(window.keys.isEmpty());
}

TEST(flowCommands, spacingMenuShowsHidesAndChangesTheSpacing)
{
    flowStrip s;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    auto item = [](const char* action, int tag) {
        auto* a = new QAction;
        a->setProperty(responderChain::actionNameProperty, QString::fromLatin1(action));
        a->setProperty(responderChain::tagProperty, tag);
        return std::unique_ptr<QAction>(a);
    };
    s.flow()->setShowLineSpacing(false);
    s.flow()->setLineSpacing(20);

    // Hidden: every size is disabled; the show row is unchecked.
    auto show = item("toggleSpaceBetweenPages:", 0);
    EXPECT_TRUE(s.controller->validateMenuItem(show.get()));
    EXPECT_FALSE(show->isChecked());
    for (int tag : { 10, 20, 30, 50 }) {
        auto size = item("changeSpaceBetweenPages:", tag);
        EXPECT_FALSE(s.controller->validateMenuItem(size.get())) << tag;
    }

    // Shown: the strip lays out again with a gap, and the row of the current size is checked.
    const double pageTwoBefore = s.flow()->frameAtIndex(1).top();
    s.controller->toggleSpaceBetweenPages({});
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("showSpacingBetweenPages")));
    EXPECT_GT(s.flow()->frameAtIndex(1).top(), pageTwoBefore);
    struct row {
        int tag;
        bool checked;
    } rows[] = { { 10, false }, { 20, true }, { 30, false }, { 50, false } };
    for (const row& r : rows) {
        auto size = item("changeSpaceBetweenPages:", r.tag);
        EXPECT_TRUE(s.controller->validateMenuItem(size.get())) << r.tag;
        EXPECT_EQ(size->isChecked(), r.checked) << r.tag;
    }

    auto fifty = item("changeSpaceBetweenPages:", 50);
    s.controller->performAction(QStringLiteral("changeSpaceBetweenPages:"), fifty.get());
    EXPECT_FLOAT_EQ(s.flow()->lineSpacing(), 50);
    EXPECT_FLOAT_EQ(defaults.objectForKey(QStringLiteral("spacingBetweenPages")).toFloat(), 50);

    // Tag 40 is no size: the spacing stays, and the setting is written again with it.
    defaults.setObject(7, QStringLiteral("spacingBetweenPages"));
    s.controller->changeSpaceBetweenPages(40);
    EXPECT_FLOAT_EQ(s.flow()->lineSpacing(), 50);
    EXPECT_FLOAT_EQ(defaults.objectForKey(QStringLiteral("spacingBetweenPages")).toFloat(), 50);

    s.controller->toggleSpaceBetweenPages({});
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("showSpacingBetweenPages")));
    EXPECT_DOUBLE_EQ(s.flow()->frameAtIndex(1).top(), pageTwoBefore);
}

TEST(flowCommands, mirroringFollowsTheDocument)
{
    flowStrip s(QSize(500, 400), 4);
    auto& pages = s.viewer.group->pages;

    // The same index: the page's cell is loaded again.
    s.controller->moveItemAtIndex(0, 0);
    EXPECT_EQ(s.viewer.group->releases, QList<ReadItem*>({ pages[0].get() }));

    // Indexes past the pages are ignored.
    s.viewer.group->releases.clear();
    s.controller->moveItemAtIndex(0, 4);
    s.controller->moveItemAtIndex(7, 0);
    s.controller->insertItemsAtIndexes({});
    s.controller->deleteItemsAtIndexes({});
    EXPECT_TRUE(s.viewer.group->releases.isEmpty());

    // A page inserted at the top takes the first cell; removed, the old first page comes back.
    const std::shared_ptr<ReadItem> first = pages[0];
    pages.insert(pages.begin(), makeStripPage(QSizeF(1000, 1000)));
    s.controller->insertItemsAtIndexes({ 0 });
    auto cellAt = [&](qint64 index) { return qobject_cast<tavoFlowViewItem*>(s.strip()->itemAtIndex(index)); };
    ASSERT_TRUE(cellAt(0));
    EXPECT_EQ(cellAt(0)->item(), pages[0]);
    EXPECT_EQ(s.strip()->numberOfItems(), 5);
    pages.erase(pages.begin());
    s.controller->deleteItemsAtIndexes({ 0 });
    ASSERT_TRUE(cellAt(0));
    EXPECT_EQ(cellAt(0)->item(), first);
    EXPECT_EQ(s.strip()->numberOfItems(), 4);

    // A real move: the cells follow the new order.
    std::swap(pages[0], pages[1]);
    s.controller->moveItemAtIndex(1, 0);
    EXPECT_EQ(cellAt(0)->item(), pages[0]);
}

TEST(flowCommands, stillPagesDoNotStep)
{
    flowStrip s;
    // The pages are still pictures: a frame step does nothing and asks for no loupe update.
    const bool paused = s.viewer.group->pages[0]->isPaused();
    s.controller->moveAnimationGifFrame(1);
    s.advance(500);
    EXPECT_EQ(s.viewer.group->pages[0]->isPaused(), paused);
    EXPECT_EQ(s.viewer.loupeUpdates, 0);
    EXPECT_FALSE(s.controller->containsAnimationGif());
}
