/*
 * Searches folders for entries whose names contain a set of words, and announces the finished
 * list. Starting a query copies its settings into a job on a global dispatch queue; the job walks
 * the scopes, collects matching paths and posts them to the main thread, which stores them and
 * then notifies. Query, job and delivery meet in a shared state block guarded by one mutex, while
 * a separate atomic flag per run lets a stop or a destructor end the walk. A finished query must
 * be stopped before it can start again.
 */
#include "platform/MetadataQuery.h"

#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

#include <QChar>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <mutex>

namespace platform {

namespace {

// Whether a path below scope passes through a hidden name.
bool isUnderHiddenName(const QString& scope, const QString& path)
{
    // Looks below the scope alone, so a scope that is itself hidden can be searched: in /u/.cfg
    // the entry /u/.cfg/a passes, while /u/.cfg/.b/a is hidden because of its component .b.
    const QStringView relative = QStringView(path).mid(scope.size());
    for (const QStringView component : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component.startsWith(QLatin1Char('.')))
            return true;
    }
    return false;
}

// The walk used when the application gives none: hidden names skipped (and all below them),
// folder links not descended, unreadable folders passed over.
bool builtInWalk(const QString& scope, const MetadataQuery::Visitor& visit)
{
    // Trailing slashes go, so /home/u/ becomes /home/u, but a lone / stays, since an empty root
    // would not name the file system's top.
    QString root = scope;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (isUnderHiddenName(root, path))
            continue;
        if (!visit(path, it.fileName()))
            return false;
    }
    return true;
}

bool isMark(QChar c)
{
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- Predicate

MetadataPredicate MetadataPredicate::displayNameContainsAllWordsOf(const QString& text)
{
    // Skipping empty parts keeps leading, trailing and doubled spaces from making empty words,
    // which every name would contain.
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return { text.split(whiteSpace, Qt::SkipEmptyParts) };
}

QString MetadataPredicate::predicateFormat() const
{
    if (words.isEmpty())
        return metadataItemDisplayNameKey + QStringLiteral(".length == 0");
    QStringList terms;
    for (const QString& word : words) {
        QString quoted = word;
        // Backslashes are doubled before quotes are escaped; in the other order the backslash
        // added for a quote would itself be doubled and the quote would end the string early.
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        terms.append(metadataItemDisplayNameKey + QStringLiteral(" CONTAINS[cd] \"") + quoted + QLatin1Char('"'));
    }
    return terms.join(QStringLiteral(" AND "));
}

// Decomposing first splits é into e and a combining accent, which the loop then drops. Straße ends
// as strasse, so either spelling finds the other. Names and words must both pass through here to
// be comparable.
QString MetadataPredicate::foldedForMatching(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (!isMark(c))
            kept.append(c);
    }
    // Qt folds one character to one, so upper-casing first brings in the expanding folds (ß to SS).
    return kept.toUpper().toCaseFolded();
}

bool MetadataPredicate::matches(const QString& name) const
{
    // Tested apart because the loop below would accept any name when there are no words.
    if (words.isEmpty() || name.isEmpty())
        return false;
    const QString folded = foldedForMatching(name);
    // Words match as substrings, in any order: "port rep" finds Report.pdf.
    for (const QString& word : words) {
        if (!folded.contains(foldedForMatching(word)))
            return false;
    }
    return true;
}

// ---- Query

struct MetadataQuery::State {
    // Guards the other fields; the flag that cancel points to is atomic, so the worker reads it
    // without this lock.
    std::mutex lock;
    // Set to null by the destructor, so a delivery that still reaches this state finds no query to
    // name as sender.
    MetadataQuery* owner = nullptr;
    QStringList scopes;
    MetadataPredicate predicate;
    NotificationCenter* center = nullptr;
    FolderWalker walker;
    bool started = false;
    bool gathering = false;
    bool stopped = false;
    // Raised by each successful start; a delivery carrying an older number is discarded.
    quint64 run = 0;
    // Each run gets a flag of its own, so starting again cannot revive a cancelled walk that is
    // still winding down.
    std::shared_ptr<std::atomic<bool>> cancel;
    QStringList results;
};

MetadataQuery::MetadataQuery()
    : d(std::make_shared<State>())
{
    d->owner = this;
}

// Does not wait for the worker. The job owns its copies and its share of the flag, so it can
// outlive the query and end at the next entry it visits.
MetadataQuery::~MetadataQuery()
{
    std::lock_guard guard(d->lock);
    d->owner = nullptr;
    if (d->cancel)
        d->cancel->store(true);
}

QStringList MetadataQuery::searchScopes() const
{
    std::lock_guard guard(d->lock);
    return d->scopes;
}

void MetadataQuery::setSearchScopes(const QStringList& scopes)
{
    std::lock_guard guard(d->lock);
    d->scopes = scopes;
}

MetadataPredicate MetadataQuery::predicate() const
{
    std::lock_guard guard(d->lock);
    return d->predicate;
}

void MetadataQuery::setPredicate(const MetadataPredicate& predicate)
{
    std::lock_guard guard(d->lock);
    d->predicate = predicate;
}

void MetadataQuery::setNotificationCenter(NotificationCenter* center)
{
    std::lock_guard guard(d->lock);
    d->center = center;
}

// Takes effect at the next start, as a running job keeps its own copy. The walker is called on a
// worker thread.
void MetadataQuery::setFolderWalker(FolderWalker walker)
{
    std::lock_guard guard(d->lock);
    d->walker = std::move(walker);
}

bool MetadataQuery::startQuery()
{
    std::unique_lock guard(d->lock);
    if ((d->started && !d->stopped) || d->scopes.isEmpty())
        return false;
    // One missing scope refuses the whole start, before any state or earlier result has changed.
    for (const QString& scope : std::as_const(d->scopes)) {
        if (scope.isEmpty() || !QFileInfo::exists(scope))
            return false;
    }
    d->started = true;
    d->gathering = true;
    d->stopped = false;
    d->results.clear();
    const quint64 run = ++d->run;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    d->cancel = cancel;
    // The job works on these copies, so setters called during a run affect the next run and the
    // walk needs no lock.
    const QStringList scopes = d->scopes;
    const MetadataPredicate predicate = d->predicate;
    const FolderWalker walker = d->walker ? d->walker : FolderWalker(builtInWalk);
    guard.unlock();

    // A weak reference lets the state go with its query instead of being kept alive by a long
    // walk.
    std::weak_ptr<State> weak = d;
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([=] {
        QStringList paths;
        for (const QString& scope : scopes) {
            const bool completed = walker(scope, [&](const QString& path, const QString& name) {
                if (cancel->load())
                    return false;
                if (predicate.matches(name))
                    paths.append(path);
                return true;
            });
            // An ended walk delivers nothing, not even the paths found in earlier scopes.
            if (!completed || cancel->load())
                return;
        }
        postToMainThread([weak, run, cancel, paths = std::move(paths)] {
            const std::shared_ptr<State> state = weak.lock();
            if (!state || cancel->load())
                return;
            // Both are copied out so that the post happens after the lock is released: observers
            // run inside it and may read the results, whose getters take this same non-recursive
            // mutex.
            MetadataQuery* owner = nullptr;
            NotificationCenter* center = nullptr;
            {
                std::lock_guard guard(state->lock);
                // Checked again under the lock, together with storing the results, so a stopped or
                // replaced run cannot overwrite them.
                if (state->run != run || state->stopped || !state->owner)
                    return;
                state->results = paths;
                state->gathering = false;
                owner = state->owner;
                center = state->center;
            }
            (center ? *center : NotificationCenter::defaultCenter())
                .post(metadataQueryDidFinishGatheringNotification, owner);
        });
    });
    return true;
}

// Also needed after a run has finished, since that is what allows another start. The results stay
// until then.
void MetadataQuery::stopQuery()
{
    std::lock_guard guard(d->lock);
    if (!d->started || d->stopped)
        return;
    d->stopped = true;
    d->gathering = false;
    if (d->cancel)
        d->cancel->store(true);
}

bool MetadataQuery::isStarted() const
{
    std::lock_guard guard(d->lock);
    return d->started;
}

bool MetadataQuery::isGathering() const
{
    std::lock_guard guard(d->lock);
    return d->gathering;
}

bool MetadataQuery::isStopped() const
{
    std::lock_guard guard(d->lock);
    return d->stopped;
}

qsizetype MetadataQuery::resultCount() const
{
    std::lock_guard guard(d->lock);
    return d->results.size();
}

QVariant MetadataQuery::valueOfAttribute(const QString& attribute, qsizetype index) const
{
    std::lock_guard guard(d->lock);
    if (index < 0 || index >= d->results.size())
        return {};
    const QString& path = d->results[index];
    if (attribute == metadataItemPathKey)
        return path;
    // For /a/b/c.txt this gives c.txt; a path without a slash gives -1 + 1 = 0 and is returned
    // whole.
    if (attribute == metadataItemDisplayNameKey)
        return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return {};
}

QStringList MetadataQuery::resultPaths() const
{
    std::lock_guard guard(d->lock);
    return d->results;
}

} // namespace platform
