/*
 * Checks the animation panel against two fake viewers and a plain browser-like window. The panel
 * is given no viewer: it picks one from the window order it was handed, 0.1 s after a change, and
 * then reads and moves the page that this viewer returns from gifKeyItem(). Window activation is
 * real and has to be waited for, while the panel's delays and the pages' frames run on one fake
 * clock. Most tests therefore bring a window to the front first and then advance the clock.
 * Settings live in the shared UserDefaults, so keys that matter are removed around their use.
 */
#include "viewer/animationGifController.h"

#include "document/ReadItem.h"
#include "displayTestSupport.h"
#include "documentFolderMaker.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/WindowOrder.h"
#include "testHelpers.h"
#include "ui/responderChain.h"
#include "ui/settingsTable.h"
#include "viewer/inertViewerController.h"
#include "viewer/tavoHudPanel.h"
#include "viewer/tavoMainView.h"
#include "viewer/tavoViewerWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A viewer in a real viewer window whose animated page is whatever the test gives it.
class fakeAnimationViewer : public QObject, public inertViewerController {
public:
    fakeAnimationViewer()
    {
        // Links the window back to this object, so that code holding only the window can reach its
        // viewer. The property holds a bare pointer and owns nothing; the window is a member and
        // goes away with the viewer.
        m_window.setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(this));
        m_window.resize(400, 300);
    }
    // The interface asks for a changeable widget from a const method, so constness is cast away.
    // The object is always a tavoViewerWindow, which the last test uses for its static_cast.
    QWidget* window() const override { return const_cast<tavoViewerWindow*>(&m_window); }
    void showWindow() override
    {
        m_window.show();
        m_window.activateWindow();
    }
    void openFile(const QVariantList&, int) override { }
    viewerControllerInterface* newTabViewer() override { return nullptr; }
    void newWindowForTab(const QVariant&) override { }
    std::shared_ptr<ReadItem> gifKeyItem() const override { return page; }

    // Stays null until a test assigns a page; gifKeyItem() then hands out the same shared page
    // that the test examines.
    std::shared_ptr<ReadItem> page;

private:
    tavoViewerWindow m_window;
};

// Opens the fixture where it lies instead of copying it, and leaves the page decoded but not
// playing.
std::shared_ptr<ReadItem> animatedPage(const QString& fixture, const std::shared_ptr<platform::ManualClock>& clock)
{
    const QString path = documentFolderMaker::imageFixtures() + QLatin1Char('/') + fixture;
    auto page = ReadItem::initWithPath(path, QFileInfo(path).absolutePath(), nullptr, readItemFileFacts::read(path));
    page->makeImageDataWithReplace(true);
    page->setAnimationClock(clock);
    return page;
}

bool activate(QWidget* window, platform::WindowOrder& order)
{
    window->show();
    window->raise();
    window->activateWindow();
    // Activation is reported through the event loop, so the result is polled. On an empty order
    // value(0) gives a null pointer, which never equals the window, and a timeout makes the
    // function return false.
    return tavrintest::waitUntil([&] { return order.windowsFrontToBack().value(0) == window; });
}

// The panel with its own fake clock and window order, two viewers and a browser-like window.
struct panelFixture {
    // The clock, the order, the viewers and the browser are declared before the panel. Members are
    // destroyed in reverse order, so the panel, which was given a pointer to the order, goes
    // before them.
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::WindowOrder order;
    fakeAnimationViewer first;
    fakeAnimationViewer second;
    QMainWindow browser;
    std::unique_ptr<animationGifController> panel;
    QList<QWidget*> exitChecks;

    panelFixture()
    {
        displaytest::ensureSettings();
        // Must come before the panel is built, so that a value stored under this key by an earlier
        // run or test cannot affect it.
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("NSWindow Frame AnimationGifController"));
        panel = std::make_unique<animationGifController>(nullptr, clock, &order);
        // The callback only records the window it is given, which lets a test see the question
        // about quitting without ending the program.
        panel->setCheckExit([this](QWidget* window) { exitChecks.append(window); });
        first.page = animatedPage(QStringLiteral("anim-delays.gif"), clock);
        second.page = animatedPage(QStringLiteral("anim-loop0.gif"), clock);
        browser.resize(400, 300);
    }
    // Brings window to the front and lets the status delay pass.
    void raiseAndSettle(QWidget* window)
    {
        // A failed ASSERT leaves only this helper, not the calling test, and the clock is then not
        // advanced.
        ASSERT_TRUE(activate(window, order));
        clock->advance(100);
    }
};

} // namespace

TEST(animationPanel, followsTheMainViewerAndLetsGoOfOthers)
{
    panelFixture f;
    EXPECT_EQ(f.panel->currentViewer(), nullptr);
    EXPECT_FALSE(f.panel->progressSlider()->isEnabled());

    f.raiseAndSettle(f.first.window());
    EXPECT_EQ(f.panel->currentViewer(), &f.first);
    EXPECT_TRUE(f.panel->progressSlider()->isEnabled());
    // The slider counts from 1, so its maximum equals the number of frames: 4 for the first
    // fixture. The second fixture has 3.
    EXPECT_EQ(f.panel->progressSlider()->maximum(), 4);
    EXPECT_EQ(f.panel->frameLabel()->text(), QStringLiteral("1 / 4"));

    // Raising the other viewer switches 0.1 s later.
    ASSERT_TRUE(activate(f.second.window(), f.order));
    // At 99 ms the old viewer must still be followed, and one more millisecond makes the switch.
    // The pair pins the delay to exactly 100 ms.
    f.clock->advance(99);
    EXPECT_EQ(f.panel->currentViewer(), &f.first);
    f.clock->advance(1);
    EXPECT_EQ(f.panel->currentViewer(), &f.second);
    EXPECT_EQ(f.panel->frameLabel()->text(), QStringLiteral("1 / 3"));

    // Clicking the panel keeps the viewer: a panel never becomes the main window.
    f.panel->window()->show();
    ASSERT_TRUE(activate(f.panel->window(), f.order));
    QTest::mouseClick(f.panel->window(), Qt::LeftButton, {}, QPoint(2, 2));
    // Asks for a fresh check while the panel itself is in front. Without this the viewer might be
    // kept merely because nothing had looked again.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("checkupGif"));
    f.clock->advance(100);
    EXPECT_EQ(f.panel->currentViewer(), &f.second);

    // A viewer that resets is let go at once; a browser in front clears the panel.
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("checkupGif"), nullptr, { { QStringLiteral("viewerWillReset"), true } });
    // No clock advance comes before this check: letting go is immediate, while taking a viewer up
    // again waits for the delay.
    EXPECT_EQ(f.panel->currentViewer(), nullptr);
    // Its later "viewerWillReset" NO brings the panel back 0.1 s after.
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("checkupGif"), nullptr, { { QStringLiteral("viewerWillReset"), false } });
    EXPECT_EQ(f.panel->currentViewer(), nullptr);
    f.clock->advance(100);
    EXPECT_EQ(f.panel->currentViewer(), &f.second);
    f.raiseAndSettle(&f.browser);
    EXPECT_EQ(f.panel->currentViewer(), nullptr);
    EXPECT_FALSE(f.panel->playButton()->isEnabled());
    EXPECT_FALSE(f.panel->backButton()->isEnabled());
    EXPECT_FALSE(f.panel->nextButton()->isEnabled());

    // Closing the followed viewer clears it at once; another viewer's closing changes nothing.
    f.raiseAndSettle(f.first.window());
    // Only a call naming the followed viewer has an effect, so a background viewer that closes
    // cannot empty the panel.
    f.panel->updateStatusWithResetViewer(&f.second);
    EXPECT_EQ(f.panel->currentViewer(), &f.first);
    f.panel->updateStatusWithResetViewer(&f.first);
    EXPECT_EQ(f.panel->currentViewer(), nullptr);
    EXPECT_FALSE(f.panel->progressSlider()->isEnabled());
}

TEST(animationPanel, sliderValuesPickFramesCountingFromOne)
{
    panelFixture f;
    f.raiseAndSettle(f.first.window());
    f.first.page->pauseAnimation();
    const struct {
        double value;
        qint64 frame;
    } rows[] = { { 0.4, 0 }, { 3.6, 3 }, { 2.0, 1 }, { -5, 0 } };
    for (const auto& r : rows) {
        f.panel->changeProgressSlider(r.value);
        EXPECT_EQ(f.first.page->currentFrame(), r.frame) << r.value;
    }
    // The slider itself, moved by the user, does the same.
    QSlider* slider = f.panel->progressSlider();
    slider->setSliderPosition(3);
    // SliderMove is the action Qt reports when a user drags the handle; a plain setValue() does
    // not send it. Position 3 gives index 2 and the label "3 / 4".
    slider->triggerAction(QAbstractSlider::SliderMove);
    EXPECT_EQ(f.first.page->currentFrame(), 2);
    EXPECT_EQ(f.panel->frameLabel()->text(), QStringLiteral("3 / 4"));
}

TEST(animationPanel, draggingOverAPlayingAnimationPausesItUntilAfterTheLastMove)
{
    panelFixture f;
    f.raiseAndSettle(f.first.window());
    std::shared_ptr<ReadItem> page = f.first.page;
    page->startAnimation();
    ASSERT_FALSE(page->isPaused());
    // The first move pauses the page and starts a 0.1 s wait before playing resumes. The second
    // move, at 60 ms, starts the wait again, so the page is still paused at 120 ms and plays at
    // 160 ms.
    f.panel->changeProgressSlider(2);
    EXPECT_TRUE(page->isPaused());
    f.clock->advance(60);
    f.panel->changeProgressSlider(3);
    EXPECT_TRUE(page->isPaused());
    f.clock->advance(60); // 0.12 s after the first move, 0.06 s after the last
    EXPECT_TRUE(page->isPaused());
    EXPECT_EQ(page->currentFrame(), 2);
    f.clock->advance(40);
    EXPECT_FALSE(page->isPaused());

    // A paused animation only moves.
    page->pauseAnimation();
    f.panel->changeProgressSlider(1);
    EXPECT_EQ(page->currentFrame(), 0);
    // Far longer than the resume delay: a move made on a paused page must not leave a pending
    // start behind.
    f.clock->advance(500);
    EXPECT_TRUE(page->isPaused());
    EXPECT_EQ(page->currentFrame(), 0);

    // The play button toggles; the step buttons pause and step.
    f.panel->playButton()->click();
    EXPECT_FALSE(page->isPaused());
    f.panel->nextButton()->click();
    EXPECT_TRUE(page->isPaused());
    EXPECT_EQ(page->currentFrame(), 1);
    f.panel->backButton()->click();
    // From index 1 the first click goes back to 0 and the second wraps round to the last frame,
    // index 3.
    f.panel->backButton()->click();
    EXPECT_EQ(page->currentFrame(), 3);
}

TEST(animationPanel, theOptionPopoverFollowsTheCustomDurationSetting)
{
    panelFixture f;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Set before the popover opens, to show that its controls take their first state from the
    // stored setting.
    defaults.setBool(true, QStringLiteral("isUseCustomGifFrameDuration"));
    f.panel->window()->show();
    ASSERT_TRUE(activate(f.panel->window(), f.order));
    f.panel->toggleOptionPopover(f.panel->optionButton());
    ASSERT_TRUE(f.panel->isOptionPopover());
    EXPECT_GE(f.panel->optionPopover()->y(), f.panel->optionButton()->mapToGlobal(QPoint(0, 0)).y());
    EXPECT_TRUE(f.panel->customFrameDurationBox()->isChecked());
    EXPECT_TRUE(f.panel->customFrameDurationField()->isEnabled());
    EXPECT_TRUE(f.panel->customFrameDurationSlider()->isEnabled());
    EXPECT_DOUBLE_EQ(f.panel->customFrameDurationField()->minimum(), 0.005);
    EXPECT_DOUBLE_EQ(f.panel->customFrameDurationField()->maximum(), 10.0);
    EXPECT_DOUBLE_EQ(f.panel->customFrameDurationField()->singleStep(), 0.01);

    // Turning the setting off while the popover is open disables the duration controls at once.
    defaults.setBool(false, QStringLiteral("isUseCustomGifFrameDuration"));
    // Nothing is waited for between the change and these checks, so the open popover has to react
    // to the setting within the call.
    EXPECT_FALSE(f.panel->customFrameDurationBox()->isChecked());
    EXPECT_FALSE(f.panel->customFrameDurationField()->isEnabled());
    EXPECT_FALSE(f.panel->customFrameDurationSlider()->isEnabled());

    // The controls write the settings.
    f.panel->customFrameDurationBox()->click();
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("isUseCustomGifFrameDuration")));
    f.panel->customFrameDurationField()->setValue(0.25);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(QStringLiteral("customGifFrameDuration")), 0.25);
    // The field works in seconds and the slider in thousandths of a second, so 0.25 becomes 250.
    EXPECT_EQ(f.panel->customFrameDurationSlider()->value(), 250);

    // A frame action closes the popover.
    f.raiseAndSettle(f.first.window());
    // Bringing the viewer to the front may already have closed the popover. The call is a toggle,
    // so making it unconditionally would close one that is still open.
    if (!f.panel->isOptionPopover())
        f.panel->toggleOptionPopover(f.panel->optionButton());
    ASSERT_TRUE(f.panel->isOptionPopover());
    f.panel->moveNextFrame();
    EXPECT_FALSE(f.panel->isOptionPopover());
    defaults.removeObjectForKey(QStringLiteral("isUseCustomGifFrameDuration"));
    defaults.removeObjectForKey(QStringLiteral("customGifFrameDuration"));
}

TEST(animationPanel, closingThePanelAsksWhetherToQuit)
{
    panelFixture f;
    f.panel->window()->show();
    f.panel->window()->close();
    // Comparing the whole list also proves that the question is asked once for one close.
    EXPECT_EQ(f.exitChecks, (QList<QWidget*> { f.panel->window() }));
}

TEST(animationPanel, hudPanelsPlaceThemselvesBesideEachOther)
{
    displaytest::ensureSettings();
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("NSWindow Frame effectsControllerWindow"));
    tavoHudPanel effects(QString::fromLatin1(tavoHudPanel::effectsPanelName));
    effects.resize(300, 200);
    effects.move(100, 50);
    tavoHudPanel animation(QString::fromLatin1(tavoHudPanel::animationPanelName));
    animation.resize(250, 60);
    // The frame is looked up by panel name, so the effects panel must exist and be placed before
    // this call.
    animation.reseiInitialResizeWithAlterFrame(
        tavoHudPanel::getFrameOfHUD(QString::fromLatin1(tavoHudPanel::effectsPanelName)));
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the edge and 5
    // for the gap. Without a window frame that is 50 + 200 - 1 = 249, giving y = 255. The left
    // edges line up and the size is kept.
    EXPECT_EQ(animation.pos(), QPoint(100, effects.frameGeometry().bottom() + 1 + 5));
    EXPECT_EQ(animation.size(), QSize(250, 60));
    EXPECT_TRUE(tavoHudPanel::getFrameOfHUD(QStringLiteral("nothing")).isEmpty());

    // Modifier keys in a panel reach the front viewer's main view.
    fakeAnimationViewer viewer;
    viewer.showWindow();
    // These panels were given no order of their own, so the viewer is put in front in the shared
    // one, unlike in the fixture.
    platform::WindowOrder::shared().bringToFront(viewer.window());
    QTest::keyPress(&animation, Qt::Key_Shift, Qt::ShiftModifier);
    auto* main = static_cast<tavoViewerWindow*>(viewer.window())->mainView();
    EXPECT_EQ(main->currentModifierKeyFlag(), 1);
    QTest::keyRelease(&animation, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(main->currentModifierKeyFlag(), 0);
}
