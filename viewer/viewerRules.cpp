/*
 * Stateless decisions for the viewer: numbers from settings, menus and page sources go in, and a
 * display choice, start page, zoom, text or file request comes out. Out-of-range input is answered
 * by a fallback value or an empty optional, so callers need no checks of their own for it. Zoom
 * steps run through usableZoomFactor and getNearIndexWithZoomFactor before zoomStepFrom picks a
 * neighbour. The file actions all start from classifyFileActionSource, whose flags decide which
 * path is used.
 */
#include "viewer/viewerRules.h"

#include "items/tavoSortDescriptor.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

int displayKindForScalingOption(qint64 scalingOption)
{
    switch (scalingOption) {
    case 0:
    case 1:
    case 2:
    case 4:
        return 0;
    case 3:
        return 1;
    default:
        return -1;
    }
}

std::optional<bool> rtlForDefaultPageOrder(qint64 defaultPageOrder, bool isRtlSetting)
{
    switch (defaultPageOrder) {
    case 0:
        return isRtlSetting;
    case 1:
        return false;
    case 2:
        return true;
    default:
        return std::nullopt;
    }
}

qint64 keyIndexForPathIndex(const QString& path, qint64 indexOfPath)
{
    // viewerNotFound is the largest qint64, so the negative test does not catch it and it is
    // compared separately.
    if (path.isEmpty() || indexOfPath < 0 || indexOfPath == viewerNotFound)
        return 0;
    return indexOfPath;
}

std::optional<qint64> startPageForRestoreHistory(
    qint64 restoreHistory, qint64 keyIndex, qint64 recordedIndex, qint64 pageCount, bool answeredFirstButton)
{
    // With 10 pages a recorded 9 is kept and a recorded 10 falls back to the key index. An empty
    // page list makes every record invalid. The key index itself is not checked against pageCount.
    const bool recordedIsValid = recordedIndex != viewerNotFound && recordedIndex >= 0 && recordedIndex < pageCount;
    switch (restoreHistory) {
    case 0:
        return keyIndex;
    case 1:
        return recordedIsValid ? recordedIndex : keyIndex;
    case 2:
        return recordedIsValid && answeredFirstButton ? recordedIndex : keyIndex;
    default:
        return std::nullopt;
    }
}

QString statusTextForKind(int kind, const QString& sourceTitle)
{
    // The translation context is fixed, so catalogue entries must be filed under
    // "viewerController" with exactly these source texts.
    auto tr = [](const char* text) { return QCoreApplication::translate("viewerController", text); };
    switch (kind) {
    case -1:
        return tr("Now Loading...");
    case 0:
        return tr("Loading completed. Please wait...");
    case 1:
        return sourceTitle.isEmpty() ? tr("Loading failed")
                                     : QStringLiteral("%1: %2").arg(sourceTitle, tr("Loading failed"));
    case 2:
        return tr("Loading aborted");
    case 3:
        return tr("Please wait until contents is loaded");
    case 4:
        return tr("Error was occurred");
    case 5:
        return tr("Network error was occurred");
    default:
        return QString();
    }
}

bool statusKindShowsIntro(int kind)
{
    return kind == 1 || kind == 2 || kind == 4 || kind == 5;
}

bool isValidScalingOption(qint64 option)
{
    return option >= scalingFitToWindow && option <= scalingFreeZoom;
}

qint64 getNearIndexWithZoomFactor(float zoom, std::span<const float> table)
{
    qint64 found = viewerNotFound;
    // Starting at infinity with a strict comparison gives the rules at the edges: a tie keeps the
    // earlier entry, and a NaN or infinite zoom never beats the start, which leaves
    // viewerNotFound.
    float nearest = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const float distance = std::fabs(table[i] - zoom);
        if (distance < nearest) {
            nearest = distance;
            found = static_cast<qint64>(i);
        }
    }
    return found;
}

float usableZoomFactor(float zoom)
{
    return std::isfinite(zoom) && zoom > 0.0f ? zoom : 1.0f;
}

float zoomStepFrom(float zoom, bool zoomIn, bool stripShown)
{
    const float z = usableZoomFactor(zoom);
    const qint64 index = getNearIndexWithZoomFactor(z, zoomStepTable);
    if (index == viewerNotFound)
        return z;
    const auto i = static_cast<std::size_t>(index);
    float v = zoomStepTable[i];
    if (zoomIn) {
        // The nearest entry can lie on either side of the zoom, so the index moves on only when
        // that entry is not already a step up. Zooming in from 0.96 gives 1.0, from 1.04 it gives
        // 1.2, and at 24 the last entry stays.
        if (z >= v && i + 1 < zoomStepTable.size())
            v = zoomStepTable[i + 1];
        if (stripShown)
            v = std::min(v, 1.0f);
    } else {
        // The mirror case: zooming out from 1.04 gives 1.0 and from 0.96 gives 0.9. In the strip,
        // 0.35 would step to 0.25 and is raised to the floor of 0.3, which is no table entry.
        if (v >= z && i >= 1)
            v = zoomStepTable[i - 1];
        if (stripShown)
            v = std::max(v, stripZoomFloor);
    }
    return v;
}

bool isValidSortOrder(qint64 order)
{
    return order >= 0 && order < numberOfSortOrders;
}

double clampedTolerance(double tolerance, double fallback)
{
    // NaN fails both comparisons inside std::clamp and would pass through it, so it is caught
    // first.
    if (std::isnan(tolerance))
        return fallback;
    return std::clamp(tolerance, 0.0, 1.0);
}

qint64 tolerancePercent(double tolerance)
{
    // The fallback of 0 turns NaN into 0 percent, so llround gets a finite number. Halves round
    // away from zero: 0.125 gives 13.
    return std::llround(clampedTolerance(tolerance, 0.0) * 100.0);
}

qint64 clampedTolerancePercent(qint64 percent)
{
    return std::clamp<qint64>(percent, 0, 100);
}

bool isValidInterpolation(qint64 interpolation)
{
    return interpolation >= 0 && interpolation <= 4;
}

std::optional<quint32> interpolationForQualityTag(int tag)
{
    if (tag < 152 || tag > 154)
        return std::nullopt;
    // Tag 152 gives code 2, 153 gives 3 and 154 gives 4.
    return static_cast<quint32>(tag - 150);
}

bool shouldScrollThumbnailsAfterDirectionChange(bool thumbnailsShown, const QPointF& pointer, const QRectF& barFrame)
{
    return thumbnailsShown && !barFrame.contains(pointer);
}

std::optional<double> numberOfSetting(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return static_cast<double>(value.toLongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

// ---- File actions ----

namespace {

bool isServerSourceKind(int kind)
{
    return kind == 5 || kind == 6;
}

constexpr int folderSourceKind = 4;

} // namespace

fileActionSourceClass classifyFileActionSource(const fileActionSource& source)
{
    fileActionSourceClass found;
    // With an enclosing source, only its kind decides whether the file is local. A zip inside a
    // kind 6 source is not local, while a zip inside another zip is local and uses the outer path.
    if (source.hasEnclosing) {
        if (isServerSourceKind(source.enclosingKind))
            found.isLocal = false;
        else
            found.useEnclosing = true;
    } else if (isServerSourceKind(source.kind)) {
        found.isLocal = false;
    }
    // Set independently of the enclosing test, so isFolder and useEnclosing can both be true. The
    // callers test isFolder first, which lets the page's own file win.
    if (source.kind == folderSourceKind)
        found.isFolder = true;
    return found;
}

QString fileActionOpenPath(const fileActionSource& current, const QString& pagePath)
{
    const fileActionSourceClass kind = classifyFileActionSource(current);
    if (!kind.isLocal)
        return QString();
    if (kind.isFolder)
        return pagePath;
    return kind.useEnclosing ? current.enclosingFullPath : current.fullPath;
}

deleteFileRequest deleteFileRequestFor(const deleteFileContext& context)
{
    deleteFileRequest request;
    const fileActionSourceClass kind = classifyFileActionSource(context.source);
    if (kind.isFolder) {
        if (context.index == viewerNotFound) {
            request.path = QStringLiteral("");
            return request;
        }
        request.path = context.pagePath;
        // The other page takes the opposite side: in a right-to-left spread a page that is not
        // current gives false != true, hence area 1.
        if (context.display == fileActionPageView && context.spread) {
            const bool isCurrent = context.index == context.currentIndex;
            // The current page stands left in a left-to-right spread and right in a right-to-left one.
            request.area = isCurrent != context.rtl ? 1 : 2;
        } else if (context.display == fileActionFlowView) {
            // Only the start is set. The end stays viewerNotFound, which marks a single page for
            // the strip.
            request.start = context.index;
        }
        return request;
    }
    request.path = kind.useEnclosing ? context.source.enclosingFullPath : context.source.fullPath;
    if (context.display == fileActionPageView) {
        request.area = context.spread ? 3 : 0;
    } else if (context.display == fileActionFlowView) {
        if (context.sourceCount <= 1) {
            request.area = 7;
            request.start = 0;
            request.end = context.lastIndex;
        } else {
            request.area = 6;
            request.start = context.sourceFirstIndex;
            request.end = context.sourceLastIndex;
        }
    }
    return request;
}

flowHighlightRange clampedFlowHighlight(qint64 start, qint64 end, qint64 lastIndex)
{
    // Lowering a missing end to lastIndex would turn one page into a run, so it returns untouched.
    // Otherwise -2 to 12 with last page 9 becomes 0 to 9.
    if (end == viewerNotFound)
        return { start, end };
    return { start == viewerNotFound ? start : std::max<qint64>(start, 0), std::min(end, lastIndex) };
}
