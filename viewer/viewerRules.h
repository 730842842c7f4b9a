#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <array>
#include <limits>
#include <optional>
#include <span>

// The page index that names no page, throughout the viewer.
inline constexpr qint64 viewerNotFound = std::numeric_limits<qint64>::max();

// Display kind of a scaling option: 0 the page view, 1 the continuous strip, -1 for an unknown option.
int displayKindForScalingOption(qint64 scalingOption);

// The reading direction that "defaultPageOrder" asks for: 0 follows isRtlSetting ("isRTL"), 1 left to
// right, 2 right to left; any other order leaves the direction as it was (nothing).
std::optional<bool> rtlForDefaultPageOrder(qint64 defaultPageOrder, bool isRtlSetting);

// The page an opening starts at without a history record: the index the document gives the path, or
// 0 when the path is empty or names no page.
qint64 keyIndexForPathIndex(const QString& path, qint64 indexOfPath);

// The start page once the history has answered, by "restoreHistory":
//  0 the key index;
//  1 the recorded page when it lies within the page list, else the key index;
//  2 the recorded page when the first button was the answer and it lies within the list, else the key index.
// recordedIndex is viewerNotFound without a record (or with a negative recorded page). Other settings
// show no page (nothing).
std::optional<qint64> startPageForRestoreHistory(
    qint64 restoreHistory, qint64 keyIndex, qint64 recordedIndex, qint64 pageCount, bool answeredFirstButton);

// The text of a status kind; empty for kinds that show nothing. sourceTitle names the source of the
// first page for kind 1 (may be empty).
QString statusTextForKind(int kind, const QString& sourceTitle = QString());
// Whether a status text of kind brings up the intro panel (failures and aborts: 1, 2, 4, 5).
bool statusKindShowsIntro(int kind);

// ---- Scaling and zoom ----

// Scaling options: 0 fit to window, 1 fit to width, 2 actual size, 3 continuous strip, 4 free zoom.
inline constexpr qint64 scalingFitToWindow = 0;
inline constexpr qint64 scalingFitToWidth = 1;
inline constexpr qint64 scalingActualSize = 2;
inline constexpr qint64 scalingContinuousScroll = 3;
inline constexpr qint64 scalingFreeZoom = 4;
bool isValidScalingOption(qint64 option);

// The zoom steps that Zoom In and Zoom Out walk, as 32-bit floats.
inline constexpr std::array<float, 32> zoomStepTable { 0.03f, 0.05f, 0.07f, 0.1f, 0.13f, 0.15f, 0.17f, 0.2f, 0.25f,
    0.35f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.2f, 1.5f, 1.7f, 2.0f, 2.5f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f, 12.0f,
    14.0f, 16.0f, 18.0f, 24.0f };

// In the strip the zoom is the page width over the view width: zoom out stops at this floor and
// zoom in at 1.
inline constexpr float stripZoomFloor = 0.3f;

// The index of the entry nearest to zoom (the lower index on a tie); viewerNotFound for an empty
// table or a zoom no entry is nearer to (NaN).
qint64 getNearIndexWithZoomFactor(float zoom, std::span<const float> table);

// A zoom the steps can start from: NaN, infinite, zero and negative zooms (no page shown yet) are
// read as actual size.
float usableZoomFactor(float zoom);

// The zoom one step in or out of zoom reaches; in the strip capped to stripZoomFloor … 1.
float zoomStepFrom(float zoom, bool zoomIn, bool stripShown);

// ---- Per-viewer display settings ----

// Sort orders index the shared table of 14 (title, date, rating, category, writer, size, pixels).
bool isValidSortOrder(qint64 order);

// Tolerance of automatic trimming as a fraction 0 … 1; NaN reads as the fallback.
double clampedTolerance(double tolerance, double fallback = 0.1);
// The tolerance in hundredths, rounded to the nearest, as menus and the entry sheet show it.
qint64 tolerancePercent(double tolerance);
// A typed tolerance in hundredths, kept within 0 … 100.
qint64 clampedTolerancePercent(qint64 percent);

// Image interpolation codes: 0 the platform's default, 1 none, 2 low, 3 high, 4 medium.
bool isValidInterpolation(qint64 interpolation);
// The interpolation a quality menu tag (152, 153, 154) stands for; nothing for other tags.
std::optional<quint32> interpolationForQualityTag(int tag);

// After the reading direction changed, the remade thumbnails scroll back to the last one chosen
// only while they are shown and the pointer (in the main view) is off the position bar, so that a
// reader pointing at the bar is not moved.
bool shouldScrollThumbnailsAfterDirectionChange(bool thumbnailsShown, const QPointF& pointer, const QRectF& barFrame);

// The number a stored setting holds: integers, reals and booleans; nothing for text, dates and
// containers.
std::optional<double> numberOfSetting(const QVariant& value);

// ---- File actions: which file a page's actions concern ----

// A document source as the file actions see it: its kind (-1 unreadable, 0 multi-format archive,
// 1 zip, 2 rar, 3 PDF/EPS/AI, 4 folder, 5 FTP folder, 6 FTP archive), its path, and the outermost
// source it was opened from (a nested archive's outer archive, a downloaded FTP archive's server
// source), when there is one.
struct fileActionSource {
    int kind = -1;
    QString fullPath;
    bool hasEnclosing = false;
    int enclosingKind = -1;
    QString enclosingFullPath;
};

struct fileActionSourceClass {
    bool isLocal = true;
    bool isFolder = false;
    bool useEnclosing = false;
};

// A source lies on a server when it, or the source it was opened from, is an FTP folder or archive;
// a nested source is revealed and trashed through its outermost file.
fileActionSourceClass classifyFileActionSource(const fileActionSource& source);

// The file revealing a page shows: the page's own file in a folder (pagePath, null without a page),
// else the document file (the outer archive of a nested one); null on a server.
QString fileActionOpenPath(const fileActionSource& current, const QString& pagePath);

// What a page's Move to Trash concerns and which pages it highlights while it asks.
struct deleteFileRequest {
    QString path;
    // 0 one page, 1 the left page of a spread, 2 the right, 3 both; in the strip 6 one source's
    // pages, 7 all pages.
    qint32 area = 0;
    qint64 start = viewerNotFound;
    qint64 end = viewerNotFound;
    bool operator==(const deleteFileRequest&) const = default;
};

// 0 neither view, 1 the page view, 2 the strip.
inline constexpr int fileActionNoDisplay = 0;
inline constexpr int fileActionPageView = 1;
inline constexpr int fileActionFlowView = 2;

struct deleteFileContext {
    fileActionSource source;
    int display = fileActionNoDisplay;
    bool spread = false;
    bool rtl = false;
    qint64 index = viewerNotFound; // the page asked for; viewerNotFound for none
    qint64 currentIndex = 0;
    QString pagePath; // the file of the page at index
    qint64 sourceCount = 1; // sources in the document
    qint64 lastIndex = 0; // the document's last page
    qint64 sourceFirstIndex = viewerNotFound; // the current source's pages in the document
    qint64 sourceLastIndex = viewerNotFound;
};

// The request for a local document (the caller checks access and locality first).
deleteFileRequest deleteFileRequestFor(const deleteFileContext& context);

// The strip's range while the question is open: with an end, the start raised to the first page and
// the end lowered to the last. The strip then highlights the run when both are given, the one page
// of a start alone, nothing otherwise.
struct flowHighlightRange {
    qint64 start = viewerNotFound;
    qint64 end = viewerNotFound;
    bool operator==(const flowHighlightRange&) const = default;
};
flowHighlightRange clampedFlowHighlight(qint64 start, qint64 end, qint64 lastIndex);
