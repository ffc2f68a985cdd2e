// The installers' check for a running console: Setup.exe, its uninstaller and the MSI run it before they
// change a file, since Windows neither replaces nor removes the files of a running program and an
// installation over one would end half done.
//   TessaronConsoleCheck.exe <UI level>
// The UI level is the MSI's: 2 means silent (nobody to ask), more means a person runs the installation.
// Exit code 0: no console runs (any more); 1: one runs and the installation must not go on. A silent
// refusal is written to %TEMP%\TessaronOnlineCalibration-Setup.log, since it shows no message.
#include "app/RunningMark.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

bool ConsoleRuns() {
    HANDLE mark = OpenMutexW(SYNCHRONIZE, FALSE, RunningMark::Name);
    if (!mark) return false;
    CloseHandle(mark);
    return true;
}

bool French() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_FRENCH; }

const wchar_t* Title() { return L"Tessaron Online Calibration"; }

const wchar_t* AskToClose() {
    return French() ? L"La console Tessaron Online Calibration est ouverte. Fermez-la (dans chaque session de ce "
                      L"poste), puis choisissez Réessayer. Annuler arrête l'installation sans rien changer."
                    : L"The Tessaron Online Calibration console is running. Close it (in every session of this "
                      L"workstation), then choose Retry. Cancel stops the installation without changing anything.";
}

const wchar_t* Refused() {
    return French() ? L"La console Tessaron Online Calibration est ouverte : rien n'a été installé ni supprimé. "
                      L"Fermez la console, puis relancez l'installation."
                    : L"The Tessaron Online Calibration console is running: nothing was installed or removed. "
                      L"Close the console, then run the installation again.";
}

// Appended as UTF-16 with a byte-order mark at the start of the file, as Setup.exe writes the same log.
void Log(const wchar_t* text) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return;
    const std::wstring path = std::wstring(folder) + L"TessaronOnlineCalibration-Setup.log";
    FILE* file = _wfopen(path.c_str(), L"ab");
    if (!file) return;
    if (std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) == 0) std::fwrite(L"\xfeff", sizeof(wchar_t), 1, file);
    std::fwrite(text, sizeof(wchar_t), std::wcslen(text), file);
    std::fwrite(L"\r\n", sizeof(wchar_t), 2, file);
    std::fclose(file);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
    const bool silent = std::wcstol(commandLine, nullptr, 10) <= 2;
    while (ConsoleRuns()) {
        if (silent) {
            Log(Refused());
            return 1;
        }
        if (MessageBoxW(nullptr, AskToClose(), Title(), MB_RETRYCANCEL | MB_ICONEXCLAMATION | MB_TOPMOST) !=
            IDRETRY)
            return 1;
    }
    return 0;
}
