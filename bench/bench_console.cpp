// Console figures: the end-of-scan handling of a guest session (nothing is sent), the processor time spent
// in a 5 s wait, and the time from creating the windows to the login window being shown.
#include "bench/ConsoleBenchMain.h"
#include "calibration/ScanFrames.h"
#include "common/DeploymentSettings.h"
#include "common/UserSettings.h"
#include "core/ProbeCore.h"
#include "login/KPW_LoginUnit.h"
#include "main/ConsoleUtilities.h"
#include "main/ConsoleWindows.h"
#include "main/KPW_MainUnit.h"
#include "run/Waits.h"
#include "session/ConsoleSession.h"
#include "tests/widgets/WindowChild.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/LabeledEdit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace Qt::Literals::StringLiterals;

namespace {

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Windows {
    Windows()
        : session(GetDataFolder(true))
        , windows(session)
        , main(&windows.main()) {}
    ~Windows() {
        if (main->isVisible()) main->close();
    }
    Q_DISABLE_COPY_MOVE(Windows)
    ConsoleSession session;
    ConsoleWindows windows;
    TFormMain* main;
};

void BM_EndOfScanHandling(benchmark::State& state) {
    Windows w;
    w.session.logIn(Deployment().guestCredential, QString(), Deployment().guestCredential);
    // One real scan from the simulator fills the frame store.
    w.main->consoleRun().startCore();
    ProbeCore::Api().SetRotationPositions(24);
    ScanFrames::ClearSlots();
    ProbeCore::Api().Scan();
    // No run waits for this scan, so its end is not handled by itself: frame 24 stored is enough.
    if (!QTest::qWaitFor([] { return ScanFrames::FrameStore.slotHeight[ScanFrames::FrameCount - 1] > 0; },
                         10000)) {
        state.SkipWithError("the simulated scan did not complete");
        return;
    }
    for ([[maybe_unused]] auto _ : state)
        w.main->consoleRun().scanComplete(nullptr);
    state.counters["passed"] = w.main->session().calibrationPassed() ? 1 : 0;
    ProbeCore::Api().StopCore();
}
BENCHMARK(BM_EndOfScanHandling)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WaitWithMessagesProcessorUse(benchmark::State& state) {
    Windows w;
    // A logged-in guest console, so the status timer polls the probe during the wait as it does in use.
    Dialogs::SetMessageHook([](const Dialogs::Message&) {}); // the unreachable service's warning
    TFormMain::SetLoginRunner([](TFormLogin* login) {
        Child<LabeledEdit>(*login, "LabeledEditUserName")->setText(Deployment().guestCredential);
        Child<LabeledEdit>(*login, "LabeledEditCalibrationCode")->setText(Deployment().guestCredential);
        login->ButtonLoginClick(Child<QPushButton>(*login, "ButtonLogin"));
        return login->result();
    });
    w.main->show();
    if (!QTest::qWaitFor([&] { return w.main->session().probeSeen() == true; }, 5000)) {
        state.SkipWithError("the console did not come up with the probe attached");
        return;
    }
    TFormMain::SetLoginRunner({});
    for ([[maybe_unused]] auto _ : state) {
        const double before = ProcessorSeconds();
        QElapsedTimer clock;
        clock.start();
        WaitWithMessages(5000);
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        state.counters["cpu_percent_of_one_core"] = 100.0 * (ProcessorSeconds() - before) / wall;
    }
}
BENCHMARK(BM_WaitWithMessagesProcessorUse)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WindowsCreatedToLoginShown(benchmark::State& state) {
    for ([[maybe_unused]] auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 shownAfter = -1;
        {
            Windows w;
            TFormMain::SetLoginRunner([&](TFormLogin* login) {
                login->show();
                QCoreApplication::processEvents();
                shownAfter = clock.nsecsElapsed();
                login->hide();
                return int(QDialog::Rejected);
            });
            w.main->show();
            if (!QTest::qWaitFor([&] { return shownAfter >= 0; }, 5000))
                state.SkipWithError("the login window was not shown");
        }
        state.SetIterationTime(double(shownAfter) / 1e9);
    }
    TFormMain::SetLoginRunner({});
}
BENCHMARK(BM_WindowsCreatedToLoginShown)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunConsoleBenchmarks(argc, argv);
}
