/*
 * Checks that the controls of the general, view and movie panes stay in step with the settings
 * they show, in both directions. A test builds a pane or a bare control on an in-memory settings
 * store, changes one side and reads the other; the general and view panes have view() called
 * before their controls are read. History and the list of players come from fakes, alerts are
 * answered by code, and a manual clock replaces real waiting. Encoding names and the page preview
 * are tested apart from settings. Observers on the notification centre and the process locale
 * would outlast a test, so they are put back at its end.
 */
#include "app/preferences/LandscapeImageView.h"
#include "app/preferences/colorWell.h"
#include "app/preferences/generalPreferencesController.h"
#include "app/preferences/sandboxMoviePreferencesController.h"
#include "app/preferences/viewerPreferencesController.h"
#include "app/settingsBinding.h"
#include "document/defaultHistoryInterface.h"
#include "fakeControllers.h"
#include "platform/Coalescer.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/ArchivedColor.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"
#include "ui/tavoDefaultTypeWindow.h"
#include "ui/tavoEncodingPopup.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QSpinBox>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

using tavrintest::waitUntil;

namespace {

// Gives each test its own settings store with the settings table registered, so a value written by
// one test can't reach another.
class PreferencePanesTest : public ::testing::Test {
protected:
    // Registration comes before any pane or binding is built, because the tests expect controls to
    // start at the table's values.
    void SetUp() override { registerSettingsTable(*defaults); }

    // How many times key changes from now on.
    std::shared_ptr<int> countChanges(const QString& key)
    {
        // The counter is shared with the observer, which stays registered until TearDown. By then
        // the caller's local pointer is gone, so a plain reference to a local would dangle.
        auto count = std::make_shared<int>(0);
        tokens.append(defaults->observe(key, [count](const QVariant&, const QVariant&) { ++*count; }));
        return count;
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the store still exists when
        // its observers are removed.
        for (const quint64 token : tokens)
            defaults->removeObserver(token);
    }

    std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    QList<quint64> tokens;
};

// Makes an application entry from a short name: "A" gives the id A.desktop, the name A, no third
// field and the path /usr/share/applications/A.desktop. The file needn't exist, as the tests only
// compare the path.
platform::Applications::Entry player(const char* name)
{
    return { QStringLiteral("%1.desktop").arg(QLatin1String(name)), QString::fromLatin1(name), QString(),
        QStringLiteral("/usr/share/applications/%1.desktop").arg(QLatin1String(name)) };
}

} // namespace

// ---- general pane: history ----

TEST_F(PreferencePanesTest, AChangedHistoryLimitTrimsTheHistoryOnceAfterTheLastChange)
{
    fakes::fakeHistory history;
    // Declared after the fake, so it is destroyed first and never refers to a history that is
    // gone.
    fakes::scopedShared<defaultHistoryInterface> shared(&history);
    // Time moves only through advance(), which lets the test stop one step before the delay runs
    // out.
    auto clock = std::make_shared<platform::ManualClock>();
    generalPreferencesController pane(*defaults, clock);
    pane.view();

    defaults->setInteger(1500, QStringLiteral("historySaveLimitNumber"));
    // The limit is corrected at once, even though the trimming waits: 1500 reads back as 1000.
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("historySaveLimitNumber")), 1000);
    clock->advance(150);
    defaults->setInteger(400, QStringLiteral("historySaveLimitNumber"));
    // The clock now stands at 150 + 199 = 349. A delay counted from the first change would have
    // run out at 200, so the empty call list shows that the second change restarted it.
    clock->advance(199);
    EXPECT_TRUE(history.calls.isEmpty());
    // At 350, exactly 200 after the last change, the one trim is due.
    clock->advance(1);
    EXPECT_EQ(history.calls, QStringList { "updateSaveLimitNumber" });
    // A further long wait brings no second call, so the two changes were merged and not queued.
    clock->advance(1000);
    EXPECT_EQ(history.calls.size(), 1);
}

TEST_F(PreferencePanesTest, TheHistorySwitchEnablesTheHistoryField)
{
    // No clock is passed here, since the test looks at the field and not at the delayed trim.
    generalPreferencesController pane(*defaults);
    pane.view();
    QSpinBox* field = pane.numberOfHistoryField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isEnabled());
    defaults->setBool(false, QStringLiteral("viewerIsSaveHistory"));
    EXPECT_FALSE(field->isEnabled());
    defaults->setBool(true, QStringLiteral("viewerIsSaveHistory"));
    EXPECT_TRUE(field->isEnabled());
    // The field shows the stored limit and follows it.
    EXPECT_EQ(field->value(), 100);
    defaults->setInteger(1500, QStringLiteral("historySaveLimitNumber"));
    // The field shows the corrected limit and not the 1500 that was written.
    EXPECT_EQ(field->value(), 1000);
}

TEST_F(PreferencePanesTest, ClearingTheHistoryAsksFirst)
{
    fakes::fakeHistory history;
    fakes::scopedShared<defaultHistoryInterface> shared(&history);
    generalPreferencesController pane(*defaults);
    tavoDefaultTypeWindow window;
    // The alert is expected as a sheet of the window that holds the pane, so the view is put into
    // a window that can report its sheets.
    window.setCentralWidget(pane.view());
    window.show();
    int notes = 0;
    // The observer is registered before the first click so that a note sent on Cancel would be
    // counted too.
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(viewerHistoryUpdateNotification), nullptr, [&](const platform::Notification& note) {
            EXPECT_EQ(note.object(), nullptr);
            ++notes;
        });

    // Cancel keeps the history.
    QTest::mouseClick(pane.clearHistoryButton(), Qt::LeftButton);
    // The click returns while the sheet is still open; the answer arrives later, so the test can
    // give it by code.
    ASSERT_EQ(window.sheets().size(), 1);
    window.sheets().first()->reject();
    // The sheet may leave the window only after events have run, hence the wait before looking at
    // the results.
    ASSERT_TRUE(waitUntil([&] { return !window.hasSheet(); }));
    // The fake records the request for the alert apart from the removal, so Cancel leaves
    // removeAlert alone in the list.
    EXPECT_EQ(history.calls, QStringList { "removeAlert" });
    EXPECT_EQ(notes, 0);

    // The first button removes the file, then tells the viewers.
    pane.clearHistory();
    ASSERT_EQ(window.sheets().size(), 1);
    auto* alert = qobject_cast<QMessageBox*>(window.sheets().first());
    ASSERT_NE(alert, nullptr);
    // The buttons may not be there as soon as the sheet is, and first() on an empty list is not
    // allowed.
    ASSERT_TRUE(waitUntil([&] { return !alert->buttons().isEmpty(); }));
    alert->buttons().first()->click();
    ASSERT_TRUE(waitUntil([&] { return !window.hasSheet(); }));
    // The call list isn't cleared between the rounds: the first removeAlert belongs to the
    // cancelled one, the other two entries to this one.
    EXPECT_EQ(history.calls, (QStringList { "removeAlert", "removeAlert", "removeHistoryFile" }));
    EXPECT_EQ(notes, 1);
    // The observer holds a reference to the local notes, so it must go before this function
    // returns. A later history note would otherwise write to a dead variable.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// ---- general pane: encoding ----

TEST_F(PreferencePanesTest, TheGeneralPaneSelectsAndStoresTheEncoding)
{
    generalPreferencesController pane(*defaults);
    pane.view();
    tavoEncodingPopup* popup = pane.encodingPopupMenu();
    // With the settings untouched the popup stands on its first row.
    EXPECT_EQ(popup->currentIndex(), 0);
    const int utf8 = popup->findData(QVariant::fromValue<qint64>(platform::StringEncoding::UTF8));
    // In a list with automatic detection, rows 0 and 1 are the automatic entry and the separator,
    // so a real encoding has to be found beyond 1.
    ASSERT_GT(utf8, 1);
    popup->setCurrentIndex(utf8);
    // A combo box sends activated only for a user's choice, not for setCurrentIndex, so the signal
    // is sent by hand to act out the pick.
    Q_EMIT popup->activated(utf8);
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("defaultEncoding")), platform::StringEncoding::UTF8);
    // The other direction: a write from outside moves the selection without any signal from the
    // popup.
    defaults->setInteger(platform::StringEncoding::shiftJIS, QStringLiteral("defaultEncoding"));
    EXPECT_EQ(popup->selectedTag(), platform::StringEncoding::shiftJIS);
}

TEST(EncodingPopup, TheAutomaticEntryLeadsBeforeASeparator)
{
    tavoEncodingPopup popup;
    popup.buildEncodingListHasAutoDetect(true);
    EXPECT_EQ(popup.itemData(0).toLongLong(), 0);
    EXPECT_EQ(popup.itemText(0), QStringLiteral("Auto Detect Encoding"));
    // Qt marks a combo box separator by this text in the accessible description role, so the row
    // is recognised without drawing it.
    EXPECT_EQ(popup.itemData(1, Qt::AccessibleDescriptionRole).toString(), QStringLiteral("separator"));
    popup.selectItemWithTag(0);
    EXPECT_EQ(popup.currentIndex(), 0);
    const int withAuto = popup.count();

    popup.buildEncodingList();
    // Without automatic detection two rows fall away, the entry itself and its separator.
    EXPECT_EQ(popup.count(), withAuto - 2);
    popup.selectItemWithTag(0);
    // Tag 0 now belongs to no row, so asking for it clears the selection, and selectedTag()
    // answers -1 for that state instead of 0, which would read as automatic.
    EXPECT_EQ(popup.currentIndex(), -1);
    EXPECT_EQ(popup.selectedTag(), -1);

    // Building again leaves one copy of each entry.
    popup.buildEncodingList();
    EXPECT_EQ(popup.count(), withAuto - 2);
    EXPECT_GE(popup.findData(QVariant::fromValue<qint64>(platform::StringEncoding::UTF8)), 0);
    EXPECT_GE(popup.findData(QVariant::fromValue<qint64>(platform::StringEncoding::shiftJIS)), 0);
    // This encoding is left out of the list on purpose of the test's expectation: looking it up
    // must find no row.
    EXPECT_EQ(popup.findData(QVariant::fromValue<qint64>(platform::StringEncoding::unicode)), -1);
}

TEST(EncodingPopup, NamesSortWithoutCaseAndWithNumbersByValueUnderEveryLocale)
{
    // In each pair the first name must sort strictly before the second. Plain character order
    // would fail several: "10" would come before "2", and "B" before "a". Digits count as one
    // number, so 9 < 10 despite the differing case of "Code", and 007 is 7, which is less than 8.
    const std::pair<const char*, const char*> ordered[] = {
        { "Latin (ISO 8859-2)", "Latin (ISO 8859-10)" },
        { "arabic", "Baltic" },
        { "Baltic", "baltic (x)" },
        { "Code 9", "code 10" },
        { "Code 007", "Code 8" },
    };
    const auto listed = [] {
        QStringList names;
        for (const tavoEncodingPopup::encodingEntry& entry : tavoEncodingPopup::encodings())
            names.append(entry.name);
        return names;
    };
    const QStringList underC = listed();
    // An empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(underC.isEmpty());
    // Neighbours are compared in list order; 0 is accepted, as two names may rank equal.
    for (qsizetype i = 1; i < underC.size(); ++i)
        EXPECT_LE(tavoEncodingPopup::compareNames(underC.at(i - 1), underC.at(i)), 0) << underC.at(i).toStdString();

    // With a null name setlocale only reports the current locale. The text is copied into a string
    // because later setlocale calls may overwrite the buffer it returns.
    const std::string oldLocale = std::setlocale(LC_ALL, nullptr);
    // A default-constructed QLocale takes on the current default, which makes this a saved copy.
    const QLocale oldDefault;
    for (const char* locale : { "C", "de_DE.UTF-8" }) {
        SCOPED_TRACE(locale);
        std::setlocale(LC_ALL, locale);
        // The C library and Qt keep separate locales, so both are set. Qt's name is the part
        // before the dot: "de_DE.UTF-8" becomes "de_DE", while "C" stays whole.
        QLocale::setDefault(QLocale(QString::fromLatin1(locale).section(QLatin1Char('.'), 0, 0)));
        for (const auto& [before, after] : ordered) {
            EXPECT_LT(tavoEncodingPopup::compareNames(QString::fromLatin1(before), QString::fromLatin1(after)), 0)
                << before << " / " << after;
            // The reversed comparison catches an order that answers "less" whichever way round it
            // is asked.
            EXPECT_GT(tavoEncodingPopup::compareNames(QString::fromLatin1(after), QString::fromLatin1(before)), 0);
        }
        EXPECT_EQ(listed(), underC);
    }
    // Both locales hold for the whole process, so later tests would otherwise run under the last
    // one set in the loop.
    std::setlocale(LC_ALL, oldLocale.c_str());
    QLocale::setDefault(oldDefault);
}

// ---- view pane ----

TEST(LandscapePreview, ThePageHasTheRatioAndFillsOneSide)
{
    struct Case {
        float ratio;
        QRectF page;
    };
    // A square view of 100: the inner area is 86 × 86 from (7, 7).
    const Case cases[] = {
        { 1.0f, { 7, 7, 86, 86 } },
        { 2.0f, { 7, 28.5, 86, 43 } },
        { 0.5f, { 28.5, 7, 43, 86 } },
        { 0.1f, { 45.7, 7, 8.6, 86 } },
    };
    // At ratio 2 the width fills 86, the height is 86 / 2 = 43, and the page is centred at y = 7 +
    // (86 - 43) / 2 = 28.5. Below 1 the height fills instead: at 0.1 the width is 8.6 and x = 7 +
    // (86 - 8.6) / 2 = 45.7.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        const QRectF page = LandscapeImageView::pageRect(QSizeF(100, 100), c.ratio);
        // The ratio is a float and 0.1f is not exactly 0.1, so the edges are compared with a small
        // tolerance.
        EXPECT_NEAR(page.x(), c.page.x(), 1e-4);
        EXPECT_NEAR(page.y(), c.page.y(), 1e-4);
        EXPECT_NEAR(page.width(), c.page.width(), 1e-4);
        EXPECT_NEAR(page.height(), c.page.height(), 1e-4);
    }
}

TEST(LandscapePreview, FrameAndPageSwapTheirGraysOnADarkPalette)
{
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark);
        LandscapeImageView view;
        QPalette palette = view.palette();
        // Only the window colour differs between the two runs, so the view has to tell dark from
        // light by it.
        palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(240, 240, 240));
        view.setPalette(palette);
        view.setRatio(2.0f);
        // On a high-density screen the grabbed image has more pixels than the view has points.
        // Scaling it back makes the positions below mean the same on each screen.
        const QImage image = view.grab().toImage().scaled(view.size());
        // The middle lies on the page, while x = 2 falls in the margin left of it. In a view 100
        // wide the page would start at x = 7.
        EXPECT_EQ(QColor(image.pixel(50, 50)), LandscapeImageView::pageColor(dark));
        EXPECT_EQ(QColor(image.pixel(2, 50)), LandscapeImageView::frameColor(dark));
        EXPECT_NE(LandscapeImageView::pageColor(dark), LandscapeImageView::frameColor(dark));
    }
    EXPECT_EQ(LandscapeImageView::frameColor(false), QColor(170, 170, 170));
    EXPECT_EQ(LandscapeImageView::frameColor(true), QColor(85, 85, 85));
}

TEST_F(PreferencePanesTest, ThePreviewFollowsTheCorrectedRatioAndResetRestoresTheBackground)
{
    viewerPreferencesController pane(*defaults);
    pane.view();
    LandscapeImageView* preview = pane.landscapeThumbnail();
    ASSERT_NE(preview, nullptr);
    EXPECT_FLOAT_EQ(preview->ratio(), 1.0f);
    // Ratios outside 0.1 to 2 are pulled to the nearer end, and the preview must get the corrected
    // value: 3 shows as 2 and 0.05 as 0.1.
    defaults->setDouble(3, QStringLiteral("landscapeRatio"));
    EXPECT_FLOAT_EQ(preview->ratio(), 2.0f);
    defaults->setDouble(0.05, QStringLiteral("landscapeRatio"));
    EXPECT_FLOAT_EQ(preview->ratio(), 0.1f);

    const QString key = QStringLiteral("viewerBackgroundColor");
    // Red is stored first so that the reset has something to undo; on an untouched setting the
    // checks below would pass even if the button did nothing.
    defaults->setObject(platform::archivedColor(Qt::red), key);
    auto* well = qobject_cast<colorWell*>(pane.controlForKey(key));
    ASSERT_NE(well, nullptr);
    EXPECT_EQ(well->color(), QColor(Qt::red));
    QTest::mouseClick(pane.resetColorButton(), Qt::LeftButton);
    // The components are read from the stored data and not through a QColor, which keeps 16 bits
    // per channel and would round 0.297. That allows the exact comparison.
    const auto components = platform::colorComponentsFromArchivedData(defaults->dataForKey(key));
    ASSERT_TRUE(components.has_value());
    EXPECT_DOUBLE_EQ(components->red, 0.297);
    EXPECT_DOUBLE_EQ(components->green, 0.313);
    EXPECT_DOUBLE_EQ(components->blue, 0.379);
    EXPECT_DOUBLE_EQ(components->alpha, 1.0);
    EXPECT_NE(well->color(), QColor(Qt::red));
}

// ---- movie pane ----

TEST_F(PreferencePanesTest, TheMoviePaneChoosesAndStoresAPlayer)
{
    const QString key = QStringLiteral("moviePlayerPath");
    QList<platform::Applications::Entry> players { player("A"), player("B") };
    sandboxMoviePreferencesController pane(*defaults);
    // The lookup captures players by reference, so later changes to the list are what the next
    // makePlayerPopupMenu() finds.
    pane.setApplicationLookup([&](const QString&) { return players; });

    // A null stored path means that the setting is removed before the list is made; writes counts
    // the changes made by building the list alone.
    struct Case {
        const char* name;
        QString stored; // before the list is made
        int selected;
        QString after;
        int writes;
    };
    // The paths are copied out because players is emptied further down.
    const QString a = players.at(0).desktopFilePath;
    const QString b = players.at(1).desktopFilePath;
    const Case cases[] = {
        { "unset: the first is taken", QString(), 0, a, 1 },
        { "stored and listed: selected, not written", b, 1, b, 0 },
        { "stored but gone: the first is taken", QStringLiteral("/gone.desktop"), 0, a, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored.isNull())
            defaults->removeObjectForKey(key);
        else
            defaults->setString(c.stored, key);
        // Counting starts after the setup write above, which would otherwise be taken for one of
        // the pane's own.
        const auto writes = countChanges(key);
        pane.makePlayerPopupMenu();
        QComboBox* popup = pane.playerPopupMenu();
        ASSERT_EQ(popup->count(), 2);
        EXPECT_EQ(popup->itemText(0), QStringLiteral("A"));
        EXPECT_EQ(popup->currentIndex(), c.selected);
        EXPECT_EQ(defaults->stringForKey(key), c.after);
        EXPECT_EQ(*writes, c.writes);
    }

    // Picking another player stores it; picking the stored one writes nothing.
    const auto writes = countChanges(key);
    // The last case left A stored, so picking row 1 changes the setting to B. The second pick
    // finds B already there, and the count stays at 1.
    Q_EMIT pane.playerPopupMenu()->activated(1);
    EXPECT_EQ(defaults->stringForKey(key), b);
    Q_EMIT pane.playerPopupMenu()->activated(1);
    EXPECT_EQ(*writes, 1);

    // No players: an empty list and nothing stored.
    players.clear();
    // B is still stored from the picks above and has to go, or the check for an unset value would
    // see it.
    defaults->removeObjectForKey(key);
    pane.makePlayerPopupMenu();
    EXPECT_EQ(pane.playerPopupMenu()->count(), 0);
    EXPECT_FALSE(defaults->objectForKey(key).isValid());

    // Entries without a desktop file are left out.
    players = { { QStringLiteral("x.desktop"), QStringLiteral("X"), QString(), QString() }, player("B") };
    // X has an id and a name but no path, so B becomes the only row. With nothing stored, it is
    // taken as the first player and written.
    pane.makePlayerPopupMenu();
    EXPECT_EQ(pane.playerPopupMenu()->count(), 1);
    EXPECT_EQ(defaults->stringForKey(key), b);
}

// ---- bindings ----

TEST_F(PreferencePanesTest, ACheckBoxWritesBooleansAndFollowsOutsideWritesWithoutEcho)
{
    const QString key = QStringLiteral("displayDockBadge");
    QCheckBox box;
    new settingsBinding(&box, key, *defaults);
    EXPECT_TRUE(box.isChecked());
    // The counter is added after the binding, so only later changes count.
    const auto writes = countChanges(key);
    box.click();
    // The comparison is with a boolean variant, so the stored type is checked along with the
    // value.
    EXPECT_EQ(defaults->objectForKey(key), QVariant(false));
    EXPECT_EQ(*writes, 1);
    defaults->setBool(true, key);
    EXPECT_TRUE(box.isChecked());
    // The outside write accounts for the second change; the box's own change of state must not add
    // a third.
    EXPECT_EQ(*writes, 2);

    // From another thread the box follows on the main thread.
    QThread* writer = QThread::create([&] { defaults->setBool(false, key); });
    writer->start();
    // The main thread handles no events while it waits here, so the box is checked afterwards with
    // waitUntil. The assertion also stops the test before the delete if the thread is still
    // running after five seconds, since destroying a running QThread is fatal.
    ASSERT_TRUE(writer->wait(5000));
    delete writer;
    EXPECT_TRUE(waitUntil([&] { return !box.isChecked(); }));
    EXPECT_EQ(*writes, 3);

    // A boolean kept as text reads as the settings read it.
    QCheckBox quit;
    new settingsBinding(&quit, QStringLiteral("quitWhenAllWindowsClosed"), *defaults);
    EXPECT_TRUE(quit.isChecked());
    // A QVariant holding the text "NO" converts to true, because Qt takes only empty text, "0" and
    // "false" as false. The binding therefore can't rely on that conversion.
    defaults->setString(QStringLiteral("NO"), QStringLiteral("quitWhenAllWindowsClosed"));
    EXPECT_FALSE(quit.isChecked());
}

TEST_F(PreferencePanesTest, ASubKeyWriteStoresACopyOfTheWholeDictionary)
{
    const QString key = QStringLiteral("progressBarValue");
    QDoubleSpinBox height;
    // The range is set before binding because a spin box clamps the values it is given.
    height.setRange(0, 100);
    // The part before the dot names the stored dictionary, the part after it the entry inside.
    new settingsBinding(&height, QStringLiteral("progressBarValue.progressBarHeight"), *defaults);
    EXPECT_DOUBLE_EQ(height.value(), 12.0);
    height.setValue(15);
    const QVariantMap stored = defaults->dictionaryForKey(key);
    // The expected result is the table's dictionary with one entry replaced. Storing the changed
    // entry alone would lose the others, such as the position, which must still be 1.
    QVariantMap expected = settingsTable().value(key).toMap();
    expected.insert(QStringLiteral("progressBarHeight"), 15.0);
    EXPECT_EQ(stored.keys(), expected.keys());
    EXPECT_EQ(stored.value("progressBarHeight").metaType().id(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(stored.value("progressBarHeight").toDouble(), 15.0);
    EXPECT_EQ(stored.value("progressBarPosition").toInt(), 1);

    // An integer sub-key is written as a whole number.
    QSpinBox seconds;
    seconds.setRange(0, 100);
    new settingsBinding(&seconds, QStringLiteral("progressBarValue.progressBarAutoHideSeconds"), *defaults);
    seconds.setValue(7);
    EXPECT_EQ(defaults->dictionaryForKey(key).value("progressBarAutoHideSeconds"), QVariant::fromValue<qint64>(7));
    // The second binding has to build on the dictionary as it is now. Starting from the registered
    // one would bring the height back from 15 to 12.
    EXPECT_DOUBLE_EQ(defaults->dictionaryForKey(key).value("progressBarHeight").toDouble(), 15.0);
}

TEST_F(PreferencePanesTest, WritesFollowTheRegisteredTypes)
{
    // The type of the value shown and the type stored may differ: the whole number 160 is stored
    // as a double for thumbnailSizeFactor, while 12 becomes a 64-bit integer for preloadDataCount.
    struct Case {
        const char* key;
        QVariant shown;
        int storedType;
    };
    const Case cases[] = {
        { "preloadDataCount", 12, QMetaType::LongLong },
        { "landscapeRatio", 1.5, QMetaType::Double },
        { "thumbnailRatioOfFolder", 0.5, QMetaType::Double },
        { "thumbnailSizeFactor", 160, QMetaType::Double },
        { "escToHide", true, QMetaType::Bool },
        { "defaultWindow", QVariant::fromValue<qint64>(0), QMetaType::LongLong },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        settingsBinding::writeSetting(*defaults, QString::fromLatin1(c.key), QString(), c.shown);
        const QVariant stored = defaults->objectForKey(QString::fromLatin1(c.key));
        EXPECT_EQ(stored.metaType().id(), c.storedType);
        // Comparing as doubles works for all the types in the table, with true counting as 1.
        EXPECT_DOUBLE_EQ(stored.toDouble(), c.shown.toDouble());
    }
}

TEST_F(PreferencePanesTest, AColourWellRoundTrips)
{
    const QString key = QStringLiteral("viewerBackgroundColor");
    colorWell well;
    new settingsBinding(&well, key, *defaults);
    // A QColor rounds its channels, so the registered components are matched only to within a
    // thousandth.
    EXPECT_NEAR(well.color().redF(), 0.297, 1e-3);
    EXPECT_NEAR(well.color().greenF(), 0.313, 1e-3);
    EXPECT_NEAR(well.color().blueF(), 0.379, 1e-3);
    // Setting the colour by code must reach the settings just as a user's choice would; the write
    // below then tests the way back.
    well.setColor(QColor(10, 200, 30));
    EXPECT_EQ(platform::colorFromArchivedData(defaults->dataForKey(key)), QColor(10, 200, 30));
    defaults->setObject(platform::archivedColor(QColor(1, 2, 3)), key);
    EXPECT_EQ(well.color(), QColor(1, 2, 3));
}
