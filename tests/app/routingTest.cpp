#include "app/AppDelegate.h"
#include "app/openPanel.h"
#include "document/openElements.h"
#include "fakeControllers.h"
#include "platform/UserDefaults.h"

#include "testHelpers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QUrl>

#include <gtest/gtest.h>

using fakes::fakeBrowser;
using fakes::fakeViewer;

namespace {

QVariant url(const char* path)
{
    return QUrl::fromLocalFile(QString::fromLatin1(path));
}

class fakeOpenPanel : public openPanelInterface {
public:
    explicit fakeOpenPanel(QList<QUrl> answer)
        : m_answer(std::move(answer))
    { }
    QStringList extensions;
    QList<QUrl> runModal(const QStringList& allowed, QWidget*, const QString&) override
    {
        extensions = allowed;
        return m_answer;
    }

private:
    QList<QUrl> m_answer;
};

class RoutingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakes::installFakeFactories(delegate);
        delegate.setWindowOrderProvider([this] {
            QList<QWidget*> windows;
            for (fakeViewer* viewer : std::as_const(front))
                windows.append(viewer->window());
            return windows;
        });
        delegate.setMonotonicClock([this] { return now; });
        delegate.setTerminateHandler([] {});
    }
    void TearDown() override
    {
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("allowMultipleWindowOfFileInSameFolder"));
    }

    fakeViewer* viewer(qsizetype i) const { return dynamic_cast<fakeViewer*>(delegate.viewerCtrs().at(i)); }

    // A viewer already showing paths (or empty), placed at the back of the window order.
    fakeViewer* addViewer(const QVariantList& files)
    {
        if (files.isEmpty())
            delegate.newViewer();
        else
            delegate.newViewerWithFiles(files, 0);
        fakeViewer* made = viewer(delegate.viewerCtrs().size() - 1);
        made->calls.clear();
        front.append(made);
        return made;
    }

    AppDelegate delegate;
    QList<fakeViewer*> front; // the window order, front first
    quint64 now = 10'000'000'000ull;
};

} // namespace

TEST_F(RoutingTest, TabModeZeroGivesTheEmptyViewerTheWholeList)
{
    fakeViewer* shown = addViewer({ url("/books/a.cbz") });
    fakeViewer* empty = addViewer({});
    delegate.openFilesWithOpenEventInTab({ url("/books/a.cbz"), url("/books/b.cbz") }, 0, 0);
    EXPECT_EQ(shown->calls, QStringList { "showWindow" });
    EXPECT_EQ(empty->calls, (QStringList { "openFile 0 /books/a.cbz|/books/b.cbz", "showWindow" }));
    EXPECT_EQ(delegate.viewerCtrs().size(), 2);
}

TEST_F(RoutingTest, DecisionTable)
{
    struct Case {
        const char* name;
        bool withShownViewer; // a viewer showing /books/a.cbz, in front
        int tabMode;
        QVariantList files;
        qsizetype newViewers;
        QStringList shownViewerCalls;
        QStringList newViewerOpens; // what each new viewer (windows and tabs) opened, in order
    };
    const Case cases[] = {
        // Tab mode 0 without an empty viewer filters again when it makes the window.
        { "0, no empty viewer", true, 0, { url("/books/a.cbz"), url("/books/b.cbz") }, 1,
            { "showWindow", "showWindow" }, { "/books/b.cbz" } },
        { "0, no empty viewer, all shown", true, 0, { url("/books/a.cbz") }, 0, { "showWindow", "showWindow" }, {} },
        { "1, viewer in front", true, 1, { url("/books/b.cbz"), url("/books/c.cbz") }, 1, { "newTabViewer" },
            { "/books/b.cbz|/books/c.cbz" } },
        { "1, no viewer", false, 1, { url("/books/b.cbz"), url("/books/c.cbz") }, 1, {},
            { "/books/b.cbz|/books/c.cbz" } },
        { "2, viewer in front", true, 2, { url("/books/b.cbz"), url("/books/c.cbz") }, 2,
            { "newTabViewer", "newTabViewer" }, { "/books/b.cbz", "/books/c.cbz" } },
        { "2, no viewer, three books", false, 2, { url("/books/b.cbz"), url("/books/c.cbz"), url("/books/d.cbz") }, 3,
            {}, { "/books/b.cbz", "/books/c.cbz", "/books/d.cbz" } },
        { "2, no viewer, one book", false, 2, { url("/books/b.cbz") }, 1, {}, { "/books/b.cbz" } },
        { "1, all shown", true, 1, { url("/books/a.cbz") }, 0, { "showWindow" }, {} },
        { "2, all shown", true, 2, { url("/books/a.cbz") }, 0, { "showWindow" }, {} },
        { "other tab mode", true, 7, { url("/books/a.cbz"), url("/books/b.cbz") }, 0, { "showWindow" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppDelegate local;
        fakes::installFakeFactories(local);
        QList<QWidget*> order;
        local.setWindowOrderProvider([&order] { return order; });
        fakeViewer* shown = nullptr;
        if (c.withShownViewer) {
            shown = dynamic_cast<fakeViewer*>(local.newViewerWithFiles({ url("/books/a.cbz") }, 0));
            shown->calls.clear();
            order.append(shown->window());
        }
        const qsizetype before = local.viewerCtrs().size();
        local.openFilesWithOpenEventInTab(c.files, 2, c.tabMode);
        EXPECT_EQ(local.viewerCtrs().size() - before, c.newViewers);
        if (shown) {
            QStringList calls = shown->calls;
            EXPECT_EQ(calls, c.shownViewerCalls);
        }
        QStringList opens;
        for (qsizetype i = before; i < local.viewerCtrs().size(); ++i)
            opens.append(dynamic_cast<fakeViewer*>(local.viewerCtrs().at(i))->openedPaths.join(QLatin1Char('|')));
        EXPECT_EQ(opens, c.newViewerOpens);
        for (qsizetype i = before; i < local.viewerCtrs().size(); ++i)
            EXPECT_EQ(dynamic_cast<fakeViewer*>(local.viewerCtrs().at(i))->lastOpenEvent, 0);
    }
}

TEST_F(RoutingTest, ThreeBooksWithoutViewerMakeOneWindowWithTwoTabs)
{
    delegate.openFilesWithOpenEventInTab({ url("/b/1.cbz"), url("/b/2.cbz"), url("/b/3.cbz") }, 0, 2);
    ASSERT_EQ(delegate.viewerCtrs().size(), 3);
    fakeViewer* window = viewer(0);
    EXPECT_EQ(window->calls.first(), QStringLiteral("initWithOpenFile"));
    EXPECT_EQ(window->tabs.size(), 2);
    EXPECT_EQ(window->tabs.at(0)->openedPaths, QStringList { "/b/2.cbz" });
}

TEST_F(RoutingTest, ImageInsideAShownFolderMovesThatViewer)
{
    fakeViewer* shown = addViewer({ url("/books/folder") });
    delegate.openFilesWithOpenEventInTab({ url("/books/folder/p2.jpg") }, 0, 1);
    EXPECT_EQ(shown->calls, (QStringList { "moveToPath /books/folder/p2.jpg", "showWindow" }));
    EXPECT_EQ(delegate.viewerCtrs().size(), 1);
}

TEST_F(RoutingTest, AllowingMultipleWindowsSkipsTheFilter)
{
    platform::UserDefaults::standard().setBool(true, QStringLiteral("allowMultipleWindowOfFileInSameFolder"));
    fakeViewer* shown = addViewer({ url("/books/a.cbz") });
    delegate.openFilesWithOpenEventInTab({ url("/books/a.cbz") }, 0, 1);
    EXPECT_EQ(shown->calls, QStringList { "newTabViewer" });
    EXPECT_EQ(delegate.viewerCtrs().size(), 2);
}

TEST_F(RoutingTest, ViewerAtPathAnswersTheLastMatch)
{
    EXPECT_EQ(delegate.viewerAtPath(QStringLiteral("/books/a.cbz")), nullptr);
    addViewer({ url("/books/a.cbz") });
    fakeViewer* later = addViewer({ url("/books/a.cbz") });
    addViewer({ url("/books/other.cbz") });
    EXPECT_EQ(delegate.viewerAtPath(QStringLiteral("/books/a.cbz")), later);
    EXPECT_EQ(delegate.viewerAtPath(QStringLiteral("/books/none.cbz")), nullptr);
}

TEST_F(RoutingTest, OpenFileEventsPassTheDuplicateFilter)
{
    EXPECT_TRUE(delegate.applicationOpenFile(QStringLiteral("/books/a.cbz")));
    ASSERT_EQ(delegate.viewerCtrs().size(), 1);
    EXPECT_TRUE(delegate.isOpenByDragAndDrop());
    front.append(viewer(0));
    viewer(0)->calls.clear();

    now += 500'000'000; // the same document again within 0.85 s
    EXPECT_FALSE(delegate.applicationOpenFile(QStringLiteral("/books/a.cbz")));
    EXPECT_TRUE(viewer(0)->calls.isEmpty());

    now += 400'000'000; // 0.9 s after the first: routed, and only brings the viewer forward
    EXPECT_TRUE(delegate.applicationOpenFile(QStringLiteral("/books/a.cbz")));
    EXPECT_EQ(viewer(0)->calls, QStringList { "showWindow" });
    EXPECT_EQ(delegate.viewerCtrs().size(), 1);

    // Two documents within 0.03 s both open; the earlier one's time is kept, so the first
    // document again 0.84 s after it is still a duplicate.
    now += 2'000'000'000;
    EXPECT_TRUE(delegate.applicationOpenFile(QStringLiteral("/books/b.cbz")));
    now += 20'000'000;
    EXPECT_TRUE(delegate.applicationOpenFile(QStringLiteral("/books/c.cbz")));
    EXPECT_EQ(delegate.viewerCtrs().size(), 3);
    now += 820'000'000;
    EXPECT_FALSE(delegate.applicationOpenFile(QStringLiteral("/books/c.cbz")));
}

TEST_F(RoutingTest, OpenFileEventUsesTheFrontEmptyViewer)
{
    fakeViewer* empty = addViewer({});
    EXPECT_TRUE(delegate.applicationOpenFile(QStringLiteral("/books/a.cbz")));
    EXPECT_EQ(empty->calls, (QStringList { "openFile 0 /books/a.cbz", "showWindow" }));
    EXPECT_EQ(delegate.viewerCtrs().size(), 1);
}

TEST_F(RoutingTest, RevealPathInBrowserMakesABrowserWhenThereIsNone)
{
    EXPECT_TRUE(delegate.revealPathInBrowser(QStringLiteral("/books/a.cbz")));
    ASSERT_EQ(delegate.browserCtrs().size(), 1);
    auto* browser = dynamic_cast<fakeBrowser*>(delegate.browserCtrs().first());
    EXPECT_EQ(browser->calls, (QStringList { "showWindow", "revealPath /books/a.cbz", "showWindow" }));

    browser->revealAnswer = false;
    browser->calls.clear();
    delegate.setWindowOrderProvider([browser] { return QList<QWidget*> { browser->window() }; });
    EXPECT_FALSE(delegate.revealPathInBrowser(QStringLiteral("/nowhere")));
    EXPECT_EQ(browser->calls, QStringList { "revealPath /nowhere" });
    EXPECT_EQ(delegate.browserCtrs().size(), 1);
}

TEST_F(RoutingTest, WindowListsTabsAndRelease)
{
    delegate.newWindowForTab(); // no viewer: a new window, not a tab
    ASSERT_EQ(delegate.viewerCtrs().size(), 1);
    EXPECT_TRUE(viewer(0)->window()->isVisible());

    viewerControllerInterface* tab = delegate.getNewViewerWindowForTab();
    EXPECT_FALSE(tab->window()->isVisible());
    EXPECT_FALSE(delegate.willOpenViewerInTab()); // the new window's initialiser resets the flag
    EXPECT_EQ(delegate.viewerCtrs().size(), 2);

    QPointer<QObject> gone(dynamic_cast<QObject*>(tab));
    delegate.releaseViewerController(tab);
    delegate.releaseViewerController(tab); // not in the list any more: nothing changes
    EXPECT_EQ(delegate.viewerCtrs().size(), 1);
    // Released controllers are deleted later, from the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());

    // Closing a window releases its controller.
    delegate.newBrowser();
    ASSERT_EQ(delegate.browserCtrs().size(), 1);
    delegate.browserCtrs().first()->window()->close();
    EXPECT_TRUE(delegate.browserCtrs().isEmpty());
}

TEST_F(RoutingTest, OpenPanelChoicesAreRoutedLikeTabModeZero)
{
    auto panel = std::make_unique<fakeOpenPanel>(QList<QUrl> { QUrl::fromLocalFile(QStringLiteral("/books/a.cbz")) });
    fakeOpenPanel* seen = panel.get();
    delegate.setOpenPanel(std::move(panel));
    delegate.openDocument();
    EXPECT_TRUE(seen->extensions.contains(QStringLiteral("cbz")));
    EXPECT_TRUE(seen->extensions.contains(QStringLiteral("pdf")));
    ASSERT_EQ(delegate.viewerCtrs().size(), 1);
    EXPECT_EQ(viewer(0)->openedPaths, QStringList { "/books/a.cbz" });

    delegate.setOpenPanel(std::make_unique<fakeOpenPanel>(QList<QUrl> {})); // cancelled
    delegate.openFilesInOpenWindowinTab(1);
    EXPECT_EQ(delegate.viewerCtrs().size(), 1);
}

TEST_F(RoutingTest, ElementsThatAreNeitherUrlsNorItemsOpenNothing)
{
    EXPECT_EQ(kindOfElement(QVariant(QStringLiteral("/books/a.cbz"))), 2);
    EXPECT_EQ(delegate.newViewerWindowWithItems({ QVariant(42) }), nullptr);
    delegate.openFilesWithOpenEventInTab({ QVariant(42) }, 2, 1);
    EXPECT_TRUE(delegate.viewerCtrs().isEmpty());
}
