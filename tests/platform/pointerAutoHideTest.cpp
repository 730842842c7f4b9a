// The pointer hidden until the mouse moves: one override cursor pushed and popped, with real events.
#include "platform/desktop/PointerAutoHide.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <functional>

namespace pointerAutoHideTests {

// The null check comes first because overrideCursor() gives null while no override cursor is
// pushed, so an empty stack counts as not blank.
bool blank()
{
    return QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::BlankCursor;
}

TEST(pointerAutoHideTest, hidingTwiceAndShowingTwiceLeaveTheStackEmpty)
{
    platform::PointerAutoHide pointer;
    // The second hide must not push again: one push and two shows would otherwise leave a blank
    // cursor on the application's stack.
    pointer.hideUntilMouseMoves();
    pointer.hideUntilMouseMoves();
    EXPECT_TRUE(blank());
    EXPECT_EQ(pointer.pushCount(), 1);
    pointer.show();
    pointer.show();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(pointer.popCount(), 1);
}

TEST(pointerAutoHideTest, theFirstMouseEventBringsThePointerBack)
{
    QWidget window;
    window.resize(200, 200);
    window.show();
    const QPoint inside(50, 60);
    const QPoint global = window.mapToGlobal(inside);
    const struct {
        const char* what;
        std::function<QEvent*()> make;
        bool shows;
    } cases[] = {
        { "a move where the pointer was hidden",
            [&] {
                // The global position is where the cursor already is, so this move reports no
                // change and the pointer has to stay hidden.
                return new QMouseEvent(QEvent::MouseMove, QPointF(inside), QPointF(QCursor::pos()), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
            },
            false },
        { "a move elsewhere",
            [&] {
                // The offset of (7, 3) makes the reported position differ from the cursor's, which
                // is what counts as a real move.
                return new QMouseEvent(QEvent::MouseMove, QPointF(inside), QPointF(QCursor::pos() + QPoint(7, 3)),
                    Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            },
            true },
        { "a button press",
            [&] {
                return new QMouseEvent(QEvent::MouseButtonPress, QPointF(inside), QPointF(global), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
            },
            true },
        { "a wheel turn",
            [&] {
                return new QWheelEvent(QPointF(inside), QPointF(global), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
            },
            true },
        { "the application going inactive", [] { return new QEvent(QEvent::ApplicationDeactivate); }, true },
    };
    // Each case gets a fresh object, so the push and pop counts start over and no case depends on
    // the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::PointerAutoHide pointer;
        pointer.hideUntilMouseMoves();
        ASSERT_TRUE(blank());
        // sendEvent() does not take ownership, so the event is deleted here. The pointer object is
        // never told of the window, so it has to notice the event on its way through the
        // application.
        QEvent* event = c.make();
        QApplication::sendEvent(&window, event);
        delete event;
        EXPECT_EQ(!pointer.isHidden(), c.shows);
        EXPECT_EQ(!blank(), c.shows);
        // After the unchanged move this does the pop; in the other cases the event already did,
        // and a second pop would break the equal counts below.
        pointer.show();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(pointer.pushCount(), pointer.popCount());
    }
}

TEST(pointerAutoHideTest, destroyingItPopsItsCursor)
{
    {
        // The inner scope runs the destructor before the stack is checked.
        platform::PointerAutoHide pointer;
        pointer.hideUntilMouseMoves();
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace pointerAutoHideTests
