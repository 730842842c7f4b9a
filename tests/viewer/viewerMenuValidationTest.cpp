// Menu and toolbar validation of the viewer: the pure rules as tables, then a viewer over the scripted
// page view and document (its state set directly), each row validated as the menu bar would before
// it opens or its key fires.
#include "viewerOpening.h"

#include "platform/UserDefaults.h"
#include "testHelpers.h"
#include "ui/responderChain.h"
#include "ui/settingsTable.h"
#include "viewer/tavoViewerDefaultToolbarItem.h"
#include "viewer/tavoViewerToolbar.h"
#include "viewer/viewerMenuRules.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// ---- The pure rules ----

TEST(viewerMenuRulesTest, pageCommandsFollowTheDirection)
{
    // The tags form pairs, and swapping gives each tag its partner's command: 122 is skipPrevious:
    // when plain and skipNext: when swapped, while 123 does the reverse. Titles are listed only
    // for the swapped side.
    const struct {
        int tag;
        const char* plainAction;
        const char* swappedAction;
        const char* swappedTitle;
    } cases[] = {
        { 122, "skipPrevious:", "skipNext:", "Skip Next" },
        { 123, "skipNext:", "skipPrevious:", "Skip Previous" },
        { 124, "shiftPrevious:", "shiftNext:", "Shift Next" },
        { 125, "shiftNext:", "shiftPrevious:", "Shift Previous" },
        { 126, "moveToFirst:", "moveToLast:", "Move to Last" },
        { 127, "moveToLast:", "moveToFirst:", "Move to First" },
        { 128, "movePreviousBookmark:", "moveNextBookmark:", "Move Next Bookmark" },
        { 129, "moveNextBookmark:", "movePreviousBookmark:", "Move Previous Bookmark" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // EXPECT_STREQ compares the characters, where a plain equality would compare the two
        // pointers.
        EXPECT_STREQ(pageCommandForTag(c.tag, false)->actionName, c.plainAction);
        EXPECT_STREQ(pageCommandForTag(c.tag, true)->actionName, c.swappedAction);
        EXPECT_STREQ(pageCommandForTag(c.tag, true)->title, c.swappedTitle);
        // The bookmark pair is 128 and 129, so the comparison is true for just the last two
        // entries.
        EXPECT_EQ(isBookmarkCommand(c.plainAction), c.tag >= 128);
    }
    // These are 0, which a row without a tag property reads as, the neighbours just outside the
    // range 122 to 129, and a valid tag with its sign turned.
    for (int tag : { 0, 120, 121, 130, -122 })
        EXPECT_FALSE(pageCommandForTag(tag, true)) << tag;
    // Only right to left with the setting on swaps; any non-zero setting is on.
    EXPECT_FALSE(isSwappedDirection(false, 1));
    EXPECT_FALSE(isSwappedDirection(true, 0));
    EXPECT_TRUE(isSwappedDirection(true, 1));
    // The low 32 bits of this value are all zero, so a rule that narrowed the setting to 32 bits
    // would take it for off.
    EXPECT_TRUE(isSwappedDirection(true, qint64(1) << 62));
}

TEST(viewerMenuRulesTest, thumbnailRowsBySettingAndBarSide)
{
    using rule = thumbnailsRowRule;
    // With the setting off, the position does not matter: 1208 shows and 1209 hides, even at 7.
    // With it on, position 0 exchanges the two, position 1 keeps them as they were, and the other
    // positions tried, 7 and -1, leave the row unchanged. The idle display is needed in one entry
    // only, where 1208 hides.
    const struct {
        int tag;
        bool on;
        qint64 position;
        rule::change action;
        bool idleDisplay;
    } cases[] = {
        { 1208, false, 0, rule::toShow, false },
        { 1208, false, 7, rule::toShow, false },
        { 1208, true, 0, rule::toHide, true },
        { 1208, true, 1, rule::toShow, false },
        { 1208, true, 7, rule::unchanged, false },
        { 1209, false, 0, rule::toHide, false },
        { 1209, true, 0, rule::toShow, false },
        { 1209, true, 1, rule::toHide, false },
        { 1209, true, -1, rule::unchanged, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << " on " << c.on << " position " << c.position);
        const std::optional<rule> found = thumbnailsRuleForTag(c.tag, c.on, c.position);
        // The rule must exist even where its action is unchanged, because the key below is still
        // taken from it. The assertion also guards the dereferences that follow.
        ASSERT_TRUE(found);
        EXPECT_EQ(found->action, c.action);
        EXPECT_EQ(found->needsIdleDisplay, c.idleDisplay);
        EXPECT_EQ(found->needsNoSheet, c.tag == 1208);
        // The key depends on the tag alone: 1208 has Up even when it hides, and 1209 has Down even
        // when it shows.
        EXPECT_EQ(found->key, c.tag == 1208 ? Qt::Key_Up : Qt::Key_Down);
    }
    EXPECT_FALSE(thumbnailsRuleForTag(1207, true, 0));
}

TEST(viewerMenuRulesTest, otherRowsAndToolbarTexts)
{
    // A tolerance of 5 is one of the presets, so the "Other" row keeps its bare title and no mark.
    // 7 is not, so the value and the suffix are added in brackets and the row is checked, which
    // gives "(7 %)".
    const otherRowLook preset
        = otherRowFor(5, tolerancePresets, QStringLiteral("Other Tolerance..."), QStringLiteral(" %"));
    EXPECT_EQ(preset.title, QStringLiteral("Other Tolerance..."));
    EXPECT_FALSE(preset.checked);
    const otherRowLook own
        = otherRowFor(7, tolerancePresets, QStringLiteral("Other Tolerance..."), QStringLiteral(" %"));
    EXPECT_EQ(own.title, QStringLiteral("Other Tolerance... (7 %)"));
    EXPECT_TRUE(own.checked);

    // Each entry drops the strongest state of the one before, which fixes the order: loading wins
    // over slideshow, and slideshow over connecting. With none of them the item is disabled and
    // its tip names two of its uses.
    const struct {
        bool loading, slideshow, connecting;
        const char* toolTip;
        bool enabled;
    } stops[] = {
        { true, true, true, "Stop loading", true },
        { false, true, true, "Stop slideshow", true },
        { false, false, true, "Stop remote control connection", true },
        { false, false, false, "Stop loading, or stop slideshow", false },
    };
    for (const auto& c : stops) {
        EXPECT_STREQ(stopItemFor(c.loading, c.slideshow, c.connecting).toolTip, c.toolTip);
        EXPECT_EQ(stopItemFor(c.loading, c.slideshow, c.connecting).enabled, c.enabled);
    }
    // The second argument says whether the direction is swapped, so 102 with true puts Next first
    // while 103 with false keeps Prev first.
    EXPECT_STREQ(pairItemFor(102, true)->label, "Next/Prev");
    EXPECT_STREQ(pairItemFor(102, true)->toolTip0, "Move to next page");
    EXPECT_STREQ(pairItemFor(103, false)->label, "Skip Prev/Next");
    EXPECT_STREQ(pairItemFor(104, true)->toolTip1, "Shift 1 page to back");
    EXPECT_FALSE(pairItemFor(105, true));
    EXPECT_EQ(checkedToolbarDisplayMode(2), toolbarIconOnly);
    // A number that is no known mode falls back to icon and label, so a stored value of 99 still
    // gives a usable toolbar.
    EXPECT_EQ(checkedToolbarDisplayMode(99), toolbarIconAndLabel);
}

// ---- A viewer over the scripted document ----

// A viewer whose thumbnails and position-bar side the test sets.
class barSideViewer : public viewerController {
public:
    using viewerController::viewerController;
    // The answer comes from the flag below, so a test can pair any shown state with any bar side
    // without real thumbnails. Performing a show or hide action does not change the flag by
    // itself.
    bool hasThumbnails() const override { return thumbnailsShown; }
    int progressBarPosition() const override { return barPosition; }
    bool thumbnailsShown = false;
    // At position 1 the thumbnail rows mean the same with the swapping setting on or off, so tests
    // that don't care about the side get the plain rows.
    int barPosition = 1;
};

// Tests change the settings or the script, call make() for a viewer over the fakes, and then
// validate free-standing rows against it. Settings start from a left-to-right, unswapped baseline
// in SetUp, so a test states only what differs.
class viewerMenuValidationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        // Each test gets its own clock and shares it with the viewer's environment. Work that
        // waits on this clock goes on only when a test or openAndLoad moves it.
        clock = std::make_shared<platform::ManualClock>();
        for (const auto& [key, value] : { std::pair { "restoreHistory", 0 }, { "transitionEffect", 0 },
                 { "isSpread", 0 }, { "isRTL", 0 }, { "scalingOption", 0 }, { "shortcutSwappingInRtl", 0 },
                 { "defaultPageOrder", 0 }, { "thumbnailsStyle", 0 }, { "isOpenSubFolders", 0 } })
            settings.set(QString::fromLatin1(key), value);
        // The settings the viewer's switches store, given back after each test.
        for (const char* key : { "firstPageIsCorver", "interpolationSetting", "showPixelsWhenZoomingIn", "tolerance",
                 "trimmingMargin", "viewerFileSortOrder", "previewThumbnailSize" })
            settings.touch(QString::fromLatin1(key));
        settings.touch(QStringLiteral("viewerSkipPageNumber"));
        settings.touch(QStringLiteral("slideshowInterval"));
        // The toolbar stores its display mode under this key, and a new toolbar reads it at the
        // start, so a mode left behind would reach the next test.
        settings.touch(QString::fromLatin1(tavoViewerToolbar::configurationKey));
    }

    void TearDown() override
    {
        // The viewer goes while the clock and script it was built with still exist, and the events
        // it leaves pending are then run.
        viewer.reset();
        tavrintest::processEvents();
    }

    // A viewer on a 12-page book, loaded; with open false, an empty viewer.
    barSideViewer& make(bool open = true)
    {
        // The lambda captures the fixture, not a copy of the script, so a read group made later
        // sees whatever script the test has set by then. The defaults of 12 pages and the path are
        // written first, which lets a script override them.
        auto env = scriptedEnvironment(
            std::make_shared<fakeDisplayMaker>(), std::make_shared<fakeHistory>(), clock, [this](fakeReadGroup& g) {
                g.pageCount = 12;
                g.source->m_fullPath = QStringLiteral("/books/menus");
                // An empty std::function throws when called, and tests that need no special
                // document leave it empty.
                if (script)
                    script(g);
            });
        // Without this reset, the assignment below would build the new viewer while the old one
        // was still alive, and the two would share the clock and the settings for a moment. It
        // also means that a reference from an earlier make() is no longer valid after this call.
        viewer.reset();
        viewer = std::make_unique<barSideViewer>(nullptr, nullptr, openEventLocalFiles, env);
        // This has to be EXPECT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns a reference.
        if (open)
            EXPECT_TRUE(openAndLoad(*viewer, QStringLiteral("/books/menus"), *clock));
        return *viewer;
    }

    // The cast is unchecked and the pointer is dereferenced, so this needs a viewer with an open
    // book. After make(false) readGroup() is null.
    fakeReadGroup& group() { return static_cast<fakeReadGroup&>(*viewer->readGroup()); }
    fakePageView& page() { return static_cast<fakePageView&>(*viewer->pageViewInterface()); }

    // A menu row as the main menu makes it.
    std::unique_ptr<QAction> row(const char* name, int tag = 0, const char* title = "")
    {
        // The action has no parent, so the returned pointer is its only owner and it must outlive
        // the validation call.
        auto item = std::make_unique<QAction>(QString::fromUtf8(title));
        // Validation reads the name and tag from these two properties and may rewrite the name,
        // which is why tests read it back through actionOf().
        item->setProperty(responderChain::actionNameProperty, QString::fromLatin1(name));
        item->setProperty(responderChain::tagProperty, tag);
        return item;
    }

    static QString actionOf(const QAction& item)
    {
        return item.property(responderChain::actionNameProperty).toString();
    }

    std::shared_ptr<platform::ManualClock> clock;
    std::function<void(fakeReadGroup&)> script;
    std::unique_ptr<barSideViewer> viewer;
    // As the last member this is destroyed first, but TearDown has already reset the viewer by
    // then, so no viewer is alive when the settings are given back.
    settingsScope settings;
};

TEST_F(viewerMenuValidationTest, pageCommandRowsFollowDirectionAndSetting)
{
    barSideViewer& v = make();
    // Of the four combinations only right to left with the setting at 1 swaps. One viewer serves
    // them all, which also shows that validation picks up a changed setting or direction without a
    // new viewer.
    for (const bool rtl : { false, true }) {
        for (const int swapping : { 0, 1 }) {
            settings.set(QStringLiteral("shortcutSwappingInRtl"), swapping);
            v.setIsRtl(rtl);
            const bool swapped = rtl && swapping;
            for (int tag = 122; tag <= 127; ++tag) {
                SCOPED_TRACE(testing::Message() << "rtl " << rtl << " setting " << swapping << " tag " << tag);
                // The row starts as skipPrevious: whatever its tag, so a correct name afterwards
                // can only come from the tag. Tag 126, for example, ends as moveToFirst: or
                // moveToLast:.
                auto item = row("skipPrevious:", tag);
                EXPECT_TRUE(v.validateMenuItem(item.get()));
                EXPECT_EQ(actionOf(*item), QString::fromLatin1(pageCommandForTag(tag, swapped)->actionName));
                EXPECT_EQ(item->text(), QString::fromLatin1(pageCommandForTag(tag, swapped)->title));
                // The rewritten row is rewritten back when the direction turns again.
                item->setProperty(responderChain::actionNameProperty, QStringLiteral("moveToLast:"));
                v.validateMenuItem(item.get());
                EXPECT_EQ(actionOf(*item), QString::fromLatin1(pageCommandForTag(tag, swapped)->actionName));
            }
        }
    }
    // A page move cannot start while sharing: every page row is grey.
    v.sharingCurrentItem(nullptr);
    for (int tag = 122; tag <= 127; ++tag) {
        auto item = row("skipNext:", tag);
        EXPECT_FALSE(v.validateMenuItem(item.get())) << tag;
    }
}

// The row says "previous", but right to left with swapping on turns tag 122 into skipNext:. From
// page index 5 with a skip of 3 the viewer must prepare index 8; the unchanged action would have
// aimed at 2.
TEST_F(viewerMenuValidationTest, skipRowPerformsItsRewrittenAction)
{
    settings.set(QStringLiteral("viewerSkipPageNumber"), 3);
    settings.set(QStringLiteral("shortcutSwappingInRtl"), 1);
    barSideViewer& v = make();
    v.setIsRtl(true);
    group().current = 5;
    // Opening the book may already have recorded prepares, and the count of one below must cover
    // this action alone.
    group().prepares.clear();
    auto item = row("skipPrevious:", 122, "Skip Previous");
    // perform() has to validate the row before it reads the action name, otherwise the old name
    // would run. The changed title checked next shows that validation took place.
    ASSERT_TRUE(responderChain::perform({ &v }, item.get()));
    EXPECT_EQ(item->text(), QStringLiteral("Skip Next"));
    ASSERT_EQ(group().prepares.size(), 1);
    EXPECT_EQ(group().prepares.first().index, 8);
}

TEST_F(viewerMenuValidationTest, thumbnailRowsBySettingSideAndState)
{
    barSideViewer& v = make();
    // A row is enabled only when its action would change something: Show while the bar is hidden,
    // Hide while it is shown. Where the position has no rule, as with the setting on and position
    // 7, the title, action and enabled state stay as they came.
    const struct {
        int tag;
        int setting;
        int position;
        bool shown;
        const char* title; // empty: unchanged
        const char* action;
        bool enabled;
    } cases[] = {
        { 1208, 0, 0, false, "Show Thumbnails Bar", "showThumbnails:", true },
        { 1208, 0, 0, true, "Show Thumbnails Bar", "showThumbnails:", false },
        { 1208, 1, 0, true, "Hide Thumbnails Bar", "hideThumbnails:", true },
        { 1208, 1, 0, false, "Hide Thumbnails Bar", "hideThumbnails:", false },
        { 1208, 1, 1, false, "Show Thumbnails Bar", "showThumbnails:", true },
        { 1208, 1, 7, true, "", "kept:", true },
        { 1209, 0, 1, true, "Hide Thumbnails Bar", "hideThumbnails:", true },
        { 1209, 0, 7, false, "Hide Thumbnails Bar", "hideThumbnails:", false },
        { 1209, 1, 0, false, "Show Thumbnails Bar", "showThumbnails:", true },
        { 1209, 1, 0, true, "Show Thumbnails Bar", "showThumbnails:", false },
        { 1209, 1, 1, true, "Hide Thumbnails Bar", "hideThumbnails:", true },
        { 1209, 1, 7, false, "", "kept:", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << " setting " << c.setting << " position " << c.position << " shown "
                                        << c.shown);
        settings.set(QStringLiteral("shortcutSwappingInRtl"), c.setting);
        v.barPosition = c.position;
        v.thumbnailsShown = c.shown;
        auto item = row("kept:", c.tag, "kept");
        // The modifiers the application delegate gave are kept; the key becomes the arrow.
        item->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_T));
        EXPECT_EQ(v.validateMenuItem(item.get()), c.enabled);
        // The dereference looks at the first character, which is the terminator for an empty
        // title, so those entries expect the original text.
        EXPECT_EQ(item->text(), *c.title ? QString::fromLatin1(c.title) : QStringLiteral("kept"));
        EXPECT_EQ(actionOf(*item), QString::fromLatin1(c.action));
        // The arrow is expected in every case, including those whose title and action are kept.
        // Shift+T becomes Shift+Up for 1208 and Shift+Down for 1209.
        EXPECT_EQ(item->shortcut(), QKeySequence(Qt::SHIFT | (c.tag == 1208 ? Qt::Key_Up : Qt::Key_Down)));
    }
    // Without pages to show, nothing can be shown or hidden.
    v.thumbnailsShown = false;
    v.barPosition = 1;
    group().setLoading(true);
    auto show = row("showThumbnails:", 1208);
    EXPECT_FALSE(v.validateMenuItem(show.get()));
}

TEST_F(viewerMenuValidationTest, actionRowsEnableAndCheckByState)
{
    // Two of each lets the previous and next rows for files and subfiles start enabled. The cases
    // that set a count to 1 then show that a single entry leaves nowhere to go.
    script = [](fakeReadGroup& g) {
        g.enclosingCount = 2;
        g.sourceCount = 2;
    };
    // Each case names a way to turn the row's mark on, if it has one, and one state that must grey
    // the row. The disabling states vary on purpose between sharing, loading, incomplete loading
    // and too few entries.
    const struct {
        const char* name;
        int tag;
        std::function<void(barSideViewer&)> checkOn; // null: the row has no check mark
        std::function<void(barSideViewer&, fakeReadGroup&)> disable;
    } cases[] = {
        { "toggleRtl:", 0, [](barSideViewer& v) { v.setIsRtl(true); },
            [](barSideViewer& v, fakeReadGroup&) { v.sharingCurrentItem(nullptr); } },
        { "toggleSpread:", 0, [](barSideViewer& v) { v.setIsSpread(true); },
            [](barSideViewer&, fakeReadGroup& g) { g.setLoading(true); } },
        { "toggleFirstPageIsCover:", 0, [](barSideViewer& v) { v.setFirstPageIsCover(true); },
            [](barSideViewer& v, fakeReadGroup&) { v.sharingCurrentItem(nullptr); } },
        { "toggleOpenSubFolders:", 0, [](barSideViewer& v) { v.setIsOpenSubFolders(true); },
            [](barSideViewer& v, fakeReadGroup&) { v.sharingCurrentItem(nullptr); } },
        { "toggleShowPixelsWhenZoomingIn:", 0, [](barSideViewer& v) { v.setShowPixelsWhenZoomingIn(true); },
            [](barSideViewer& v, fakeReadGroup&) { v.sharingCurrentItem(nullptr); } },
        { "zoomIn:", 0, nullptr, [](barSideViewer& v, fakeReadGroup&) { v.sharingCurrentItem(nullptr); } },
        { "zoomOut:", 0, nullptr, [](barSideViewer&, fakeReadGroup& g) { g.setLoading(true); } },
        { "changeSortOrder:", 161 + 3, [](barSideViewer& v) { v.setSortOrder(3); },
            [](barSideViewer& v, fakeReadGroup&) { v.sharingCurrentItem(nullptr); } },
        { "changeInterpolation:", 152, [](barSideViewer& v) { v.setInterpolation(2); },
            [](barSideViewer&, fakeReadGroup& g) { g.setLoading(true); } },
        { "openPreviousFile:", 0, nullptr, [](barSideViewer&, fakeReadGroup& g) { g.enclosingCount = 1; } },
        { "openNextFile:", 0, nullptr, [](barSideViewer& v, fakeReadGroup&) { v.setIsCompleteLoading(false); } },
        { "movePreviousSubfile:", 0, nullptr, [](barSideViewer&, fakeReadGroup& g) { g.sourceCount = 1; } },
        { "moveNextSubfile:", 0, nullptr, [](barSideViewer& v, fakeReadGroup&) { v.sharingCurrentItem(nullptr); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh viewer for each case is needed because the disabling step leaves the previous
        // one sharing, loading or short of entries.
        barSideViewer& v = make();
        auto item = row(c.name, c.tag);
        EXPECT_TRUE(v.respondsToAction(QString::fromLatin1(c.name)));
        EXPECT_TRUE(v.validateMenuItem(item.get()));
        if (c.checkOn) {
            // The mark must be off at first, or the check after the switch would prove nothing.
            EXPECT_FALSE(item->isChecked());
            c.checkOn(v);
            // Some switches open the book again: their row waits for it.
            EXPECT_TRUE(tavrintest::waitUntil([&] {
                clock->advance(10);
                return v.canAccessReadGroup();
            }));
            EXPECT_TRUE(v.validateMenuItem(item.get()));
            EXPECT_TRUE(item->isCheckable());
            EXPECT_TRUE(item->isChecked());
        }
        // This comes last because the checks above need the row enabled, and the same row object
        // must now turn from enabled to disabled.
        c.disable(v, group());
        EXPECT_FALSE(v.validateMenuItem(item.get()));
    }
}

TEST_F(viewerMenuValidationTest, autoTrimToleranceAndPixelSortRows)
{
    barSideViewer& v = make();
    auto trim = row("toggleAutoTrim:");
    v.setTrimmingMargin(1);
    EXPECT_TRUE(v.validateMenuItem(trim.get()));
    EXPECT_TRUE(trim->isChecked());
    // sharingCurrentItem works as a switch here: this call starts sharing and the second one below
    // ends it, so the tolerance rows are validated in the normal state.
    v.sharingCurrentItem(nullptr);
    // Changing only a setting stays possible while sharing.
    EXPECT_TRUE(v.validateMenuItem(trim.get()));
    v.sharingCurrentItem(nullptr);

    // The preset row carries its percentage as its tag, while the viewer holds a fraction: 0.05
    // matches tag 5, and 0.07 matches no preset, so the mark moves to the other row. One of the
    // two is checked at a time.
    auto preset = row("changeAutoTrimTolerance:", 5);
    auto other = row("changeAutoTrimToleranceWithUserInput:", 0, "Other Tolerance...");
    v.setAutoTrimTolerance(0.05f);
    EXPECT_TRUE(v.validateMenuItem(preset.get()));
    EXPECT_TRUE(v.validateMenuItem(other.get()));
    EXPECT_TRUE(preset->isChecked());
    EXPECT_EQ(other->text(), QStringLiteral("Other Tolerance..."));
    EXPECT_FALSE(other->isChecked());
    v.setAutoTrimTolerance(0.07f);
    // A changed tolerance does not reach the rows by itself, so both are validated again before
    // their marks are read.
    v.validateMenuItem(preset.get());
    v.validateMenuItem(other.get());
    EXPECT_FALSE(preset->isChecked());
    EXPECT_EQ(other->text(), QStringLiteral("Other Tolerance... (7 %)"));
    EXPECT_TRUE(other->isChecked());

    // The two pixel-size orders never enable, even while the viewer sorts by them.
    for (const int tag : { 173, 174 }) {
        // The order is the tag less 161, so the two rows stand for 12 and 13. The mark is compared
        // with what sortOrder() reports, not with a fixed true, so it must follow the viewer's
        // actual order although the row stays grey.
        v.setSortOrder(tag - 161);
        auto order = row("changeSortOrder:", tag);
        EXPECT_FALSE(v.validateMenuItem(order.get())) << tag;
        EXPECT_EQ(order->isChecked(), v.sortOrder() == tag - 161) << tag;
    }
}

// Rows that need a document are refused when there is no read group, and validation has to cope
// with the null pointer. The direction, spread, zoom and trim rows stay enabled, as they can be
// set before a book is open.
TEST_F(viewerMenuValidationTest, anEmptyViewerKeepsOnlyItsSettingRows)
{
    barSideViewer& v = make(false);
    ASSERT_EQ(v.readGroup(), nullptr);
    for (const char* name :
        { "openPreviousFile:", "openNextFile:", "movePreviousSubfile:", "moveNextSubfile:", "print:" }) {
        auto item = row(name);
        EXPECT_FALSE(v.validateMenuItem(item.get())) << name;
    }
    // Unlike the loops above, this one runs to 129 and so includes the bookmark commands.
    for (int tag = 122; tag <= 129; ++tag) {
        auto item = row("skipNext:", tag);
        EXPECT_FALSE(v.validateMenuItem(item.get())) << tag;
    }
    for (const char* name : { "toggleRtl:", "toggleSpread:", "toggleFirstPageIsCover:", "toggleOpenSubFolders:",
             "toggleShowPixelsWhenZoomingIn:", "zoomIn:", "toggleAutoTrim:" }) {
        auto item = row(name);
        EXPECT_TRUE(v.validateMenuItem(item.get())) << name;
    }
}

TEST_F(viewerMenuValidationTest, handWrittenSettingsGiveSensibleTitles)
{
    // Each value is one a user could leave by editing the settings by hand: text where a number
    // belongs, a number beyond 32 bits, a style with no name, and a map without the expected key.
    // They are set before make(), so opening the book meets them too.
    settings.set(QStringLiteral("shortcutSwappingInRtl"), QStringLiteral("yes please"));
    settings.set(QStringLiteral("viewerSkipPageNumber"), qint64(1) << 62);
    settings.set(QStringLiteral("thumbnailsStyle"), 9);
    settings.set(QStringLiteral("progressBarValue"), QVariantMap { { QStringLiteral("other"), 1 } });
    barSideViewer& v = make();
    v.setIsRtl(true);
    auto skip = row("skipPrevious:", 122);
    v.validateMenuItem(skip.get());
    // Whether the text counts as on is left open; what matters is that the row gets one of the two
    // real titles.
    EXPECT_TRUE(skip->text() == QStringLiteral("Skip Previous") || skip->text() == QStringLiteral("Skip Next"));
    auto pages = row("changeSkipPagesWithUserInput:");
    v.validateMenuItem(pages.get());
    // The whole 64-bit number must appear in the title, 4611686018427387904, neither cut nor
    // clamped.
    EXPECT_EQ(pages->text(), QStringLiteral("Other... (%1 Pages)").arg(qint64(1) << 62));
    // A style without a name leaves "Show " with nothing after it.
    v.setThumbnailsStyle(9);
    // With swapping off, tag 1208 is the Show row at every position, so only the style can affect
    // the title.
    settings.set(QStringLiteral("shortcutSwappingInRtl"), 0);
    auto show = row("showThumbnails:", 1208);
    v.validateMenuItem(show.get());
    EXPECT_EQ(show->text(), QStringLiteral("Show "));
}

// ---- The toolbar ----

// Whether a user can press the item's control: the item and the control are both enabled.
bool usable(const tavoViewerDefaultToolbarItem* item)
{
    // isEnabledTo() looks at the control and its parents below the custom view, and ignores the
    // view itself and everything above it. The result therefore doesn't depend on the window or
    // toolbar being enabled. A missing item counts as not usable.
    return item && item->isEnabled() && item->control()->isEnabledTo(item->customView());
}

TEST_F(viewerMenuValidationTest, toolbarItemsByViewerState)
{
    enum state { loading, idle, empty, sharing, slideshow, connecting };
    // The four flags stand for groups that follow different rules: the stop item, the page items
    // 102 to 104, the general items in normalTags together with the sort item, and item 116. An
    // empty viewer keeps only the general group, while slideshow and connecting differ from idle
    // only in the stop item.
    const struct {
        state s;
        const char* stopTip;
        bool stop, page, normal, completion;
    } cases[] = {
        { loading, "Stop loading", true, false, false, false },
        { idle, "Stop loading, or stop slideshow", false, true, true, true },
        { empty, "Stop loading, or stop slideshow", false, false, true, false },
        { sharing, "Stop loading, or stop slideshow", false, false, false, false },
        { slideshow, "Stop slideshow", true, true, true, true },
        { connecting, "Stop remote control connection", true, true, true, true },
    };
    const int normalTags[] = { 112, 113, 114, 115, 117, 118, 200 };
    for (const auto& c : cases) {
        for (const int swapping : { 0, 1 }) {
            SCOPED_TRACE(testing::Message() << "state " << c.s << " swapping " << swapping);
            settings.set(QStringLiteral("shortcutSwappingInRtl"), swapping);
            // Each state is built on a new viewer, and the empty one opens no book. The switch
            // below therefore has nothing to do for idle and empty.
            barSideViewer& v = make(c.s != empty);
            // The direction is fixed to right to left, so the swapping setting alone decides how
            // the paired items read.
            v.setIsRtl(true);
            switch (c.s) {
            case loading:
                group().setLoading(true);
                break;
            case sharing:
                v.sharingCurrentItem(nullptr);
                break;
            case slideshow:
                v.setIsSlideshow(true);
                break;
            case connecting:
                v.setIsProgressConnection(true);
                break;
            default:
                break;
            }
            tavoViewerToolbar* bar = v.toolbar();
            ASSERT_NE(bar, nullptr);
            // Items take their state from the viewer at validation, so this must follow the state
            // changes above and come before any check.
            bar->validateVisibleItems();
            tavoViewerDefaultToolbarItem* stop = bar->itemWithTag(101);
            EXPECT_EQ(stop->control()->toolTip(), QString::fromLatin1(c.stopTip));
            EXPECT_EQ(usable(stop), c.stop);
            for (int tag : { 102, 103, 104 })
                EXPECT_EQ(usable(bar->itemWithTag(tag)), c.page) << tag;
            for (int tag : normalTags)
                EXPECT_EQ(usable(bar->itemWithTag(tag)), c.normal) << tag;
            EXPECT_EQ(usable(bar->itemWithTag(116)), c.completion);
            EXPECT_EQ(usable(bar->itemWithIdentifier(QStringLiteral("sortItem"))), c.normal);
            // The panels can always be shown; the book's own items follow the document.
            EXPECT_TRUE(usable(bar->itemWithTag(107)));
            EXPECT_TRUE(usable(bar->itemWithTag(108)));
            // These three stay off in every state here, because the scripted book offers no
            // neighbours and no animated page. The next test supplies both and sees them enabled.
            EXPECT_FALSE(usable(bar->itemWithTag(106)));
            EXPECT_FALSE(usable(bar->itemWithTag(105)));
            EXPECT_FALSE(usable(bar->itemWithTag(109)));
            // Right to left with the setting on: the pair reads the other way round.
            const tavoViewerDefaultToolbarItem* pair = bar->itemWithTag(102);
            EXPECT_EQ(pair->label(), swapping ? QStringLiteral("Next/Prev") : QStringLiteral("Prev/Next"));
            // The segments have to change along with the label, or the first half would promise
            // the next page and move back.
            EXPECT_EQ(pair->segments().at(0)->toolTip(),
                swapping ? QStringLiteral("Move to next page") : QStringLiteral("Move to previous page"));
            EXPECT_EQ(bar->itemWithTag(103)->label(),
                swapping ? QStringLiteral("Skip Next/Prev") : QStringLiteral("Skip Prev/Next"));
            // This tip depends on the direction alone, so it is the same for both values of
            // swapping.
            EXPECT_EQ(bar->itemWithTag(114)->control()->toolTip(), QStringLiteral("Switch to Left-to-Right mode"));
        }
    }
}

TEST_F(viewerMenuValidationTest, toolbarFollowsTheBookAndItsToggles)
{
    // More than one entry of each kind is what makes items 105 and 106 usable below.
    script = [](fakeReadGroup& g) {
        g.enclosingCount = 3;
        g.sourceCount = 2;
    };
    barSideViewer& v = make();
    tavoViewerToolbar* bar = v.toolbar();
    // The fake page reports these flags when the toolbar is validated. A paused animation must
    // offer Play, and a running one Pause.
    page().animated = true;
    page().paused = true;
    v.setIsSpread(true);
    v.setFirstPageIsCover(true);
    v.setTrimmingMargin(1);
    bar->validateVisibleItems();
    EXPECT_TRUE(usable(bar->itemWithTag(105)));
    EXPECT_TRUE(usable(bar->itemWithTag(106)));
    const tavoViewerDefaultToolbarItem* animation = bar->itemWithTag(109);
    EXPECT_TRUE(usable(animation));
    EXPECT_EQ(animation->segments().at(1)->toolTip(), QStringLiteral("Play animation"));
    EXPECT_EQ(animation->segments().at(1)->property(tavoViewerDefaultToolbarItem::imageNameProperty).toString(),
        QStringLiteral("playRoundButtonTemplate"));
    page().paused = false;
    bar->validateVisibleItems();
    EXPECT_EQ(animation->segments().at(1)->toolTip(), QStringLiteral("Pause animation"));
    // A display that cannot tell its pause state keeps the image and says both.
    page().reportsPause = false;
    // The last validation ran with the animation playing, so the image kept here is the pause one.
    // Had this step come straight after the paused state, the play image would be the one to stay.
    bar->validateVisibleItems();
    EXPECT_EQ(animation->segments().at(1)->toolTip(), QStringLiteral("Play/pause animation"));
    EXPECT_EQ(animation->segments().at(1)->property(tavoViewerDefaultToolbarItem::imageNameProperty).toString(),
        QStringLiteral("pauseRoundButtonTemplate"));

    EXPECT_EQ(bar->itemWithTag(113)->label(), QStringLiteral("Spread"));
    EXPECT_EQ(bar->itemWithTag(113)->control()->toolTip(), QStringLiteral("Toggle to View single page"));
    EXPECT_EQ(bar->itemWithTag(117)->toolTip(), QStringLiteral("Set first page as normal page"));
    EXPECT_TRUE(bar->itemWithTag(112)->segments().first()->isChecked());
    // A click on a toggle changes the viewer and the item shows it at once.
    QTest::mouseClick(bar->itemWithTag(113)->segments().first(), Qt::LeftButton);
    EXPECT_FALSE(v.isSpread());
    EXPECT_EQ(bar->itemWithTag(113)->label(), QStringLiteral("Single"));
    EXPECT_EQ(bar->itemWithTag(113)->control()->toolTip(), QStringLiteral("Toggle to view two-page spreads"));

    // Without a viewer every control is disabled.
    bar->setViewerCtr(nullptr);
    bar->validateVisibleItems();
    for (const tavoViewerDefaultToolbarItem* item : bar->items())
        EXPECT_FALSE(item->control()->isEnabledTo(item->customView())) << item->itemIdentifier().toStdString();
}

TEST_F(viewerMenuValidationTest, displayModeTurnsQualityDownOffAndIsKept)
{
    barSideViewer& v = make();
    tavoViewerToolbar* bar = v.toolbar();
    // The flag is set by hand and the counter cleared after loading, so the single call counted
    // below comes from the change of mode.
    page().qualityDown = true;
    page().qualityDownOffCalls = 0;
    bar->setDisplayMode(toolbarIconOnly);
    EXPECT_FALSE(page().qualityDown);
    EXPECT_EQ(page().qualityDownOffCalls, 1);
    // Icon-only affects how the item is shown; its label text must survive for when labels come
    // back.
    EXPECT_FALSE(bar->itemWithTag(102)->label().isEmpty());
    // Read from the stored settings and not from the toolbar, so this proves that the mode was
    // saved and not just remembered.
    const QVariantMap stored = platform::UserDefaults::standard()
                                   .objectForKey(QString::fromLatin1(tavoViewerToolbar::configurationKey))
                                   .toMap();
    EXPECT_EQ(stored.value(QString::fromLatin1(tavoViewerToolbar::displayModeKey)).toInt(), toolbarIconOnly);
    // The next toolbar starts in the stored mode.
    tavoViewerToolbar next;
    EXPECT_EQ(next.displayMode(), toolbarIconOnly);
    // The menu is offered only while the user may change the toolbar.
    std::unique_ptr<QMenu> menu(bar->makeDisplayModeMenu(nullptr));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 3);
    bar->setAllowsUserCustomization(false);
    // With customization off no menu is built at all, so nothing is left to delete here.
    EXPECT_EQ(bar->makeDisplayModeMenu(nullptr), nullptr);
}

} // namespace
