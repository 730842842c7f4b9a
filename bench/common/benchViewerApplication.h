#pragma once
// What the main() of every benchmark that opens the real viewer starts with: the offscreen platform
// plug-in, a private home for settings and history, the application named as the program names
// itself, the settings table, and Google Benchmark's own arguments.

#include "benchPrivateHome.h"
#include "ui/settingsTable.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>

class benchViewerApplication {
public:
    benchViewerApplication(int& argc, char** argv)
        : m_home(offscreenHome())
    {
        if (!benchUsePrivateHome(m_home)) {
            m_status = 3;
            return;
        }
        m_app.emplace(argc, argv);
        QApplication::setApplicationName(QStringLiteral("tavrin"));
        registerSettingsTable();
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            m_status = 1;
    }

    // 0 when the benchmarks can run; else what main() returns: 3 without a private home, 1 for
    // arguments Google Benchmark does not know.
    int status() const { return m_status; }

private:
    // The platform plug-in is chosen before the application exists.
    static QString offscreenHome()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return QDir::tempPath() + QStringLiteral("/tavrin-bench-XXXXXX");
    }

    QTemporaryDir m_home;
    std::optional<QApplication> m_app;
    int m_status = 0;
};
