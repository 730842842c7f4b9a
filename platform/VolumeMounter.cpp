/*
 * Runs the gio command-line tool to mount, unmount and locate volumes. mount() starts one process
 * per object, feeds both of its output streams to scanPrompts(), which writes the answers to
 * standard input, and reports through the completion when the process ends. unmount() uses a
 * process of its own, independent of that state, while mountPathFor() blocks until the tool
 * answers or times out. Ejectability is read from sysfs instead. A mutex guards the shared
 * instance and the flag that tells an installed one from one made on demand.
 */
#include "platform/VolumeMounter.h"

#include "platform/Volumes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <mutex>

#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

// A prompt of the tool: "User [me]: ", "Domain [WORKGROUP]: ", "Password: ". The tool prints them
// without a newline and waits for a line on standard input.
const QRegularExpression& mounterPromptPattern()
{
    // Group 1 is the word that selects the answer; the bracketed default is optional. In "User
    // [me]: " the match ends at the colon.
    static const QRegularExpression pattern(QStringLiteral("\\b(User|Domain|Password)(?: \\[[^\\]\\n]*\\])?:"));
    return pattern;
}

QString mounterUserName()
{
    const QString fromEnv = qEnvironmentVariable("USER");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // Used when USER is unset or empty, as it may be for a process started outside a login
    // session.
    if (const passwd* pw = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return {};
}

// The tool answers in the C locale, so its prompts and "already mounted" read the same everywhere.
QProcessEnvironment mounterEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("LANGUAGE"));
    return env;
}

std::mutex& mounterSharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<VolumeMounter>& mounterSharedSlot()
{
    static std::shared_ptr<VolumeMounter> slot;
    return slot;
}

// True only after setShared() was given a mounter; one that shared() made by itself leaves it
// false. Guarded by mounterSharedMutex(), like the slot.
bool& mounterSharedInstalled()
{
    static bool installed = false;
    return installed;
}

} // namespace

struct VolumeMounter::Private {
    Options options;
    // The mount under way, null when there is none. finish() compares against it to ignore signals
    // of a process that is no longer current.
    QPointer<QProcess> process;
    Completion done;
    QString user;
    QString password;
    QByteArray pending; // prompt text not yet answered
    QByteArray errorOutput;
    QByteArray output;
    bool answeredUser = false;
    bool answeredDomain = false;
    bool answeredPassword = false;
    bool stdinClosed = false;

    // Clears what belongs to one mount, the password included. It leaves process alone, so callers
    // detach that themselves.
    void reset()
    {
        done = nullptr;
        user.clear();
        password.clear();
        pending.clear();
        errorOutput.clear();
        output.clear();
        answeredUser = answeredDomain = answeredPassword = stdinClosed = false;
    }

    void closeInput()
    {
        if (process && !stdinClosed) {
            stdinClosed = true;
            // The channel closes only after data already written has gone out, so an answer sent
            // just before still reaches the tool.
            process->closeWriteChannel();
        }
    }

    void answer(const QString& text)
    {
        if (!process || stdinClosed)
            return;
        process->write(text.toUtf8() + '\n');
    }

    // Answers each prompt found in the tool's output once; a prompt asked again (a refused
    // password) gets end of input, so the tool gives up instead of waiting.
    void scanPrompts(const QByteArray& chunk)
    {
        // Text is gathered across chunks because a prompt may arrive in pieces: "Pass" matches
        // nothing, but with "word: " added it does.
        pending += chunk;
        for (;;) {
            const QString text = QString::fromUtf8(pending);
            const QRegularExpressionMatch match = mounterPromptPattern().match(text);
            if (!match.hasMatch())
                break;
            // Cutting through the end of the match keeps one prompt from being answered twice.
            // From "User [me]: Password: " the first pass leaves " Password: ", which the next
            // pass answers.
            pending = text.mid(match.capturedEnd()).toUtf8();
            const QString kind = match.captured(1);
            bool* answered = kind == QLatin1String("User") ? &answeredUser
                : kind == QLatin1String("Domain")          ? &answeredDomain
                                                           : &answeredPassword;
            if (*answered) {
                closeInput();
                continue;
            }
            *answered = true;
            if (kind == QLatin1String("User"))
                answer(user);
            else if (kind == QLatin1String("Domain"))
                answer(QString());
            else {
                answer(password);
                // Nothing comes after the password; a second round would only repeat the question.
                closeInput();
            }
        }
        // Keep only a tail that may still become a prompt.
        if (pending.size() > 4096)
            pending = pending.right(64);
    }
};

VolumeMounter::VolumeMounter()
    : VolumeMounter(Options())
{ }

VolumeMounter::VolumeMounter(Options options)
    : d(std::make_unique<Private>())
{
    d->options = std::move(options);
}

VolumeMounter::~VolumeMounter()
{
    // The handlers of a running mount hold a raw pointer to the private state, so they must be
    // disconnected before it is freed.
    cancel();
}

void VolumeMounter::mount(const QUrl& url, const QString& user, const QString& password, Completion done)
{
    // A mount still running is killed first, and its completion is not called.
    cancel();
    d->reset();
    d->done = std::move(done);
    d->user = user;
    d->password = password;

    QUrl target(url);
    // Arguments of a process can be seen in the process list, so the password is taken out of the
    // URL and travels only through standard input.
    target.setPassword(QString());
    auto* process = new QProcess();
    d->process = process;
    process->setProgram(d->options.gioProgram);
    process->setArguments({ QStringLiteral("mount"), target.toString(QUrl::FullyEncoded) });
    process->setProcessEnvironment(mounterEnvironment());

    Private* state = d.get();
    auto finish = [this, state, process](int status, const QString& message) {
        // The first report clears process, so a later signal of the same process ends here and the
        // completion runs at most once.
        if (state->process != process)
            return;
        state->process = nullptr;
        process->deleteLater();
        // The completion is moved out and the state cleared before the call, so the callback may
        // start another mount without having its state wiped afterwards.
        Completion completion = std::move(state->done);
        state->reset();
        if (completion)
            completion(status, message);
    };
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [state, process] {
        const QByteArray chunk = process->readAllStandardOutput();
        state->output += chunk.left(65536);
        state->scanPrompts(chunk);
    });
    QObject::connect(process, &QProcess::readyReadStandardError, process, [state, process] {
        const QByteArray chunk = process->readAllStandardError();
        // Collecting stops once 65536 bytes are held, but the prompts in later chunks are still
        // scanned.
        if (state->errorOutput.size() < 65536)
            state->errorOutput += chunk;
        state->scanPrompts(chunk);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        // A failed start is the one error that no finished signal follows; after a crash the
        // finished handler reports.
        if (error == QProcess::FailedToStart)
            finish(mountFailed, QCoreApplication::translate("VolumeMounter", "The gio tool could not be started."));
    });
    QObject::connect(
        process, &QProcess::finished, process, [state, process, finish](int exitCode, QProcess::ExitStatus exitStatus) {
            // Picks up what arrived after the last ready-read signal, so the end of an error
            // message is not lost.
            state->errorOutput += process->readAllStandardError();
            state->output += process->readAllStandardOutput();
            const bool already
                = state->errorOutput.contains("already mounted") || state->output.contains("already mounted");
            // A volume that is already mounted counts as success whatever the exit code. The
            // failure text is built before finish() runs, while the password to mask is still
            // there.
            if ((exitStatus == QProcess::NormalExit && exitCode == 0) || already)
                finish(mountSucceeded, QString());
            else
                finish(mountFailed, failureMessage(state->errorOutput, state->password));
        });
    Q_UNUSED(this);
    // Started only after the signals are connected, so a failure reported at once is caught too.
    process->start(QIODevice::ReadWrite);
}

void VolumeMounter::cancel()
{
    QProcess* process = d->process;
    d->process = nullptr;
    d->reset();
    if (!process)
        return;
    // Disconnecting comes first because waiting for the killed process can emit finished, which
    // would call into the state just reset.
    QObject::disconnect(process, nullptr, nullptr, nullptr);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        // Blocks the caller for up to two seconds so that the killed process can be reaped before
        // its object goes.
        process->waitForFinished(2000);
    }
    process->deleteLater();
}

bool VolumeMounter::isMounting() const
{
    return d->process != nullptr;
}

void VolumeMounter::unmount(const QString& path, UnmountCompletion done)
{
    auto* process = new QProcess();
    process->setProgram(d->options.gioProgram);
    process->setArguments({ QStringLiteral("mount"), QStringLiteral("-u"), path });
    process->setProcessEnvironment(mounterEnvironment());
    // Both handlers share this one completion; whichever runs clears it, so it is called once.
    // Neither handler touches the mounter, which may be gone by then.
    auto completion = std::make_shared<UnmountCompletion>(std::move(done));
    QObject::connect(process, &QProcess::errorOccurred, process, [process, completion](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        if (*completion)
            (*completion)(false, QCoreApplication::translate("VolumeMounter", "The gio tool could not be started."));
        *completion = nullptr;
        process->deleteLater();
    });
    QObject::connect(
        process, &QProcess::finished, process, [process, completion](int exitCode, QProcess::ExitStatus exitStatus) {
            const bool ok = exitStatus == QProcess::NormalExit && exitCode == 0;
            const QByteArray errors = process->readAllStandardError();
            if (*completion)
                (*completion)(ok, ok ? QString() : failureMessage(errors, QString()));
            *completion = nullptr;
            process->deleteLater();
        });
    process->start(QIODevice::ReadOnly);
}

QString VolumeMounter::mountPathFor(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty())
        return {};
    QUrl target(url);
    target.setPassword(QString());
    QProcess process;
    process.setProgram(d->options.gioProgram);
    process.setArguments({ QStringLiteral("info"), target.toString(QUrl::FullyEncoded) });
    process.setProcessEnvironment(mounterEnvironment());
    process.start(QIODevice::ReadOnly);
    // The timeout applies to the start and to the run separately, so a call can block for about
    // twice its length, plus up to a second after a kill.
    if (!process.waitForStarted(d->options.infoTimeoutMs))
        return {};
    if (!process.waitForFinished(d->options.infoTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        // The line "local path: /media/a" yields "/media/a"; the second trim drops the blank after
        // the colon.
        if (trimmed.startsWith(QLatin1String("local path:")))
            return trimmed.mid(int(qstrlen("local path:"))).trimmed();
    }
    return {};
}

bool VolumeMounter::isEjectable(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (d->options.ejectable)
        return d->options.ejectable(path);
    const std::optional<VolumeInfo> volume = Volumes::volumeForPath(path);
    // Network shares and virtual file systems have no source under /dev and are not ejectable.
    if (!volume || !volume->source.startsWith(QLatin1String("/dev/")))
        return false;
    // Resolves links such as those in /dev/disk/by-uuid to the kernel's own device name, the one
    // sysfs lists.
    const QString device = QFileInfo(QFileInfo(volume->source).canonicalFilePath()).fileName();
    if (device.isEmpty())
        return false;
    QString sys = QFileInfo(QStringLiteral("/sys/class/block/") + device).canonicalFilePath();
    if (sys.isEmpty())
        return false;
    // A partition's sysfs folder lies inside its disk's, and the removable flag belongs to the
    // disk: ".../block/sdb/sdb1" becomes ".../block/sdb".
    if (QFileInfo::exists(sys + QStringLiteral("/partition")))
        sys = QFileInfo(sys).path();
    // USB disks often report 0 as their removable flag, so a USB bus in the resolved path is
    // enough.
    if (sys.contains(QLatin1String("/usb")))
        return true;
    QFile removable(sys + QStringLiteral("/removable"));
    if (!removable.open(QIODevice::ReadOnly))
        return false;
    // The kernel writes the flag with a newline, hence the trim.
    return removable.read(8).trimmed() == "1";
}

QStringList VolumeMounter::mountRoots()
{
    if (!d->options.mountRoots.isEmpty())
        return d->options.mountRoots;
    QStringList roots;
    const QString user = mounterUserName();
    if (!user.isEmpty()) {
        roots.append(QStringLiteral("/media/") + user);
        roots.append(QStringLiteral("/run/media/") + user);
    }
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With the variable unset, user id 1000 gives "/run/user/1000/gvfs" below.
    if (runtime.isEmpty())
        runtime = QStringLiteral("/run/user/") + QString::number(::getuid());
    roots.append(QDir::cleanPath(runtime) + QStringLiteral("/gvfs"));
    return roots;
}

std::shared_ptr<VolumeMounter> VolumeMounter::shared()
{
    std::lock_guard lock(mounterSharedMutex());
    auto& slot = mounterSharedSlot();
    if (!slot)
        slot = std::make_shared<VolumeMounter>();
    return slot;
}

void VolumeMounter::setShared(std::shared_ptr<VolumeMounter> mounter)
{
    std::lock_guard lock(mounterSharedMutex());
    // Passing null clears both the flag and the slot, so the next shared() makes a new mounter.
    mounterSharedInstalled() = mounter != nullptr;
    mounterSharedSlot() = std::move(mounter);
}

std::shared_ptr<VolumeMounter> VolumeMounter::installedOrNew()
{
    {
        std::lock_guard lock(mounterSharedMutex());
        if (mounterSharedInstalled() && mounterSharedSlot())
            return mounterSharedSlot();
    }
    // This mounter is not put in the slot; the caller owns it, and a mount() on it cannot cancel
    // one running on the shared object.
    return std::make_shared<VolumeMounter>();
}

QString VolumeMounter::failureMessage(const QByteArray& errorOutput, const QString& password)
{
    const QStringList lines = QString::fromUtf8(errorOutput).split(QLatin1Char('\n'));
    // The first line with text left after its prompts are removed becomes the message: "Password:
    // " is skipped, and a line after it that reads "gio: refused" is returned.
    for (QString line : lines) {
        line = line.trimmed();
        // Prompts may share the error stream; they are no message.
        line.remove(mounterPromptPattern());
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // Masking comes before the cut to 500 characters; the other way round, a password lying
        // across the cut would no longer match and its first part would show.
        if (!password.isEmpty())
            line.replace(password, QStringLiteral("*****"));
        return line.left(500);
    }
    return QCoreApplication::translate("VolumeMounter", "Failed to mount.");
}

} // namespace platform
