#include <windows.h>

#include <cstdlib>

#include "platform/Encoding.h"
#include "platform/Handles_win.h"
#include "platform/Process.h"

namespace sys {

int RunProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::wstring cmd = enc::Widen(CommandLine(argv));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return -1;
    const TKernelHandle thread(pi.hThread), process(pi.hProcess);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return static_cast<int>(code);
}

void KillThisProcess() {
    // Not ExitProcess: that runs the DLLs' detach code, which can wait for
    // threads of ours that hold a lock and then never ends.
    TerminateProcess(GetCurrentProcess(), 137);
    std::_Exit(137);
}

void FewAllocatorArenas() {}

void SetEnvVar(const std::string& name, const std::string& value) {
    SetEnvironmentVariableW(enc::Widen(name).c_str(), value.empty() ? nullptr : enc::Widen(value).c_str());
}

}  // namespace sys
