/*
 * Turns a table of settings into the controls of the preferences panes. preferenceControls() holds
 * the rows, preferenceControlsOfPane() picks those of one pane, and addPreferenceControl() makes a
 * row's widget, binds it to its key in the user defaults and adds it to the form.
 * preferencePane::loadView runs the last two for its own identifier, so a plain setting needs a
 * row here and no code in the pane. Labels stay untranslated in the table and are looked up when a
 * control is made.
 */
#include "app/preferences/preferenceControls.h"

#include "app/preferences/colorWell.h"
#include "app/settingsBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QSpinBox>

namespace {

using P = preferenceControl;

// Whole-number fields take any value a user may type: where a setting has a range, the pane
// corrects a value outside it and the field shows the correction.
constexpr double anyTypedNumber = 1'000'000;

// The lookup happens when a control is built, not when the table is filled: the table is filled
// once, so translating inside it would fix the language at that moment. A text without a
// translation in this context comes back unchanged.
QString preferenceText(const char* text)
{
    return QCoreApplication::translate("Preferences", text);
}

} // namespace

// Built on the first call and shared from then on, so callers may keep the reference. The rows
// hold bare pointers to string literals, which live as long as the program; a row made from
// temporary text would dangle.
const QList<preferenceControl>& preferenceControls()
{
    // The values of a row are positional: pane, key path, kind, label, minimum, maximum, step,
    // decimals, choices, unit. A choice row therefore spells out 0, 0, 1, 0 to reach its choices,
    // and a number row with a unit needs an empty {} before it. For example, slideshowInterval
    // runs from 1 to 3600 in steps of 1 with 0 decimals, then {} and "seconds". The number beside
    // a choice's title is its stored code, so titles may change places but a code must keep its
    // meaning.
    static const QList<preferenceControl> table {
        // General: the application and the reading history.
        { "General", "defaultWindow", P::choice, "Window at start:", 0, 0, 1, 0,
            { { 0, "Viewer" }, { 1, "Browser" }, { 2, "None" } } },
        { "General", "quitWhenAllWindowsClosed", P::check, "Quit when the last window is closed" },
        { "General", "allowMultipleWindowOfFileInSameFolder", P::check,
            "Allow a document to open in more than one viewer" },
        { "General", "isAlwaysOpenInFullscreen", P::check, "Open viewers in full screen" },
        { "General", "escToHide", P::check, "Esc hides the application" },
        { "General", "displayTitleBar", P::check, "Show the title bar" },
        { "General", "displayDockBadge", P::check, "Show the page number on the application icon" },
        { "General", "preloadDataCount", P::integer, "Pages loaded ahead:", -anyTypedNumber, anyTypedNumber, 1, 0, {},
            "pages" },
        { "General", "isUsingQuickLoad", P::check, "Quick loading" },
        { "General", "quickLoadImageCount", P::choice, "Quick-load thumbnails:", 0, 0, 1, 0,
            { { 0, "Around the current page" }, { 1, "Every page" } } },
        { "General", "quickLoadImageQuailityOption", P::choice, "Quick-load quality:", 0, 0, 1, 0,
            { { 0, "Normal" }, { 1, "High" }, { 2, "Higher" }, { 3, "Highest" } } },
        { "General", "viewerIsSaveHistory", P::check, "Remember the reading position of each document" },
        { "General", "historySaveLimitNumber", P::integer, "Documents remembered:", -anyTypedNumber, anyTypedNumber, 1,
            0, {}, "documents" },
        { "General", "restoreHistory", P::choice, "Restore the last page:", 0, 0, 1, 0,
            { { 0, "Never" }, { 1, "Always" }, { 2, "Ask" } } },

        // View: reading and display.
        { "View", "isOpenSubFolders", P::check, "Include sub-folders when opening a folder" },
        { "View", "defaultPageOrder", P::choice, "Page order:", 0, 0, 1, 0,
            { { 0, "As last set" }, { 1, "Left to right" }, { 2, "Right to left" } } },
        { "View", "isRTL", P::check, "Right to left" },
        { "View", "isSpread", P::check, "Two pages side by side" },
        { "View", "firstPageIsCorver", P::check, "The first page is the cover" },
        { "View", "landscapeRatio", P::real, "Landscape from a ratio of:", 0.0, 100, 0.05, 2 },
        { "View", "usingBrowserFileSortOrder", P::check, "Sort pages as the browser sorts" },
        { "View", "shortcutSwappingInRtl", P::check, "Swap previous and next keys right to left" },
        { "View", "viewerSkipPageNumber", P::integer, "Pages to skip:", 1, 9999, 1, 0, {}, "pages" },
        { "View", "transitionEffect", P::choice, "Page transition:", 0, 0, 1, 0,
            { { 0, "None" }, { 1, "Push" }, { 2, "Fade" } } },
        { "View", "viewerLoopEvent", P::choice, "Past the last page:", 0, 0, 1, 0,
            { { 0, "Do nothing" }, { 1, "Go to the other end" }, { 2, "Open the next book" }, { 3, "Ask" } } },
        { "View", "continueSlideshowInLoopEvent", P::check, "The slideshow goes on past the last page" },
        { "View", "slideshowInterval", P::integer, "Slideshow interval:", 1, 3600, 1, 0, {}, "seconds" },
        { "View", "scalingOption", P::choice, "Page size:", 0, 0, 1, 0,
            { { 0, "Fit to window" }, { 1, "Fit to width" }, { 2, "Actual size" }, { 3, "Continuous scroll" },
                { 4, "Free zoom" } } },
        { "View", "shrinkUnderWindowSize", P::check, "Do not enlarge pages smaller than the window" },
        { "View", "initialScrollPosition", P::choice, "Large pages start at:", 0, 0, 1, 0,
            { { 0, "The reading corner" }, { 1, "The same place as the last page" } } },
        { "View", "interpolationSetting", P::choice, "Image quality:", 0, 0, 1, 0,
            { { 0, "Default" }, { 1, "None" }, { 2, "Low" }, { 4, "Medium" }, { 3, "High" } } },
        { "View", "showPixelsWhenZoomingIn", P::check, "Show pixels when zooming in" },
        { "View", "viewerIsFastResize", P::check, "Fast drawing while resizing" },
        { "View", "spacingBetweenPages", P::integer, "Space between pages:", 0, 9999, 1, 0, {}, "pixels" },
        { "View", "showSpacingBetweenPages", P::check, "Show the space between pages" },
        { "View", "trimmingMargin", P::integer, "Trimming margin:", 0, 9999, 1, 0, {}, "pixels" },
        { "View", "tolerance", P::real, "Trimming tolerance:", 0, 1, 0.01, 2 },
        { "View", "alertBeforeDeleteFileInViewer", P::check, "Ask before the viewer moves a page's file to the trash" },
        { "View", "viewerBackgroundColor", P::colour, "Background:" },

        // Browser.
        { "Browser", "displayOnlyMediaFile", P::check, "Show only images, books and folders" },
        { "Browser", "folderIsAlwaysTop", P::check, "Folders first" },
        { "Browser", "displayShortName", P::check, "Show short titles" },
        { "Browser", "displayThumbnailFromQuickLook", P::check, "Use the desktop's thumbnails" },
        { "Browser", "showFolderContents", P::check, "Folder thumbnails show their pictures" },
        { "Browser", "numberOfContentsToDisplay", P::integer, "Pictures in a folder thumbnail:", -anyTypedNumber,
            anyTypedNumber },
        { "Browser", "thumbnailRatioOfFolder", P::real, "Folder thumbnail size:", 0, 10, 0.05, 2 },
        { "Browser", "showFolderSize", P::check, "Show folder sizes" },
        { "Browser", "thumbViewFileNameSize", P::integer, "Name size under thumbnails:", 6, 72, 1, 0, {}, "points" },
        { "Browser", "thumbnailSizeFactor", P::integer, "Thumbnail size:", 16, 1024, 8, 0, {}, "pixels" },
        { "Browser", "alertBeforeDeleteFileInBrowser", P::check, "Ask before the browser moves files to the trash" },

        // Network.
        { "Network", "makeCacheFileForSlowNetwork", P::check, "Copy documents from slow network folders first" },

        // Appearance: loupe, thumbnails, status line and position bar.
        { "Appearance", "loupeSizeWidth", P::real, "Loupe width:", 0, anyTypedNumber, 10, 0, {}, "pixels" },
        { "Appearance", "loupeSizeHeight", P::real, "Loupe height:", 0, anyTypedNumber, 10, 0, {}, "pixels" },
        { "Appearance", "loupeZoomScale", P::real, "Loupe magnification:", 0, 100, 0.1, 1 },
        { "Appearance", "thumbnailsStyle", P::choice, "Thumbnails:", 0, 0, 1, 0,
            { { 0, "A bar along the position bar" }, { 1, "A grid over the page" } } },
        { "Appearance", "thumbnailBarDisplayCondition", P::choice, "Show the thumbnail bar:", 0, 0, 1, 0,
            { { 0, "When the pointer comes near" }, { 1, "On request" } } },
        { "Appearance", "previewThumbnailSize", P::real, "Thumbnail size:", 0, 10000, 8, 0, {}, "pixels" },
        { "Appearance", "thumbnailBarDisplayScroller", P::check, "Thumbnail bar shows a scroller" },
        { "Appearance", "thumbnailBarOpenClickCount", P::choice, "Open a page with:", 0, 0, 1, 0,
            { { 1, "One click" }, { 2, "Two clicks" } } },
        { "Appearance", "hasStatusBar", P::check, "Show the status line" },
        { "Appearance", "hasProgressBar", P::check, "Show the position bar" },
        { "Appearance", "progressBarValue.progressBarPosition", P::choice, "Position bar at:", 0, 0, 1, 0,
            { { 0, "Top" }, { 1, "Bottom" } } },
        { "Appearance", "progressBarValue.progressBarHeight", P::real, "Position bar height:", 0, 1000, 1, 0, {},
            "pixels" },
        { "Appearance", "progressBarValue.progressBarWidthRatio", P::real, "Position bar width:", 0, 10, 0.01, 2 },
        { "Appearance", "progressBarValue.progressBarAlpha", P::real, "Position bar opacity:", 0, 10, 0.05, 2 },
        { "Appearance", "progressBarValue.progressBarStrokeWidth", P::real, "Position bar outline:", 0, 20, 0.5, 1 },
        { "Appearance", "progressBarValue.progressBarIsAutoHide", P::check, "Hide the position bar" },
        { "Appearance", "progressBarValue.progressBarAutoHideSeconds", P::integer, "Hide after:", -anyTypedNumber,
            anyTypedNumber, 1, 0, {}, "seconds" },
        { "Appearance", "progressBarValue.progressBarShouldShowWithMovePage", P::check,
            "Show the position bar when the page changes" },
        { "Appearance", "progressBarValue.progressBarProgressColor", P::colour, "Read part:" },
        { "Appearance", "progressBarValue.progressBarRemainColor", P::colour, "Unread part:" },
        { "Appearance", "progressBarValue.progressBarStrokeColor", P::colour, "Outline:" },
        { "Appearance", "progressBarValue.progressBarBookmarkColor", P::colour, "Bookmarks:" },

        // Input: wheel, gestures and cursor.
        { "Input", "scrollWheelDownToMoveDirection", P::choice, "Scrolling down goes to:", 0, 0, 1, 0,
            { { 0, "The previous page" }, { 1, "The next page" } } },
        { "Input", "scrollWheelWhenZoom", P::choice, "Wheel on an enlarged page:", 0, 0, 1, 0,
            { { 0, "Turns pages" }, { 1, "Scrolls" } } },
        { "Input", "actionByUpDownGesture", P::choice, "Up and down swipes:", 0, 0, 1, 0,
            { { 0, "Turn pages" }, { 1, "Do nothing" } } },
        { "Input", "cursorAutoHideSeconds", P::integer, "Hide the pointer after:", 0, 3600, 1, 0, {}, "seconds" },
        { "Input", "hideCursorWhenEventOccurred", P::check, "Hide the pointer again after a key or click" },
    };
    return table;
}

// Copies the matching rows in table order, which becomes their order in the form. The name must
// match exactly, case included. A name that no row uses, such as "Category" or "Movie", gives an
// empty list, and the base loadView then adds nothing.
QList<preferenceControl> preferenceControlsOfPane(const QString& paneIdentifier)
{
    QList<preferenceControl> rows;
    for (const preferenceControl& row : preferenceControls()) {
        if (paneIdentifier == QLatin1String(row.pane))
            rows.append(row);
    }
    return rows;
}

// The form must already belong to a widget, because the new control takes its parent from there;
// preferencePane::view puts the form into the view's layout before it calls loadView. The widget
// tree owns the result. What comes back is the control itself even when the row holds a wrapper
// with a unit, so hiding it alone would leave the unit text visible.
QWidget* addPreferenceControl(const preferenceControl& row, QFormLayout* form, platform::UserDefaults& defaults)
{
    QWidget* parent = form->parentWidget();
    QWidget* control = nullptr;
    // The control is used after the switch without a null check, so a new kind needs its own case
    // here.
    switch (row.kind) {
    case P::check:
        control = new QCheckBox(preferenceText(row.label), parent);
        break;
    case P::integer: {
        auto* spin = new QSpinBox(parent);
        // The limits are doubles for both number kinds. The casts drop fractions, so an integer
        // row needs whole numbers: a step of 0.5 would become 0.
        spin->setRange(int(row.minimum), int(row.maximum));
        spin->setSingleStep(int(row.step));
        control = spin;
        break;
    }
    case P::real: {
        auto* spin = new QDoubleSpinBox(parent);
        // Decimals come before the range because Qt rounds the limits to the decimals in force.
        // Values are rounded too, so a step must not be finer than the decimals: landscapeRatio
        // steps by 0.05 and needs its 2.
        spin->setDecimals(row.decimals);
        spin->setRange(row.minimum, row.maximum);
        spin->setSingleStep(row.step);
        control = spin;
        break;
    }
    case P::choice: {
        auto* combo = new QComboBox(parent);
        // The code travels as item data, apart from the position. In interpolationSetting the item
        // at index 3 carries 4 (Medium) and the one at index 4 carries 3 (High).
        for (const auto& [code, title] : row.choices)
            combo->addItem(preferenceText(title), QVariant::fromValue<qint64>(code));
        control = combo;
        break;
    }
    case P::colour:
        control = new colorWell(parent);
        break;
    }
    // preferencePane::controlForKey searches for this name, so a key should appear once in a pane.
    // A dotted path such as progressBarValue.progressBarAlpha is one name, taken whole.
    control->setObjectName(QString::fromLatin1(row.keyPath));
    // Read aloud (and found by assistive tools) by its label, without the colon.
    control->setAccessibleName(preferenceText(row.label).remove(QRegularExpression(QStringLiteral(":$"))));
    // Bound only once range and choices are in place, since a spin box clamps a value set outside
    // its range: with Qt's default of 0 to 99, a slideshow interval of 300 would turn into 99.
    new settingsBinding(control, QString::fromLatin1(row.keyPath), defaults);
    QWidget* field = control;
    // A unit needs a wrapper, as a form row has one field. Adding the control to the line moves it
    // from the pane's view into the wrapper; a recursive search by object name still finds it.
    // Zero margins keep it aligned with rows that have no unit, and the stretch holds the unit
    // text next to the control.
    if (row.unit) {
        field = new QWidget(parent);
        auto* line = new QHBoxLayout(field);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(control);
        line->addWidget(new QLabel(preferenceText(row.unit), field));
        line->addStretch();
    }
    // A check box carries its own title, so its label is left empty. The two-argument addRow still
    // keeps it in the field column, where the one-argument form would span both columns.
    if (row.kind == P::check)
        form->addRow(QString(), field);
    else
        form->addRow(preferenceText(row.label), field);
    return control;
}
