/*
 * Declares an operation that makes one read source on a queue, and the callbacks through which a
 * read group follows it. The group receives any number of progress, message and nested-file calls,
 * then a completion status for the source. The operation owns its source until the job completes
 * but only observes the group.
 */
#pragma once

#include "defaultAsyncBlockOperation.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <mutex>

class FileListItem;
class documentViewerInterface;
class readItemSource;

// Completion status a make-source operation hands to its group.
enum readItemSourceMakeStatus : int {
    makeStatusFtpDownloadFailed = -1,
    makeStatusFailed = 0, // failed, made nothing, or was stopped
    makeStatusMade = 1,
    makeStatusMadeAtFileEvent = 2,
};

// What a make-source operation calls on its read group, from the making thread.
class readItemSourceOperationDelegate {
public:
    // The callbacks have bodies that do nothing, so a group overrides just those it needs.
    virtual ~readItemSourceOperationDelegate() = default;
    virtual void changeProgressIndicatorType(int type) { Q_UNUSED(type); }
    virtual void updateProgressIndicator(double percentage) { Q_UNUSED(percentage); }
    virtual void displayMessage(const QString& message) { Q_UNUSED(message); }
    // 0 indeterminate, 1 determinate; -1 without a viewer.
    virtual int progressIndicatorType() const { return -1; }
    // Status is a readItemSourceMakeStatus value. An operation cancelled before it starts making
    // also ends up here, with makeStatusFailed.
    virtual void didCompleteMake(const std::shared_ptr<readItemSource>& source, int status)
    {
        Q_UNUSED(source);
        Q_UNUSED(status);
    }
    // Comes from a non-final report; a nested file sent along with the final one is not passed on.
    virtual void addInnerFile(
        const QString& path, const std::shared_ptr<readItemSource>& enclosingSource, bool isFileEvent)
    {
        Q_UNUSED(path);
        Q_UNUSED(enclosingSource);
        Q_UNUSED(isFileEvent);
    }
    virtual void addInnerFtpPath(const QString& path, quint64 size, const QDateTime& date,
        const std::shared_ptr<readItemSource>& enclosingSource)
    {
        Q_UNUSED(path);
        Q_UNUSED(size);
        Q_UNUSED(date);
        Q_UNUSED(enclosingSource);
    }
};

// Makes one read source on the group's making queue and relays its progress, nested files and
// result to the group.
class makeReadSourceOperation : public defaultAsyncBlockOperation {
public:
    // Public so that std::make_shared can reach it. It leaves the operation without source and
    // block, which the factories add.
    explicit makeReadSourceOperation(const std::weak_ptr<readItemSourceOperationDelegate>& delegate);
    ~makeReadSourceOperation() override;

    // Each yields null when its source cannot be made.
    static std::shared_ptr<makeReadSourceOperation> initWithPath(const QString& path, documentViewerInterface* viewer,
        const std::weak_ptr<readItemSourceOperationDelegate>& group, qint64 sortOrder);
    static std::shared_ptr<makeReadSourceOperation> initWithInnerFile(const QString& path,
        const std::shared_ptr<readItemSource>& enclosingSource, documentViewerInterface* viewer,
        const std::weak_ptr<readItemSourceOperationDelegate>& group, qint64 sortOrder, bool isFileEvent);
    static std::shared_ptr<makeReadSourceOperation> initWithFtpItem(const std::shared_ptr<FileListItem>& item,
        documentViewerInterface* viewer, const std::weak_ptr<readItemSourceOperationDelegate>& group, qint64 sortOrder);
    static std::shared_ptr<makeReadSourceOperation> initWithInnerFtpPath(const QString& path, quint64 size,
        const QDateTime& date, const std::shared_ptr<readItemSource>& enclosingSource, documentViewerInterface* viewer,
        const std::weak_ptr<readItemSourceOperationDelegate>& group, qint64 sortOrder);

    // Read without the mutex, since the flag is set before a factory returns the operation and
    // does not change afterwards.
    bool isFileEvent() const { return m_isFileEvent; }
    // Null before a source is set and again after completeJob.
    std::shared_ptr<readItemSource> itemSource() const;
    void setItemSource(const std::shared_ptr<readItemSource>& source);
    std::shared_ptr<readItemSourceOperationDelegate> delegate() const;

    // Needs an operation already owned by a shared_ptr. The block looks the source up when it
    // runs, so the source must be set before the operation starts.
    void prepareReadItemSourceBlock();
    // Lets go of the source and the group before the base class completes the job.
    void completeJob() override;

private:
    static std::shared_ptr<makeReadSourceOperation> adopt(const std::shared_ptr<readItemSource>& source,
        const std::weak_ptr<readItemSourceOperationDelegate>& group, qint64 sortOrder, bool isFileEvent);

    // Guards m_delegate and m_itemSource, which the queue's thread and others may reach at the
    // same time.
    mutable std::mutex m_mutex;
    std::weak_ptr<readItemSourceOperationDelegate> m_delegate;
    std::shared_ptr<readItemSource> m_itemSource;
    bool m_isFileEvent = false;
};
