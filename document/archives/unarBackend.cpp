/*
 * Lists archives and reads their entries by running two external programs and turning their output
 * into Qt values. Listing collects one JSON document and parses it; a single entry is streamed
 * from the program's stdout straight to the caller's sink. Both go through one process loop that
 * polls a stop flag and kills the program when told to stop. The solid extraction instead runs one
 * pass on its own thread into a temporary folder, and its readers wait until their file is whole.
 * Entries are addressed by the index the listing gave, not by their place in the list.
 */
#include "document/archives/unarBackend.h"

#include "document/imaging/describedMemory.h"

#include "platform/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Milliseconds between two looks at a stop flag, and so roughly how late a stop is noticed.
// Readers of a solid pass also look at the files again at this pace.
constexpr int pollMs = 50;

QMutex& searchPathMutex()
{
    static QMutex mutex;
    return mutex;
}

// Shared by all threads: hold searchPathMutex for as long as the returned reference is in use.
QStringList& searchPaths()
{
    static QStringList paths;
    return paths;
}

// A null flag means the caller can't cancel, so the work runs to its end.
bool stopped(const std::atomic<bool>* stop)
{
    return stop && stop->load();
}

// Runs program with arguments, handing stdout to sink as it comes; false when it failed, was
// stopped or the sink refused.
bool runProcess(const QString& program, const QStringList& arguments,
    const std::function<bool(const QByteArray&)>& sink, const std::atomic<bool>* stop, int* exitCode)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // With no input to read, a program that prompts gets end of file instead of waiting for ever.
    // Its messages are dropped, so the exit status and the bytes on stdout are all that tell of a
    // failure.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(10000))
        return false;
    bool ok = true;
    for (;;) {
        if (stopped(stop)) {
            ok = false;
            break;
        }
        // The result isn't needed: a timeout, new output and the end of the process all lead to
        // the same checks below.
        process.waitForReadyRead(pollMs);
        const QByteArray chunk = process.readAllStandardOutput();
        if (!chunk.isEmpty() && !sink(chunk)) {
            ok = false;
            break;
        }
        if (process.state() == QProcess::NotRunning) {
            // Output may still arrive between the read above and the process ending, so the pipe
            // is emptied once more; without this the tail of an entry could be lost.
            const QByteArray rest = process.readAllStandardOutput();
            if (!rest.isEmpty() && !sink(rest))
                ok = false;
            break;
        }
    }
    // Reached with a live process only after a stop or a refusal by the sink. exitCode is then
    // left untouched, so callers must test the return value first.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    // A crash gives -1 and a false return. A normal exit with a non-zero code still returns true,
    // which is why both callers test the code as well.
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return ok && process.exitStatus() == QProcess::NormalExit;
}

// Neither lsar nor unar takes a password any other way than as an argument: no option reads it
// from a file, a descriptor or the environment, and with -p missing neither asks on its input
// when its output is not a terminal. While the process runs, other local users can see the
// password in the process list; each run lasts one listing, one page or one solid pass.
void appendPassword(QStringList& arguments, const QByteArray& password)
{
    if (!password.isEmpty())
        arguments << QStringLiteral("-p") << QString::fromUtf8(password);
}

QString absolute(const QString& path)
{
    // An absolute path never starts with "-", so no program takes it for an option.
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

void unarBackend::setSearchPathsForTesting(const QStringList& folders)
{
    QMutexLocker locker(&searchPathMutex());
    searchPaths() = folders;
}

// Gives the program's full path, or an empty string when it isn't found. The list is copied under
// the lock so that the disk search runs without holding it.
QString unarBackend::program(const QString& name)
{
    QStringList folders;
    {
        QMutexLocker locker(&searchPathMutex());
        folders = searchPaths();
    }
    return QStandardPaths::findExecutable(name, folders);
}

bool unarBackend::isAvailable()
{
    return !program(QStringLiteral("unar")).isEmpty() && !program(QStringLiteral("lsar")).isEmpty();
}

// Fails as a whole on oversized, malformed or overlong input, leaving ok false and error set. A
// single entry without a usable index is skipped instead, so positions in entries can differ from
// the XADIndex values.
unarBackend::listing unarBackend::parseListing(const QByteArray& json)
{
    listing result;
    if (json.size() > maxListingBytes) {
        result.error = QStringLiteral("listing too large");
        return result;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        result.error = QStringLiteral("unreadable listing");
        return result;
    }
    const QJsonObject root = document.object();
    if (root.contains(QStringLiteral("lsarError")) || !root.value(QStringLiteral("lsarContents")).isArray()) {
        result.error = QStringLiteral("the archive could not be listed");
        return result;
    }
    const QJsonObject properties = root.value(QStringLiteral("lsarProperties")).toObject();
    result.isEncrypted = properties.value(QStringLiteral("XADIsEncrypted")).toInt() != 0;
    result.isSolid = properties.value(QStringLiteral("XADIsSolid")).toInt() != 0;
    const QJsonArray contents = root.value(QStringLiteral("lsarContents")).toArray();
    if (contents.size() > maxEntries) {
        result.error = QStringLiteral("too many entries");
        return result;
    }
    for (const QJsonValue& value : contents) {
        const QJsonObject object = value.toObject();
        entry e;
        const QJsonValue index = object.value(QStringLiteral("XADIndex"));
        // Indexes arrive as doubles. Up to 1e15 a double holds whole numbers exactly, so the cast
        // below neither overflows nor lands on a neighbouring entry.
        if (!index.isDouble() || index.toDouble() < 0 || index.toDouble() > 1e15)
            continue;
        e.index = qint64(index.toDouble());
        e.name = object.value(QStringLiteral("XADFileName")).toString();
        // 9e18 lies just under the largest qint64, about 9.22e18, so the cast can't overflow. A
        // missing or negative size becomes 0.
        e.size = qint64(std::clamp(object.value(QStringLiteral("XADFileSize")).toDouble(), 0.0, 9e18));
        e.modificationDate = QDateTime::fromString(object.value(QStringLiteral("XADLastModificationDate")).toString(),
            QStringLiteral("yyyy-MM-dd HH:mm:ss t"));
        if (!e.modificationDate.isValid()) {
            const QString text = object.value(QStringLiteral("XADLastModificationDate")).toString();
            // The first 19 characters are exactly the date and time, as in "2021-03-04 05:06:07";
            // when the zone text can't be parsed they are taken as UTC.
            e.modificationDate = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            e.modificationDate.setTimeSpec(Qt::UTC);
        }
        e.modificationDate = e.modificationDate.toUTC();
        e.isEncrypted = object.value(QStringLiteral("XADIsEncrypted")).toInt() != 0;
        e.isSolid = object.value(QStringLiteral("XADIsSolid")).toInt() != 0;
        e.isDirectory = object.value(QStringLiteral("XADIsDirectory")).toInt() != 0 || e.name.endsWith(u'/');
        // One encrypted or solid entry marks the whole archive, even when the archive's own
        // properties don't say so.
        result.isEncrypted = result.isEncrypted || e.isEncrypted;
        result.isSolid = result.isSolid || e.isSolid;
        result.entries.append(e);
    }
    result.ok = true;
    return result;
}

unarBackend::listing unarBackend::list(const QString& path, const QByteArray& password, const std::atomic<bool>* stop)
{
    const QString lsar = program(QStringLiteral("lsar"));
    if (lsar.isEmpty()) {
        listing missing;
        missing.error = QStringLiteral("lsar is not installed");
        return missing;
    }
    QStringList arguments { QStringLiteral("-j") };
    appendPassword(arguments, password);
    arguments << absolute(path);
    QByteArray output;
    bool tooLarge = false;
    int exitCode = 0;
    const bool ran = runProcess(
        lsar, arguments,
        [&](const QByteArray& chunk) {
            // Tested before appending, so the buffer never grows past the limit; the refusal also
            // ends the process.
            if (output.size() + chunk.size() > maxListingBytes) {
                tooLarge = true;
                return false;
            }
            output.append(chunk);
            return true;
        },
        stop, &exitCode);
    if (!ran || exitCode != 0) {
        listing failed;
        failed.error
            = tooLarge ? QStringLiteral("listing too large") : QStringLiteral("the archive could not be listed");
        return failed;
    }
    // A message may follow the JSON (a missing password): only the object itself is parsed.
    const qsizetype end = output.lastIndexOf('}');
    // Without any closing brace the whole output is passed on, and parseListing reports it as
    // unreadable.
    return parseListing(end >= 0 ? output.left(end + 1) : output);
}

unarBackend::readError unarBackend::extract(const QString& path, qint64 index, const QByteArray& password,
    qint64 maxBytes, const chunkSink& sink, const std::atomic<bool>* stop)
{
    const QString unar = program(QStringLiteral("unar"));
    if (unar.isEmpty())
        return readError::missingProgram;
    QStringList arguments { QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("-i"), QStringLiteral("-q"),
        QStringLiteral("-nr") };
    appendPassword(arguments, password);
    // Because of -i the last argument is an entry index as the listing gave it, not a name, so odd
    // names never reach the command line.
    arguments << absolute(path) << QString::number(index);
    // No entry gives more than the archive's compressed bytes can describe.
    maxBytes = describedMemory::entryBytesFor(QFileInfo(path).size(), false, maxBytes);
    qint64 total = 0;
    bool tooLarge = false;
    bool refused = false;
    int exitCode = 0;
    const bool ran = runProcess(
        unar, arguments,
        [&](const QByteArray& chunk) {
            total += chunk.size();
            // The chunk is counted before it is handed over, so the sink never receives more than
            // maxBytes in total.
            if (total > maxBytes) {
                tooLarge = true;
                return false;
            }
            if (!sink(chunk.constData(), chunk.size())) {
                refused = true;
                return false;
            }
            return true;
        },
        stop, &exitCode);
    // A refused chunk makes runProcess return false too, so the two flags are tested before the
    // general failure or their causes would be lost.
    if (tooLarge)
        return readError::tooLarge;
    if (refused || stopped(stop))
        return readError::stopped;
    // A wrong password makes unar write nothing, sometimes with a success status.
    if (!ran || exitCode != 0 || total == 0)
        return readError::failed;
    return readError::none;
}

// The thread starts last, once every member it uses exists, and gets its own copies of path and
// password. Without a folder no thread starts, and each read fails at once.
unarBackend::solidExtraction::solidExtraction(
    const QString& path, const QByteArray& password, const QList<entry>& entries)
    : m_folder(platform::TempFolder::makeUniqueFolder())
    , m_entries(entries)
{
    if (m_folder.isEmpty()) {
        m_finished = true;
        return;
    }
    m_thread = std::thread(&solidExtraction::run, this, path, password);
}

// The order matters: the pass is told to stop, then joined, and only then is its folder removed,
// since unar could still be writing there. No read may be running by this time.
unarBackend::solidExtraction::~solidExtraction()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    if (!m_folder.isEmpty())
        platform::TempFolder::remove(m_folder);
}

void unarBackend::solidExtraction::run(QString path, QByteArray password)
{
    const QString unar = program(QStringLiteral("unar"));
    if (!unar.isEmpty()) {
        QStringList arguments { QStringLiteral("-o"), m_folder, QStringLiteral("-D"), QStringLiteral("-q"),
            QStringLiteral("-nr"), QStringLiteral("-s"), QStringLiteral("-k"), QStringLiteral("skip") };
        appendPassword(arguments, password);
        arguments << absolute(path);
        QProcess process;
        process.setProgram(unar);
        process.setArguments(arguments);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start();
        if (process.waitForStarted(10000)) {
            while (!process.waitForFinished(pollMs)) {
                if (m_stop.load()) {
                    process.kill();
                    process.waitForFinished(5000);
                    break;
                }
                // Nothing reports when a file is finished, so waiting readers are woken on each
                // poll to look at the folder again.
                m_changed.notify_all();
            }
        }
    }
    password.fill('\0');
    {
        // Set on every way out, also when unar is missing or fails to start; otherwise readers
        // would wait for a file that never comes.
        std::lock_guard<std::mutex> locker(m_mutex);
        m_finished = true;
    }
    m_changed.notify_all();
}

// Position is a place in m_entries and must be valid. With a.jpg, a folder and b.jpg listed in
// that order, a.jpg counts as whole once b.jpg exists. The last file has no successor, so its size
// on disk must reach the listed one.
bool unarBackend::solidExtraction::isComplete(qint64 position) const
{
    // unar writes the entries in order: one is whole once a later one has begun.
    for (qint64 later = position + 1; later < m_entries.size(); ++later) {
        if (m_entries[later].isDirectory)
            continue;
        return QFileInfo::exists(m_folder + u'/' + m_entries[later].name);
    }
    const QFileInfo info(m_folder + u'/' + m_entries[position].name);
    return info.exists() && info.size() >= m_entries[position].size;
}

unarBackend::readError unarBackend::solidExtraction::read(
    qint64 index, qint64 maxBytes, const chunkSink& sink, const std::atomic<bool>* stop)
{
    qint64 position = -1;
    for (qint64 i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].index == index) {
            position = i;
            break;
        }
    }
    if (position < 0 || m_folder.isEmpty())
        return readError::failed;
    const entry& e = m_entries[position];
    if (e.size > maxBytes)
        return readError::tooLarge;
    {
        std::unique_lock<std::mutex> locker(m_mutex);
        // The end of the pass also ends the wait, whole file or not. A file that was never written
        // is then caught by the empty canonical path below.
        while (!m_finished && !isComplete(position)) {
            if (stopped(stop))
                return readError::stopped;
            m_changed.wait_for(locker, std::chrono::milliseconds(pollMs));
        }
    }
    // Names come from the archive: the file must lie inside the folder and be no link.
    const QString candidate = QDir::cleanPath(m_folder + u'/' + e.name);
    const QString canonicalFolder = QFileInfo(m_folder).canonicalFilePath();
    const QString canonical = QFileInfo(candidate).canonicalFilePath();
    // The added slash keeps out a sibling whose name merely begins like the folder's: "/tmp/ab/x"
    // doesn't lie in "/tmp/a".
    if (canonical.isEmpty() || !canonical.startsWith(canonicalFolder + u'/'))
        return readError::failed;
    const int fd = ::open(QFile::encodeName(candidate).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return readError::failed;
    QFile file;
    // QFile owns the descriptor only once open succeeds, so on failure it is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return readError::failed;
    }
    // The earlier test used the size the listing declared; this one uses the size really on disk.
    if (file.size() > maxBytes)
        return readError::tooLarge;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1024 * 1024);
        if (chunk.isEmpty())
            return readError::failed;
        if (!sink(chunk.constData(), chunk.size()))
            return readError::stopped;
    }
    return readError::none;
}
