#include <windows.h>

#include <mutex>

#include "platform/InterruptCleanup.h"

namespace sys {

namespace {

// The system calls this on a thread of its own.
BOOL WINAPI OnConsoleStop(DWORD) {
    detail::RemoveRegisteredFolders();
    ExitProcess(STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

void InstallInterruptCleanup() {
    static std::once_flag once;
    std::call_once(once, [] { SetConsoleCtrlHandler(OnConsoleStop, TRUE); });
}

}  // namespace sys
