#include "app/ConsoleLock.h"
#include "app/GuardedApplication.h"
#include "app/MessageLog.h"
#include "common/DeploymentSettings.h"
#include "common/UserSettings.h"
#include "core/ProbeCore.h"
#include "main/ConsoleWindows.h"
#include "main/KPW_MainUnit.h"
#include "session/ConsoleSession.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/ProgramLooks.h"

int main(int argc, char* argv[]) {
    MessageLog::Install();
    ProbeCore::LimitLibrarySearch();
    GuardedApplication application(argc, argv);
    try {
        InstallProgramFonts();
        SetDeployment(DeploymentSettings::fromFile(DeploymentSettings::defaultFilePath()));
        SetProgramCaption(Deployment().windowCaption);
        if (const DeploymentSettings& deployment = Deployment(); !deployment.unusableKey().isEmpty()) {
            // Refused before any window exists, in the language of the settings file; no folder is made.
            const ConsoleSession refused(GetDataFolder(false));
            Dialogs::ShowMessage(nullptr, deployment.problem(), Dialogs::Kind::Error);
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
