/*
 * Converts PostScript by running gs as a child process on a temporary copy and reading back the
 * PDF it writes. Each failed step returns empty bytes, which the file-based entry turns into a
 * null document. The calling thread blocks throughout.
 */
#include "document/epsConverter.h"

#include "document/imaging/pdfDocumentRef.h"
#include "platform/TempFolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <sys/resource.h>

namespace {

// Removes the conversion's folder whatever way the conversion ends.
struct folderRemover {
    QString path;
    ~folderRemover()
    {
        if (!path.isEmpty())
            platform::TempFolder::remove(path);
    }
};

} // namespace

QString epsConverter::ghostscriptPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("gs"));
}

QByteArray epsConverter::newPDFCFDataWithPostScriptDataFromData(
    const QByteArray& postScript, const std::function<bool()>& shouldStop, int timeoutMs)
{
    if (postScript.isEmpty())
        return QByteArray();
    const QString gs = ghostscriptPath();
    if (gs.isEmpty())
        return QByteArray();
    // Declared before the input file and the process, so it is destroyed after them and the folder
    // goes last.
    folderRemover folder { platform::TempFolder::makeUniqueFolder() };
    if (folder.path.isEmpty())
        return QByteArray();
    platform::TempFolder::CreatedFile input = platform::TempFolder::createFile(folder.path, QStringLiteral("in.eps"));
    if (!input || input.file->write(postScript) != postScript.size())
        return QByteArray();
    // Flushes buffered bytes, since gs opens the file by its path.
    input.file->close();
    const QString output = folder.path + QStringLiteral("/out.pdf");

    QProcess process;
    process.setProgram(gs);
    process.setArguments({ QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
        QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=pdfwrite"), QStringLiteral("-dEPSCrop"),
        QStringLiteral("-sOutputFile=") + output, input.path });
    process.setWorkingDirectory(folder.path);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    // Runs in the child between fork and exec, so the limits bind gs and not the application; only
    // async-signal-safe calls belong here.
    process.setChildProcessModifier([] {
        const rlimit cpu { rlim_t(cpuSeconds), rlim_t(cpuSeconds) };
        setrlimit(RLIMIT_CPU, &cpu);
        const rlimit memory { rlim_t(addressSpaceBytes), rlim_t(addressSpaceBytes) };
        setrlimit(RLIMIT_AS, &memory);
    });
    process.start();
    if (!process.waitForStarted())
        return QByteArray();
    const int limit = timeoutMs > 0 ? timeoutMs : wallClockMs;
    QElapsedTimer clock;
    clock.start();
    // False means either that 50 ms passed or that the process had already ended, hence the state
    // check. With the default limit that is about 600 polls.
    while (!process.waitForFinished(stopPollMs)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if ((shouldStop && shouldStop()) || clock.elapsed() >= limit) {
            process.kill();
            // Waits without a timeout so the killed child is gone before its folder is removed.
            process.waitForFinished(-1);
            return QByteArray();
        }
    }
    // A child killed by a signal, as at the CPU limit, counts as a crash, and its exit code means
    // nothing.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    if (shouldStop && shouldStop())
        return QByteArray();
    QFile pdf(output);
    // The size is checked before reading, so at most 512 MiB is loaded.
    if (!pdf.open(QIODevice::ReadOnly) || pdf.size() <= 0 || pdf.size() > maxPdfBytes)
        return QByteArray();
    return pdf.readAll();
}

std::shared_ptr<pdfDocumentRef> epsConverter::newPDFDocumentWithPostScriptDataAtURL(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxPdfBytes)
        return nullptr;
    // Passes no stop callback, so only the 30-second default limit ends a long conversion.
    const QByteArray pdf = newPDFCFDataWithPostScriptDataFromData(file.readAll());
    return pdf.isEmpty() ? nullptr : pdfDocumentRef::createFromData(pdf);
}
