// The viewer's image effects over a scripted document: installing and restoring the dictionaries,
// the reactions to each key, coalesced re-making, undo titles, point picking and checked values.
#include "viewerFakes.h"

#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/ArchivedColor.h"
#include "testHelpers.h"
#include "ui/responderChain.h"
#include "ui/settingsTable.h"
#include "viewer/effectsDictionary.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QRandomGenerator>

namespace {

// Two paths, because history records are looked up by path: one book can have stored effects while
// the other falls back to the defaults.
const QString effectsBook = QStringLiteral("/books/effects");
const QString secondBook = QStringLiteral("/books/second");

// Fixture for a viewer whose effects live in two dictionaries, one for the page images and one for
// the viewer itself. Tests change a key, call settle() to let the delayed work run, then look at
// the group's update count, the page view's calls, the undo manager, the history and the published
// copy.
class viewerEffectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        clock = std::make_shared<platform::ManualClock>();
        maker = std::make_shared<fakeDisplayMaker>();
        history = std::make_shared<fakeHistory>();
        for (const char* key : { "viewerItemEffects", "viewerOnlyEffects", "restoreHistory", "isUsingQuickLoad" })
            scope.touch(QString::fromLatin1(key));
        // A default dictionary left from another test would change what a new viewer installs, so
        // both are removed and the registered ones apply.
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("viewerItemEffects"));
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("viewerOnlyEffects"));
        scope.set(QStringLiteral("restoreHistory"), 1);
        // With no sender given, posts from whichever object count, so tests compare against a
        // count taken just before the step they check.
        statusToken = platform::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("viewerStatusIsChanged"), nullptr, [this](const platform::Notification&) { ++statusPosts; });
    }

    void TearDown() override
    {
        // The observer captures the fixture, so it has to be removed before the fixture goes.
        // Doing it first also keeps posts made during the viewer's destruction out of the count.
        platform::NotificationCenter::defaultCenter().removeObserver(statusToken);
        viewer.reset();
        tavrintest::processEvents();
    }

    viewerController& makeViewer()
    {
        viewerEnvironment env = scriptedEnvironment(maker, history, clock, [this](fakeReadGroup& group) {
            // The path is taken from what was opened and not from a constant, so the same script
            // serves both books and each gets its own page paths.
            const QString path = group.items.value(0).toUrl().toLocalFile();
            group.source->m_fullPath = path;
            for (int i = 1; i <= group.pageCount; ++i)
                group.pagePaths.append(path + QStringLiteral("/p%1.png").arg(i));
            // shared_from_this() returns the type that declares it, so it is cast back to the
            // fake. The list then shares ownership with the viewer.
            groups.append(std::static_pointer_cast<fakeReadGroup>(group.shared_from_this()));
        });
        viewer = std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, env);
        return *viewer;
    }

    fakeReadGroup& openBook(const QString& path = effectsBook)
    {
        // Groups of earlier books stay in the list, so waiting for the count to grow is what ties
        // the wait to the book opened now.
        const qsizetype before = groups.size();
        viewer->openFile({ QUrl::fromLocalFile(path) }, openEventLocalFiles);
        EXPECT_TRUE(tavrintest::waitUntil([&] {
            clock->advance(10);
            return groups.size() > before && !groups.last()->shownIndexes.isEmpty() && viewer->isCompleteLoading();
        }));
        // Past the moment undo registration comes back after a restore.
        clock->advance(100);
        tavrintest::processEvents();
        return *groups.last();
    }

    // Moves past the repeat filter's window and the 0.1 s delays.
    void settle()
    {
        clock->advance(200);
        tavrintest::processEvents();
    }

    // Needs an installed dictionary: before a book is opened or setItemEffects() is called there
    // is none to dereference.
    effectsDictionary& items() { return *viewer->itemEffectsDictionary(); }
    fakePageView* page() const { return dynamic_cast<fakePageView*>(viewer->pageViewInterface()); }
    // The copy made for the pages. It can differ from itemEffects(), because stored values are
    // checked on the way.
    QVariantMap published() const { return viewer->itemSettings()->current().itemEffects; }

    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<fakeDisplayMaker> maker;
    std::shared_ptr<fakeHistory> history;
    QList<std::shared_ptr<fakeReadGroup>> groups;
    std::unique_ptr<viewerController> viewer;
    // Destroyed before the viewer, being declared after it, but TearDown has already reset the
    // viewer by then.
    settingsScope scope;
    platform::NotificationCenter::Token statusToken = 0;
    int statusPosts = 0;
};

QVariantMap completedDefaults()
{
    // The viewer fills in isInvertColor as false when it installs a dictionary, so the expected
    // map is the stored defaults with that key set.
    QVariantMap effects = platform::UserDefaults::standard().dictionaryForKey(QStringLiteral("viewerItemEffects"));
    effects.insert(QStringLiteral("isInvertColor"), false);
    return effects;
}

} // namespace

TEST_F(viewerEffectsTest, installingCompletesMissingKeysAndAnEqualOneChangesNothing)
{
    viewerController& v = makeViewer();
    EXPECT_FALSE(v.hasItemEffects());
    // Toggles do nothing before a dictionary is installed.
    v.toggleGrayscale();
    EXPECT_TRUE(v.itemEffects().isEmpty());

    const int before = statusPosts;
    // A dictionary with a single key is enough: what is missing is filled in, and the whole
    // installation posts one status change.
    v.setItemEffects({ { QStringLiteral("isGrayscale"), true } });
    EXPECT_EQ(statusPosts, before + 1);
    const QVariantMap installed = v.itemEffects();
    // The last row checks that completing the dictionary does not overwrite the value that was
    // given.
    const struct {
        const char* key;
        QVariant value;
    } completed[] = { { "coreSharpenBias", 0.5f }, { "unsharpenBias", 1 }, { "isSetBlackPointAsManually", false },
        { "blackPoint", 0 }, { "isSetWhitePointAsManually", false }, { "whitePoint", 0 }, { "isInvertColor", false },
        { "isGrayscale", true } };
    for (const auto& row : completed)
        EXPECT_EQ(installed.value(QLatin1String(row.key)), row.value) << row.key;

    // Installing the completed map again is recognised as equal, so the status count does not
    // move.
    v.setItemEffects(installed);
    EXPECT_EQ(statusPosts, before + 1);
    EXPECT_EQ(v.itemEffects(), installed);
    EXPECT_TRUE(published().value(QStringLiteral("isGrayscale")).toBool());
}

TEST_F(viewerEffectsTest, eachKeyReactsByItsRow)
{
    const QByteArray red = platform::archivedColor(QColor(255, 0, 0));
    // Each row changes one key on a freshly opened book. The switches make an undo entry with a
    // title, while numeric strengths make none. The points and colours neither remake nor save
    // here, because the effect that uses them is off; manualPointsGateTheirPointAndEndPicking
    // shows a point that does remake.
    const struct {
        const char* key;
        QVariant value;
        bool remakes;
        const char* undoTitle; // null: no undo entry
        bool savesHistory;
        bool redrawsSpread;
    } rows[] = {
        { "isSharpen", true, true, "Sharpen On", true, false },
        { "isGrayscale", true, true, "Grayscale On", true, false },
        { "isAutoLevel", true, true, "Auto Level On", true, false },
        { "isInvertColor", true, true, "Invert Color On", true, false },
        { "isBlur", true, true, "Blur On", true, false },
        { "isUnsharpen", true, true, "Unsharpen Mask On", true, false },
        { "isColorize", true, true, "Colorize On", true, false },
        { "coreSharpenBias", 2.0f, true, nullptr, true, false },
        { "unsharpenBias", 3, true, nullptr, true, false },
        { "isSetBlackPointAsManually", true, true, nullptr, true, false },
        { "blackPoint", 40, false, nullptr, false, false },
        { "whitePoint", 200, false, nullptr, false, false },
        { "colorizeDarkColor", red, false, nullptr, false, false },
        // Colorize is off: leaving colour pages alone changes nothing yet.
        { "isColorizeAffectToColor", false, false, nullptr, false, false },
        { "isSpreadPageShadow", true, false, "Insert Shadow in Spread Pages", false, true },
        { "spreadPageShadowWidth", 0.1f, false, nullptr, false, true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        // A new viewer for each row, so undo entries and switches turned on by earlier rows cannot
        // affect this one.
        makeViewer();
        fakeReadGroup& group = openBook();
        platform::UndoManager* undo = viewer->undoManager();
        ASSERT_NE(undo, nullptr);
        const int updates = group.effectUpdates;
        // Saves of the opening are out of the way.
        viewer->flushPendingHistorySave();
        const qsizetype saves = history->savedStates().size();
        page()->calls.clear();
        const QString key = QLatin1String(row.key);
        // The spread shadow keys belong to the viewer's own dictionary and the rest to the item
        // dictionary. Writing to the wrong one would not trigger the reaction under test.
        effectsDictionary* dict = key.contains(QLatin1String("Shadow")) ? viewer->viewerEffectsDictionary() : &items();
        dict->setValue(key, row.value);
        viewer->flushPendingHistorySave();
        EXPECT_EQ(history->savedStates().size() > saves, row.savesHistory);
        // Checked before settle(), as this redraw comes at once. The remake is delayed, so its
        // count is read only after the clock has moved.
        EXPECT_EQ(page()->calls.contains(QStringLiteral("redraw")), row.redrawsSpread);
        settle();
        EXPECT_EQ(group.effectUpdates - updates, row.remakes ? 1 : 0);
        EXPECT_EQ(undo->undoActionName(), row.undoTitle ? QString::fromLatin1(row.undoTitle) : QString());
        EXPECT_EQ(undo->canUndo(), row.undoTitle != nullptr);
        viewer.reset();
        tavrintest::processEvents();
    }
}

TEST_F(viewerEffectsTest, manualPointsGateTheirPointAndEndPicking)
{
    makeViewer();
    fakeReadGroup& group = openBook();
    items().setValue(QStringLiteral("isAutoLevel"), true);
    items().setValue(QStringLiteral("isSetBlackPointAsManually"), true);
    // Lets the remake caused by the two switches finish, so it is not counted together with that
    // of the black point.
    settle();
    viewer->setIsProgressSelectBlackPoint(true);
    EXPECT_TRUE(viewer->isProgressSelectBlackPoint());
    int updates = group.effectUpdates;
    items().setValue(QStringLiteral("blackPoint"), 30);
    settle();
    EXPECT_EQ(group.effectUpdates, updates + 1);

    items().setValue(QStringLiteral("isSetBlackPointAsManually"), false);
    // Turning the manual point off ends the picking immediately, without waiting for the delay.
    EXPECT_FALSE(viewer->isProgressSelectBlackPoint());
    settle();
    updates = group.effectUpdates;
    // 31 differs from the 30 set above, so this is a real change; it remakes nothing because the
    // manual switch is now off.
    items().setValue(QStringLiteral("blackPoint"), 31);
    settle();
    EXPECT_EQ(group.effectUpdates, updates);
}

TEST_F(viewerEffectsTest, burstsRemakeOnce)
{
    makeViewer();
    fakeReadGroup& group = openBook();
    int updates = group.effectUpdates;
    viewer->toggleSharpen();
    // 40 is well inside the 0.1 s delay, so the second toggle joins the remake that is still
    // waiting. One remake follows even though the two toggles cancel out.
    clock->advance(40);
    viewer->toggleSharpen();
    settle();
    EXPECT_EQ(group.effectUpdates, updates + 1);

    updates = group.effectUpdates;
    // Fifty changes 5 apart take 250 on the clock, longer than the delay itself. That nothing has
    // been remade by then shows that each change starts the wait again.
    for (int i = 0; i < 50; ++i) {
        items().setValue(QStringLiteral("coreSharpenBias"), 0.5f + float(i) / 10);
        clock->advance(5);
    }
    EXPECT_EQ(group.effectUpdates, updates);
    settle();
    EXPECT_EQ(group.effectUpdates, updates + 1);
    // The last value reached the pages.
    EXPECT_FLOAT_EQ(published().value(QStringLiteral("coreSharpenBias")).toFloat(), 5.4f);
}

TEST_F(viewerEffectsTest, undoAndRedoOfASwitchKeepTheirTitle)
{
    makeViewer();
    openBook();
    platform::UndoManager* undo = viewer->undoManager();
    viewer->toggleSharpen();
    tavrintest::processEvents();
    settle();
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Sharpen On"));

    QAction undoItem;
    undoItem.setProperty(responderChain::actionNameProperty, QStringLiteral("undo:"));
    EXPECT_TRUE(viewer->validateMenuItem(&undoItem));
    EXPECT_EQ(undoItem.text(), QStringLiteral("Undo Sharpen On"));

    // Undoing switches sharpening off, yet the redo title stays "Sharpen On": the title names the
    // recorded action and not the state it leads to.
    undo->undo();
    EXPECT_FALSE(viewer->itemEffects().value(QStringLiteral("isSharpen")).toBool());
    EXPECT_EQ(undo->redoActionName(), QStringLiteral("Sharpen On"));
    // Moves the clock between undo and redo, so the redo is not taken for a repeat of the change
    // just made.
    settle();
    undo->redo();
    EXPECT_TRUE(viewer->itemEffects().value(QStringLiteral("isSharpen")).toBool());
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Sharpen On"));
    settle();

    // While registration is suspended (a restore just ran) a toggle adds nothing.
    undo->removeAllActions();
    viewer->restoreItemEffects(viewer->itemEffects());
    // Has to follow the restore without advancing the clock, since registration comes back after a
    // short delay. openBook() passes that delay for the other tests.
    viewer->toggleGrayscale();
    tavrintest::processEvents();
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(viewerEffectsTest, restoreToDefaultAndItsUndoGiveBackExactDictionaries)
{
    makeViewer();
    openBook();
    platform::UndoManager* undo = viewer->undoManager();
    // A switch, a number, an archived colour and a key of the viewer's own dictionary are all
    // changed, so the undo has to bring back each kind of value and both dictionaries.
    items().setValue(QStringLiteral("isGrayscale"), true);
    items().setValue(QStringLiteral("coreSharpenBias"), 3.0f);
    items().setValue(QStringLiteral("colorizeDarkColor"), platform::archivedColor(QColor(1, 2, 3)));
    viewer->viewerEffectsDictionary()->setValue(QStringLiteral("isSpreadPageShadow"), true);
    settle();
    // Removes the entries made by the set-up, so the restore is the only thing left to undo.
    undo->removeAllActions();
    // Taken after settle(), so no delayed change can alter the state that the undo is compared
    // with.
    const QVariantMap items0 = viewer->itemEffects();
    const QVariantMap whole0 = viewer->viewerEffects();

    viewer->performAction(QStringLiteral("restoreToDefaultEffects:"), nullptr);
    tavrintest::processEvents();
    settle();
    EXPECT_EQ(viewer->itemEffects(), completedDefaults());
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Restore to Default"));

    undo->undo();
    tavrintest::processEvents();
    settle();
    EXPECT_EQ(viewer->itemEffects(), items0);
    EXPECT_EQ(viewer->viewerEffects(), whole0);
    // The restore's own writes added nothing: one undo, now gone.
    EXPECT_FALSE(undo->canUndo());
    // The undo writes both dictionaries back, and those writes must not register either, or they
    // would replace this redo entry.
    EXPECT_EQ(undo->redoActionName(), QStringLiteral("Restore to Default"));

    undo->redo();
    tavrintest::processEvents();
    settle();
    EXPECT_EQ(viewer->itemEffects(), completedDefaults());
    EXPECT_FALSE(undo->canRedo());
}

TEST_F(viewerEffectsTest, restoringDropsLegacyKeysAndInitialisingLeavesColourPages)
{
    makeViewer();
    openBook();
    // The copy gets two keys that the viewer drops and loses one that it needs, so a single
    // restore shows both the clean-up and the completion; the missing sharpening bias comes back
    // as 0.5.
    QVariantMap stored = viewer->itemEffects();
    stored.insert(QStringLiteral("autoLevelStrength"), 0.4);
    stored.insert(QStringLiteral("autoLevelBlackPoint"), 3);
    stored.remove(QStringLiteral("coreSharpenBias"));
    viewer->restoreItemEffects(stored);
    EXPECT_FALSE(viewer->itemEffects().contains(QStringLiteral("autoLevelStrength")));
    EXPECT_FALSE(viewer->itemEffects().contains(QStringLiteral("autoLevelBlackPoint")));
    EXPECT_EQ(viewer->itemEffects().value(QStringLiteral("coreSharpenBias")), QVariant(0.5f));
    settle();

    EXPECT_TRUE(viewer->itemEffects().value(QStringLiteral("isColorizeAffectToColor")).toBool());
    // The registered default lets colorize affect colour pages, as the line above shows;
    // initialising switches that off and writes the result back as the stored default.
    viewer->initializeEffects();
    EXPECT_FALSE(viewer->itemEffects().value(QStringLiteral("isColorizeAffectToColor")).toBool());
    const QVariantMap defaults
        = platform::UserDefaults::standard().dictionaryForKey(QStringLiteral("viewerItemEffects"));
    EXPECT_EQ(defaults, viewer->itemEffects());

    // Save as Default: a new viewer starts with the current effects.
    items().setValue(QStringLiteral("isInvertColor"), true);
    viewer->saveCurrentAsDefaultEffects();
    viewer.reset();
    // The second book has no history record, so its inverted colours can only come from the saved
    // defaults.
    makeViewer();
    openBook(secondBook);
    EXPECT_TRUE(viewer->itemEffects().value(QStringLiteral("isInvertColor")).toBool());
}

TEST_F(viewerEffectsTest, eachBookReopensWithItsOwnEffectsAndTogglesStayUndoable)
{
    viewerHistoryRecord record;
    // History is consulted because SetUp sets restoreHistory to 1. The record carries just one
    // key, so opening also has to complete it.
    record.fullPath = secondBook;
    record.viewerItemEffectsDict = QVariantMap { { QStringLiteral("isGrayscale"), true } };
    history->records.insert(secondBook, record);
    makeViewer();
    openBook();
    // The first book has no record, which shows that the true found after opening the second one
    // comes from the record and not from the defaults.
    EXPECT_FALSE(viewer->itemEffects().value(QStringLiteral("isGrayscale")).toBool());
    openBook(secondBook);
    EXPECT_TRUE(viewer->itemEffects().value(QStringLiteral("isGrayscale")).toBool());
    viewer->undoManager()->removeAllActions();
    // Opening restored the effects, which suspends undo registration; openBook() waits that out,
    // so this toggle is recorded.
    viewer->toggleBlur();
    tavrintest::processEvents();
    EXPECT_EQ(viewer->undoManager()->undoActionName(), QStringLiteral("Blur On"));
}

TEST_F(viewerEffectsTest, pickedPoints)
{
    // A picked black point is taken only if it is below the white point, and a white point only if
    // it is above the black one; equal levels are refused. 900 is first clamped to 255 and then
    // accepted, as 255 is above 10. With auto level off the pick changes nothing.
    const struct {
        const char* label;
        bool autoLevel;
        bool pickBlack;
        int level;
        int black;
        int white;
    } rows[] = {
        { "black below white", true, true, 40, 40, 200 },
        { "black at white", true, true, 200, 10, 200 },
        { "black above white", true, true, 230, 10, 200 },
        { "white above black", true, false, 180, 10, 180 },
        { "white at black", true, false, 10, 10, 200 },
        { "clamped", true, false, 900, 10, 255 },
        { "auto level off", false, true, 40, 10, 200 },
    };
    makeViewer();
    openBook();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // The viewer is shared by the rows and an accepted pick changes a point, so each row sets
        // both switches and both points again.
        items().setValue(QStringLiteral("isAutoLevel"), row.autoLevel);
        items().setValue(QStringLiteral("isSetBlackPointAsManually"), true);
        items().setValue(QStringLiteral("isSetWhitePointAsManually"), true);
        items().setValue(QStringLiteral("blackPoint"), 10);
        items().setValue(QStringLiteral("whitePoint"), 200);
        if (row.pickBlack)
            viewer->setIsProgressSelectBlackPoint(true);
        else
            viewer->setIsProgressSelectWhitePoint(true);
        // One pick mode at most.
        EXPECT_NE(viewer->isProgressSelectBlackPoint(), viewer->isProgressSelectWhitePoint());
        viewer->updateAutoLevelPoint(row.level);
        EXPECT_EQ(items().value(QStringLiteral("blackPoint")).toInt(), row.black);
        EXPECT_EQ(items().value(QStringLiteral("whitePoint")).toInt(), row.white);
        settle();
    }
}

TEST_F(viewerEffectsTest, pagePointsFillOnlyTheAutomaticPoints)
{
    makeViewer();
    fakeReadGroup& group = openBook();
    // Gives the first page its own measured points, which differ from the values set below so that
    // the source of each result can be told.
    group.itemAtIndex(0)->setBlackPoint(12);
    group.itemAtIndex(0)->setWhitePoint(240);
    items().setValue(QStringLiteral("isAutoLevel"), true);
    items().setValue(QStringLiteral("isSetWhitePointAsManually"), true);
    items().setValue(QStringLiteral("whitePoint"), 180);
    // Only the white point is manual, so the black point takes the page's 12 while the white point
    // keeps 180 and not the page's 240.
    viewer->updateBlackAndWhitePoint();
    EXPECT_EQ(items().value(QStringLiteral("blackPoint")).toInt(), 12);
    EXPECT_EQ(items().value(QStringLiteral("whitePoint")).toInt(), 180);
}

TEST_F(viewerEffectsTest, colourChangeRebuildsTheMapAndColorizeUsesIt)
{
    makeViewer();
    fakeReadGroup& group = openBook();
    const QImage before = viewer->itemSettings()->current().colorMap;
    const int updates = group.effectUpdates;
    // With the same green for all four colours the map is one flat colour, so the pixel read in
    // the middle does not depend on how the colours are blended.
    for (const char* key :
        { "colorizeDarkestColor", "colorizeDarkColor", "colorizeLightColor", "colorizeLightestColor" })
        items().setValue(QLatin1String(key), platform::archivedColor(QColor(0, 200, 0)));
    settle();
    const QImage map = viewer->itemSettings()->current().colorMap;
    // Colorize is off, so the map is rebuilt without remaking the pages.
    EXPECT_EQ(group.effectUpdates, updates);
    // An assertion, because pixel(128, 0) further down needs the map to be that wide.
    ASSERT_EQ(map.width(), 256);
    EXPECT_NE(map, before);
    EXPECT_EQ(qGreen(map.pixel(128, 0)), 200);

    viewer->toggleColorize();
    settle();
    EXPECT_EQ(group.effectUpdates, updates + 1);
    // Switching colorize on uses the map built earlier and does not produce a different one.
    EXPECT_EQ(viewer->itemSettings()->current().colorMap, map);
}

TEST_F(viewerEffectsTest, overlappingRemakesGiveBackTheAnimation)
{
    makeViewer();
    fakeReadGroup& group = openBook();
    page()->paused = false;
    viewer->updateEffects();
    EXPECT_TRUE(page()->paused);
    EXPECT_TRUE(viewer->isRemakingEffects());
    // The second remake starts while the first has the animation paused. That pause must not be
    // taken for the user's own, or the animation would stay stopped after the finish.
    viewer->updateEffects();
    EXPECT_EQ(group.effectUpdates, 2);
    page()->calls.clear();
    // One finish ends both overlapping remakes: the flag is cleared, the animation runs again and
    // the page is fitted anew.
    viewer->didFinishUpdatePreloadData();
    EXPECT_FALSE(page()->paused);
    EXPECT_FALSE(viewer->isRemakingEffects());
    EXPECT_TRUE(page()->calls.contains(QStringLiteral("refit")));

    // An animation the user had paused stays paused.
    page()->paused = true;
    viewer->updateEffects();
    viewer->didFinishUpdatePreloadData();
    EXPECT_TRUE(page()->paused);
}

TEST_F(viewerEffectsTest, remakingAnnouncesTheThumbnailsToRemake)
{
    makeViewer();
    openBook();
    QStringList heard;
    auto& centre = platform::NotificationCenter::defaultCenter();
    // An empty name observes all notifications, so both names can be collected by one observer.
    const auto token
        = centre.addObserver(QString(), nullptr, [&](const platform::Notification& n) { heard.append(n.name()); });
    scope.set(QStringLiteral("isUsingQuickLoad"), false);
    viewer->updateEffects();
    scope.set(QStringLiteral("isUsingQuickLoad"), true);
    // The remake runs once with quick load off and once with it on and limited to one image. The
    // test asks that both announcements are heard, not which run made which.
    scope.set(QStringLiteral("quickLoadImageCount"), 1);
    viewer->updateEffects();
    // Removed before the checks because the observer refers to a local list.
    centre.removeObserver(token);
    EXPECT_TRUE(heard.contains(QStringLiteral("remakingCurrentThumbnails")));
    EXPECT_TRUE(heard.contains(QStringLiteral("remakingAllThumbnails")));
}

TEST_F(viewerEffectsTest, storedValuesAreCheckedBeforeThePagesSeeThem)
{
    QByteArray noise(64, '\0');
    for (char& byte : noise)
        byte = char(QRandomGenerator::global()->bounded(256));
    // One value for each kind of damage: text where a switch or a number belongs, numbers far
    // outside their range, and bytes that are no archived colour. The valid isGrayscale among them
    // has to survive.
    const QVariantMap hostile { { QStringLiteral("isSharpen"), QStringLiteral("yes please") },
        { QStringLiteral("isGrayscale"), true }, { QStringLiteral("blackPoint"), 1000 },
        { QStringLiteral("whitePoint"), -5 }, { QStringLiteral("coreSharpenBias"), 1e12 },
        { QStringLiteral("unsharpenBias"), QStringLiteral("lots") }, { QStringLiteral("colorizeDarkColor"), noise } };
    viewerHistoryRecord record;
    record.fullPath = effectsBook;
    record.viewerItemEffectsDict = hostile;
    history->records.insert(effectsBook, record);
    // The stored defaults are not even a dictionary.
    scope.set(QStringLiteral("viewerItemEffects"), QStringLiteral("grayscale please"));

    makeViewer();
    openBook();
    // The checks apply to the published copy: 1000 becomes 255, -5 becomes 0, 1e12 becomes 100,
    // and text reads as off or 0. A colour that cannot be read is left out altogether.
    const QVariantMap pages = published();
    EXPECT_FALSE(pages.value(QStringLiteral("isSharpen")).toBool());
    EXPECT_TRUE(pages.value(QStringLiteral("isGrayscale")).toBool());
    EXPECT_EQ(pages.value(QStringLiteral("blackPoint")).toInt(), 255);
    EXPECT_EQ(pages.value(QStringLiteral("whitePoint")).toInt(), 0);
    EXPECT_FLOAT_EQ(pages.value(QStringLiteral("coreSharpenBias")).toFloat(), 100.0f);
    EXPECT_EQ(pages.value(QStringLiteral("unsharpenBias")).toInt(), 0);
    EXPECT_FALSE(pages.contains(QStringLiteral("colorizeDarkColor")));
    // The stored dictionary itself is left as it was.
    EXPECT_EQ(viewer->itemEffects().value(QStringLiteral("isSharpen")), QVariant(QStringLiteral("yes please")));

    // A second viewer opening another book with the broken defaults opens with no effect.
    viewer.reset();
    makeViewer();
    // This book has no record, so the viewer turns to the stored defaults, which are plain text
    // here, and the text must not be mistaken for the effect it names.
    openBook(secondBook);
    EXPECT_FALSE(published().value(QStringLiteral("isGrayscale")).toBool());
}

TEST_F(viewerEffectsTest, effectRowsAreCheckedByTheirState)
{
    makeViewer();
    QAction row;
    row.setProperty(responderChain::actionNameProperty, QStringLiteral("toggleGrayscale:"));
    // Before a book is opened there is no item dictionary, so the row is disabled.
    EXPECT_FALSE(viewer->validateMenuItem(&row));
    openBook();
    EXPECT_TRUE(viewer->validateMenuItem(&row));
    EXPECT_FALSE(row.isChecked());
    viewer->performAction(QStringLiteral("toggleGrayscale:"), &row);
    // The mark is set by validation and not by the command, so the row has to be validated again
    // before it is read.
    EXPECT_TRUE(viewer->validateMenuItem(&row));
    EXPECT_TRUE(row.isChecked());
}
