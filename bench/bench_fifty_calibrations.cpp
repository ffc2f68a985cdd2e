// Fifty failed guest calibrations in one process (the phantom shows air: every run draws and keeps its six
// marked pictures), each a full run (restart, countdown, scan, analysis, grid, certificate routine): resident
// memory must stay flat, each run's pictures and buffers going when the next run's record replaces them.
// The waits run ten times faster and the frames come 5 ms apart: the subject is the memory, not the pace.
#include "bench/ConsoleBenchMain.h"
#include "common/DeploymentSettings.h"
#include "common/UserSettings.h"
#include "core/ProbeCore.h"
#include "login/KPW_LoginUnit.h"
#include "main/ConsoleWindows.h"
#include "main/KPW_MainUnit.h"
#include "run/Waits.h"
#include "session/ConsoleSession.h"
#include "tests/simulator/SimulatorControl.h"
#include "tests/widgets/WindowChild.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/LabeledEdit.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

double ResidentMegabytes() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

void BM_FiftyCalibrations(benchmark::State& state) {
    QString error;
    if (!SimulatorControl::Load(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const QByteArray air = SimulatorControl::ScenarioFile(u"air.ini"_s).toLocal8Bit();
    if (SimulatorControl::Sim().loadScenario(air.constData()) != 0) {
        state.SkipWithError(SimulatorControl::Sim().lastError());
        return;
    }
    SimulatorControl::Sim().setFrameInterval(5);
    SetWaitDivisor(10);
    QTemporaryDir workingDir;
    QDir::setCurrent(workingDir.path());
    Dialogs::SetMessageHook([](const Dialogs::Message&) {});
    ConsoleSession session(GetDataFolder(true));
    const ConsoleWindows windows(session);
    TFormMain& main = windows.main();
    TFormMain::SetLoginRunner([](TFormLogin* form) {
        Child<LabeledEdit>(*form, "LabeledEditUserName")->setText(Deployment().guestCredential);
        Child<LabeledEdit>(*form, "LabeledEditCalibrationCode")->setText(Deployment().guestCredential);
        form->ButtonLoginClick(Child<QPushButton>(*form, "ButtonLogin"));
        return form->result();
    });
    main.show();
    if (!QTest::qWaitFor([&] { return session.probeSeen() == true; }, 10000)) {
        state.SkipWithError("the console did not come up with the probe attached");
        return;
    }
    int failed = 0;
    double afterTen = 0;
    for ([[maybe_unused]] auto _ : state) {
        for (int run = 1; run <= 50; ++run) {
            main.ButtonCalibrateClick(Child<QPushButton>(main, "ButtonCalibrate"));
            failed += session.record() && session.record()->outcome == RunOutcomeKind::Failed ? 1 : 0;
            const double resident = ResidentMegabytes();
            if (run == 1 || run == 10 || run == 25 || run == 50)
                state.counters["rss_after_" + std::to_string(run) + "_MB"] = resident;
            if (run == 10) afterTen = resident;
            if (run == 50) state.counters["growth_10_to_50_MB"] = resident - afterTen;
        }
    }
    state.counters["failed_runs"] = failed;
    main.close();
}
BENCHMARK(BM_FiftyCalibrations)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    return RunConsoleBenchmarks(argc, argv);
}
