#include <windows.h>

#include <vector>

#include "platform/Encoding.h"
#include "platform/Environment.h"

namespace sys {

namespace {

std::wstring Wide(const std::string& s) {
    const std::u16string u = enc::Utf8ToUtf16(s);
    return std::wstring(u.begin(), u.end());
}

std::string Narrow(const wchar_t* w) {
    std::u16string u;
    for (; *w; ++w) u += static_cast<char16_t>(*w);
    return enc::Utf16ToUtf8(u);
}

FARPROC WineExport(const char* name) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return nullptr;
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? GetProcAddress(kernel, name) : nullptr;
}

// "\\?\Z:\x" and "\??\Z:\x" name Z:\x.
std::string WithoutLongPrefix(std::string p) {
    if (p.rfind("\\\\?\\", 0) == 0 || p.rfind("\\??\\", 0) == 0) p.erase(0, 4);
    return p;
}

}  // namespace

std::string GetEnv(const char* name) {
    const std::wstring w = Wide(name);
    std::vector<wchar_t> buf(256);
    for (;;) {
        const DWORD n = GetEnvironmentVariableW(w.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return Narrow(buf.data());
        buf.resize(n + 1);
    }
}

bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::string WinePathOfLinuxPath(const std::string& linuxPath) {
    using DosName = LPWSTR(CDECL*)(LPCSTR);
    const auto toDos = reinterpret_cast<DosName>(reinterpret_cast<void*>(WineExport("wine_get_dos_file_name")));
    if (!toDos || linuxPath.empty() || linuxPath[0] != '/') return {};
    LPWSTR dos = toDos(linuxPath.c_str());
    if (!dos) return {};
    std::string out = WithoutLongPrefix(Narrow(dos));
    HeapFree(GetProcessHeap(), 0, dos);
    // A path outside every drive comes back as \\?\unix\...: no use to file calls here.
    if (out.rfind("unix\\", 0) == 0) return {};
    return out;
}

std::string WineLinuxHome() {
    if (!RunningUnderWine()) return {};
    const std::string home = GetEnv("HOME");
    if (!home.empty() && home[0] == '/') {
        std::string p = WinePathOfLinuxPath(home);
        if (!p.empty()) return p;
    }
    const std::string wineHome = GetEnv("WINEHOMEDIR");
    return wineHome.empty() ? std::string() : WithoutLongPrefix(wineHome);
}

}  // namespace sys
