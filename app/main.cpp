#include "app/ConsoleLock.h"
#include "app/GuardedApplication.h"
#include "common/DeploymentSettings.h"
#include "common/UserSettings.h"
#include "core/ProbeCore.h"
#include "login/KPW_LoginUnit.h"
#include "main/KPW_MainUnit.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/ProgramLooks.h"

int main(int argc, char* argv[]) {
    GuardedApplication application(argc, argv);
    try {
        InstallProgramFonts();
        SetDeployment(DeploymentSettings::fromFile(DeploymentSettings::defaultFilePath()));
        SetProgramCaption(Deployment().windowCaption);
        if (const DeploymentSettings& deployment = Deployment(); !deployment.unusableKey().isEmpty()) {
            // Refused before any window exists: the language comes from the settings file directly.
            ReadLanguageSetting(GetDataFolder(false));
            Dialogs::ShowMessage(nullptr, deployment.problem(), Dialogs::Kind::Error);
            return 0;
        }

        // Two consoles on one workstation would calibrate on one code and share one certificate file.
        ConsoleLock onlyConsole;
        if (!onlyConsole.claim(GetDataFolder(true))) return 0;

        QString problem;
        if (!ProbeCore::Load(Deployment().probeLibrary, &problem)) {
            Dialogs::ShowMessage(nullptr, problem, Dialogs::Kind::Error);
            return 0;
        }

        TFormMain formMain;
        FormMain = &formMain;
        TFormLogin formLogin(&formMain);
        FormLogin = &formLogin;
        formMain.show();
        GuardedApplication::exec();
        FormLogin = nullptr;
        FormMain = nullptr;
    } catch (...) {
        ShowException(std::current_exception());
    }
    return 0;
}
