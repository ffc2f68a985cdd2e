#include "app/ConsoleLock.h"
#include "app/GuardedApplication.h"
#include "app/MessageLog.h"
#include "app/RunningMark.h"
#include "app/StartRefusal.h"
#include "common/DeploymentSettings.h"
#include "common/UserSettings.h"
#include "core/ProbeCore.h"
#include "main/ConsoleWindows.h"
#include "main/KPW_MainUnit.h"
#include "session/ConsoleSession.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/ProgramLooks.h"

int main(int argc, char* argv[]) {
    // From the first moment on, so that no installer replaces the files under a starting console.
    const RunningMark running;
    MessageLog::Install();
    ProbeCore::LimitLibrarySearch();
    GuardedApplication application(argc, argv);
    try {
        InstallProgramLooks();
        const DeploymentSettings::FromFile deployment =
            DeploymentSettings::read(DeploymentSettings::defaultFilePath());
        SetDeployment(deployment.settings);
        SetProgramCaption(Deployment().windowCaption);
        if (deployment.problem) {
            // Refused before any window exists, in the language of the user's settings file.
            const ConsoleSession refused(GetDataFolder(false));
            RefuseStart(GetDataFolder(true), deployment.problem.message());
            return 0;
        }

        ConsoleSession session(GetDataFolder(true));
        MessageLog::OpenIn(session.dataFolder());
        // Two consoles on one workstation would calibrate on one code and share one certificate file.
        ConsoleLock onlyConsole;
        if (!onlyConsole.claim(session.dataFolder())) return 0;

        QString problem;
        if (!ProbeCore::Load(Deployment().probeLibrary, &problem)) {
            Dialogs::ShowMessage(nullptr, problem, Dialogs::Kind::Error);
            return 0;
        }

        const ConsoleWindows windows(session);
        windows.main().show();
        GuardedApplication::exec();
    } catch (...) {
        ShowException(std::current_exception());
    }
    return 0;
}
