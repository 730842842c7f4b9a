/*
 * Runs the FTP server script as a child process and answers the tests' questions from what it
 * prints. start() waits for the "PORT n" line, and url() builds addresses from that number. Later
 * output gathers in m_stdout, where connections and stalls are counted as text. The served folder
 * belongs to the object, not to the process, so files can be written before start() and remain
 * across restarts.
 */
#include "ftpTestServer.h"

#include "testHelpers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tavrintest {

ftpTestServer::ftpTestServer()
    : m_root(std::make_unique<BuildTreeTempDir>())
{ }

ftpTestServer::~ftpTestServer()
{
    // Ends the process while the served folder still exists, since members are destroyed only
    // after this body.
    stop();
}

QString ftpTestServer::rootPath() const
{
    return m_root->path();
}

// The server is a Python script: on a loaded two-core machine running every test at once, starting the
// interpreter and importing the FTP library can take several seconds.
constexpr int startLimitMs = 30000;

bool ftpTestServer::start(const QStringList& options)
{
    // A second start() replaces the running server, and clearing the output makes the port search
    // and the counts begin afresh.
    stop();
    m_stdout.clear();
    m_process = std::make_unique<QProcess>();
    QStringList arguments { QStringLiteral(TAVRIN_FTP_SERVER_SCRIPT), QStringLiteral("--root"), rootPath() };
    arguments << options;
    m_process->start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process->waitForStarted(startLimitMs)) {
        ADD_FAILURE() << "the FTP test server did not start: " << m_process->errorString().toStdString();
        return false;
    }
    const QDeadlineTimer deadline(startLimitMs);
    while (!deadline.hasExpired()) {
        // The floor of 1 ms covers a deadline that runs out between the loop's check and this
        // call.
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        m_stdout += m_process->readAllStandardOutput();
        const qsizetype at = m_stdout.indexOf("PORT ");
        // The number counts only once its newline has arrived, as a read may end in mid-number.
        // For "PORT 2121\n" at 0, end is 9 and the four characters from 5 give 2121.
        const qsizetype end = at < 0 ? -1 : m_stdout.indexOf('\n', at);
        if (end > at) {
            m_port = m_stdout.mid(at + 5, end - at - 5).trimmed().toInt();
            return m_port > 0;
        }
        // Checked after the read, so a port printed just before the process ended is still found.
        if (m_process->state() == QProcess::NotRunning)
            break;
    }
    // The error text has to be read before stop(), which destroys the process object.
    ADD_FAILURE() << "the FTP test server gave no port within 30 s; stderr:\n"
                  << m_process->readAllStandardError().toStdString();
    stop();
    return false;
}

void ftpTestServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    // m_stdout is kept, so the counts can still be read after a stop.
    m_process.reset();
    m_port = 0;
}

QString ftpTestServer::url(const QString& path) const
{
    return QStringLiteral("ftp://127.0.0.1:%1/").arg(m_port) + path;
}

bool ftpTestServer::writeFile(const QString& relativePath, const QByteArray& content) const
{
    const QString path = m_root->filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

bool ftpTestServer::makeFolder(const QString& relativePath) const
{
    return QDir().mkpath(m_root->filePath(relativePath));
}

QByteArray ftpTestServer::output()
{
    if (m_process)
        m_stdout += m_process->readAllStandardOutput();
    return m_stdout;
}

int ftpTestServer::acceptCount()
{
    return int(output().count("ACCEPT "));
}

int ftpTestServer::stallCount()
{
    return int(output().count("STALLED "));
}

QByteArray ftpTestServer::errorOutput()
{
    // Unlike output(), this keeps nothing: each call returns only the error text not yet read.
    return m_process ? m_process->readAllStandardError() : QByteArray();
}

} // namespace tavrintest
