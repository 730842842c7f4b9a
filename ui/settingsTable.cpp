/*
 * Builds the map of default settings and the list of limits for number settings, and hands both to
 * a UserDefaults object. Small helpers wrap each default in a QVariant of a fixed type, and
 * dictionary() collects key and value pairs into maps that can nest. The rules name settings by
 * the same key strings as the table, and only top-level ones, so a renamed key has to change in
 * both places. The table is built anew on each call, while the rules are built once and kept.
 */
#include "ui/settingsTable.h"

#include "platform/UserDefaults.h"
#include "platform/desktop/ArchivedColor.h"

#include <QCoreApplication>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <initializer_list>
#include <utility>

namespace {

using Row = std::pair<const char*, QVariant>;

// This helper and the next three fix the type a default is held with, so the choice of helper
// matters as much as the number: integer(1) holds a qint32, real(1.0) a double and single(2.0f) a
// float.
QVariant integer(qint32 v)
{
    return QVariant::fromValue(v);
}
QVariant boolean(bool v)
{
    return QVariant::fromValue(v);
}
// The value is not widened to double. 0.63f lies slightly below the double 0.63, so a reader that
// compares the two for equality gets false.
QVariant single(float v)
{
    return QVariant::fromValue(v);
}
QVariant real(double v)
{
    return QVariant::fromValue(v);
}
// Used for switches kept as the words YES and NO. Their reader has to know these words, since
// QVariant::toBool() gives true for the text "NO" as well.
QVariant text(const char* v)
{
    return QVariant(QString::fromLatin1(v));
}
// Components run from 0 to 1 and alpha is fixed at 1, so a default colour is opaque: colour(0, 0,
// 1) is full blue. The space is stored along with the numbers, and a caller that leaves it out
// gets calibrated RGB.
QVariant colour(double r, double g, double b, int space = platform::archivedColorCalibratedRGB)
{
    return QVariant(platform::archivedColorComponents({ r, g, b, 1.0 }, space));
}
// The platform's standard named colours are grays; they are stored as RGB.
QVariant white(double level)
{
    // Equal components make a gray: white(2.0 / 3.0) stores about 0.667 three times, in calibrated
    // RGB.
    return colour(level, level, level);
}

// Turns rows into a map. A QVariantMap converts to a QVariant, so the result can itself be the
// value of a row, as progressBarValue and the two effects groups do.
QVariantMap dictionary(std::initializer_list<Row> rows)
{
    QVariantMap map;
    // A key listed twice keeps its last value without any warning. The map sorts by key, so the
    // order of the rows has no effect on the result.
    for (const Row& row : rows)
        map.insert(QString::fromLatin1(row.first), row.second);
    return map;
}

// Looks the text up in the "Localizable" context with the translators installed at the time of the
// call, and returns the English text when none has it. Translators therefore have to be installed
// before the table is built, or the category names stay English.
QString localizedSettingText(const char* english)
{
    return QCoreApplication::translate("Localizable", english);
}

} // namespace

// The returned map is independent of earlier calls: a change of language shows up in a newly built
// table, but not in one that was already registered.
QVariantMap settingsTable()
{
    // Colorize stops are device RGB; every other colour is calibrated RGB.
    constexpr int device = platform::archivedColorDeviceRGB;
    // Each category is a dictionary of its own with a single key, and the list order is Comics,
    // then Books. The list is built ahead of the table and wrapped there in one QVariant, so
    // fileCategory holds a list and not a map.
    const QVariantList categories {
        dictionary({ { "defaultCategoryName", QVariant(localizedSettingText("Comics")) } }),
        dictionary({ { "defaultCategoryName", QVariant(localizedSettingText("Books")) } }),
    };
    // Keys are matched by their exact spelling, so one such as quickLoadImageQuailityOption has to
    // read the same here and in settingsValueRules(). A new default for a key with a rule has to
    // satisfy that rule too: slideshowInterval is 2 here, within 1 to 3600.
    return dictionary({
        // Application and windows.
        { "defaultWindow", integer(1) },
        { "displayDockBadge", boolean(true) },
        { "allowMultipleWindowOfFileInSameFolder", text("NO") },
        // Linux desktops have no dock to quit a windowless program from: closing the last window quits.
        // Kept as text, as its users read it as a boolean; a value the user stored still wins.
        { "quitWhenAllWindowsClosed", text("YES") },
        { "isAlwaysOpenInFullscreen", boolean(false) },
        { "escToHide", boolean(false) },
        { "displayTitleBar", boolean(true) },
        { "defaultEncoding", integer(0) },
        { "makeCacheFileForSlowNetwork", boolean(false) },
        { "alertDefaultMoviePlayer", boolean(true) },
        // Browser.
        { "thumbnailSizeFactor", integer(128) },
        { "displayThumbnailFromQuickLook", boolean(true) },
        { "browserFileSortOrder", integer(0) },
        { "folderIsAlwaysTop", boolean(true) },
        { "alertBeforeDeleteFileInBrowser", boolean(false) },
        { "displayShortName", boolean(false) },
        { "itemViewCategory", integer(1) },
        { "fileCategory", QVariant(categories) },
        { "displayOnlyMediaFile", boolean(true) },
        { "thumbViewFileNameSize", integer(13) },
        { "searchMethod", integer(2) },
        { "searchKeyword", integer(0) },
        { "showFolderContents", boolean(true) },
        { "numberOfContentsToDisplay", integer(3) },
        { "showFolderSize", boolean(false) },
        { "thumbnailRatioOfFolder", single(0.63f) },
        // Reading and navigation.
        { "isOpenSubFolders", boolean(true) },
        { "isRTL", boolean(false) },
        { "isSpread", boolean(false) },
        { "firstPageIsCorver", boolean(false) },
        { "landscapeRatio", real(1.0) },
        { "defaultPageOrder", integer(0) },
        { "usingBrowserFileSortOrder", boolean(false) },
        { "viewerFileSortOrder", integer(0) },
        { "viewerSkipPageNumber", integer(10) },
        { "shortcutSwappingInRtl", boolean(true) },
        { "transitionEffect", integer(0) },
        { "actionByUpDownGesture", integer(0) },
        { "viewerLoopEvent", integer(0) },
        { "alertBeforeDeleteFileInViewer", boolean(true) },
        { "trimmingMargin", integer(0) },
        { "tolerance", real(0.1) },
        { "viewerIsSaveHistory", boolean(true) },
        { "restoreHistory", integer(2) },
        { "historySaveLimitNumber", integer(100) },
        // Display and zoom.
        { "scalingOption", integer(0) },
        { "shrinkUnderWindowSize", boolean(true) },
        { "initialScrollPosition", integer(0) },
        { "viewerBackgroundColor", colour(0.297, 0.313, 0.379) },
        { "interpolationSetting", integer(3) },
        { "showPixelsWhenZoomingIn", boolean(false) },
        { "viewerIsFastResize", boolean(true) },
        { "spacingBetweenPages", integer(10) },
        { "showSpacingBetweenPages", boolean(false) },
        { "scrollWheelWhenZoom", integer(1) },
        { "loupeZoomScale", single(2.0f) },
        { "loupeSizeWidth", integer(300) },
        { "loupeSizeHeight", integer(300) },
        // Loading.
        { "preloadDataCount", integer(10) },
        { "isUsingQuickLoad", boolean(false) },
        { "quickLoadImageCount", integer(0) },
        { "quickLoadImageQuailityOption", integer(0) },
        { "alertAboutQuickLoad", boolean(true) },
        // Animation.
        { "isUseCustomGifFrameDuration", boolean(false) },
        { "customGifFrameDuration", real(0.1) },
        { "animationGifHudOptionIsExpand", boolean(false) },
        // Thumbnails and slideshow.
        { "thumbnailBarDisplayCondition", integer(0) },
        { "previewThumbnailSize", integer(256) },
        { "thumbnailsStyle", integer(0) },
        { "thumbnailBarDisplayScroller", boolean(false) },
        { "thumbnailBarOpenClickCount", integer(1) },
        { "alertThumbnailShortcutChangedInThumbnails", boolean(true) },
        { "alertThumbnailShortcutChangedInFlowView", boolean(true) },
        { "slideshowInterval", integer(2) },
        { "continueSlideshowInLoopEvent", boolean(true) },
        // Input and status.
        { "hasStatusBar", boolean(true) },
        { "cursorAutoHideSeconds", integer(3) },
        { "hideCursorWhenEventOccurred", boolean(true) },
        { "scrollWheelDownToMoveDirection", integer(1) },
        { "hasProgressBar", boolean(true) },
        { "progressBarValue",
            dictionary({
                { "progressBarAlpha", single(0.7f) },
                { "progressBarHeight", single(12.0f) },
                { "progressBarProgressColor", white(2.0 / 3.0) },
                { "progressBarRemainColor", white(1.0 / 3.0) },
                { "progressBarStrokeColor", white(1.0) },
                { "progressBarStrokeWidth", single(2.0f) },
                { "progressBarBookmarkColor", colour(0, 0, 1) },
                { "progressBarIsAutoHide", boolean(true) },
                { "progressBarShouldShowWithMovePage", boolean(true) },
                { "progressBarAutoHideSeconds", integer(3) },
                { "progressBarPosition", integer(1) },
                { "progressBarWidthRatio", single(0.99f) },
            }) },
        // Effects.
        { "viewerOnlyEffects",
            dictionary({
                { "isSpreadPageShadow", boolean(false) },
                { "spreadPageShadowWidth", single(0.05f) },
            }) },
        { "viewerItemEffects",
            dictionary({
                { "isAutoLevel", boolean(false) },
                { "isSetBlackPointAsManually", boolean(false) },
                { "blackPoint", integer(0) },
                { "isSetWhitePointAsManually", boolean(false) },
                { "whitePoint", integer(0) },
                { "isBlur", boolean(false) },
                { "isSharpen", boolean(false) },
                { "isUnsharpen", boolean(false) },
                { "coreSharpenBias", single(0.5f) },
                { "unsharpenBias", integer(1) },
                { "isGrayscale", boolean(false) },
                { "isColorize", boolean(false) },
                { "isColorizeAffectToColor", boolean(true) },
                { "colorizeDarkestColor", colour(0.098, 0.238, 0.418, device) },
                { "colorizeDarkColor", colour(0.695, 0.258, 0.434, device) },
                { "colorizeLightColor", colour(0.883, 0.5, 0.449, device) },
                { "colorizeLightestColor", colour(0.965, 0.781, 0.609, device) },
            }) },
    });
}

// Members of nested dictionaries, such as progressBarAlpha, have no entry here, nor do some
// top-level numbers such as loupeSizeWidth. A setting that gains a new code needs it added to its
// list, or the stored code breaks the rule and the default is used in its place.
QList<platform::UserDefaults::valueRule> settingsValueRules()
{
    using R = platform::UserDefaults::valueRule;
    // The bounds come from the first and last code, so the codes have to be in ascending order and
    // the list must not be empty. For thumbnailBarOpenClickCount, { 1, 2 } gives the bounds 1 and
    // 2 plus both codes.
    const auto choice = [](const char* key, QList<qint64> codes) {
        return R { QString::fromLatin1(key), double(codes.first()), double(codes.last()), codes };
    };
    // Gives bounds without a list of codes. They are doubles, so whole-number settings
    // (previewThumbnailSize, 100 to 512) and fractional ones (thumbnailRatioOfFolder, 0.3 to 1.0)
    // share one form.
    const auto range = [](const char* key, double lower, double upper) {
        return R { QString::fromLatin1(key), lower, upper };
    };
    // Built on the first call and reused afterwards. This works because the rules hold only keys
    // and numbers, with no translated text that could go stale.
    static const QList<R> rules {
        choice("defaultWindow", { 0, 1, 2 }),
        choice("restoreHistory", { 0, 1, 2 }),
        choice("quickLoadImageCount", { 0, 1 }),
        choice("quickLoadImageQuailityOption", { 0, 1, 2, 3 }),
        choice("defaultPageOrder", { 0, 1, 2 }),
        choice("transitionEffect", { 0, 1, 2 }),
        choice("viewerLoopEvent", { 0, 1, 2, 3 }),
        choice("scalingOption", { 0, 1, 2, 3, 4 }),
        choice("initialScrollPosition", { 0, 1 }),
        choice("interpolationSetting", { 0, 1, 2, 3, 4 }),
        choice("thumbnailsStyle", { 0, 1 }),
        choice("thumbnailBarDisplayCondition", { 0, 1 }),
        choice("thumbnailBarOpenClickCount", { 1, 2 }),
        choice("scrollWheelDownToMoveDirection", { 0, 1 }),
        choice("scrollWheelWhenZoom", { 0, 1 }),
        choice("actionByUpDownGesture", { 0, 1 }),
        range("historySaveLimitNumber", 0, 1000),
        range("preloadDataCount", 2, 50),
        range("viewerSkipPageNumber", 1, 9999),
        range("slideshowInterval", 1, 3600),
        range("spacingBetweenPages", 0, 9999),
        range("trimmingMargin", 0, 9999),
        range("cursorAutoHideSeconds", 0, 3600),
        range("numberOfContentsToDisplay", 1, 8),
        range("thumbViewFileNameSize", 6, 72),
        range("thumbnailSizeFactor", 16, 1024),
        range("landscapeRatio", 0.1, 2.0),
        range("tolerance", 0, 1),
        range("thumbnailRatioOfFolder", 0.3, 1.0),
        range("loupeZoomScale", 1.1, 10),
        range("previewThumbnailSize", 100, 512),
    };
    // The copy shares its data with the static list until one of them is changed, so a caller that
    // edits its copy leaves the rules as they are.
    return rules;
}

// The overload without an argument passes on the standard defaults; the other one lets a caller
// fill an object of its own with the same table and rules.
void registerSettingsTable()
{
    registerSettingsTable(platform::UserDefaults::standard());
}

void registerSettingsTable(platform::UserDefaults& defaults)
{
    // The defaults go in before the check, so that a stored value that breaks its rule has one to
    // fall back to: a slideshowInterval of 0 lies below 1 and gives way to 2.
    defaults.registerDefaults(settingsTable());
    defaults.checkStoredValues(settingsValueRules());
}
