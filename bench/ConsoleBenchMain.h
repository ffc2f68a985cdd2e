#pragma once

// The main() of the console benchmarks: an offscreen application, an unreachable service (a guest session
// needs none) and the probe simulator loaded as the client loads the maker's library.

#include "common/DeploymentSettings.h"
#include "core/ProbeCore.h"

#include <QApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include <benchmark/benchmark.h>
#include <cstdio>

inline int RunConsoleBenchmarks(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.serviceHost = QStringLiteral("127.0.0.1:1");
    SetDeployment(settings);
    QString error;
    if (!ProbeCore::LoadFrom(QFileInfo(QStringLiteral(KPW_SIMULATOR_PATH)).path(),
                             QFileInfo(QStringLiteral(KPW_SIMULATOR_PATH)).fileName(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
