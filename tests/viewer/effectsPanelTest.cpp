// The effects panel over real viewers (scripted documents and displays): following the main window,
// editing the viewer's dictionaries both ways, enabling, the confirmation and undo from the panel.
#include "viewerFakes.h"

#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/ArchivedColor.h"
#include "platform/desktop/WindowOrder.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"
#include "ui/windowPlacement.h"
#include "viewer/effectsController.h"
#include "viewer/effectsDictionary.h"
#include "viewer/tavoHudPanel.h"
#include "viewer/tavoMainView.h"
#include "viewer/tavoViewerWindow.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Runs a real effectsController against viewers whose documents and displays are scripted, and
// checks that settings travel both ways between the panel's controls and the followed viewer's
// effects dictionary. One ManualClock is shared by the panel and the viewers, so their delays
// elapse when a test advances it, while window activation goes through the real event loop. A
// typical test opens a viewer, brings it to the front with follow(), clicks a control, then reads
// the viewer, or changes the viewer and reads the control. The later tests build tavoHudPanel
// directly to check its placement, key handling and drawing.
class effectsPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        for (const char* key :
            { "viewerItemEffects", "viewerOnlyEffects", "restoreHistory", "NSWindow Frame effectsControllerWindow" })
            scope.touch(QString::fromLatin1(key));
        // The stored effects and the stored window frame are removed before the panel is
        // constructed below, so neither can be left over from earlier runs when it starts.
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("viewerItemEffects"));
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("NSWindow Frame effectsControllerWindow"));
        scope.set(QStringLiteral("restoreHistory"), 0);
        panel = std::make_unique<effectsController>(nullptr, clock, &order);
        browser.resize(400, 300);
    }

    void TearDown() override
    {
        // The panel goes first, while the viewers it may be following still exist. Pending events
        // are handled last, when the clock, maker and history are still alive for them.
        panel.reset();
        viewers.clear();
        tavrintest::processEvents();
    }

    // Returns a viewer that has finished loading. The reference stays valid when more viewers are
    // opened, because the vector owns pointers and moves those, not the viewers.
    viewerController& openViewer(const QString& path)
    {
        viewerEnvironment env = scriptedEnvironment(maker, history, clock, [this, path](fakeReadGroup& group) {
            group.source->m_fullPath = path;
            // Keeping the group lets a test change its state later, such as settingUpViewer. The
            // cast is needed because shared_from_this() hands back a pointer to a base type.
            groups.append(std::static_pointer_cast<fakeReadGroup>(group.shared_from_this()));
        });
        viewers.push_back(std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, env));
        viewerController& v = *viewers.back();
        v.openFile({ QUrl::fromLocalFile(path) }, openEventLocalFiles);
        // EXPECT is used because a fatal ASSERT needs a function returning void. A viewer that
        // does not load is recorded as a failure and still returned. Time moves 10 ms per poll, so
        // loading steps that wait on the clock can proceed.
        EXPECT_TRUE(tavrintest::waitUntil([&] {
            clock->advance(10);
            return v.isCompleteLoading();
        }));
        clock->advance(100);
        return v;
    }

    // Waits for the window order and the main window to agree, since the panel is handed this same
    // order. value(0) yields null on an empty list, so having no windows counts as not yet active.
    bool activate(QWidget* window)
    {
        window->show();
        window->raise();
        window->activateWindow();
        // The main window follows once the application itself is active.
        return tavrintest::waitUntil(
            [&] { return order.windowsFrontToBack().value(0) == window && order.mainWindow() == window; });
    }

    // A fatal failure in here leaves only this helper; the calling test carries on with its next
    // line.
    void follow(viewerController& v)
    {
        ASSERT_TRUE(activate(v.window()));
        // Activation alone does not move the manual clock, so the panel's 0.1 s delay has to be
        // run out by hand before it takes up the viewer.
        clock->advance(100);
        ASSERT_EQ(panel->currentViewer(), &v);
    }

    // Gives null when the key's control is not a check box, which is why sliders and colour
    // buttons are looked up with casts of their own.
    QCheckBox* box(const char* key) const
    {
        return qobject_cast<QCheckBox*>(panel->controlOfKey(QString::fromLatin1(key)));
    }

    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::shared_ptr<fakeDisplayMaker> maker = std::make_shared<fakeDisplayMaker>();
    std::shared_ptr<fakeHistory> history = std::make_shared<fakeHistory>();
    // Declared before the panel, which keeps its address, so that it is destroyed after the panel.
    platform::WindowOrder order;
    QMainWindow browser;
    settingsScope scope;
    QList<std::shared_ptr<fakeReadGroup>> groups;
    std::vector<std::unique_ptr<viewerController>> viewers;
    std::unique_ptr<effectsController> panel;
};

} // namespace

TEST_F(effectsPanelTest, followsTheViewerInFrontAndLetsGoOfOthers)
{
    EXPECT_EQ(panel->currentViewer(), nullptr);
    EXPECT_FALSE(box("isGrayscale")->isEnabled());
    viewerController& first = openViewer(QStringLiteral("/books/one"));
    viewerController& second = openViewer(QStringLiteral("/books/two"));
    // The two viewers now differ in this one value, so the state of the check box tells which
    // viewer the panel is showing. It is set before the panel follows the second viewer, so the
    // panel has to read it on switching.
    second.itemEffectsDictionary()->setValue(QStringLiteral("isGrayscale"), true);

    follow(first);
    EXPECT_TRUE(box("isGrayscale")->isEnabled());
    EXPECT_FALSE(box("isGrayscale")->isChecked());
    EXPECT_TRUE(panel->canEnableButton());

    follow(second);
    EXPECT_TRUE(box("isGrayscale")->isChecked());

    // A browser in front: the panel lets go 0.1 s later.
    ASSERT_TRUE(activate(&browser));
    // activate() leaves the clock alone, so the full delay is still ahead: after 99 ms the old
    // viewer is held, and the next millisecond makes 100 and releases it.
    clock->advance(99);
    EXPECT_EQ(panel->currentViewer(), &second);
    clock->advance(1);
    EXPECT_EQ(panel->currentViewer(), nullptr);
    EXPECT_FALSE(panel->canEnableButton());
    EXPECT_FALSE(box("isGrayscale")->isEnabled());
    EXPECT_FALSE(panel->buttonNamed(QStringLiteral("restoreToDefault"))->isEnabled());

    // A viewer opening a new book is let go at once.
    follow(first);
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("viewerStatusIsChanged"), nullptr, { { QStringLiteral("viewerWillReset"), true } });
    EXPECT_EQ(panel->currentViewer(), nullptr);
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("viewerStatusIsChanged"), nullptr, { { QStringLiteral("viewerWillReset"), false } });
    // The first viewer's window is still the main one, so once the reset is over the panel finds
    // it again after the usual delay, without a new activation.
    clock->advance(100);
    EXPECT_EQ(panel->currentViewer(), &first);

    // A closing viewer is let go, and so is one that goes away.
    panel->updateStatusWithResetViewer(&first);
    EXPECT_EQ(panel->currentViewer(), nullptr);
    follow(second);
    // The second viewer was opened last, so this destroys the one being followed. The vector keeps
    // an empty slot, and the panel must have dropped its pointer by itself.
    viewers.back().reset();
    EXPECT_EQ(panel->currentViewer(), nullptr);
}

TEST_F(effectsPanelTest, controlsEditTheDictionariesAndFollowThem)
{
    viewerController& v = openViewer(QStringLiteral("/books/one"));
    follow(v);
    box("isSharpen")->click();
    EXPECT_TRUE(v.itemEffects().value(QStringLiteral("isSharpen")).toBool());
    // The change now starts in the viewer, so the check box has to follow without being clicked.
    v.toggleSharpen();
    EXPECT_FALSE(box("isSharpen")->isChecked());

    auto* bias = qobject_cast<QSlider*>(panel->controlOfKey(QStringLiteral("coreSharpenBias")));
    ASSERT_NE(bias, nullptr);
    bias->setValue(40);
    // The slider counts in whole steps, twenty to one unit of the stored value: 40 / 20 = 2.0
    // here, and the stored 1.0 below brings it back to 20.
    EXPECT_FLOAT_EQ(v.itemEffects().value(QStringLiteral("coreSharpenBias")).toFloat(), 2.0f);
    v.itemEffectsDictionary()->setValue(QStringLiteral("coreSharpenBias"), 1.0f);
    EXPECT_EQ(bias->value(), 20);

    box("isSpreadPageShadow")->click();
    EXPECT_TRUE(v.isSpreadPageShadow());

    // Pipettes: available with auto level and a manual point; one pick mode at a time.
    EXPECT_FALSE(panel->blackPipette()->isEnabled());
    // All three boxes are needed for what follows: auto level together with a manual black point
    // enables the black pipette, and the manual white point does the same for the white one
    // clicked later.
    box("isAutoLevel")->click();
    box("isSetBlackPointAsManually")->click();
    box("isSetWhitePointAsManually")->click();
    ASSERT_TRUE(panel->blackPipette()->isEnabled());
    panel->blackPipette()->click();
    EXPECT_TRUE(v.isProgressSelectBlackPoint());
    // Starting the white pick has to end the black one, both in the viewer's mode and in the
    // checked state of the other button.
    panel->whitePipette()->click();
    EXPECT_TRUE(v.isProgressSelectWhitePoint());
    EXPECT_FALSE(v.isProgressSelectBlackPoint());
    EXPECT_FALSE(panel->blackPipette()->isChecked());

    // A colour from the chooser is stored archived.
    panel->setColorChooser([](const QColor&) { return QColor(10, 200, 30); });
    qobject_cast<QAbstractButton*>(panel->controlOfKey(QStringLiteral("colorizeDarkColor")))->click();
    // An unreadable archive becomes an invalid colour and fails the comparison. toRgb() matters
    // because QColor equality also compares the colour model, not just the components.
    EXPECT_EQ(platform::colorFromArchivedData(v.itemEffects().value(QStringLiteral("colorizeDarkColor")).toByteArray())
                  .value_or(QColor())
                  .toRgb(),
        QColor(10, 200, 30));
}

TEST_F(effectsPanelTest, controlsDisableOnlyAfterALongSetUp)
{
    viewerController& v = openViewer(QStringLiteral("/books/one"));
    follow(v);
    groups.last()->settingUpViewer = true;
    // Setting the flag on the group tells nobody, so the notification is what makes the panel look
    // at the viewer again.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("checkupViewerStatus"));
    clock->advance(50);
    EXPECT_TRUE(box("isGrayscale")->isEnabled());
    // 50 + 60 = 110 ms since the notice, past the 100 ms limit; the check at 50 ms was still
    // within it.
    clock->advance(60);
    EXPECT_FALSE(panel->canEnableEffectsGui());
    EXPECT_FALSE(box("isGrayscale")->isEnabled());
    groups.last()->settingUpViewer = false;
    // Enabling has no delay: the control is back before the clock moves again.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("checkupViewerStatus"));
    EXPECT_TRUE(box("isGrayscale")->isEnabled());

    // A set-up that ends within 0.1 s never disables them.
    groups.last()->settingUpViewer = true;
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("checkupViewerStatus"));
    clock->advance(50);
    groups.last()->settingUpViewer = false;
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("checkupViewerStatus"));
    // The set-up ended at 50 ms. Going on to 250 ms would expose a pending disable that had not
    // been called off.
    clock->advance(200);
    EXPECT_TRUE(panel->canEnableEffectsGui());
}

TEST_F(effectsPanelTest, initialisingAsksFirstByKeys)
{
    viewerController& v = openViewer(QStringLiteral("/books/one"));
    follow(v);
    // Initialising is detected by this value turning from true to false, so it has to be true at
    // the start.
    ASSERT_TRUE(v.itemEffects().value(QStringLiteral("isColorizeAffectToColor")).toBool());
    // Escape comes first because it must leave the value true, which is the starting point the
    // Return round needs.
    const struct {
        Qt::Key key;
        bool initialises;
    } rows[] = { { Qt::Key_Escape, false }, { Qt::Key_Return, true } };
    for (const auto& row : rows) {
        panel->initialize();
        QMessageBox* box = panel->confirmation();
        ASSERT_NE(box, nullptr);
        // The question appears through the event loop, so the key is sent once the box is visible.
        // This local box hides the fixture's helper of the same name.
        ASSERT_TRUE(tavrintest::waitUntil([&] { return box->isVisible(); }));
        QTest::keyClick(box, row.key);
        ASSERT_TRUE(tavrintest::waitUntil([&] { return panel->confirmation() == nullptr; }));
        // Escape keeps the value true, so its negation is false and matches the first row; Return
        // clears it, giving true for the second.
        EXPECT_EQ(!v.itemEffects().value(QStringLiteral("isColorizeAffectToColor")).toBool(), row.initialises);
    }
}

TEST_F(effectsPanelTest, undoFromThePanelActsOnItsViewer)
{
    viewerController& v = openViewer(QStringLiteral("/books/one"));
    follow(v);
    box("isGrayscale")->click();
    tavrintest::processEvents();
    // The panel's window hands out the followed viewer's own undo manager, so an undo made here
    // reverts the edit in that viewer, and the check box follows from the dictionary.
    EXPECT_EQ(panel->windowWillReturnUndoManager(), v.undoManager());
    EXPECT_EQ(v.undoManager()->undoActionName(), QStringLiteral("Grayscale On"));
    clock->advance(100);
    panel->performAction(QStringLiteral("undo:"), nullptr);
    EXPECT_FALSE(v.itemEffects().value(QStringLiteral("isGrayscale")).toBool());
    EXPECT_FALSE(box("isGrayscale")->isChecked());
}

namespace {

// First placement: 5 points below the animation panel, left-aligned, when that panel exists; else at the
// top right of the screen's available area; a saved frame wins over both.
TEST_F(effectsPanelTest, firstPlacementGoesBelowTheAnimationPanelOrTopRight)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect saved(40, 60, 420, 320);
    enum class placement { belowAnimationPanel, topRight, savedFrame };
    for (const placement where : { placement::belowAnimationPanel, placement::topRight, placement::savedFrame }) {
        SCOPED_TRACE(int(where));
        // Each round builds a panel under the same name, and a frame stored by an earlier round
        // would win over the placement being tested.
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("NSWindow Frame effectsControllerWindow"));
        // Destroyed at the end of each round, so the animation panel from the first round is gone
        // before the top right case runs.
        std::unique_ptr<tavoHudPanel> animation;
        if (where == placement::belowAnimationPanel) {
            animation = std::make_unique<tavoHudPanel>(QString::fromLatin1(tavoHudPanel::animationPanelName));
            animation->setGeometry(120, 80, 250, 60);
        }
        if (where == placement::savedFrame) {
            QWidget earlier;
            earlier.setGeometry(saved);
            // A plain widget writes its frame under the effects panel's name, standing in for an
            // earlier session of that panel.
            windowFrameAutosave(
                &earlier, QString::fromLatin1(tavoHudPanel::effectsPanelName), platform::UserDefaults::standard())
                .saveNow();
        }
        tavoHudPanel effects(QString::fromLatin1(tavoHudPanel::effectsPanelName));
        auto* layout = new QVBoxLayout(&effects);
        auto* content = new QWidget(&effects);
        content->setFixedSize(300, 200);
        layout->addWidget(content);
        // Placement happens in this call, so the content must be in the layout first: the top
        // right position depends on the panel's width.
        effects.awakeFromNib();
        const QSize own = effects.frameGeometry().size();
        switch (where) {
        case placement::belowAnimationPanel:
            // QRect::bottom() is the last row inside the rectangle, hence the + 1 before the gap
            // of 5. Without window borders, top 80 and height 60 give bottom 139 and an expected y
            // of 145.
            EXPECT_EQ(effects.pos(), QPoint(120, animation->frameGeometry().bottom() + 1 + 5));
            break;
        case placement::topRight:
            // In an area 800 wide, a panel 300 wide would stand at x = 495.
            EXPECT_EQ(effects.pos(), QPoint(available.width() - own.width() - 5, 0));
            break;
        case placement::savedFrame:
            // Compares the whole geometry, so the saved size has to come back as well as the
            // position.
            EXPECT_EQ(effects.geometry(), saved);
            break;
        }
    }
}

// Keys in the panel: Shift with Option held gives the viewer in front the code of Shift, Option alone its
// own; Esc with "escToHide" off leaves every window where it is.
TEST_F(effectsPanelTest, modifierKeysReachTheViewerAndEscapeOnlyHidesWhenAsked)
{
    viewerController& v = openViewer(QStringLiteral("/books/one"));
    follow(v);
    tavoHudPanel* hud = panel->panel();
    auto* main = static_cast<tavoViewerWindow*>(v.window())->mainView();
    // With both modifiers held the code is 1 whichever key went down last; Option alone gives 2.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers held;
        int code;
    } presses[] = {
        { Qt::Key_Alt, Qt::ShiftModifier | Qt::AltModifier, 1 },
        { Qt::Key_Shift, Qt::ShiftModifier | Qt::AltModifier, 1 },
        { Qt::Key_Alt, Qt::AltModifier, 2 },
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.code);
        // The key is sent to the panel and the code is read from the viewer's main view, so this
        // covers the forwarding. The release clears the code, and the next row starts from 0.
        QTest::keyPress(hud, press.key, press.held);
        EXPECT_EQ(main->currentModifierKeyFlag(), press.code);
        QTest::keyRelease(hud, press.key, Qt::NoModifier);
        EXPECT_EQ(main->currentModifierKeyFlag(), 0);
    }

    scope.set(QStringLiteral("escToHide"), 0);
    hud->show();
    QTest::keyClick(hud, Qt::Key_Escape);
    // Gives a hide that was merely queued the chance to happen before visibility is checked.
    tavrintest::processEvents();
    EXPECT_TRUE(hud->isVisible());
    EXPECT_TRUE(v.window()->isVisible());
}

} // namespace

TEST(hudPanelLook, anUncheckedBoxStandsOutFromThePanel)
{
    tavoHudPanel panel(QStringLiteral("lookTestPanel"));
    auto* layout = new QVBoxLayout(&panel);
    auto* box = new QCheckBox(QStringLiteral("Grayscale"), &panel);
    layout->addWidget(box);
    panel.resize(200, 60);
    // grab() renders the panel into a pixmap without showing it on the screen.
    const QImage shot = panel.grab().toImage();
    QStyleOptionButton option;
    option.initFrom(box);
    // The style answers in the box's own coordinates, so the rectangle is moved into the panel's.
    // Trimming 3 on each side keeps the border out of the sample: a 16 by 16 indicator leaves 10
    // by 10.
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                .translated(box->pos())
                                .adjusted(3, 3, -3, -3);
    ASSERT_FALSE(indicator.isEmpty());
    // The image is in device pixels: at a ratio of 2, the point (20, 30) is read at (40, 60).
    const QColor inside = shot.pixelColor(indicator.center() * shot.devicePixelRatio());
    const QColor around = panel.palette().color(QPalette::Window);
    // The difference is signed, so the inside must be lighter than the panel by 30 of 255 steps;
    // being darker by as much would fail.
    EXPECT_GE(inside.lightness() - around.lightness(), 30) << inside.name().toStdString();
}
