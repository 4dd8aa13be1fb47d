/*
 * Makes and removes symbolic links for tests by one of three routes. A Windows build first runs
 * its paths through UnixPath: an answer means Wine, and LinuxCall then asks the kernel directly,
 * while an empty one leads to the Win32 calls. Other builds use the POSIX functions.
 */
#include "tests/common/Links.h"

#ifdef _WIN32
#include <windows.h>

#include <filesystem>

namespace {

using UnixName = char*(__cdecl*)(const wchar_t*);

// Wine's own export: the Linux path of a Windows one.
std::string UnixPath(const std::string& path) {
    // Looked up at run time: Windows proper has no such export, so there the pointer stays null.
    static const auto get =
        reinterpret_cast<UnixName>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!get) return {};
    const std::wstring w = std::filesystem::path(path).make_preferred().wstring();
    char* unix = get(w.c_str());
    if (!unix) return {};
    std::string out = unix;
    // Wine allocates the string on the process heap, so it is freed there once copied.
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

// A Wine process is a Linux process: the kernel's own calls are at hand.
int LinuxCall(int number, const char* a, const char* b) {
#if defined(__i386__)
    int ret;
    // The number goes in eax, the arguments in ebx and ecx; eax brings back the result, negative
    // on failure. The memory clobber has the strings written out before the kernel reads them.
    asm volatile("int $0x80" : "=a"(ret) : "a"(number), "b"(a), "c"(b) : "memory");
    return ret;
#else
    (void)number, (void)a, (void)b;
    return -1;
#endif
}

}  // namespace

bool MakeSymlink(const std::string& target, const std::string& link) {
    const std::string t = UnixPath(target), l = UnixPath(link);
    if (!t.empty() && !l.empty()) return LinuxCall(83 /* symlink */, t.c_str(), l.c_str()) == 0;
    const std::wstring wt = std::filesystem::path(target).make_preferred().wstring();
    const std::wstring wl = std::filesystem::path(link).make_preferred().wstring();
    const DWORD dir = std::filesystem::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    if (!CreateSymbolicLinkW(wl.c_str(), wt.c_str(), dir | 0x2 /* unprivileged */)) return false;
    const DWORD a = GetFileAttributesW(wl.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool RemoveSymlink(const std::string& link) {
    const std::string l = UnixPath(link);
    if (!l.empty()) return LinuxCall(10 /* unlink */, l.c_str(), nullptr) == 0;
    const std::wstring wl = std::filesystem::path(link).make_preferred().wstring();
    // A directory link needs the first call; on a file link that one fails and the second takes
    // over.
    return RemoveDirectoryW(wl.c_str()) || DeleteFileW(wl.c_str());
}

#else
#include <unistd.h>

bool MakeSymlink(const std::string& target, const std::string& link) {
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool RemoveSymlink(const std::string& link) { return ::unlink(link.c_str()) == 0; }
#endif
