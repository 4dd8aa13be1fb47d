#include <windows.h>

#include "platform/Encoding.h"
#include "platform/Process.h"

namespace sys {

namespace {

std::wstring Wide(const std::string& utf8) {
    const std::u16string w = enc::Utf8ToUtf16(utf8);
    return std::wstring(w.begin(), w.end());
}

// The quoting that the C run-time's argument splitter undoes.
std::wstring Quoted(const std::wstring& a) {
    if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
    std::wstring r = L"\"";
    for (size_t i = 0;; ++i) {
        size_t slashes = 0;
        while (i < a.size() && a[i] == L'\\') ++i, ++slashes;
        if (i == a.size()) {
            r.append(slashes * 2, L'\\');
            break;
        }
        r.append(a[i] == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        r.push_back(a[i]);
    }
    return r + L"\"";
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::wstring cmd;
    for (const std::string& a : argv) cmd += (cmd.empty() ? L"" : L" ") + Quoted(Wide(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

void SetEnvVar(const std::string& name, const std::string& value) {
    SetEnvironmentVariableW(Wide(name).c_str(), value.empty() ? nullptr : Wide(value).c_str());
}

}  // namespace sys
