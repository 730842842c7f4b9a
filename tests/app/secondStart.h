#pragma once
// The built program started as a second process while the test process is the running instance, and
// what the instance's fake viewers were asked to open.

#include "app/AppDelegate.h"
#include "fakeControllers.h"

#include "testHelpers.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace secondStart {

inline QString programPath()
{
    return tavrintest::binaryDir() + QStringLiteral("/bin/tavrin");
}

struct runResult {
    int exitCode = -1;
    QString stderrText;
};

// Runs the program with arguments in workingFolder to its end, while this process serves the channel.
inline runResult run(const QStringList& arguments, const QString& workingFolder)
{
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    process.start(programPath(), arguments);
    EXPECT_TRUE(process.waitForStarted(10000));
    EXPECT_TRUE(tavrintest::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000));
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromLocal8Bit(process.readAllStandardError()) };
}

// Every path the delegate's fake viewers opened, viewer by viewer.
inline QStringList openedPaths(const AppDelegate& delegate)
{
    QStringList paths;
    for (viewerControllerInterface* viewer : delegate.viewerCtrs())
        paths += dynamic_cast<fakes::fakeViewer*>(viewer)->openedPaths;
    return paths;
}

} // namespace secondStart
