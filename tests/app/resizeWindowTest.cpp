#include "app/resizeWindowForContentSize.h"
#include "testHelpers.h"
#include "ui/tavoDefaultTypeWindow.h"
#include "ui/tavoDefaultTypeWindowController.h"

#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QToolBar>

#include <thread>

#include <gtest/gtest.h>

TEST(ResizeWindow, ContentGrowsDownAndToBothSides)
{
    // y up: a 400 × 300 area whose top is at 800 becomes 600 × 500, from x − 100 and y 300 up to 800.
    const QRectF content(50, 500, 400, 300);
    const QRectF resized = resizedContentRect(content, QSizeF(600, 500));
    EXPECT_EQ(resized, QRectF(-50, 300, 600, 500));
    EXPECT_EQ(resized.y() + resized.height(), 800);
}

namespace {

// A base window with a menu bar, a toolbar and a central widget, shown at a known place.
struct framedWindow {
    tavoDefaultTypeWindowController controller;
    QPointer<tavoDefaultTypeWindow> window;

    framedWindow()
    {
        auto* own = new tavoDefaultTypeWindow;
        own->menuBar()->addMenu(QStringLiteral("File"));
        own->addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("Go"));
        own->setCentralWidget(new QLabel(QStringLiteral("content")));
        controller.setWindow(own);
        window = own;
        own->setGeometry(200, 150, 400, 300);
        own->show();
    }
    bool settled(QSize content)
    {
        return tavrintest::waitUntil([&] { return window && window->centralWidget()->size() == content; });
    }
};

} // namespace

TEST(ResizeWindow, MainWindowGetsTheContentSizeWithItsTopKept)
{
    for (const double duration : { 0.0, -1.0, 0.1 }) {
        SCOPED_TRACE(duration);
        framedWindow framed;
        ASSERT_TRUE(tavrintest::waitUntil([&] { return framed.window->isVisible(); }));
        const QRect before = framed.window->geometry();
        const QSize content = framed.window->centralWidget()->size();
        resizeWindowForContentSize(&framed.controller, QSizeF(500, 260), duration);
        if (duration <= 0)
            EXPECT_EQ(framed.window->geometry().width() - before.width(), 500 - content.width());
        ASSERT_TRUE(framed.settled(QSize(500, 260)));
        const QRect after = framed.window->geometry();
        EXPECT_EQ(after.top(), before.top());
        EXPECT_EQ(after.x(), before.x() + (content.width() - 500) / 2);
    }
}

TEST(ResizeWindow, NoWindowOrAGoneControllerChangesNothing)
{
    tavoDefaultTypeWindowController bare;
    doResizeWindowForContentSize(&bare, QSizeF(10, 10), 0);
    doResizeWindowForContentSize(nullptr, QSizeF(10, 10), 0);

    // Asked from a worker; the controller (and its window) go before the main thread runs it.
    auto* framed = new framedWindow;
    ASSERT_TRUE(tavrintest::waitUntil([&] { return framed->window->isVisible(); }));
    std::thread worker([&] { resizeWindowForContentSize(&framed->controller, QSizeF(300, 200), 0); });
    worker.join();
    delete framed;
    tavrintest::processEvents();
    SUCCEED();
}
