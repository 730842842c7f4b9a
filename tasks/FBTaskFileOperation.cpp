#include "tasks/FBTaskFileOperation.h"

#include "access/CanAccessAtSourcePaths.h"
#include "platform/PermissionTester.h"
#include "platform/RenameNoReplace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The most numbered names tried for a copy into its own folder.
constexpr int maxCopyNumber = 100;
// A base this long or longer loses its last characters before " copy.n" is added.
constexpr int longBaseCharacters = 241;
constexpr int longBaseCut = 15;
constexpr int maxNameBytes = 255;
// How often a target that keeps appearing while an item is written is asked about again.
constexpr int maxConflictRounds = 8;

bool statOf(const QString& path, struct stat* st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

bool sameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString joinPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? QString(folder + name) : QString(folder + QLatin1Char('/') + name);
}

QString nameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The items with the conflicting ones first, each taken out of the rest.
QStringList conflictsFirst(const QStringList& items, const QStringList& same)
{
    const QSet<QString> conflicting(same.cbegin(), same.cend());
    QStringList ordered;
    ordered.reserve(items.size());
    for (const QString& item : items) {
        if (conflicting.contains(item))
            ordered.append(item);
    }
    for (const QString& item : items) {
        if (!conflicting.contains(item))
            ordered.append(item);
    }
    return ordered;
}

// The path with its folder's links resolved and its own last component kept as it is.
QString resolvedParentPath(const QString& path)
{
    const QString parent = QFileInfo(path).absolutePath();
    const QString canonical = QFileInfo(parent).canonicalFilePath();
    return canonical.isEmpty() ? QString() : joinPath(canonical, nameOf(path));
}

} // namespace

FBTaskFileOperation::FBTaskFileOperation(const QStringList& sources, const QString& target,
    std::weak_ptr<FBTaskOperationDelegate> delegate, int category, Options options)
    : FBTaskOperation(std::move(delegate))
    , m_options(std::move(options))
{
    QSet<QString> seen;
    for (const QString& source : sources) {
        const QString clean = source.isEmpty() ? QString() : QDir::cleanPath(source);
        if (clean.isEmpty() || clean == QLatin1String("/") || seen.contains(clean))
            continue;
        seen.insert(clean);
        m_sourcePaths.append(clean);
    }
    setTargetFolder(target.isEmpty() ? target : QDir::cleanPath(target));
    setCategory(category);
    setState(FBTaskStateQueued);
}

std::shared_ptr<FBTaskFileOperation> FBTaskFileOperation::initCopyFromSources(
    const QStringList& sources, const QString& target, std::weak_ptr<FBTaskOperationDelegate> delegate, Options options)
{
    return std::make_shared<FBTaskFileOperation>(
        sources, target, std::move(delegate), FBTaskCategoryCopy, std::move(options));
}

std::shared_ptr<FBTaskFileOperation> FBTaskFileOperation::initMoveFromSources(
    const QStringList& sources, const QString& target, std::weak_ptr<FBTaskOperationDelegate> delegate, Options options)
{
    return std::make_shared<FBTaskFileOperation>(
        sources, target, std::move(delegate), FBTaskCategoryMove, std::move(options));
}

QStringList FBTaskFileOperation::samePaths() const
{
    std::lock_guard lock(m_fileMutex);
    return m_samePaths;
}

QString FBTaskFileOperation::currentSourcePath() const
{
    std::lock_guard lock(m_fileMutex);
    return m_currentSourcePath;
}

void FBTaskFileOperation::setCurrentSourcePath(const QString& path)
{
    std::lock_guard lock(m_fileMutex);
    m_currentSourcePath = path;
}

QString FBTaskFileOperation::firstSourceFilePath() const
{
    return m_sourcePaths.isEmpty() ? QString() : m_sourcePaths.first();
}

QList<FBTaskFileOperation::CreatedPair> FBTaskFileOperation::createdPairs() const
{
    std::lock_guard lock(m_fileMutex);
    return m_createdPairs;
}

void FBTaskFileOperation::addCreatedPair(const QString& source, const QString& created)
{
    std::lock_guard lock(m_fileMutex);
    m_createdPairs.append({ source, created });
}

QString FBTaskFileOperation::copyNameForName(const QString& name, int n)
{
    QString base = name;
    QString extension;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot < name.size() - 1) {
        base = name.left(dot);
        extension = name.mid(dot + 1);
    }
    QList<uint> characters = base.toUcs4();
    if (characters.size() >= longBaseCharacters)
        characters.resize(characters.size() - longBaseCut);
    const QString copyWord = QCoreApplication::translate("FBTaskFileOperation", " copy.");
    auto build = [&] {
        QString built = QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), characters.size())
            + copyWord + QString::number(n);
        if (!extension.isEmpty())
            built += QLatin1Char('.') + extension;
        return built;
    };
    QString result = build();
    while (result.toUtf8().size() > maxNameBytes && !characters.isEmpty()) {
        characters.removeLast();
        result = build();
    }
    return result;
}

std::optional<dev_t> FBTaskFileOperation::deviceOf(const QString& path) const
{
    if (m_options.deviceOfPath)
        return m_options.deviceOfPath(path);
    struct stat st;
    if (!statOf(path, &st))
        return std::nullopt;
    return st.st_dev;
}

QStringList FBTaskFileOperation::existingSources() const
{
    QStringList present;
    struct stat st;
    for (const QString& source : m_sourcePaths) {
        if (statOf(source, &st))
            present.append(source);
    }
    return present;
}

bool FBTaskFileOperation::checkOriginalFileSize()
{
    setState(FBTaskStateMeasuring);
    if (!updateStatus())
        return false;
    CanAccessAtSourcePaths::calculateSizeAtPaths(
        m_sourcePaths, [this](bool finished, bool succeeded, bool* stop, qint64 size) {
            if (isCancelled())
                *stop = true;
            else if (finished && succeeded)
                setOriginalFileSize(size);
        });
    return !isCancelled() && originalFileSize() != unmeasuredSize;
}

bool FBTaskFileOperation::showExternalButtons()
{
    bool show = m_sourcePaths.size() >= 2;
    struct stat st;
    if (!show && m_sourcePaths.size() == 1 && statOf(m_sourcePaths.first(), &st) && S_ISDIR(st.st_mode))
        show = !QDir(m_sourcePaths.first())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                    .isEmpty();
    if (show) {
        setShowApplyAll(true);
        setShowSkip(true);
    }
    return show;
}

void FBTaskFileOperation::main()
{
    if (isCancelled()) {
        wasCancelled();
        return;
    }
    // Listing a large target folder on a share takes a while: it is done here, not when the task is made.
    const QStringList same
        = CanAccessAtSourcePaths::findSamePathInSourcePaths(m_sourcePaths, targetFolder()).value_or(QStringList());
    {
        std::lock_guard lock(m_fileMutex);
        m_samePaths = same;
    }
    if (same.size() >= 2)
        setShowApplyAll(true);
    if (!checkOriginalFileSize()) {
        wasCancelled();
        return;
    }
    showExternalButtons();
    const bool finished = category() == FBTaskCategoryMove ? processFileMoveTask() : processFileCopyTask();
    wasFinishedWithResult(finished ? FBTaskResultFinished : FBTaskResultCancelled);
}

// ---- Checks and questions

bool FBTaskFileOperation::runPreChecks(bool checkSpace, bool forMove)
{
    const QString target = targetFolder();
    const QStringList present = existingSources();
    int failedState = 0;
    // A folder copied or moved into itself (or below itself) would never end.
    const QString resolvedTarget = QFileInfo(target).canonicalFilePath();
    struct stat st;
    for (const QString& source : present) {
        if (resolvedTarget.isEmpty() || !statOf(source, &st) || !S_ISDIR(st.st_mode))
            continue;
        const QString resolvedSource = resolvedParentPath(source);
        if (!resolvedSource.isEmpty()
            && (resolvedTarget == resolvedSource || resolvedTarget.startsWith(resolvedSource + QLatin1Char('/'))))
            failedState = FBTaskStateFailed;
    }
    if (failedState == 0 && checkSpace) {
        const qint64 available = CanAccessAtSourcePaths::avaliableSizeOfVolumeAtPath(target);
        if (available == CanAccessAtSourcePaths::unknownSize || available < originalFileSize())
            failedState = FBTaskStateNoSpace;
    }
    if (failedState != FBTaskStateFailed
        && (!CanAccessAtSourcePaths::isReadableAtPaths(present)
            || (forMove && !CanAccessAtSourcePaths::isDeletableFileAtPaths(present))
            || !platform::PermissionTester::shared()->isWritableFileAtPath(target)))
        failedState = FBTaskStateNoPermission;
    return checkFileProcessStatusWithCannotStart(failedState);
}

bool FBTaskFileOperation::checkFileProcessStatusWithCannotStart(int failedState)
{
    if (failedState != 0) {
        waitUntilUserCancelled(static_cast<signed char>(failedState));
        return false;
    }
    setState(FBTaskStateCopying);
    return changeView();
}

std::optional<int> FBTaskFileOperation::waitUntilUserConfirmed(signed char runningState)
{
    if (!waitForAnswer(FBTaskStateConfirming) || !checkProgress())
        return std::nullopt;
    setState(runningState);
    changeView();
    return fileAction();
}

void FBTaskFileOperation::waitUntilUserCancelled(signed char state)
{
    waitForAnswer(state);
}

bool FBTaskFileOperation::failItem(signed char)
{
    waitUntilUserCancelled(FBTaskStateFailed);
    return false;
}

// ---- Copy

bool FBTaskFileOperation::processFileCopyTask()
{
    m_runningState = FBTaskStateCopying;
    if (!runPreChecks(true, false))
        return false;
    return copySourcePathsToTargetFolder(m_sourcePaths, nullptr);
}

bool FBTaskFileOperation::copySourcePathsToTargetFolder(const QStringList& sources, QList<CopiedRecord>* records)
{
    const QString target = targetFolder();
    for (const QString& source : conflictsFirst(sources, samePaths())) {
        if (!checkProgress())
            return false;
        CopiedRecord record;
        if (!copyTaskFromSourcePath(source, target, records ? &record : nullptr, true))
            return false;
        if (records)
            records->append(record);
    }
    return true;
}

bool FBTaskFileOperation::copySourcePaths(
    const QStringList& items, const QStringList& same, const QString& targetFolder, CopiedRecord* record)
{
    for (const QString& item : conflictsFirst(items, same)) {
        if (!checkProgress() || !copyTaskFromSourcePath(item, targetFolder, record, false))
            return false;
    }
    return true;
}

bool FBTaskFileOperation::copyTaskFromSourcePath(
    const QString& item, const QString& targetFolder, CopiedRecord* record, bool topLevel)
{
    if (!checkProgress())
        return false;
    struct stat st;
    if (!statOf(item, &st))
        return true; // gone before its turn
    const QString name = nameOf(item);
    QString target = joinPath(targetFolder, name);
    struct stat existing;
    // Only a top-level source can meet itself: nothing is ever copied into its own tree.
    if (topLevel && statOf(target, &existing) && sameEntry(existing, st)) {
        // A copy into its own folder takes the first free numbered name; with none free it stays,
        // meets itself, and is never copied onto itself.
        for (int n = 1; n <= maxCopyNumber; ++n) {
            const QString candidate = joinPath(targetFolder, copyNameForName(name, n));
            if (!statOf(candidate, &existing) && errno == ENOENT) {
                target = candidate;
                break;
            }
        }
    }
    bool merge = false;
    const Step step = copyFromPath(item, target, &merge);
    finishItemBytes();
    if (step == Step::end)
        return false;
    if (step == Step::skipped) {
        if (record)
            record->skippedInside = true;
        return true;
    }
    if (topLevel && !merge)
        addCreatedPair(item, target);
    if (!S_ISDIR(st.st_mode)) {
        if (record)
            record->items.append({ item, st.st_dev, st.st_ino });
        return true;
    }
    if (record)
        record->folders.append(item);
    const QStringList names
        = QDir(item).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList entries;
    QStringList same;
    for (const QString& entry : names) {
        entries.append(joinPath(item, entry));
        // Only a folder merged into an existing one can hold names already; a fresh one is empty.
        if (merge && statOf(joinPath(target, entry), &existing))
            same.append(entries.last());
    }
    if (!copySourcePaths(entries, same, target, record))
        return false;
    if (merge)
        return true;
    int error = 0;
    if (!platform::FileCopier::finishFolder(item, target, &error)) {
        setFBExitCode(error);
        return failItem(m_runningState);
    }
    return true;
}

FBTaskFileOperation::Step FBTaskFileOperation::copyFromPath(const QString& source, const QString& target, bool* merge)
{
    setCurrentSourcePath(source);
    const auto progress = [this](qint64 copied) {
        if (!checkProgress())
            return false;
        setSeperateBytesWritten(copied);
        updateStatus();
        return true;
    };
    // The copy is tried first: it refuses a taken name by itself, so only a conflict costs a look.
    platform::FileCopier::ItemOptions options = m_options.copy;
    options.replace = false;
    for (int round = 0;; ++round) {
        int error = 0;
        const auto outcome = platform::FileCopier::copyItem(source, target, options, progress, &error);
        setFBExitCode(outcome == platform::FileCopier::Outcome::copied ? 0 : (error ? error : -1));
        switch (outcome) {
        case platform::FileCopier::Outcome::copied:
            addTargetPath(target);
            return Step::done;
        case platform::FileCopier::Outcome::skipped:
            return Step::skipped;
        case platform::FileCopier::Outcome::stopped:
            return Step::end;
        case platform::FileCopier::Outcome::exists:
            break;
        case platform::FileCopier::Outcome::failed:
            if (isCancelled())
                return Step::end;
            if (struct stat gone; !statOf(source, &gone) && errno == ENOENT)
                return Step::skipped; // gone before its turn, or meanwhile
            failItem(m_runningState);
            return Step::end;
        }
        // Something is at the name (perhaps since the copy began): it is asked about.
        struct stat st;
        struct stat existing;
        if (!statOf(source, &st))
            return Step::skipped;
        if (round + 1 >= maxConflictRounds) {
            failItem(m_runningState);
            return Step::end;
        }
        if (!statOf(target, &existing))
            continue; // gone again meanwhile
        std::optional<int> action;
        if (applyAll() && fileAction() != FBFileActionAsk)
            action = fileAction();
        else
            action = waitUntilUserConfirmed(m_runningState);
        if (!action)
            return Step::end;
        if (!applyAll())
            setFileAction(FBFileActionAsk);
        // An item is never copied onto itself: replace acts as skip there.
        if (*action != FBFileActionReplace || sameEntry(existing, st))
            return Step::skipped;
        if (S_ISDIR(st.st_mode) && S_ISDIR(existing.st_mode)) {
            *merge = true;
            return Step::done;
        }
        options.replace = true;
    }
}

// ---- Move

bool FBTaskFileOperation::processFileMoveTask()
{
    const QStringList present = existingSources();
    struct stat st;
    const QString target = targetFolder();
    std::optional<dev_t> targetDevice;
    if (::stat(QFile::encodeName(target).constData(), &st) == 0)
        targetDevice = m_options.deviceOfPath ? m_options.deviceOfPath(target) : std::optional<dev_t>(st.st_dev);
    // One device only when every source is on the target's device, whatever the volumes are named.
    bool sameDevice = targetDevice.has_value();
    for (const QString& source : present) {
        if (!sameDevice)
            break;
        sameDevice = deviceOf(source) == targetDevice;
    }
    if (sameDevice)
        return moveSameDevice();
    m_runningState = FBTaskStateCopying;
    if (!runPreChecks(true, true))
        return false;
    return moveAcrossDevices(m_sourcePaths);
}

bool FBTaskFileOperation::moveSameDevice()
{
    m_runningState = FBTaskStateMoving;
    // Unreadable sources or an unwritable target are told, not passed over as if moved.
    if (!runPreChecks(false, true))
        return false;
    setState(FBTaskStateMoving);
    if (!changeView())
        return false;
    for (const QString& source : conflictsFirst(m_sourcePaths, samePaths())) {
        if (!checkProgress() || simpleMoveTaskFromSourcePath(source) == Step::end)
            return false;
    }
    return true;
}

FBTaskFileOperation::Step FBTaskFileOperation::simpleMoveTaskFromSourcePath(const QString& source)
{
    return moveFromPath(source, joinPath(targetFolder(), nameOf(source)));
}

FBTaskFileOperation::Step FBTaskFileOperation::moveFromPath(const QString& source, const QString& target)
{
    setCurrentSourcePath(source);
    // The rename is tried first: it refuses a taken name by itself, so only a conflict costs a look.
    bool replace = false;
    struct stat st;
    for (int round = 0;; ++round) {
        bool oldRemoved = true;
        const int error = replace ? platform::renameReplacing(source, target, &oldRemoved)
                                  : platform::renameNoReplace(source, target);
        setFBExitCode(error);
        if (error == 0) {
            addTargetPath(target);
            addCreatedPair(source, target);
            if (!oldRemoved)
                return failItem(FBTaskStateMoving) ? Step::done : Step::end;
            return Step::done;
        }
        if (error == EEXIST && !replace && round + 1 < maxConflictRounds) {
            struct stat existing;
            if (!statOf(source, &st))
                return Step::skipped;
            if (!statOf(target, &existing))
                continue; // gone again meanwhile
            // Already where it should go: nothing to do.
            if (sameEntry(existing, st))
                return Step::skipped;
            std::optional<int> action;
            if (applyAll() && fileAction() != FBFileActionAsk)
                action = fileAction();
            else
                action = waitUntilUserConfirmed(FBTaskStateMoving);
            if (!action)
                return Step::end;
            if (!applyAll())
                setFileAction(FBFileActionAsk);
            if (*action != FBFileActionReplace)
                return Step::skipped;
            replace = true;
            continue;
        }
        if (error == EXDEV) {
            // One file system mounted twice: this source is copied, then what was copied removed.
            QList<CopiedRecord> records;
            if (!copySourcePathsToTargetFolder({ source }, &records))
                return Step::end;
            if (records.isEmpty() || records.first().skippedInside)
                return Step::skipped;
            return removeCopied(records.first()) ? Step::done : Step::end;
        }
        if (!statOf(source, &st) && errno == ENOENT)
            return Step::skipped; // gone before its turn, or meanwhile
        failItem(FBTaskStateMoving);
        return Step::end;
    }
}

bool FBTaskFileOperation::moveAcrossDevices(const QStringList& sources)
{
    QList<CopiedRecord> records;
    if (!copySourcePathsToTargetFolder(sources, &records))
        return false;
    for (const CopiedRecord& record : std::as_const(records)) {
        if (record.skippedInside)
            continue;
        if (!checkProgress() || !removeCopied(record))
            return false;
    }
    return true;
}

bool FBTaskFileOperation::removeCopied(const CopiedRecord& record)
{
    struct stat st;
    for (const CopiedRecord::Item& item : record.items) {
        setCurrentSourcePath(item.path);
        // Only what was copied goes: an item put in its place meanwhile stays.
        if (!statOf(item.path, &st) || st.st_dev != item.device || st.st_ino != item.inode)
            continue;
        if (::unlink(QFile::encodeName(item.path).constData()) != 0 && errno != ENOENT) {
            setFBExitCode(errno);
            return failItem(m_runningState);
        }
    }
    for (auto folder = record.folders.crbegin(); folder != record.folders.crend(); ++folder) {
        setCurrentSourcePath(*folder);
        if (::rmdir(QFile::encodeName(*folder).constData()) == 0)
            continue;
        // A folder that gained entries during the copy keeps them, and stays.
        if (errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR)
            continue;
        setFBExitCode(errno);
        return failItem(m_runningState);
    }
    return true;
}
