// The viewer window's title, address box, status texts, spinner and window delegate: a real viewer
// window (offscreen) over the scripted document and page view, on the manual clock.
#include "viewerFakes.h"

#include "fakeShell.h"
#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"
#include "platform/RectString.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/WindowOrder.h"
#include "testHelpers.h"
#include "ui/addressBoxView.h"
#include "ui/responderChain.h"
#include "ui/settingsTable.h"
#include "ui/statusBarController.h"
#include "ui/statusBarField.h"
#include "ui/tavoDefaultTypeWindow.h"
#include "viewer/introController.h"
#include "viewer/loadingController.h"
#include "viewer/tavoViewerToolbar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QScreen>

#include <thread>

namespace {

// The fixture gives this path to the scripted source, and the title test expects it back as the
// window's file path.
const QString windowBook = QStringLiteral("/books/a.cbz");

// A shell that notes, when the badge is asked for, what the title and the address box said then,
// and what the viewer looked like at each closing step it hears of.
class recordingShell : public fakeShell {
public:
    // Becomes null by itself when the viewer is destroyed, so late calls are skipped. Tests set it
    // after making the viewer, which keeps calls made during construction out of the notes.
    QPointer<viewerController> viewer;
    QStringList titlesAtBadge;
    QStringList addressesAtBadge;
    QStringList closingSteps;

    // A viewer without a scripted group counts as released too. Uses the viewer without a check,
    // so callers test it first.
    bool released() const
    {
        const auto group = std::dynamic_pointer_cast<fakeReadGroup>(viewer->readGroup());
        return !group || group->released;
    }
    // Reads the title and the address box at the moment of the call, because a look after the
    // refresh could not tell whether they were set before or after the badge.
    void updateDockBadge() override
    {
        fakeShell::updateDockBadge();
        if (!viewer)
            return;
        titlesAtBadge.append(viewer->window()->windowTitle());
        addressesAtBadge.append(viewer->toolbar()->findChild<addressBoxView*>()->addressString());
    }
    // Notes the state only for the watched viewer, since several viewers can share one shell. The
    // toolbar and document states in the text let a test check what had already happened by this
    // step.
    void updateHudWithResetViewer(viewerControllerInterface* closing) override
    {
        fakeShell::updateHudWithResetViewer(closing);
        if (viewer && closing == viewer.data()) {
            closingSteps.append(
                QStringLiteral("panels: toolbar %1, document %2")
                    .arg(viewer->isToolbarShown() ? "shown" : "hidden", released() ? "released" : "held"));
        }
    }
    // The second noted step. Together with the text from updateHudWithResetViewer() it shows the
    // order in which the document is let go, the intro is removed and the shell is told.
    void releaseViewerController(viewerControllerInterface* closing) override
    {
        fakeShell::releaseViewerController(closing);
        if (viewer && closing == viewer.data()) {
            closingSteps.append(QStringLiteral("release: document %1, intro %2")
                                    .arg(released() ? "released" : "held",
                                        viewer->isDisplayIntroView() ? "shown" : "gone"));
        }
    }
};

// Fixture for viewers over a scripted document. Two clocks are at work: delays of the viewer run
// on the manual clock and move when a test advances it, while waitUntil() waits in real time for
// the event loop and the window system.
class viewerWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        set(QStringLiteral("restoreHistory"), 0);
        set(QStringLiteral("displayTitleBar"), true);
        // Made before any viewer, because environment() hands the clock, the history and the
        // display maker to each viewer it is called for.
        clock = std::make_shared<platform::ManualClock>();
        history = std::make_shared<fakeHistory>();
        maker = std::make_shared<fakeDisplayMaker>();
    }

    void TearDown() override
    {
        // Destroys the viewers while the shell, the settings and the scripted parts they use are
        // still there, then runs the events they leave behind.
        viewers.clear();
        tavrintest::processEvents();
    }

    void set(const QString& key, const QVariant& value) { settings.set(key, value); }

    // The callback fills in the defaults for a new document, lets the test's script override them
    // and then records the group. The script is looked up when the document is made, so a test has
    // to set it before opening.
    viewerEnvironment environment()
    {
        return scriptedEnvironment(maker, history, clock, [this](fakeReadGroup& group) {
            group.source->m_title = QStringLiteral("a.cbz");
            group.source->m_fullPath = windowBook;
            group.pageCount = 120;
            if (script)
                script(group);
            // Shares ownership, so a test can still ask a group whether it was released after its
            // viewer has let it go.
            groups.append(group.shared_from_this());
        });
    }

    // The returned reference stays valid while more viewers are made, because the vector holds
    // pointers and the viewers themselves do not move. It ends with viewers.clear().
    viewerController& makeViewer(shellServices* shell = nullptr)
    {
        viewers.push_back(std::make_unique<viewerController>(shell, nullptr, openEventLocalFiles, environment()));
        viewerController& v = *viewers.back();
        v.showWindow();
        return v;
    }

    // Moves the manual clock by 10 ms before each check, so delays fall due while the event loop
    // runs. How far the clock gets is not fixed; tests of an exact delay advance it themselves.
    bool advanceUntil(const std::function<bool()>& pred)
    {
        return tavrintest::waitUntil([&] {
            clock->advance(10);
            return pred();
        });
    }

    // Opens the scripted book and waits until it is shown.
    void openBook(viewerController& v)
    {
        v.openFile({ QUrl::fromLocalFile(windowBook) }, openEventLocalFiles);
        ASSERT_TRUE(advanceUntil([&] { return v.isCompleteLoading(); }));
    }

    static addressBoxView* addressBox(viewerController& v) { return v.toolbar()->findChild<addressBoxView*>(); }
    // An unchecked cast: it relies on the fixture's display maker producing this type of page
    // view.
    static fakePageView* pageView(viewerController& v) { return static_cast<fakePageView*>(v.pageViewInterface()); }

    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<fakeHistory> history;
    std::shared_ptr<fakeDisplayMaker> maker;
    // Optional per-test changes to a new document, applied after the defaults.
    std::function<void(fakeReadGroup&)> script;
    // Grows with each document made, so last() is the one opened most recently.
    QList<std::shared_ptr<fakeReadGroup>> groups;
    settingsScope settings;
    // The parent of the viewers given it: it goes after them.
    recordingShell shell;
    std::vector<std::unique_ptr<viewerController>> viewers;
};

// ---- Title ----

TEST_F(viewerWindowTest, titleFollowsSourcesToolbarAndSpread)
{
    // The page part appears when the toolbar is hidden: page index 4 of 120 gives "(5 : 120)", a
    // spread adds the next page as "5|6", and right-to-left reading swaps the two. Several sources
    // add their count, a nested source is titled by its outer file, and the source of type 6 gives
    // the window no file path.
    const struct {
        const char* name;
        qint64 sources;
        bool nested;
        int type;
        bool toolbarShown;
        bool spread;
        bool rtl;
        QString title;
        QString filePath;
    } cases[] = {
        { "shown", 1, false, 1, true, false, false, QStringLiteral("a.cbz"), windowBook },
        { "hidden", 1, false, 1, false, false, false, QStringLiteral("a.cbz (5 : 120)"), windowBook },
        { "spread", 1, false, 1, false, true, false, QStringLiteral("a.cbz (5|6 : 120)"), windowBook },
        { "spread rtl", 1, false, 1, false, true, true, QStringLiteral("a.cbz (6|5 : 120)"), windowBook },
        { "three files", 3, false, 1, true, false, false, QStringLiteral("a.cbz (3 Files)"), windowBook },
        { "three hidden", 3, false, 1, false, false, false, QStringLiteral("a.cbz (3 Files) (5 : 120)"), windowBook },
        { "nested", 1, true, 1, true, false, false, QStringLiteral("outer.zip"), QStringLiteral("/books/outer.zip") },
        { "ftp", 1, false, 6, true, false, false, QStringLiteral("a.cbz"), QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script = [&](fakeReadGroup& group) {
            group.sourceCount = c.sources;
            group.source->m_type = c.type;
            if (c.nested) {
                group.source->m_outer = std::make_shared<fakeSource>();
                group.source->m_outer->m_fullPath = QStringLiteral("/books/outer.zip");
            }
        };
        viewerController& v = makeViewer();
        v.setIsRtl(c.rtl);
        openBook(v);
        // Page, spread and toolbar are changed directly on the scripted parts after loading, so
        // the refresh below has to be asked for by hand.
        groups.last()->current = 4;
        pageView(v)->displaySpread = c.spread;
        v.toolbar()->setVisible(c.toolbarShown);
        v.updateTitleBarAndAddressBoxAndDock();
        EXPECT_EQ(v.keptTitle(), c.title);
        EXPECT_EQ(v.window()->windowTitle(), c.title);
        EXPECT_EQ(v.window()->windowFilePath(), c.filePath);
        // Ends this viewer before the next row makes its own. The old groups stay in the list,
        // which is why the row reads last().
        viewers.clear();
    }
}

TEST_F(viewerWindowTest, emptyViewerAndHiddenTitleBar)
{
    // keptTitle() and the window's title part ways here: the first goes on following the page
    // while the second is blank, so showing the title bar again needs no fresh page change. Index
    // 9 gives "(10 : 120)".
    viewerController& v = makeViewer();
    EXPECT_EQ(v.window()->windowTitle(), QStringLiteral("New Viewer"));
    openBook(v);
    set(QStringLiteral("displayTitleBar"), false);
    v.toggleTitleBar();
    EXPECT_EQ(v.window()->windowTitle(), QString());
    // Still kept up to date while hidden, and shown again with the setting.
    v.toolbar()->setVisible(false);
    groups.last()->current = 9;
    v.updateTitleBarAndAddressBoxAndDock();
    EXPECT_EQ(v.keptTitle(), QStringLiteral("a.cbz (10 : 120)"));
    EXPECT_EQ(v.window()->windowTitle(), QString());
    set(QStringLiteral("displayTitleBar"), true);
    v.toggleTitleBar();
    EXPECT_EQ(v.window()->windowTitle(), QStringLiteral("a.cbz (10 : 120)"));
}

TEST_F(viewerWindowTest, titlesAndTextsFromFileNamesAreShownAsTyped)
{
    // Markup, a line break and 10000 more characters in one name: the three things that a label or
    // title could interpret, cut or choke on.
    const QString odd = QStringLiteral("<b>x</b>\n") + QString(10000, QLatin1Char('y')) + QStringLiteral(".cbz");
    script = [&](fakeReadGroup& group) {
        group.failureTitle = odd;
        group.status = 1;
    };
    viewerController& v = makeViewer();
    v.openFile({ QUrl::fromLocalFile(windowBook) }, openEventLocalFiles);
    // Completed loading means that the attempt has ended, so it is reached after a failure as
    // well.
    ASSERT_TRUE(advanceUntil([&] { return v.isCompleteLoading(); }));
    tavrintest::processEvents();
    ASSERT_TRUE(v.isDisplayIntroView());
    // With automatic text detection Qt could take the tags for rich text and swallow them; plain
    // text shows them as they are.
    EXPECT_EQ(v.introCtr()->messageField()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(v.introCtr()->string().startsWith(QStringLiteral("Failed to load file \"<b>x</b>\n")));
    EXPECT_EQ(addressBox(v)->addressString(), v.statusText());
}

// ---- Status texts ----

TEST_F(viewerWindowTest, statusTextKindsReachBoxLineAndIntro)
{
    // Kinds 1, 2, 4 and 5 end the attempt and bring up the intro panel, while -1, 0 and 3 are
    // passing messages without one. Kind 1 names the source if there is one, in a different
    // wording for the box and the panel. Kinds -2 and 6 have no text.
    const struct {
        int kind;
        bool withSource;
        QString text;
        QString intro; // empty: no intro panel
    } cases[] = {
        { -2, true, QString(), QString() },
        { -1, true, QStringLiteral("Now Loading..."), QString() },
        { 0, true, QStringLiteral("Loading completed. Please wait..."), QString() },
        { 1, true, QStringLiteral("b.rar: Loading failed"), QStringLiteral("Failed to load file \"b.rar\"") },
        { 1, false, QStringLiteral("Loading failed"), QStringLiteral("Loading failed") },
        { 2, true, QStringLiteral("Loading aborted"), QStringLiteral("Loading aborted") },
        { 3, true, QStringLiteral("Please wait until contents is loaded"), QString() },
        { 4, true, QStringLiteral("Error was occurred"), QStringLiteral("Error was occurred") },
        { 5, true, QStringLiteral("Network error was occurred"), QStringLiteral("Network error was occurred") },
        { 6, true, QString(), QString() },
    };
    set(QStringLiteral("hasStatusBar"), true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        script = [&](fakeReadGroup& group) { group.source->m_title = QStringLiteral("b.rar"); };
        viewerController& v = makeViewer();
        if (c.withSource)
            openBook(v);
        // An empty viewer starts with the intro shown, so it is hidden first; otherwise the check
        // below could not tell who brought it up.
        v.toggleIntroView(false);
        // A marker that shows whether displayText() wrote to the box: a kind without text has to
        // leave it in place.
        addressBox(v)->setAddressBoxWithString(QStringLiteral("before"));
        v.displayText(c.kind);
        EXPECT_EQ(addressBox(v)->addressString(), c.text.isEmpty() ? QStringLiteral("before") : c.text);
        if (!c.text.isEmpty())
            EXPECT_EQ(v.statusBarCtr()->field()->stringValue(), c.text);
        EXPECT_EQ(v.isDisplayIntroView(), !c.intro.isEmpty());
        if (!c.intro.isEmpty())
            EXPECT_EQ(v.introCtr()->string(), c.intro);
        viewers.clear();
    }
}

TEST_F(viewerWindowTest, aFailedOpeningKeepsSayingWhy)
{
    // Status 1 makes the opening fail, and the viewer reports it with the same texts as kind 1 in
    // the table above.
    script = [&](fakeReadGroup& group) {
        group.failureTitle = QStringLiteral("b.rar");
        group.status = 1;
    };
    viewerController& v = makeViewer();
    v.openFile({ QUrl::fromLocalFile(windowBook) }, openEventLocalFiles);
    ASSERT_TRUE(advanceUntil([&] { return v.isCompleteLoading(); }));
    tavrintest::processEvents();
    const QString failed = QStringLiteral("b.rar: Loading failed");
    // The document's late progress message leaves the failure in place.
    v.displayAddressBox(QStringLiteral("Extracting..."));
    // The message may be delivered through the event loop, so it gets its chance to overwrite the
    // failure before the box is read.
    tavrintest::processEvents();
    EXPECT_EQ(addressBox(v)->addressString(), failed);
    EXPECT_EQ(v.introCtr()->string(), QStringLiteral("Failed to load file \"b.rar\""));
}

TEST_F(viewerWindowTest, addressTextFromAWorkerLandsOnTheMainThread)
{
    viewerController& v = makeViewer();
    std::thread worker([&] { v.displayAddressBox(QStringLiteral("from a worker")); });
    // The main thread is blocked here, so the call in the worker must return without waiting for
    // the main thread, or the two would hang. The text arrives afterwards, once events are
    // processed.
    worker.join();
    EXPECT_TRUE(tavrintest::waitUntil([&] { return addressBox(v)->addressString() == QStringLiteral("from a worker"); }));
    // A viewer gone before the text arrives gets nothing.
    std::thread late([&] { v.displayAddressBox(QStringLiteral("too late")); });
    // The worker finishes before the viewer is destroyed, so what is left over is the text on its
    // way. Running the events then delivers it to a viewer that is gone; the test passes if
    // nothing breaks.
    late.join();
    viewers.clear();
    tavrintest::processEvents();
}

TEST_F(viewerWindowTest, emptyViewerShowsTheIntroUntilLoadingHidesIt)
{
    viewerController& v = makeViewer();
    EXPECT_TRUE(v.isDisplayIntroView());
    // Showing the loading panel does more than cover the intro: its controller is gone too, so
    // callers of introCtr() must expect null.
    v.toggleLoadingStatusView(true, 0);
    EXPECT_FALSE(v.isDisplayIntroView());
    EXPECT_EQ(v.introCtr(), nullptr);
    // The panel lies centred near the top of the page area, at least 450 px wide.
    v.toggleIntroView(true);
    const QRect shown = v.introCtr()->view()->geometry();
    // The minimum wins for page areas narrower than 1125 px: at 800 px, 40 percent would be 320,
    // so 450 is used, while 1500 px gives 600.
    EXPECT_EQ(shown.width(), std::max(450, int(0.4 * v.mainView()->width())));
    EXPECT_EQ(shown.top(), 30);
    // One pixel of slack, because integer centres differ by rounding when one width is odd and the
    // other even.
    EXPECT_LE(std::abs(shown.center().x() - v.mainView()->rect().center().x()), 1);
}

// ---- Spinner ----

TEST_F(viewerWindowTest, spinnerLocksTheToolbarAndWaitsForTheStrip)
{
    viewerController& v = makeViewer();
    tavoViewerToolbar* bar = v.toolbar();
    // Switching on twice and off once must leave it off, so the calls are not counted. The second
    // round shows that the toolbar lock can be taken again after it was released.
    for (int round = 0; round < 2; ++round) {
        v.toggleIndicator(1);
        EXPECT_TRUE(addressBox(v)->progressIndicatorIsOn());
        EXPECT_FALSE(bar->allowsUserCustomization());
        v.toggleIndicator(1);
        EXPECT_FALSE(bar->allowsUserCustomization());
        v.toggleIndicator(0);
        EXPECT_FALSE(addressBox(v)->progressIndicatorIsOn());
        EXPECT_TRUE(bar->allowsUserCustomization());
    }
    // The strip's first layout keeps it running and the toolbar locked.
    maker->makesFlowView = true;
    v.continuousScroll();
    auto* strip = static_cast<fakeFlowView*>(v.flowViewInterface());
    ASSERT_NE(strip, nullptr);
    strip->initialSetting = true;
    v.toggleIndicator(1);
    // Ignored while the strip is in its first layout: the checks below still find the spinner
    // running. Once the flag is cleared, the next request to switch off takes effect.
    v.toggleIndicator(0);
    EXPECT_TRUE(addressBox(v)->progressIndicatorIsOn());
    EXPECT_FALSE(bar->allowsUserCustomization());
    strip->initialSetting = false;
    v.toggleIndicator(0);
    EXPECT_FALSE(addressBox(v)->progressIndicatorIsOn());
    EXPECT_TRUE(bar->allowsUserCustomization());
}

// ---- Combined refresh ----

TEST_F(viewerWindowTest, combinedRefreshIsGatedAndEndsWithTheBadge)
{
    viewerController& v = makeViewer(&shell);
    // From here on the shell's notes are about this viewer; a call before loading would add an
    // entry, so the empty list below proves that the refresh stopped early.
    shell.viewer = &v;
    v.updateTitleBarAndAddressBoxAndDock();
    EXPECT_TRUE(shell.titlesAtBadge.isEmpty()) << "nothing before loading completed";
    openBook(v);
    v.toolbar()->setVisible(false);
    // Opening the book may have asked for the badge by itself, so the notes are emptied to count
    // the one refresh that follows.
    shell.titlesAtBadge.clear();
    shell.addressesAtBadge.clear();
    groups.last()->current = 6;
    v.updateTitleBarAndAddressBoxAndDock();
    // The title and the address box are up to date when the badge is asked for.
    ASSERT_EQ(shell.titlesAtBadge.size(), 1);
    EXPECT_EQ(shell.titlesAtBadge.first(), QStringLiteral("a.cbz (7 : 120)"));
    // Index 6 is page 7, and neither the book's name nor its 120 pages contain that digit.
    EXPECT_TRUE(shell.addressesAtBadge.first().contains(QStringLiteral("7"))) << shell.addressesAtBadge.first().toStdString();
    // Nothing while the strip lays itself out.
    maker->makesFlowView = true;
    set(QStringLiteral("scalingOption"), 3);
    // A second viewer, made after the scaling setting changed, opens straight into the strip,
    // which the assertions below confirm.
    viewerController& strip = makeViewer(&shell);
    shell.viewer = &strip;
    openBook(strip);
    auto* flow = static_cast<fakeFlowView*>(strip.flowViewInterface());
    ASSERT_NE(flow, nullptr);
    ASSERT_TRUE(strip.hasFlowView());
    shell.titlesAtBadge.clear();
    strip.updateTitleBarAndAddressBoxAndDock();
    EXPECT_EQ(shell.titlesAtBadge.size(), 1);
    // The same call that has just added one entry must add none now, so the size stays at 1.
    flow->initialSetting = true;
    strip.updateTitleBarAndAddressBoxAndDock();
    EXPECT_EQ(shell.titlesAtBadge.size(), 1);
}

// ---- Closing ----

TEST_F(viewerWindowTest, closingRunsItsStepsInOrderOnce)
{
    viewerController& v = makeViewer(&shell);
    shell.viewer = &v;
    openBook(v);
    // Full screen hides the toolbar, which gives the closing steps something to restore.
    v.window()->showFullScreen();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return v.toolBarIsHiddenInFullscreen(); }));
    // The viewer remembers that there was a progress bar while the setting says there is none.
    // Closing has to write the remembered value back, which is checked below.
    v.setHadProgressBar(true);
    set(QStringLiteral("hasProgressBar"), false);
    v.window()->close();
    tavrintest::processEvents();
    // The toolbar is back before the panels hear of the closing, and the document is still held
    // then, so they can read it. By the time the shell is told to release the viewer, the document
    // and the intro are gone.
    EXPECT_EQ(shell.closingSteps,
        (QStringList { QStringLiteral("panels: toolbar shown, document held"),
            QStringLiteral("release: document released, intro gone") }));
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(QStringLiteral("hasProgressBar")));
    EXPECT_FALSE(history->saved.isEmpty());
    EXPECT_TRUE(groups.last()->released);
    // A second close changes nothing.
    v.windowWillClose();
    EXPECT_EQ(shell.closingSteps.size(), 2);
}

TEST_F(viewerWindowTest, closingWhileLoadingSavesNoHistory)
{
    viewerController& v = makeViewer();
    v.openFile({ QUrl::fromLocalFile(windowBook) }, openEventLocalFiles);
    // Makes sure that the closing below really interrupts a load; a finished document would be
    // allowed to save history.
    ASSERT_TRUE(groups.last()->isProgressLoading());
    v.window()->close();
    tavrintest::processEvents();
    EXPECT_TRUE(history->saved.isEmpty());
    // Lets delays left from the interrupted load fall due after the window has closed, which they
    // have to survive.
    clock->advance(1000);
}

// ---- Full screen and restorable state ----

TEST_F(viewerWindowTest, fullScreenHidesBarsAndKeepsTheWindowedOrigin)
{
    set(QStringLiteral("hasStatusBar"), true);
    viewerController& v = makeViewer();
    openBook(v);
    ASSERT_TRUE(v.hasStatusBar());
    v.window()->move(40, 50);
    // Saves once in windowed state, to show that the origin is written at all; the last check of
    // this test relies on it.
    v.saveRestorableState();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QString origin = defaults.stringForKey(QStringLiteral("viewerLastOrigin"));
    v.window()->showFullScreen();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return v.toolBarIsHiddenInFullscreen(); }));
    EXPECT_TRUE(v.statusBarIsHiddenInFullscreen());
    EXPECT_FALSE(v.isToolbarShown());
    EXPECT_FALSE(v.hasStatusBar());
    EXPECT_EQ(v.window()->windowTitle(), QString());
    // Marker values: in full screen the save must leave the origin marker alone, as the window's
    // position there is not one to come back to, but has to replace the empty screen frame.
    defaults.setString(QStringLiteral("{0, 0}"), QStringLiteral("viewerLastOrigin"));
    defaults.setString(QString(), QStringLiteral("viewerLastScreenFrame"));
    v.saveRestorableState();
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("viewerLastOrigin")), QStringLiteral("{0, 0}"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("viewerLastScreenFrame")),
        platform::stringFromRect(QRectF(v.window()->screen()->geometry())));
    // Leaving full screen has to undo each thing checked above, the empty title included. The
    // toolbar is back, so the title carries no page part.
    v.window()->showNormal();
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !v.toolBarIsHiddenInFullscreen(); }));
    EXPECT_TRUE(v.isToolbarShown());
    EXPECT_TRUE(v.hasStatusBar());
    EXPECT_FALSE(v.statusBarIsHiddenInFullscreen());
    EXPECT_EQ(v.window()->windowTitle(), QStringLiteral("a.cbz"));
    EXPECT_FALSE(origin.isEmpty());
}

TEST_F(viewerWindowTest, fullScreenRowIsTitledByWhatItWillDo)
{
    viewerController& v = makeViewer();
    QAction row;
    row.setProperty(responderChain::actionNameProperty, QStringLiteral("toggleFullScreen:"));
    ASSERT_TRUE(v.respondsToAction(QStringLiteral("toggleFullScreen:")));
    // Validation also writes the row's text from the window's present state, so it has to run
    // again after the switch before the text is right.
    EXPECT_TRUE(v.validateMenuItem(&row));
    EXPECT_EQ(row.text(), QStringLiteral("Enter Full Screen"));
    v.performAction(QStringLiteral("toggleFullScreen:"), &row);
    // The window system may change the state later than the command returns, hence the wait in
    // both directions.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return v.window()->isFullScreen(); }));
    v.validateMenuItem(&row);
    EXPECT_EQ(row.text(), QStringLiteral("Exit Full Screen"));
    v.performAction(QStringLiteral("toggleFullScreen:"), &row);
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !v.window()->isFullScreen(); }));
}

TEST_F(viewerWindowTest, savedPlaceIsUsedOnlyOnTheSameScreen)
{
    viewerController& v = makeViewer();
    v.window()->move(30, 60);
    // A move can take effect after the call returns, and saving too early would store the old
    // position.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return v.window()->pos() == QPoint(30, 60); }));
    v.saveRestorableState();
    const QString viewerName = QStringLiteral("tavoViewerWindow");
    // Entry 0 tells whether the saved place may be used and entry 1 is the position.
    QVariantList check = tavoDefaultTypeWindow::checkReposition(viewerName);
    ASSERT_TRUE(check.value(0).toBool());
    EXPECT_EQ(check.value(1).toPointF(), QPointF(30, 60));
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // A well-formed frame that matches no screen here, and a text that is no frame at all. The
    // saved origin stays good in both cases, so the refusal comes from the screen alone.
    for (const QString& screen : { QStringLiteral("{{-5000, 0}, {10, 10}}"), QStringLiteral("garbage") }) {
        defaults.setString(screen, QStringLiteral("viewerLastScreenFrame"));
        EXPECT_FALSE(tavoDefaultTypeWindow::checkReposition(viewerName).value(0).toBool()) << screen.toStdString();
    }
}

// ---- Resize ----

TEST_F(viewerWindowTest, resizeOutsideALiveResizeGetsQualityBack)
{
    viewerController& v = makeViewer();
    openBook(v);
    // The window's first sizing counts as a live resize of its own, on the real clock.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !v.window()->inLiveResize(); }));
    // Each resize lowers the quality and starts the 200 ms wait again. Resizes at 0 and 150 ms: at
    // 300 ms only 150 have passed since the last one, so quality is still down; at 400 ms it is
    // 250, and quality is back.
    v.windowDidResize();
    v.windowDidResize();
    EXPECT_TRUE(pageView(v)->qualityDown);
    clock->advance(150);
    v.windowDidResize();
    clock->advance(150);
    EXPECT_TRUE(pageView(v)->qualityDown) << "0.2 s after the last resize, not the first";
    clock->advance(100);
    EXPECT_FALSE(pageView(v)->qualityDown);
}

// ---- Main window ----

TEST_F(viewerWindowTest, mainWindowHandOverResignsBeforeBecoming)
{
    viewerController& first = makeViewer(&shell);
    viewerController& second = makeViewer(&shell);
    QStringList heard;
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // Notes the flag as 0 or 1 in the same list as the other notification, so that one comparison
    // checks both the content and the order.
    const auto status = center.addObserver(QStringLiteral("viewerStatusIsChanged"), nullptr,
        [&](const platform::Notification& n) {
            heard.append(QStringLiteral("status %1").arg(n.userInfo().value(QStringLiteral("viewerWillReset")).toBool()));
        });
    const auto gif = center.addObserver(
        QStringLiteral("checkupGif"), nullptr, [&](const platform::Notification&) { heard.append(QStringLiteral("gif")); });
    // A modifier key left pressed in the window that loses its place; it has to be cleared there,
    // or the viewer would go on acting as if the key were down.
    first.mainView()->setCurrentModifierKeyFlag(2);
    shell.calls.clear();
    // Sent by hand, with the new main window first and the former one second, so the test does not
    // depend on real window activation.
    Q_EMIT platform::WindowOrder::shared().mainWindowChanged(second.window(), first.window());
    // Removed before the second hand-over below, so the list holds the notifications of the first
    // one alone.
    center.removeObserver(status);
    center.removeObserver(gif);
    EXPECT_EQ(first.mainView()->currentModifierKeyFlag(), 0);
    EXPECT_EQ(heard, (QStringList { QStringLiteral("status 0"), QStringLiteral("gif") }));
    // The shortcut request is delayed: absent right after the hand-over and present once 60 ms
    // have passed on the manual clock.
    EXPECT_FALSE(shell.calls.contains(QStringLiteral("updateThumbnailShortcut")));
    clock->advance(60);
    EXPECT_TRUE(shell.calls.contains(QStringLiteral("updateThumbnailShortcut")));
    // A viewer closed before its delay ends asks nothing.
    Q_EMIT platform::WindowOrder::shared().mainWindowChanged(first.window(), second.window());
    first.window()->close();
    tavrintest::processEvents();
    // Emptied after the closing, so that a later entry could only come from the delay that was
    // still pending.
    shell.calls.clear();
    clock->advance(60);
    EXPECT_FALSE(shell.calls.contains(QStringLiteral("updateThumbnailShortcut")));
}

// ---- Remote control switch ----

TEST_F(viewerWindowTest, remoteSwitchConnectsEveryViewer)
{
    // The viewers are not handed this object; it counts the connection calls they cause.
    fakeRemocon remote;
    viewerController& a = makeViewer();
    viewerController& b = makeViewer();
    a.toggleVellomirConnection();
    ASSERT_TRUE(a.isDisplayLoadingStatusView());
    EXPECT_EQ(a.loadingCtr()->message(), QStringLiteral("Try Connect to Vellomir..."));
    EXPECT_TRUE(a.isProgressConnection());
    EXPECT_EQ(remote.connectOnCalls, 1);
    // Posted by hand in place of a real connection. Both viewers hear it, so the second becomes
    // connected without having asked, and the first ends its waiting state and its panel.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("remoconConnectionIsSucceed"));
    EXPECT_TRUE(a.isRemoconConnected());
    EXPECT_TRUE(b.isRemoconConnected());
    EXPECT_FALSE(a.isProgressConnection());
    EXPECT_FALSE(a.isDisplayLoadingStatusView());
    // The second viewer showed no panel of its own, so it has no loading controller.
    EXPECT_EQ(b.loadingCtr(), nullptr);
    // Switching off while it runs.
    b.toggleVellomirConnection();
    // The same command disconnects when a connection is up, and the second viewer may end what the
    // first one began.
    EXPECT_EQ(remote.connectOffCalls, 1);
    EXPECT_FALSE(b.isDisplayLoadingStatusView());
    // Nothing while a document loads.
    b.openFile({ QUrl::fromLocalFile(windowBook) }, openEventLocalFiles);
    ASSERT_TRUE(groups.last()->isProgressLoading());
    b.toggleVellomirConnection();
    // Still the one call from the start: a loading document blocks the switch before it reaches
    // the remote control.
    EXPECT_EQ(remote.connectOnCalls, 1);
    EXPECT_FALSE(b.isProgressConnection());
}

TEST_F(viewerWindowTest, remoteSwitchWithoutRemoteControlEndsDisconnected)
{
    viewerController& v = makeViewer();
    v.toggleVellomirConnection();
    // There is no remote control in this test, yet the attempt starts as usual and shows its
    // panel. The end comes later through the event loop, so the state right after the command and
    // the final one are checked apart.
    EXPECT_TRUE(v.isProgressConnection());
    EXPECT_TRUE(v.isDisplayLoadingStatusView());
    EXPECT_TRUE(tavrintest::waitUntil([&] { return !v.isProgressConnection(); }));
    EXPECT_FALSE(v.isDisplayLoadingStatusView());
    EXPECT_FALSE(v.isRemoconConnected());
}

TEST_F(viewerWindowTest, stopCommandEndsAPendingConnection)
{
    fakeRemocon remote;
    viewerController& v = makeViewer();
    v.toggleVellomirConnection();
    ASSERT_TRUE(v.isProgressConnection());
    // No success has been posted, so the attempt is still pending. Stopping has to disconnect, not
    // just hide the panel.
    v.abort();
    EXPECT_EQ(remote.connectOffCalls, 1);
}

} // namespace
