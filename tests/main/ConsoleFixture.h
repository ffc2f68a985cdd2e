#pragma once

// The console as the operator sees it, against the real probe simulator loaded like the maker's library.

#include "common/DeploymentSettings.h"
#include "common/UserSettings.h"
#include "core/ProbeCore.h"
#include "login/KPW_LoginUnit.h"
#include "main/ConsoleUtilities.h"
#include "main/ConsoleWindows.h"
#include "main/KPW_MainUnit.h"
#include "run/Waits.h"
#include "session/ConsoleSession.h"
#include "tests/simulator/SimulatorControl.h"
#include "tests/widgets/WindowChild.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/LabeledEdit.h"
#include "widgets/ProgramLooks.h"

#include <QDir>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

// The console suites' words for the simulator's test functions (tests/simulator/SimulatorControl.h).
namespace Simulator {

using SimulatorControl::Sim;

inline bool Load() {
    QString error;
    const bool loaded = SimulatorControl::Load(&error);
    if (!loaded) qWarning("%s", qPrintable(error));
    return loaded;
}

// A scenario file shipped with the simulator, by its base name ("pass", "air", ...).
inline void Scenario(const char* name) {
    const QByteArray path =
        SimulatorControl::ScenarioFile(QString::fromLatin1(name) + QStringLiteral(".ini")).toLocal8Bit();
    QVERIFY2(Sim().loadScenario(path.constData()) == 0, Sim().lastError());
}

inline void Attach(bool attached) {
    Sim().setAttached(attached ? 1 : 0);
}

inline QStringList CallLog() {
    return QString::fromLatin1(Sim().callLog()).split(u'\n', Qt::SkipEmptyParts);
}

inline void ClearCallLog() {
    Sim().clearCallLog();
}

// Frames this many ms apart whatever the scenario says; 0: each scenario's own interval.
inline void FrameInterval(int milliseconds) {
    Sim().setFrameInterval(milliseconds);
}

// The frame interval for a test whose subject is not the pace of the frames.
inline constexpr int FastFramesMs = 5;

} // namespace Simulator

// The divisor of the console's waits (SetWaitDivisor) for a test whose subject is not the operator's pace.
inline constexpr uint32_t FastWaits = 10;

// A judged run that failed on record, as the certificate routine sees one after a failed calibration (its
// slices without values or pictures).
inline void RecordFailedCalibration(ConsoleSession& session) {
    session.runRecorded(
        CalibrationRecord::withoutScan(session, QDateTime::currentDateTimeUtc(), RunOutcomeKind::Failed));
}

// A session on the suite's data folder and both windows, created as the program creates them, logged in by
// a runner instead of a human.
class Console {
public:
    explicit Console(const DeploymentSettings& settings = testSettings())
        : session((Prepare(settings), GetDataFolder(true)))
        , windows(session)
        , main(&windows.main())
        , login(&windows.login()) {
        Dialogs::SetMessageHook([this](const Dialogs::Message& m) { messages.append(m); });
    }
    ~Console() {
        if (main->isVisible()) main->close();
        Dialogs::SetMessageHook({});
    }
    Q_DISABLE_COPY_MOVE(Console)

    static void Prepare(const DeploymentSettings& settings) {
        InstallProgramLooks(); // the windows drawn as the program draws them
        SetDeployment(settings);
    }

    static DeploymentSettings testSettings() {
        DeploymentSettings s = DeploymentSettings::defaults();
        s.serviceHost = QStringLiteral("127.0.0.1:1"); // nothing listens: every call fails at once
        s.connectTimeoutMs = 2000;
        s.transferTimeoutMs = 4000;
        // The suites run the simulator against services for tests, which take its runs.
        s.acceptSimulatedRuns = true;
        return s;
    }

    // Shows the console and logs in; true when the login was admitted and the status timer runs.
    bool logIn(const QString& user, const QString& serial, const QString& code) {
        TFormMain::SetLoginRunner([user, serial, code](TFormLogin* form) {
            Child<LabeledEdit>(*form, "LabeledEditUserName")->setText(user);
            Child<LabeledEdit>(*form, "LabeledEditProbeSerialNumber")->setText(serial);
            Child<LabeledEdit>(*form, "LabeledEditCalibrationCode")->setText(code);
            form->ButtonLoginClick(Child<QPushButton>(*form, "ButtonLogin"));
            return form->result();
        });
        main->show();
        return QTest::qWaitFor([this] { return Child<QTimer>(*main, "TimerUpdateTimeAndDate")->isActive(); },
                               15000);
    }

    bool logInAsGuest() { return logIn(QStringLiteral("tavu"), QString(), QStringLiteral("tavu")); }

    // Waits until a tick has seen the probe attached and the found/attached sequence is over.
    bool waitAttached() {
        return QTest::qWaitFor([this] { return session.probeAttached() && session.probeSeen() == true; },
                               5000);
    }

    ConsoleSession session;
    ConsoleWindows windows;
    TFormMain* main;
    TFormLogin* login;
    QList<Dialogs::Message> messages;
};
