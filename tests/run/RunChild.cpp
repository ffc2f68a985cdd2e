// A customer's passed run through the console's run, with the simulator and the reference service, alone in a
// process of its own so that a test can fail one of its system calls: run_child <service host> <user> <code>
// <serial>. The data folder is the Documents folder's (the test gives the child a home of its own), the
// certificates where the console puts them. What the operator would be told goes to the standard output,
// one message a line; the exit code is 0 when the run ended.
#include "common/DeploymentSettings.h"
#include "common/UserSettings.h"
#include "main/ReportMessages.h"
#include "run/ConsoleRun.h"
#include "run/Waits.h"
#include "session/ConsoleSession.h"
#include "tests/simulator/SimulatorControl.h"
#include "webservice/LoginCheck.h"
#include "webservice/ReportDelivery.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <iostream>

using namespace Qt::Literals::StringLiterals;
using SimulatorControl::Sim;

namespace {

void Tell(const QString& text) {
    if (!text.isEmpty()) std::cout << text.simplified().toStdString() << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) return 2;
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.serviceHost = args.at(1);
    deployment.serviceEndpoint.clear();
    deployment.connectTimeoutMs = 2000;
    deployment.transferTimeoutMs = 5000;
    deployment.acceptSimulatedRuns = true; // the reference service takes the simulator's runs
    SetDeployment(deployment);
    QString error;
    if (!SimulatorControl::Load(&error)) return 3;
    const QByteArray scenario = SimulatorControl::ScenarioFile(u"pass.ini"_s).toLocal8Bit();
    if (Sim().loadScenario(scenario.constData()) != 0) return 3;
    Sim().setAttached(1);
    Sim().setFrameInterval(5);
    SetWaitDivisor(10);

    ConsoleSession session(GetDataFolder(true));
    LoginResult login = RunLoginProcedure(args.at(2), args.at(3), args.at(4));
    if (login.outcome != LoginOutcome::Admitted) return 4;
    session.setServiceProxy(std::move(login.proxy));
    session.logIn(args.at(2), args.at(4), args.at(3));
    ConsoleRun run(session);
    QObject::connect(&run, &ConsoleRun::notice, &run,
                     [](NoticeKind, const QString& text, const QString&) { Tell(text); });
    QObject::connect(&run, &ConsoleRun::reportOutcome, &run,
                     [](const NS_webservice::ScanReport& result) { Tell(ReportMessage(result)); });
    QObject::connect(
        &run, &ConsoleRun::flushOutcome, &run,
        [](const NS_webservice::FlushOutcome& flush, bool asked) { Tell(FlushMessage(flush, asked)); });
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &run, [&run] { run.tick(); });
    run.startCore();
    run.sessionOpened();
    tick.start(100);
    if (!QTest::qWaitFor([&run] { return run.step() == ConsoleStep::TestCasesOpen; }, 10000)) return 5;
    run.runTestCases();
    run.checkFirmware();
    if (run.step() != ConsoleStep::CalibrateOpen) return 5;
    run.calibrate();
    const bool ended = QTest::qWaitFor([&run] { return run.step() == ConsoleStep::RunEnded; }, 30000);
    tick.stop();
    run.stop();
    return ended ? 0 : 6;
}
