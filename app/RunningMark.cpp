#include "app/RunningMark.h"

#include <QtGlobal>

#if defined(_WIN32)
#include <windows.h>

RunningMark::RunningMark()
    // Another console's mark is opened, not refused: the one-console rule is the data folder's lock.
    : handle_(CreateMutexW(nullptr, FALSE, Name)) {
    if (!handle_)
        qWarning("The running console could not be marked for the installers (error %lu)", GetLastError());
}

RunningMark::~RunningMark() {
    if (handle_) CloseHandle(handle_);
}
#else
RunningMark::RunningMark() = default;
RunningMark::~RunningMark() = default;
#endif
