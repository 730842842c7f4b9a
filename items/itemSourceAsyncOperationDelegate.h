#pragma once

#include <QList>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class FileListItem;
class fileItemSource;

// Hears the reports of an item-source operation; the item-source manager is the one receiver.
// Calls arrive on whatever thread the source reports from (its making queue or the main thread).
class itemSourceAsyncOperationDelegate {
public:
    // Takes back the result the delegate received, once it has handled the report.
    using answerBlock = std::function<void(qint32 result)>;

    virtual ~itemSourceAsyncOperationDelegate() = default;

    // A report 0 (finished), 1 (more to list) or 2 (batch) with the operation's view state. The
    // delegate must call answer with result when it has handled the report; this default answers
    // at once.
    virtual void processAtItemSource(const std::shared_ptr<fileItemSource>& source, qint32 result, bool resetViewPoint,
        const QPointF& scrollPoint, const std::optional<QList<std::shared_ptr<FileListItem>>>& selectedItemArray,
        const QString& selectedItemTitle, const answerBlock& answer)
    {
        (void)source;
        (void)resetViewPoint;
        (void)scrollPoint;
        (void)selectedItemArray;
        (void)selectedItemTitle;
        if (answer)
            answer(result);
    }

    // A failed run (never a cancelled one): the code, and the source (null when there was none).
    virtual void processFailed(qint32 code, const std::shared_ptr<fileItemSource>& source)
    {
        (void)code;
        (void)source;
    }
};
