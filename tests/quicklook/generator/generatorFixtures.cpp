/*
 * Builds the test archives and images by running a Python script, and gives out paths into its
 * output folder. The script runs at the first call only, since the folder is kept in a static
 * variable; a failing script ends the whole test program.
 */
#include "generatorFixtures.h"

#include "testHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace generatortest {

QString fixture(const QString& name)
{
    static const QString dir = []() -> QString {
        QString base = tavrintest::binaryDir();
        if (base.isEmpty())
            base = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
        QString source = tavrintest::sourceDir();
        if (source.isEmpty())
            source = QStringLiteral(TAVRIN_TEST_SOURCE_DIR);
        const QString out = QDir(base).absoluteFilePath(QStringLiteral("test-fixtures/archives"));
        QProcess maker;
        maker.start(QStringLiteral("/usr/bin/python3"),
            { source + QStringLiteral("/tools/make-archive-fixtures.py"), out, QStringLiteral("--quicklook") });
        // Waits up to 600000 ms, ten minutes, in place of the default 30 seconds.
        maker.waitForFinished(600000);
        if (maker.exitStatus() != QProcess::NormalExit || maker.exitCode() != 0)
            qFatal("the archive fixture script failed: %s", maker.readAllStandardError().constData());
        return out + QStringLiteral("/quicklook");
    }();
    // The name is joined without a look at the disk, so tests can also ask for a file that does
    // not exist.
    return QString(dir + u'/' + name);
}

} // namespace generatortest
