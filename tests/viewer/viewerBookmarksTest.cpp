// Bookmarks of a real viewer over a generated twelve-page folder (the program's own document and
// page area, offscreen), with the position bar and thumbnails area recorded.
#include "viewerFakes.h"

#include "document/ReadItem.h"
#include "platform/UserDefaults.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"
#include "ui/statusBarController.h"
#include "ui/statusBarField.h"
#include "viewer/viewerReadGroupQueries.h"
#include "viewer/viewerWiring.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QUrl>

#include <limits>
#include <set>

namespace {

// Marks pages through the viewer's commands and follows each change to the places it must reach:
// the page's own flag, the bar and thumbnails, the saved history and the menu rows. The viewer
// under test swaps its drawing of the bar and thumbnails for counters, and a fake history keeps
// the states it is given. Saves are delayed, so a test flushes them before it counts. Two further
// tests use the same fixture for the status line of a book that has no pages or cannot be loaded.
constexpr int markedBookPages = 12;
constexpr int markSettleMs = 60000;

// A viewer whose position bar and thumbnails area only count what they are asked.
class recordingViewer : public viewerController {
public:
    using viewerController::viewerController;
    // Lets a test decide whether thumbnails count as present without building any.
    bool hasThumbnails() const override { return thumbnailsAttached; }
    // Replaces the real update and does not call it, so nothing is drawn.
    void updateProgressBar() override { ++barUpdates; }
    void updateThumbnailsItem(const std::shared_ptr<ReadItem>& item) override { thumbnailUpdates.append(item); }

    bool thumbnailsAttached = false;
    int barUpdates = 0;
    QList<std::shared_ptr<ReadItem>> thumbnailUpdates;
};

// Keeps the history outside the viewer, so that a test can read what was saved, and hands it to
// each viewer it opens.
class viewerBookmarksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        // The first entry names its type because the others are bare braces, from which the
        // compiler cannot deduce one.
        for (const auto& [key, value] :
            { std::pair { "restoreHistory", 0 }, { "transitionEffect", 0 }, { "isSpread", 0 }, { "scalingOption", 0 } })
            set(QString::fromLatin1(key), value);
        folder = temp.filePath(QStringLiteral("book"));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int index = 0; index < markedBookPages; ++index) {
            QImage image(QSize(60, 90), QImage::Format_RGB32);
            // Hues 30 degrees apart, from 0 to 330, give each of the twelve pages its own colour.
            image.fill(QColor::fromHsv(index * 30 % 360, 200, 200));
            // Padded to two digits, p01 to p12, so that sorting by name and by number give the
            // same page order.
            ASSERT_TRUE(image.save(folder + QStringLiteral("/p%1.png").arg(index + 1, 2, 10, QLatin1Char('0'))));
        }
        history = std::make_shared<fakeHistory>();
    }

    void TearDown() override
    {
        // Ended here because the settings, declared last, would otherwise be removed while the
        // viewer still exists.
        viewer.reset();
        tavrintest::processEvents();
    }

    void set(const QString& key, const QVariant& value) { settings.set(key, value); }

    // Puts the fixture's history into the environment, replacing any it came with, and returns
    // once pages are shown and the read group can be used.
    void open(viewerEnvironment env, const QString& path)
    {
        env.history = history;
        viewer = std::make_unique<recordingViewer>(nullptr, nullptr, openEventLocalFiles, std::move(env));
        viewer->window()->resize(600, 500);
        viewer->showWindow();
        viewer->openFile({ QUrl::fromLocalFile(path) }, openEventLocalFiles);
        ASSERT_TRUE(tavrintest::waitUntil(
            [&] { return viewer->hasPageView() && viewer->isCompleteLoading() && viewer->canAccessReadGroup(); },
            markSettleMs));
        // Saves that the opening scheduled are out of the way.
        viewer->flushPendingHistorySave();
    }

    // A set, so that a comparison does not depend on the order in which the query lists the pages.
    std::set<qint64> marks() const
    {
        std::set<qint64> indexes;
        for (qint64 index : viewerReadGroupQueries::bookmarkedIndexes(*viewer->readGroup()))
            indexes.insert(index);
        return indexes;
    }

    tavrintest::BuildTreeTempDir temp;
    QString folder;
    std::shared_ptr<fakeHistory> history;
    std::unique_ptr<recordingViewer> viewer;
    settingsScope settings;
};

TEST_F(viewerBookmarksTest, marksFollowTheCommands)
{
    open(programViewerEnvironment(), folder);
    ASSERT_EQ(viewer->readGroup()->numberOfItems(), markedBookPages);
    // The last command takes no index and acts on the page being shown.
    enum command { toggle, add, remove, toggleCurrent };
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    // The rows run in order on one viewer, and each expected set builds on the row before: adding
    // 5 twice leaves { 5 }, toggling 8 makes it { 5, 8 } and removing 5 leaves { 8 }. A row that
    // is added or moved changes what the later ones must expect. The two counts are per command; a
    // command that changes no mark must cause no update.
    const struct {
        const char* name;
        command what;
        qint64 index;
        bool thumbnails;
        std::set<qint64> after;
        int barUpdates;
        int thumbnailUpdates;
    } cases[] = {
        { "toggle an unmarked page", toggle, 3, false, { 3 }, 1, 0 },
        { "toggle it again", toggle, 3, false, {}, 1, 0 },
        { "add a page", add, 5, false, { 5 }, 1, 0 },
        { "add a marked page", add, 5, false, { 5 }, 0, 0 },
        { "remove an unmarked page", remove, 7, false, { 5 }, 0, 0 },
        { "add before the first page", add, -1, false, { 5 }, 0, 0 },
        { "add past the last page", add, markedBookPages, false, { 5 }, 0, 0 },
        { "add at not-found", add, most, false, { 5 }, 0, 0 },
        { "toggle past the last page", toggle, markedBookPages, true, { 5 }, 0, 0 },
        { "toggle with thumbnails", toggle, 8, true, { 5, 8 }, 1, 1 },
        { "remove a marked page", remove, 5, false, { 8 }, 1, 0 },
        { "toggle the current page", toggleCurrent, 0, false, { 0, 8 }, 1, 0 },
    };
    for (const auto& c : cases) {
        viewer->thumbnailsAttached = c.thumbnails;
        // Taken before the command, since the counters run on through all rows and the opening has
        // already raised the bar's.
        const int bar = viewer->barUpdates;
        const qsizetype thumbnails = viewer->thumbnailUpdates.size();
        switch (c.what) {
        case toggle:
            viewer->toggleBookmarkAtIndex(c.index);
            break;
        case add:
            viewer->addBookmarkAtIndex(c.index);
            break;
        case remove:
            viewer->removeBookmarkAtIndex(c.index);
            break;
        case toggleCurrent:
            // The row gives index 0 because the book is still at its first page.
            viewer->toggleBookmark(nullptr);
            break;
        }
        EXPECT_EQ(marks(), c.after) << c.name;
        EXPECT_EQ(viewer->barUpdates - bar, c.barUpdates) << c.name;
        // Stops here on a mismatch, because last() below needs a non-empty list.
        ASSERT_EQ(viewer->thumbnailUpdates.size() - thumbnails, c.thumbnailUpdates) << c.name;
        if (c.thumbnailUpdates) {
            EXPECT_EQ(viewer->thumbnailUpdates.last(), viewer->readGroup()->itemAtIndex(c.index)) << c.name;
        }
        // Goes over all pages, so a mark set on the wrong page is caught, as is a page whose flag
        // disagrees with the group's list.
        for (qint64 index = 0; index < markedBookPages; ++index)
            EXPECT_EQ(viewer->readGroup()->itemAtIndex(index)->isBookmarked(), c.after.count(index) > 0)
                << c.name << " page " << index;
    }
    // A page of another book is not this one's to mark.
    const auto stranger
        = ReadItem::initWithPath(folder + QStringLiteral("/p01.png"), folder, nullptr, readItemFileFacts());
    // The stranger is made from the file of this book's first page but is an object of its own. A
    // matching path alone is not enough to make it markable.
    const int bar = viewer->barUpdates;
    viewer->toggleBookmarkAtItem(stranger);
    EXPECT_FALSE(stranger->isBookmarked());
    EXPECT_EQ(viewer->barUpdates, bar);
}

// A mark made just before quitting reaches the history: the change schedules a save, which the
// quit's flush writes.
TEST_F(viewerBookmarksTest, aToggleSchedulesTheSaveThatHoldsIt)
{
    open(programViewerEnvironment(), folder);
    // Page 3 is toggled twice: the saved marks go from { 3 } to { 3, 6 } and then to { 6 }, so a
    // removal must be saved just like an addition.
    const struct {
        qint64 index;
        std::set<qint64> marked;
    } steps[] = { { 3, { 3 } }, { 6, { 3, 6 } }, { 3, { 6 } } };
    for (const auto& step : steps) {
        const qsizetype saves = history->savedStates().size();
        viewer->toggleBookmarkAtIndex(step.index);
        // Writes the waiting save now instead of after its delay.
        viewer->flushPendingHistorySave();
        const QList<viewerHistoryState> states = history->savedStates();
        // Exactly one save for each toggle. The check also makes sure that last() has a state to
        // return.
        ASSERT_EQ(states.size(), saves + 1) << step.index;
        QStringList keys;
        // The saved records name pages by key, not by index, so the expected indexes are turned
        // into keys below.
        for (const QVariant& record : states.last().bookmarkedItems)
            keys.append(record.toMap().value(QStringLiteral("normalizedKeyTitle")).toString());
        QStringList expected;
        for (qint64 index : step.marked)
            expected.append(viewer->readGroup()->itemAtIndex(index)->normalizedKeyTitle());
        // Both lists are sorted because the order of the records does not matter.
        keys.sort();
        expected.sort();
        EXPECT_EQ(keys, expected) << step.index;
    }
}

// A source that keeps no bookmarks answers not found: nothing changes and nothing is saved.
TEST_F(viewerBookmarksTest, aRefusingSourceChangesNothing)
{
    // The history is left null here because open() supplies the fixture's own.
    const viewerEnvironment env
        = scriptedEnvironment(std::make_shared<fakeDisplayMaker>(), nullptr, nullptr, [](fakeReadGroup& group) {
              group.pageCount = markedBookPages;
              group.source->m_fullPath = QStringLiteral("/books/refusing");
          });
    open(env, QStringLiteral("/books/refusing"));
    const qsizetype saves = history->savedStates().size();
    // Counted from here: the opening itself updates the bar.
    viewer->barUpdates = 0;
    // Page 2 lies well within the twelve pages, so the lack of change cannot be put down to a bad
    // index.
    viewer->toggleBookmarkAtIndex(2);
    // Had the refused toggle scheduled a save, this would write it and the count below would rise.
    viewer->flushPendingHistorySave();
    EXPECT_FALSE(viewer->readGroup()->itemAtIndex(2)->isBookmarked());
    EXPECT_EQ(viewer->barUpdates, 0);
    EXPECT_EQ(history->savedStates().size(), saves);
}

// Validating a row does two things: the result says whether it is enabled, and the row's title is
// rewritten to fit the current state. Each change is therefore followed by a new validation before
// the title is read.
TEST_F(viewerBookmarksTest, menuRowsTitleAndEnableByTheMarks)
{
    open(programViewerEnvironment(), folder);
    QAction toggleItem;
    // The row carries its command's name as a property, which is how a plain QAction here stands
    // for a given menu entry.
    toggleItem.setProperty(responderChain::actionNameProperty, QStringLiteral("toggleBookmark:"));
    QAction previousItem;
    previousItem.setProperty(responderChain::actionNameProperty, QStringLiteral("movePreviousBookmark:"));
    QAction nextItem;
    nextItem.setProperty(responderChain::actionNameProperty, QStringLiteral("moveNextBookmark:"));
    QAction statusItem;
    statusItem.setProperty(responderChain::actionNameProperty, QStringLiteral("toggleStatusBar:"));

    EXPECT_TRUE(viewer->validateMenuItem(&toggleItem));
    EXPECT_EQ(toggleItem.text(), QStringLiteral("Add Bookmark"));
    // With no marks at all there is nowhere to go in either direction.
    EXPECT_FALSE(viewer->validateMenuItem(&previousItem));
    EXPECT_FALSE(viewer->validateMenuItem(&nextItem));

    ASSERT_TRUE(viewer->respondsToAction(QStringLiteral("toggleBookmark:")));
    // Marks page 0, the one being shown.
    viewer->performAction(QStringLiteral("toggleBookmark:"), &toggleItem);
    EXPECT_TRUE(viewer->validateMenuItem(&toggleItem));
    EXPECT_EQ(toggleItem.text(), QStringLiteral("Delete Bookmark"));

    viewer->addBookmarkAtIndex(9);
    // Marks are now on 0 and 9 and the viewer is on 0. The mark on the page itself does not count
    // as a previous one, so only next is enabled.
    EXPECT_FALSE(viewer->validateMenuItem(&previousItem));
    EXPECT_TRUE(viewer->validateMenuItem(&nextItem));
    viewer->performAction(QStringLiteral("moveNextBookmark:"), &nextItem);
    // The move is not immediate. The index must arrive first, and then the viewer must be ready to
    // move again before the rows are validated.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer->readGroup()->currentIndex() == 9; }, markSettleMs));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return viewer->canMovePage(); }, markSettleMs));
    // From page 9 the picture is reversed: 0 lies before it and nothing after.
    EXPECT_TRUE(viewer->validateMenuItem(&previousItem));
    EXPECT_FALSE(viewer->validateMenuItem(&nextItem));

    // Read instead of assumed, so the test holds whichever way the bar starts out.
    const bool shown = viewer->hasStatusBar();
    EXPECT_TRUE(viewer->validateMenuItem(&statusItem));
    EXPECT_EQ(statusItem.text(), shown ? QStringLiteral("Hide Status Bar") : QStringLiteral("Show Status Bar"));
    viewer->performAction(QStringLiteral("toggleStatusBar:"), &statusItem);
    EXPECT_NE(viewer->hasStatusBar(), shown);
    // The command writes this setting itself, so it is registered here to be removed with the
    // others.
    settings.touch(QStringLiteral("hasStatusBar"));
}

} // namespace

namespace {

// The status line of a viewer on a folder without pages.
TEST_F(viewerBookmarksTest, anEmptyFolderSaysNoFiles)
{
    set(QStringLiteral("hasStatusBar"), true);
    const QString empty = temp.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    viewerEnvironment env = programViewerEnvironment();
    env.history = history;
    // Built by hand, since open() insists on a page view and this book has no pages to show.
    viewer = std::make_unique<recordingViewer>(nullptr, nullptr, openEventLocalFiles, std::move(env));
    viewer->showWindow();
    viewer->openFile({ QUrl::fromLocalFile(empty) }, openEventLocalFiles);
    // The wait below reads through this pointer, so the test must stop here if there is no status
    // bar.
    ASSERT_NE(viewer->statusBarCtr(), nullptr);
    // Polled, because the line is filled in while the opening runs its course; on failure the text
    // actually shown is printed.
    EXPECT_TRUE(tavrintest::waitUntil(
        [&] { return viewer->statusBarCtr()->field()->stringValue() == QStringLiteral("No Files"); }, markSettleMs))
        << viewer->statusBarCtr()->field()->stringValue().toStdString();
}

// An archive that cannot be read must leave a different message from a folder that is merely
// empty, and that message has to stay.
TEST_F(viewerBookmarksTest, aFailedOpeningSaysWhyOnTheStatusLine)
{
    set(QStringLiteral("hasStatusBar"), true);
    const QString empty = temp.filePath(QStringLiteral("empty.cbz"));
    // Creates a file of zero bytes; the temporary object closes it at the end of the statement.
    QFile(empty).open(QIODevice::WriteOnly);
    viewerEnvironment env = programViewerEnvironment();
    env.history = history;
    viewer = std::make_unique<recordingViewer>(nullptr, nullptr, openEventLocalFiles, std::move(env));
    viewer->showWindow();
    viewer->openFile({ QUrl::fromLocalFile(empty) }, openEventLocalFiles);
    ASSERT_NE(viewer->statusBarCtr(), nullptr);
    // The message names the file without its folder.
    const QString failed = QStringLiteral("empty.cbz: Loading failed");
    EXPECT_TRUE(tavrintest::waitUntil(
        [&] { return viewer->statusBarCtr()->field()->stringValue() == failed; }, markSettleMs))
        << viewer->statusBarCtr()->field()->stringValue().toStdString();
    // Nothing that comes after the failure puts "No Files" back.
    EXPECT_FALSE(tavrintest::waitUntil([&] { return viewer->statusBarCtr()->field()->stringValue() != failed; }, 300));
}

} // namespace
