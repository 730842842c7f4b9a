#include "viewer/viewerRules.h"

#include <QCoreApplication>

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
    if (path.isEmpty() || indexOfPath < 0 || indexOfPath == viewerNotFound)
        return 0;
    return indexOfPath;
}

std::optional<qint64> startPageForRestoreHistory(
    qint64 restoreHistory, qint64 keyIndex, qint64 recordedIndex, qint64 pageCount, bool answeredFirstButton)
{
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
