/*
 * Reads environment variables as UTF-16 and detects Wine by the functions that its system modules
 * export. The lookup runs once, on first use, and every Wine question depends on its result. On
 * plain Windows the pointers stay null, so the path functions return an empty string.
 */
#include <windows.h>

#include <vector>

#include "platform/DynProcs_win.h"
#include "platform/Encoding.h"
#include "platform/Environment.h"

namespace sys {

namespace {

struct TWineProcs {
    const char*(CDECL* GetVersion)() = nullptr;
    LPWSTR(CDECL* DosFileName)(LPCSTR) = nullptr;
};

// Wine's own exports; all null on Windows.
const TWineProcs& Wine() {
    static const TWineProcs procs = [] {
        TWineProcs p;
        dyn::Resolve(GetModuleHandleW(L"ntdll.dll"), {dyn::Optional(p.GetVersion, "wine_get_version")});
        // The path function is looked up only once Wine is certain, so a non-null DosFileName also
        // implies Wine.
        if (p.GetVersion)
            dyn::Resolve(GetModuleHandleW(L"kernel32.dll"), {dyn::Optional(p.DosFileName, "wine_get_dos_file_name")});
        return p;
    }();
    return procs;
}

// "\\?\Z:\x" and "\??\Z:\x" name Z:\x.
std::string WithoutLongPrefix(std::string p) {
    if (p.rfind("\\\\?\\", 0) == 0 || p.rfind("\\??\\", 0) == 0) p.erase(0, 4);
    return p;
}

}  // namespace

std::string GetEnv(const char* name) {
    const std::wstring w = enc::Widen(name);
    std::vector<wchar_t> buf(256);
    for (;;) {
        const DWORD n = GetEnvironmentVariableW(w.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return enc::Narrow(std::wstring_view(buf.data(), n));
        // When the buffer is too small, n is the size needed with the final null, otherwise the
        // length without it. The loop asks again because the variable may have grown in between.
        buf.resize(n + 1);
    }
}

bool RunningOnWindows() { return true; }

bool RunningUnderWine() { return Wine().GetVersion != nullptr; }

std::string WinePathOfLinuxPath(const std::string& linuxPath) {
    if (!Wine().DosFileName || linuxPath.empty() || linuxPath[0] != '/') return {};
    LPWSTR dos = Wine().DosFileName(linuxPath.c_str());
    if (!dos) return {};
    std::string out = WithoutLongPrefix(enc::Narrow(dos));
    // The path was allocated on the process heap for the caller to free; out already holds its own
    // copy.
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
    // Reached when HOME is not an absolute Linux path or no drive covers it. This variable already
    // holds a Windows-style path, so only its prefix is removed.
    const std::string wineHome = GetEnv("WINEHOMEDIR");
    return wineHome.empty() ? std::string() : WithoutLongPrefix(wineHome);
}

}  // namespace sys
