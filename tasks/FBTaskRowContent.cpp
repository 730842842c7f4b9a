/*
 * Turns a task's state, category and byte counts into the row kind, texts and bar values, keeping
 * no state of its own. Texts are looked up in one translation context and then filled with names;
 * the item's name comes from the live task, through itemPathOf and itemNameOf. Sizes are formatted
 * by textController.
 */
#include "tasks/FBTaskRowContent.h"

#include "support/textcontroller/textController.h"
#include "tasks/FBTaskCodes.h"
#include "tasks/FBTaskFileOperation.h"

#include <QCoreApplication>

namespace {

QString rowTr(const char* key)
{
    // Without a matching translation Qt returns the key itself, so the English text doubles as the
    // fallback.
    return QCoreApplication::translate("FBTaskWindowController", key);
}

// Fills the "%@" placeholders of a localised format in order.
QString fillPlaceholders(QString format, const QStringList& values)
{
    for (const QString& value : values) {
        const qsizetype at = format.indexOf(QLatin1String("%@"));
        // Values beyond the last placeholder are dropped; placeholders beyond the last value stay
        // in the text.
        if (at < 0)
            break;
        format.replace(at, 2, value);
    }
    return format;
}

} // namespace

QString FBTaskRowContent::identifierForState(int state)
{
    if (state == FBTaskStateNoSpace || state == FBTaskStateNoPermission || state == FBTaskStateFailed)
        return QString::fromLatin1(stopAlertIdentifier);
    if (state == FBTaskStateConfirming)
        return QString::fromLatin1(needsUserConfirmIdentifier);
    return QString::fromLatin1(progressIdentifier);
}

QString FBTaskRowContent::alertText(int state, int category, const QString& itemName, const QString& volumeName)
{
    const bool copy = category == FBTaskCategoryCopy;
    if (!copy && category != FBTaskCategoryMove)
        return QString();
    switch (state) {
    case FBTaskStateFailed:
        return fillPlaceholders(copy ? rowTr("The Tavrin can't complete the operation because an item named \"%@\" "
                                             "can't be copy.")
                                     : rowTr("The Tavrin can't complete the operation because an item named \"%@\" "
                                             "can't be move."),
            { itemName });
    case FBTaskStateNoPermission:
        return fillPlaceholders(rowTr("The Tavrin can't complete the operation because an item named \"%@\" can't "
                                      "be read or written."),
            { itemName });
    case FBTaskStateNoSpace:
        // The values go in by position, volume first and item second, so a translation has to keep
        // the two names in this order.
        return fillPlaceholders(copy ? rowTr("\"%@\" does not have enough space to copy an item named \"%@\".")
                                     : rowTr("\"%@\" does not have enough space to move an item named \"%@\"."),
            { volumeName, itemName });
    default:
        return QString();
    }
}

QString FBTaskRowContent::confirmText(const QString& itemName)
{
    return fillPlaceholders(rowTr("An item named \"%@\" already exist in this location. Do you want to overwrite it "
                                  "with the one you're moving?"),
        { itemName });
}

QString FBTaskRowContent::prepareText(int category)
{
    // Any category other than move reads as a copy here, unlike alertText, which returns no text
    // for an unknown one.
    return fillPlaceholders(rowTr("Prepare %@..."), { category == FBTaskCategoryMove ? rowTr("move") : rowTr("copy") });
}

FBTaskRowContent::Progress FBTaskRowContent::progressFor(int state, qint64 originalFileSize, qint64 totalBytesWritten)
{
    Progress progress;
    // There is no usable total in these cases, so the byte counts are left out altogether and the
    // early return keeps the information text empty.
    if (state == FBTaskStateMeasuring || state == FBTaskStateMoving
        || originalFileSize == FBTaskOperation::unmeasuredSize) {
        progress.preparing = true;
        return progress;
    }
    // A total of 0, as with only empty files, counts as 100 percent and avoids a division by zero.
    const double percent
        = originalFileSize > 0 ? double(totalBytesWritten) / double(originalFileSize) * 100.0 : 100.0;
    // For a total of 1000 bytes, 995 written is 99.5 percent and shows as 99. Exactly 1000 sets
    // neither flag, so the bar runs busy, and 1100 gives 110 percent and sets keepBar.
    if (percent < 100.0) {
        progress.determinate = true;
        progress.percent = qBound(0, int(percent), 99);
    } else if (percent > 100.0) {
        progress.keepBar = true;
    }
    const QString written = textController::sizeStringFromSize(totalBytesWritten);
    const QString total = textController::sizeStringFromSize(originalFileSize);
    // Both sizes are needed; otherwise the row would show a lone slash or half a pair.
    if (!written.isEmpty() && !total.isEmpty())
        progress.information = QStringLiteral("%1/%2").arg(written, total);
    return progress;
}

QString FBTaskRowContent::itemPathOf(const FBTaskOperation& task)
{
    const auto* fileTask = dynamic_cast<const FBTaskFileOperation*>(&task);
    if (!fileTask)
        return QString();
    const QString current = fileTask->currentSourcePath();
    return current.isEmpty() ? fileTask->firstSourceFilePath() : current;
}

QString FBTaskRowContent::itemNameOf(const FBTaskOperation& task)
{
    const QString path = itemPathOf(task);
    // Without a slash lastIndexOf gives -1, so the whole path is kept; "/a/b.txt" gives "b.txt".
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}
