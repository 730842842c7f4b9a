/*
 * Stores settings outside their limits and checks what the store holds afterwards. A correction is
 * a second write made while the first is still being handled, so a value read straight after the
 * set call is already corrected, and an observer sees both the written value and its replacement.
 * The fixture creates the preference panes on a private in-memory store and calls view() on them
 * before a test writes anything. The tests cover single numbers, the nested position bar map,
 * writes from another thread, and loupe limits that depend on the screen.
 */
#include "app/preferences/appearancePreferencesController.h"
#include "app/preferences/generalPreferencesController.h"
#include "app/preferences/preferencePane.h"
#include "app/preferences/settingCorrection.h"
#include "app/preferences/viewerPreferencesController.h"
#include "platform/Coalescer.h"
#include "platform/UserDefaults.h"
#include "ui/settingsTable.h"

#include <QMetaType>
#include <QThread>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PreferenceCorrectionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable(*defaults);
        // A fixed screen makes the loupe limits predictable: 1000 by 800 less 100 each way gives
        // the 900 and 700 used in the table below. It is set before view() is called.
        appearance->setVisibleFrameProvider([] { return QRectF(0, 0, 1000, 800); });
        for (preferencePane* pane : panes())
            pane->view();
    }

    // Hands out plain pointers; the unique_ptr members below keep ownership.
    QList<preferencePane*> panes() const { return { general.get(), viewer.get(), browser.get(), appearance.get() }; }

    // Every value key takes, in order, from now on.
    std::shared_ptr<QVariantList> record(const QString& key)
    {
        // Shared between the observer and the test, so the list stays valid for whichever of them
        // lasts longer.
        auto values = std::make_shared<QVariantList>();
        tokens.append(
            defaults->observe(key, [values](const QVariant&, const QVariant& value) { values->append(value); }));
        return values;
    }
    void TearDown() override
    {
        // Runs while the store still exists, since members are destroyed after TearDown().
        for (const quint64 token : tokens)
            defaults->removeObserver(token);
    }

    // Declared before the panes, which are built from it. Members are initialised in this order
    // and destroyed in reverse, so the store is there before the first pane and outlives the last.
    std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    // No test moves this clock, so a correction that waited for time to pass would never be seen.
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::unique_ptr<generalPreferencesController> general
        = std::make_unique<generalPreferencesController>(*defaults, clock);
    std::unique_ptr<viewerPreferencesController> viewer = std::make_unique<viewerPreferencesController>(*defaults);
    std::unique_ptr<preferencePane> browser = std::make_unique<preferencePane>(QStringLiteral("Browser"), *defaults);
    std::unique_ptr<appearancePreferencesController> appearance
        = std::make_unique<appearancePreferencesController>(*defaults);
    QList<quint64> tokens;
};

// Starts from the registered default, so the other sub-keys are present and just the height and
// alpha given here can call for a correction.
QVariantMap fullProgressBar(double height, double alpha)
{
    QVariantMap value = settingsTable().value(QStringLiteral("progressBarValue")).toMap();
    value.insert(QStringLiteral("progressBarHeight"), height);
    value.insert(QStringLiteral("progressBarAlpha"), alpha);
    return value;
}

} // namespace

TEST_F(PreferenceCorrectionsTest, ValuesOutsideTheirRangeAreStoredAsTheNearestBound)
{
    // Chooses both the setter used for the write and the number type expected after a correction.
    enum stored { whole, real };
    struct Case {
        const char* key;
        double written;
        double expected;
        stored type; // of the stored value after a correction
    };
    // Below, at and above each bound; a value inside is kept as written.
    const Case cases[] = {
        { "preloadDataCount", 0, 2, whole },
        { "preloadDataCount", 1, 2, whole },
        { "preloadDataCount", 2, 2, whole },
        { "preloadDataCount", 50, 50, whole },
        { "preloadDataCount", 51, 50, whole },
        { "historySaveLimitNumber", -1, 0, whole },
        { "historySaveLimitNumber", 0, 0, whole },
        { "historySaveLimitNumber", 1000, 1000, whole },
        { "historySaveLimitNumber", 1500, 1000, whole },
        { "landscapeRatio", 0.05, 0.1, real },
        { "landscapeRatio", 0.1, 0.1, real },
        { "landscapeRatio", 2.0, 2.0, real },
        { "landscapeRatio", 3, 2.0, real },
        { "thumbnailRatioOfFolder", 0.29, 0.3, real },
        { "thumbnailRatioOfFolder", 0.3, 0.3, real },
        { "thumbnailRatioOfFolder", 1.0, 1.0, real },
        { "thumbnailRatioOfFolder", 1.01, 1.0, real },
        { "numberOfContentsToDisplay", 0, 1, whole },
        { "numberOfContentsToDisplay", 1, 1, whole },
        { "numberOfContentsToDisplay", 8, 8, whole },
        { "numberOfContentsToDisplay", 9, 8, whole },
        { "loupeSizeWidth", 149, 150, real },
        { "loupeSizeWidth", 150, 150, real },
        { "loupeSizeWidth", 900, 900, real },
        { "loupeSizeWidth", 901, 900, real },
        { "loupeSizeHeight", 20, 150, real },
        { "loupeSizeHeight", 700, 700, real },
        { "loupeSizeHeight", 800, 700, real },
        { "loupeZoomScale", 1.0, 1.1, real },
        { "loupeZoomScale", 1.1, 1.1, real },
        { "loupeZoomScale", 10, 10, real },
        { "loupeZoomScale", 10.5, 10, real },
        { "previewThumbnailSize", 99, 100, real },
        { "previewThumbnailSize", 100, 100, real },
        { "previewThumbnailSize", 512, 512, real },
        { "previewThumbnailSize", 513, 512, real },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.written));
        const QString key = QString::fromLatin1(c.key);
        // The cast loses nothing, because the rows marked whole hold whole numbers.
        if (c.type == whole)
            defaults->setInteger(qint64(c.written), key);
        else
            defaults->setDouble(c.written, key);
        // Read straight after the write with no event loop in between, so the correction must have
        // happened inside the set call.
        const QVariant value = defaults->objectForKey(key);
        EXPECT_DOUBLE_EQ(value.toDouble(), c.expected);
        // The type is checked for corrected rows alone. Writing 1 to preloadDataCount must leave a
        // 64-bit integer 2, and writing 901 to loupeSizeWidth a double 900.
        if (c.written != c.expected)
            EXPECT_EQ(value.metaType().id(), c.type == whole ? QMetaType::LongLong : QMetaType::Double);
    }
}

TEST_F(PreferenceCorrectionsTest, NumbersStoredAsTextOrOfAnotherKindAreReadAsNumbers)
{
    defaults->setString(QStringLiteral("75 pages"), QStringLiteral("preloadDataCount"));
    // The leading number of the text counts: "75 pages" reads as 75, which is over the maximum, so
    // the integer 50 replaces the text.
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("preloadDataCount")), QVariant::fromValue<qint64>(50));
    // A real below the whole-number bound is truncated first, as the readers do.
    defaults->setDouble(1.9, QStringLiteral("preloadDataCount"));
    // Truncation turns 1.9 into 1, which is under the minimum of 2 and gets corrected. With
    // rounding it would count as 2 and pass.
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("preloadDataCount")), QVariant::fromValue<qint64>(2));
    // The opposite mix: a whole number in a real setting. 3 is over the maximum of 2.0, and the
    // replacement is stored as a real.
    defaults->setInteger(3, QStringLiteral("landscapeRatio"));
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("landscapeRatio")), QVariant(2.0));
}

TEST_F(PreferenceCorrectionsTest, ACorrectionIsWrittenAtOnceOnTheThreadThatStoredTheValue)
{
    // The function run by the thread has no event loop, so a correction posted to this thread for
    // later would never be carried out.
    QThread* writer = QThread::create([this] { defaults->setInteger(70, QStringLiteral("preloadDataCount")); });
    writer->start();
    // The main thread is blocked in wait() and handles no events before the value is read, so a
    // correction queued to it would be missed as well.
    ASSERT_TRUE(writer->wait(5000));
    delete writer;
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("preloadDataCount")), 50);
}

TEST_F(PreferenceCorrectionsTest, ThePositionBarIsCorrectedOneRuleAtATime)
{
    const QString key = QStringLiteral("progressBarValue");
    const std::shared_ptr<QVariantList> seen = record(key);
    defaults->setObject(fullProgressBar(40, 5), key);
    // Three values for two broken rules: the written map (40, 5), then (20, 5) after the height
    // rule, then (20, 1) after the alpha rule. Had both been fixed in one write, there would be
    // two.
    ASSERT_EQ(seen->size(), 3);
    EXPECT_DOUBLE_EQ(seen->at(1).toMap().value("progressBarHeight").toDouble(), 20);
    EXPECT_DOUBLE_EQ(seen->at(1).toMap().value("progressBarAlpha").toDouble(), 5);
    const QVariantMap final = defaults->dictionaryForKey(key);
    EXPECT_EQ(final, fullProgressBar(20, 1));
    EXPECT_EQ(final.value("progressBarAlpha").metaType().id(), QMetaType::Double);

    defaults->setObject(fullProgressBar(3, 0.5), key);
    // A height that is too small goes up to the smallest allowed one, while the excessive 40 above
    // went to 20.
    EXPECT_DOUBLE_EQ(defaults->dictionaryForKey(key).value("progressBarHeight").toDouble(), smallestProgressBarHeight);
    // What the rules accept stays as written.
    defaults->setObject(fullProgressBar(30, 0.1), key);
    // A height of 30 is accepted although 40 was replaced by 20, so 20 is the replacement value
    // and not the upper limit itself.
    EXPECT_EQ(defaults->dictionaryForKey(key), fullProgressBar(30, 0.1));
}

TEST_F(PreferenceCorrectionsTest, APositionBarMissingSubKeysEndsAfterBoundedWrites)
{
    const QString key = QStringLiteral("progressBarValue");
    const std::shared_ptr<QVariantList> seen = record(key);
    // Only the position is given, so the rules have to cope with sub-keys that are absent and not
    // just out of range.
    defaults->setObject(QVariantMap { { QStringLiteral("progressBarPosition"), 0 } }, key);
    // Height, alpha, width ratio and seconds are each filled in once.
    EXPECT_EQ(seen->size(), 5);
    const QVariantMap final = defaults->dictionaryForKey(key);
    EXPECT_DOUBLE_EQ(final.value("progressBarHeight").toDouble(), 6);
    EXPECT_DOUBLE_EQ(final.value("progressBarAlpha").toDouble(), 0.1);
    EXPECT_DOUBLE_EQ(final.value("progressBarWidthRatio").toDouble(), 0.5);
    // The seconds must be filled in as a whole number, while the other three are reals.
    EXPECT_EQ(final.value("progressBarAutoHideSeconds").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(final.value("progressBarAutoHideSeconds").toLongLong(), 1);
    // The sub-key that was given has to survive the four rewrites of the map.
    EXPECT_EQ(final.value("progressBarPosition").toInt(), 0);

    struct Case {
        const char* subKey;
        QVariant written;
        QVariant expected;
    };
    const Case more[] = {
        { "progressBarWidthRatio", 1.5, 1.0 },
        { "progressBarAutoHideSeconds", 61, QVariant::fromValue<qint64>(60) },
        { "progressBarAutoHideSeconds", 0, QVariant::fromValue<qint64>(1) },
    };
    for (const Case& c : more) {
        SCOPED_TRACE(c.subKey);
        // Starts from the corrected map, so the changed sub-key is the one thing that can break a
        // rule, and everything else must come back the same.
        QVariantMap changed = final;
        changed.insert(QString::fromLatin1(c.subKey), c.written);
        defaults->setObject(changed, key);
        QVariantMap expected = final;
        expected.insert(QString::fromLatin1(c.subKey), c.expected);
        EXPECT_EQ(defaults->dictionaryForKey(key), expected);
    }
}

TEST(LoupeBounds, ASmallOrMissingScreenNeverPutsTheMaximumUnderTheMinimum)
{
    // The limit is the screen size less 100, but at least 150. 1920 gives 1820, 250 gives exactly
    // 150, and 200 would give 100 and is raised to 150.
    EXPECT_FLOAT_EQ(loupeMaximum(200), 150);
    EXPECT_FLOAT_EQ(loupeMaximum(0), 150);
    EXPECT_FLOAT_EQ(loupeMaximum(250), 150);
    EXPECT_FLOAT_EQ(loupeMaximum(1920), 1820);

    auto defaults = platform::UserDefaults::inMemory();
    registerSettingsTable(*defaults);
    appearancePreferencesController pane(*defaults);
    // With this screen the maximum equals the minimum of 150, so 150 is the one width both bounds
    // accept.
    pane.setVisibleFrameProvider([] { return QRectF(0, 0, 200, 200); });
    pane.view();
    EXPECT_FLOAT_EQ(pane.loupeMaxWidth(), 150);
    EXPECT_FLOAT_EQ(pane.loupeMaxHeight(), 150);

    int writes = 0;
    // Counts the writes to catch two bounds that keep overruling each other: a third write is
    // reported as soon as it happens.
    const quint64 token = defaults->observe(QStringLiteral("loupeSizeWidth"),
        [&](const QVariant&, const QVariant&) { ASSERT_LE(++writes, 2) << "the corrections fight each other"; });
    defaults->setInteger(400, QStringLiteral("loupeSizeWidth"));
    // The 400 written by the test and the 150 that replaces it.
    EXPECT_EQ(writes, 2);
    EXPECT_DOUBLE_EQ(defaults->doubleForKey(QStringLiteral("loupeSizeWidth")), 150);
    // Removed before a second pane joins the same store, so that nothing it writes can reach this
    // counter.
    defaults->removeObserver(token);

    // Without any screen.
    appearancePreferencesController blind(*defaults);
    // An empty rectangle has no height; 0 less 100 is negative, and the lower limit again gives
    // 150.
    blind.setVisibleFrameProvider([] { return QRectF(); });
    blind.view();
    EXPECT_FLOAT_EQ(blind.loupeMaxHeight(), 150);
}
