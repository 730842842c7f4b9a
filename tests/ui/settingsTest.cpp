/*
 * Compares the registered default settings with rows written out by hand, so a changed type or
 * value fails under the name of its key. Registration fills a defaults store, each value is read
 * back by key, and its type is checked before its content. The nested dictionaries go through the
 * same check, one row per entry. Most tests use a fresh in-memory store, while the last one writes
 * property list files and opens them by domain, to see what unusable stored values turn into.
 */
#include "platform/Plist.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/ArchivedColor.h"
#include "ui/settingsTable.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {

// The type a setting must have when read back. It selects the Qt type id in metaTypeOf, and in
// expectValue both the variant alternative and the way of comparing.
enum class kind { integer, boolean, real, text, colour, dictionary, list };

// Holds the components as doubles, so archived numbers can be compared directly, without the
// rounding to 16 bits per component that QColor brings.
struct colourValue {
    double r, g, b, a;
};
using expectedValue = std::variant<qint64, bool, double, const char*, colourValue>;

// The alternative held in value must fit type: qint64 for integer, const char* for text,
// colourValue for colour and so on. expectValue reads it with std::get, which throws
// std::bad_variant_access on a mismatch.
struct row {
    const char* key;
    kind type;
    expectedValue value; // dictionaries and lists are checked by their own tests
};

// The thirds are computed at full precision because EXPECT_DOUBLE_EQ accepts a difference of only
// 4 units in the last place; a rounded 0.667 would fail.
constexpr double gray2 = 2.0 / 3.0;
constexpr double gray1 = 1.0 / 3.0;

// The number of rows is compared with the size of the settings table, so a key added there needs a
// row here. Order is free, since values are looked up by key. The keys are the stored names and
// must keep their spelling, including firstPageIsCorver and quickLoadImageQuailityOption: under a
// corrected spelling the lookup would find nothing. Two on/off settings are held as the texts YES
// and NO rather than as booleans.
const row topLevel[] = {
    { "defaultWindow", kind::integer, qint64(1) },
    { "displayDockBadge", kind::boolean, true },
    { "allowMultipleWindowOfFileInSameFolder", kind::text, "NO" },
    { "quitWhenAllWindowsClosed", kind::text, "YES" },
    { "isAlwaysOpenInFullscreen", kind::boolean, false },
    { "escToHide", kind::boolean, false },
    { "displayTitleBar", kind::boolean, true },
    { "defaultEncoding", kind::integer, qint64(0) },
    { "makeCacheFileForSlowNetwork", kind::boolean, false },
    { "alertDefaultMoviePlayer", kind::boolean, true },
    { "thumbnailSizeFactor", kind::integer, qint64(128) },
    { "displayThumbnailFromQuickLook", kind::boolean, true },
    { "browserFileSortOrder", kind::integer, qint64(0) },
    { "folderIsAlwaysTop", kind::boolean, true },
    { "alertBeforeDeleteFileInBrowser", kind::boolean, false },
    { "displayShortName", kind::boolean, false },
    { "itemViewCategory", kind::integer, qint64(1) },
    { "fileCategory", kind::list, qint64(0) },
    { "displayOnlyMediaFile", kind::boolean, true },
    { "thumbViewFileNameSize", kind::integer, qint64(13) },
    { "searchMethod", kind::integer, qint64(2) },
    { "searchKeyword", kind::integer, qint64(0) },
    { "showFolderContents", kind::boolean, true },
    { "numberOfContentsToDisplay", kind::integer, qint64(3) },
    { "showFolderSize", kind::boolean, false },
    { "thumbnailRatioOfFolder", kind::real, double(0.63f) },
    { "isOpenSubFolders", kind::boolean, true },
    { "isRTL", kind::boolean, false },
    { "isSpread", kind::boolean, false },
    { "firstPageIsCorver", kind::boolean, false },
    { "landscapeRatio", kind::real, 1.0 },
    { "defaultPageOrder", kind::integer, qint64(0) },
    { "usingBrowserFileSortOrder", kind::boolean, false },
    { "viewerFileSortOrder", kind::integer, qint64(0) },
    { "viewerSkipPageNumber", kind::integer, qint64(10) },
    { "shortcutSwappingInRtl", kind::boolean, true },
    { "transitionEffect", kind::integer, qint64(0) },
    { "actionByUpDownGesture", kind::integer, qint64(0) },
    { "viewerLoopEvent", kind::integer, qint64(0) },
    { "alertBeforeDeleteFileInViewer", kind::boolean, true },
    { "trimmingMargin", kind::integer, qint64(0) },
    { "tolerance", kind::real, 0.1 },
    { "viewerIsSaveHistory", kind::boolean, true },
    { "restoreHistory", kind::integer, qint64(2) },
    { "historySaveLimitNumber", kind::integer, qint64(100) },
    { "scalingOption", kind::integer, qint64(0) },
    { "shrinkUnderWindowSize", kind::boolean, true },
    { "initialScrollPosition", kind::integer, qint64(0) },
    { "viewerBackgroundColor", kind::colour, colourValue { 0.297, 0.313, 0.379, 1 } },
    { "interpolationSetting", kind::integer, qint64(3) },
    { "showPixelsWhenZoomingIn", kind::boolean, false },
    { "viewerIsFastResize", kind::boolean, true },
    { "spacingBetweenPages", kind::integer, qint64(10) },
    { "showSpacingBetweenPages", kind::boolean, false },
    { "scrollWheelWhenZoom", kind::integer, qint64(1) },
    { "loupeZoomScale", kind::real, 2.0 },
    { "loupeSizeWidth", kind::integer, qint64(300) },
    { "loupeSizeHeight", kind::integer, qint64(300) },
    { "preloadDataCount", kind::integer, qint64(10) },
    { "isUsingQuickLoad", kind::boolean, false },
    { "quickLoadImageCount", kind::integer, qint64(0) },
    { "quickLoadImageQuailityOption", kind::integer, qint64(0) },
    { "alertAboutQuickLoad", kind::boolean, true },
    { "isUseCustomGifFrameDuration", kind::boolean, false },
    { "customGifFrameDuration", kind::real, 0.1 },
    { "animationGifHudOptionIsExpand", kind::boolean, false },
    { "thumbnailBarDisplayCondition", kind::integer, qint64(0) },
    { "previewThumbnailSize", kind::integer, qint64(256) },
    { "thumbnailsStyle", kind::integer, qint64(0) },
    { "thumbnailBarDisplayScroller", kind::boolean, false },
    { "thumbnailBarOpenClickCount", kind::integer, qint64(1) },
    { "alertThumbnailShortcutChangedInThumbnails", kind::boolean, true },
    { "alertThumbnailShortcutChangedInFlowView", kind::boolean, true },
    { "slideshowInterval", kind::integer, qint64(2) },
    { "continueSlideshowInLoopEvent", kind::boolean, true },
    { "hasStatusBar", kind::boolean, true },
    { "cursorAutoHideSeconds", kind::integer, qint64(3) },
    { "hideCursorWhenEventOccurred", kind::boolean, true },
    { "scrollWheelDownToMoveDirection", kind::integer, qint64(1) },
    { "hasProgressBar", kind::boolean, true },
    { "progressBarValue", kind::dictionary, qint64(0) },
    { "viewerOnlyEffects", kind::dictionary, qint64(0) },
    { "viewerItemEffects", kind::dictionary, qint64(0) },
};

// Entries of the progressBarValue dictionary, which must hold exactly these keys. The expected
// double(0.7f) is the nearest float widened to double, about 0.699999988. Writing 0.7 instead
// would fail, because the two differ by far more than EXPECT_DOUBLE_EQ allows. Whole numbers can
// be reals too: the height is 12.0, while the seconds are an integer.
const row progressBarValue[] = {
    { "progressBarAlpha", kind::real, double(0.7f) },
    { "progressBarHeight", kind::real, 12.0 },
    { "progressBarProgressColor", kind::colour, colourValue { gray2, gray2, gray2, 1 } },
    { "progressBarRemainColor", kind::colour, colourValue { gray1, gray1, gray1, 1 } },
    { "progressBarStrokeColor", kind::colour, colourValue { 1, 1, 1, 1 } },
    { "progressBarStrokeWidth", kind::real, 2.0 },
    { "progressBarBookmarkColor", kind::colour, colourValue { 0, 0, 1, 1 } },
    { "progressBarIsAutoHide", kind::boolean, true },
    { "progressBarShouldShowWithMovePage", kind::boolean, true },
    { "progressBarAutoHideSeconds", kind::integer, qint64(3) },
    { "progressBarPosition", kind::integer, qint64(1) },
    { "progressBarWidthRatio", kind::real, double(0.99f) },
};

// The width is again a float widened to double, so 0.05f must keep its suffix.
const row viewerOnlyEffects[] = {
    { "isSpreadPageShadow", kind::boolean, false },
    { "spreadPageShadowWidth", kind::real, double(0.05f) },
};

// The two sharpening values differ in type: coreSharpenBias is a real and unsharpenBias an
// integer. Changing one to the other's type fails the type check even if the number stays the
// same.
const row viewerItemEffects[] = {
    { "isAutoLevel", kind::boolean, false },
    { "isSetBlackPointAsManually", kind::boolean, false },
    { "blackPoint", kind::integer, qint64(0) },
    { "isSetWhitePointAsManually", kind::boolean, false },
    { "whitePoint", kind::integer, qint64(0) },
    { "isBlur", kind::boolean, false },
    { "isSharpen", kind::boolean, false },
    { "isUnsharpen", kind::boolean, false },
    { "coreSharpenBias", kind::real, 0.5 },
    { "unsharpenBias", kind::integer, qint64(1) },
    { "isGrayscale", kind::boolean, false },
    { "isColorize", kind::boolean, false },
    { "isColorizeAffectToColor", kind::boolean, true },
    { "colorizeDarkestColor", kind::colour, colourValue { 0.098, 0.238, 0.418, 1 } },
    { "colorizeDarkColor", kind::colour, colourValue { 0.695, 0.258, 0.434, 1 } },
    { "colorizeLightColor", kind::colour, colourValue { 0.883, 0.5, 0.449, 1 } },
    { "colorizeLightestColor", kind::colour, colourValue { 0.965, 0.781, 0.609, 1 } },
};

// Gives the exact type id expected in the QVariant. An integer has to be LongLong, so a plain Int
// fails although it would convert without loss. The switch has no default label, which lets a
// compiler warn when a new kind is left out; the last return is reached only by a value that is no
// enumerator.
int metaTypeOf(kind type)
{
    switch (type) {
    case kind::integer:
        return QMetaType::LongLong;
    case kind::boolean:
        return QMetaType::Bool;
    case kind::real:
        return QMetaType::Double;
    case kind::text:
        return QMetaType::QString;
    case kind::colour:
        return QMetaType::QByteArray;
    case kind::dictionary:
        return QMetaType::QVariantMap;
    case kind::list:
        return QMetaType::QVariantList;
    }
    return QMetaType::UnknownType;
}

// Checks one value against its row. The assertions return from this function only, so after a
// wrong type the caller still goes on to the next key.
void expectValue(const row& r, const QVariant& value)
{
    SCOPED_TRACE(r.key);
    // The type goes first because the conversions below would hide a mismatch: toLongLong() on the
    // text "1" also gives 1. A missing key gives an invalid QVariant, whose type id is
    // UnknownType, and so fails here as well.
    ASSERT_EQ(value.metaType().id(), metaTypeOf(r.type));
    switch (r.type) {
    case kind::integer:
        EXPECT_EQ(value.toLongLong(), std::get<qint64>(r.value));
        break;
    case kind::boolean:
        EXPECT_EQ(value.toBool(), std::get<bool>(r.value));
        break;
    case kind::real:
        EXPECT_DOUBLE_EQ(value.toDouble(), std::get<double>(r.value));
        break;
    case kind::text:
        EXPECT_EQ(value.toString(), QString::fromLatin1(std::get<const char*>(r.value)));
        break;
    case kind::colour: {
        // Colours are stored as archived bytes. The check decodes them and compares components, so
        // it does not depend on the exact layout of the archive.
        const auto components = platform::colorComponentsFromArchivedData(value.toByteArray());
        ASSERT_TRUE(components.has_value());
        const colourValue want = std::get<colourValue>(r.value);
        EXPECT_DOUBLE_EQ(components->red, want.r);
        EXPECT_DOUBLE_EQ(components->green, want.g);
        EXPECT_DOUBLE_EQ(components->blue, want.b);
        EXPECT_DOUBLE_EQ(components->alpha, want.a);
        break;
    }
    // Only the type is checked here; the value column is not read for these rows. Their contents
    // are compared by EveryKeyReadsItsRegisteredDefault.
    case kind::dictionary:
    case kind::list:
        break;
    }
}

// N is deduced from the array, so the expected size follows the rows by itself. An equal size
// together with a hit for each distinct key means the map has no entries beyond those listed.
template <std::size_t N> void expectDictionary(const QVariantMap& map, const row (&rows)[N])
{
    EXPECT_EQ(map.size(), qsizetype(N));
    for (const row& r : rows)
        expectValue(r, map.value(QString::fromLatin1(r.key)));
}

// GoogleTest builds a new fixture object for each test, so a value stored by one test is not seen
// by another.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { registerSettingsTable(*defaults); }
    // A member initialiser runs during construction and therefore before SetUp, which dereferences
    // this pointer.
    std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
};

} // namespace

TEST_F(SettingsTest, EveryKeyReadsItsRegisteredDefault)
{
    // The loop below visits only keys that have a row. Comparing the counts is what reveals a
    // setting added to the table without one.
    EXPECT_EQ(settingsTable().size(), qsizetype(std::size(topLevel)));
    for (const row& r : topLevel)
        expectValue(r, defaults->objectForKey(QString::fromLatin1(r.key)));
    expectDictionary(defaults->dictionaryForKey(QStringLiteral("progressBarValue")), progressBarValue);
    expectDictionary(defaults->dictionaryForKey(QStringLiteral("viewerOnlyEffects")), viewerOnlyEffects);
    expectDictionary(defaults->dictionaryForKey(QStringLiteral("viewerItemEffects")), viewerItemEffects);

    const QVariantList categories = defaults->arrayForKey(QStringLiteral("fileCategory"));
    // Must stop the test on a wrong size, because at(0) and at(1) below require both elements to
    // exist.
    ASSERT_EQ(categories.size(), 2);
    EXPECT_EQ(categories.at(0).toMap(),
        (QVariantMap { { QStringLiteral("defaultCategoryName"), QStringLiteral("Comics") } }));
    EXPECT_EQ(
        categories.at(1).toMap(), (QVariantMap { { QStringLiteral("defaultCategoryName"), QStringLiteral("Books") } }));

    // Keys outside the table read as nothing.
    EXPECT_FALSE(defaults->objectForKey(QStringLiteral("preferencesModDate")).isValid());
}

// Each key goes through three states: the registered text, the opposite text as a stored value,
// and a real boolean. boolForKey has to understand all three.
TEST_F(SettingsTest, YesNoTextsReadAsBooleansAndAsText)
{
    // Closing the last window quits unless the user stored otherwise; several windows of one folder's
    // files are off.
    const struct {
        const char* key;
        bool on;
    } cases[] = { { "allowMultipleWindowOfFileInSameFolder", false }, { "quitWhenAllWindowsClosed", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(defaults->boolForKey(key), c.on);
        // Reading the setting as a boolean leaves it as text: the object is still YES or NO, not
        // true or false.
        EXPECT_EQ(defaults->objectForKey(key), QVariant(c.on ? QStringLiteral("YES") : QStringLiteral("NO")));
        // Stores the opposite of the default, so the next read can only succeed if the stored text
        // wins over the registered one. For quitWhenAllWindowsClosed, NO replaces YES and the
        // boolean turns false.
        defaults->setString(c.on ? QStringLiteral("NO") : QStringLiteral("YES"), key);
        EXPECT_EQ(defaults->boolForKey(key), !c.on);
        defaults->setBool(c.on, key);
        EXPECT_EQ(defaults->boolForKey(key), c.on);
        defaults->removeObjectForKey(key);
    }
}

// Defaults apply to whole top-level keys and are not merged into a stored dictionary. Once a
// single entry is stored, the other eleven registered ones are gone, so a reader of this
// dictionary must cope with absent keys.
TEST_F(SettingsTest, StoredDictionaryReplacesTheDefaultWhole)
{
    defaults->setObject(
        QVariantMap { { QStringLiteral("progressBarAlpha"), 0.5 } }, QStringLiteral("progressBarValue"));
    const QVariantMap stored = defaults->dictionaryForKey(QStringLiteral("progressBarValue"));
    EXPECT_EQ(stored.keys(), QStringList { QStringLiteral("progressBarAlpha") });
    EXPECT_FALSE(stored.contains(QStringLiteral("progressBarShouldShowWithMovePage")));
}

TEST_F(SettingsTest, NumericSettingsReadAnyStoredNumberKind)
{
    // A fraction is cut off, not rounded: 7.9 reads as 7, where rounding would give 8.
    defaults->setDouble(7.9, QStringLiteral("viewerSkipPageNumber"));
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("viewerSkipPageNumber")), 7);
    // The other direction: an integer stored for a real setting reads as 3.0.
    defaults->setInteger(3, QStringLiteral("landscapeRatio"));
    EXPECT_DOUBLE_EQ(defaults->doubleForKey(QStringLiteral("landscapeRatio")), 3.0);
}

TEST_F(SettingsTest, BackgroundColourUnarchives)
{
    const auto colour = platform::colorFromArchivedData(defaults->dataForKey(QStringLiteral("viewerBackgroundColor")));
    ASSERT_TRUE(colour.has_value());
    // QColor keeps 16 bits per component, in steps of about 0.000015, so the values come back
    // slightly rounded and are compared with a tolerance of 0.0001.
    EXPECT_NEAR(colour->redF(), 0.297, 1e-4);
    EXPECT_NEAR(colour->greenF(), 0.313, 1e-4);
    EXPECT_NEAR(colour->blueF(), 0.379, 1e-4);
    EXPECT_NEAR(colour->alphaF(), 1.0, 1e-4);
}

// Hostile values in the settings file, each key in turn: what the program reads once the table is
// registered. Out of range, not a number, or not one of a choice's codes: the default, for every
// reader; a value the setting can take stays.
TEST(SettingsFile, ValuesOutOfRangeFallBackToTheirDefaults)
{
    // 2 to the power of 62 fits a qint64 but not a 32-bit int. Narrowing it would leave 0, which
    // restoreHistory accepts as a valid code, so the range has to be judged at full width.
    constexpr qint64 huge = qint64(1) << 62;
    // Each case gives the value put in the file and the value expected back. For restoreHistory, 3
    // and -1 fall back to 2 while 1 stays. The text "0" counts as the number 0, but "many" and a
    // list do not count as numbers. For scalingOption, 2.5 becomes the default 0 and is not cut to
    // 2.
    const struct {
        const char* key;
        QVariant stored;
        QVariant read;
    } cases[] = {
        { "restoreHistory", QVariant(huge), QVariant(qint64(2)) },
        { "restoreHistory", QVariant(qint64(3)), QVariant(qint64(2)) },
        { "restoreHistory", QVariant(qint64(-1)), QVariant(qint64(2)) },
        { "restoreHistory", QVariant(qint64(1)), QVariant(qint64(1)) },
        { "restoreHistory", QVariant(QStringLiteral("0")), QVariant(qint64(0)) },
        { "historySaveLimitNumber", QVariant(qint64(-5)), QVariant(qint64(100)) },
        { "historySaveLimitNumber", QVariant(QStringLiteral("many")), QVariant(qint64(100)) },
        { "historySaveLimitNumber", QVariant(huge), QVariant(qint64(100)) },
        { "historySaveLimitNumber", QVariant(QVariantList { 1 }), QVariant(qint64(100)) },
        { "historySaveLimitNumber", QVariant(qint64(40)), QVariant(qint64(40)) },
        { "thumbnailBarOpenClickCount", QVariant(qint64(0)), QVariant(qint64(1)) },
        { "scalingOption", QVariant(2.5), QVariant(qint64(0)) },
        { "landscapeRatio", QVariant(1e300), QVariant(1.0) },
        { "landscapeRatio", QVariant(1.5), QVariant(1.5) },
        { "preloadDataCount", QVariant(huge), QVariant(qint64(10)) },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toString().toStdString());
        // A domain of its own for each case keeps a value written for one from being read by the
        // next.
        const QString domain = QStringLiteral("test.hostile") + QString::number(round++);
        const QString path = platform::UserDefaults::filePathForDomain(domain);
        // QFile::open does not create missing directories, so the folder has to exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(platform::writeBinaryPlist(QVariantMap { { QString::fromLatin1(c.key), c.stored } }));
        // Closing flushes the buffered bytes. The file must be complete before the store for this
        // domain is constructed below.
        file.close();
        platform::UserDefaults defaults(domain);
        registerSettingsTable(defaults);
        const QVariant read = defaults.objectForKey(QString::fromLatin1(c.key));
        // Reals are compared through the returned object. Integers go through integerForKey, so
        // the case stored as the text "0" is compared as a number.
        if (c.read.typeId() == QMetaType::Double)
            EXPECT_DOUBLE_EQ(read.toDouble(), c.read.toDouble());
        else
            EXPECT_EQ(defaults.integerForKey(QString::fromLatin1(c.key)), c.read.toLongLong());
    }
}
