#pragma once

// While the program runs, Windows knows it by a named mutex in the global namespace (every session of the
// workstation sees it): Setup.exe, the uninstaller and the MSI look for it and refuse to replace or remove
// the files of a running console. Nothing on Linux, where the package manager replaces files safely.
class RunningMark {
public:
    RunningMark();
    // NOLINTNEXTLINE(performance-trivially-destructible): trivial on Linux only; Windows closes the mutex
    ~RunningMark();
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

    // The installers name the same mutex (packaging/windows).
    static constexpr wchar_t Name[] = L"Global\\TessaronOnlineCalibrationConsole";

private:
    void* handle_ = nullptr;
};
