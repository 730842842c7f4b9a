#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace tavrintest {

class BuildTreeTempDir;

// A real FTP server (tools/ftp-test-server.py) on 127.0.0.1, serving a fresh root folder that
// the test fills. Started with an argument list, never through a shell; stopped at destruction.
class ftpTestServer {
public:
    ftpTestServer();
    ~ftpTestServer();
    ftpTestServer(const ftpTestServer&) = delete;
    ftpTestServer& operator=(const ftpTestServer&) = delete;

    // Starts the server with the given extra options ("--user", "u", "--stall-after", "100" …);
    // "--root" is added. Fails the running test (with the server's stderr) when it does not
    // report its port within 5 seconds.
    bool start(const QStringList& options);
    void stop();

    int port() const { return m_port; }
    QString rootPath() const;

    // "ftp://127.0.0.1:<port>/" followed by path (already escaped as the test wants it).
    QString url(const QString& path = QString()) const;

    // Files and folders of the served root; relative paths, parents made as needed.
    bool writeFile(const QString& relativePath, const QByteArray& content) const;
    bool makeFolder(const QString& relativePath) const;

    // Everything the server printed so far on its standard output ("PORT n", "ACCEPT n" …).
    QByteArray output();
    // The number of "ACCEPT" lines so far (silent mode).
    int acceptCount();
    // The number of transfers that have gone quiet so far ("--stall-after").
    int stallCount();
    QByteArray errorOutput();

private:
    std::unique_ptr<BuildTreeTempDir> m_root;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_stdout;
    int m_port = 0;
};

} // namespace tavrintest
