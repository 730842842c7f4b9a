#pragma once

#include "platform/FileCopier.h"
#include "tasks/FBTaskOperation.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

// The one kind of queued file task: copies or moves local files and folders into a target folder.
// It measures the sources, checks free space and permissions, asks when an item of the same name is
// at the target, copies with progress, gives a copy into its own folder a numbered name, and moves
// by renaming on one device or by copying and then removing what it copied.
//
// Nothing a user has is lost on any path: a copy appears under its name only when whole, nothing is
// replaced without a "replace" answer, an item replaced stays whole until its replacement is in
// place, a folder is never copied or moved into itself, and a move across devices removes exactly
// the items it copied.
class FBTaskFileOperation : public FBTaskOperation {
public:
    struct Options {
        // How items are copied (test hooks: an injected write error, a throttle, no O_TMPFILE).
        platform::FileCopier::ItemOptions copy;
        // The device of a path (its st_dev, links not followed); lstat when empty. Tests make two
        // folders of one file system look like two devices.
        std::function<std::optional<dev_t>(const QString& path)> deviceOfPath;
    };

    // Per top-level source: where it was and the path the task created for it.
    using CreatedPair = QPair<QString, QString>;

    FBTaskFileOperation(const QStringList& sources, const QString& target,
        std::weak_ptr<FBTaskOperationDelegate> delegate, int category, Options options = {});

    static std::shared_ptr<FBTaskFileOperation> initCopyFromSources(const QStringList& sources, const QString& target,
        std::weak_ptr<FBTaskOperationDelegate> delegate, Options options = {});
    static std::shared_ptr<FBTaskFileOperation> initMoveFromSources(const QStringList& sources, const QString& target,
        std::weak_ptr<FBTaskOperationDelegate> delegate, Options options = {});

    // The copy flags of the platform's copy service this task copies like: data, mode, owner, extended
    // attributes, access lists and times, links copied as links, no recursion.
    static constexpr int flags() { return 0xC000F; }

    // The sources without repeats, in the order given.
    QStringList sourcePaths() const { return m_sourcePaths; }
    // The sources whose names are taken in the target folder; measured when the task starts.
    QStringList samePaths() const;
    QString currentSourcePath() const;
    // The first source, or null; rows name it before the work starts.
    QString firstSourceFilePath() const;
    QList<CreatedPair> createdPairs() const;

    bool checkOriginalFileSize() override;
    // Offers skip and apply-to-all for several sources or one non-empty folder.
    bool showExternalButtons();
    void main() override;

    // The name of copy number n of name: base, the localised " copy.", n, then the extension. A base
    // of 241 characters or more loses its last 15; a name past 255 UTF-8 bytes loses whole characters
    // off its base until it fits.
    static QString copyNameForName(const QString& name, int n);

private:
    enum class Step { done, skipped, end };
    // What a cross-device move copied of one source, to remove exactly that.
    struct CopiedRecord {
        struct Item {
            QString path;
            dev_t device = 0;
            ino_t inode = 0;
        };
        QList<Item> items; // files, links and FIFOs
        QStringList folders; // in the order they were entered
        bool skippedInside = false;
    };

    bool processFileCopyTask();
    bool processFileMoveTask();
    bool moveSameDevice();
    bool moveAcrossDevices(const QStringList& sources);
    Step simpleMoveTaskFromSourcePath(const QString& source);
    Step moveFromPath(const QString& source, const QString& target);
    bool copySourcePathsToTargetFolder(const QStringList& sources, QList<CopiedRecord>* records);
    bool copySourcePaths(
        const QStringList& items, const QStringList& same, const QString& targetFolder, CopiedRecord* record);
    bool copyTaskFromSourcePath(const QString& item, const QString& targetFolder, CopiedRecord* record, bool topLevel);
    Step copyFromPath(const QString& source, const QString& target, bool* merge);
    bool removeCopied(const CopiedRecord& record);

    // The pre-checks of a copy and a move: a source containing the target (10), free space (2),
    // permissions (3).
    bool runPreChecks(bool checkSpace, bool forMove);
    bool checkFileProcessStatusWithCannotStart(int failedState);
    // The conflict question; returns the decision (skip when nobody answers) or nothing when the
    // task must end.
    std::optional<int> waitUntilUserConfirmed(signed char runningState);
    void waitUntilUserCancelled(signed char state);
    bool checkProgress() const { return !isCancelled(); }
    bool failItem(signed char runningState);

    std::optional<dev_t> deviceOf(const QString& path) const;
    QStringList existingSources() const;
    void setCurrentSourcePath(const QString& path);
    void addCreatedPair(const QString& source, const QString& created);

    QStringList m_sourcePaths;
    Options m_options;
    mutable std::mutex m_fileMutex;
    QStringList m_samePaths;
    QString m_currentSourcePath;
    QList<CreatedPair> m_createdPairs;
    // Worker only: the state the running work returns to after a question.
    signed char m_runningState = FBTaskStateCopying;
};
