/*
 * Makes and removes links, sets modes and owners, swaps names and deletes trees, with one set of
 * functions for Windows builds and one for POSIX. In the Windows build the link, mode, owner and
 * swap functions first ask Wine for the Linux form of their paths. Without one, links go through
 * the Win32 API, while mode, owner and swap return false. With one, the work is done by raw i386
 * system calls. Elsewhere the functions use the system's own calls and std::filesystem.
 */
#include "tests/common/Links.h"

#include "platform/FileSystem.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

using UnixName = char*(__cdecl*)(const wchar_t*);

// Wine's own export: the Linux path of a Windows one.
std::string UnixPath(const std::string& path) {
    // Looked up by name, once, because Windows' own kernel32.dll has no such export: there the
    // pointer is null and the answer is an empty string.
    static const auto get = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!get) return {};
    const std::wstring w = std::filesystem::path(path).make_preferred().wstring();
    char* unix = get(w.c_str());
    if (!unix) return {};
    std::string out = unix;
    // The string was allocated on the process heap, so it goes back there, after `out` has copied
    // it.
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

// A Wine process is a Linux process: the kernel's own calls are at hand.
int LinuxCall(int number, const char* a, const char* b) {
#if defined(__i386__)
    // The number goes in eax, the arguments in ebx and ecx, and the result comes back in eax: a
    // negative error number on failure. The "memory" clobber makes the compiler store the path
    // bytes before the kernel reads them.
    int ret;
    asm volatile("int $0x80" : "=a"(ret) : "a"(number), "b"(a), "c"(b) : "memory");
    return ret;
#else
    (void)number, (void)a, (void)b;
    return -1;
#endif
}

int LinuxCall(int number, const char* a, uintptr_t b, uintptr_t c = 0) {
#if defined(__i386__)
    int ret;
    asm volatile("int $0x80" : "=a"(ret) : "a"(number), "b"(a), "c"(b), "d"(c) : "memory");
    return ret;
#else
    (void)number, (void)a, (void)b, (void)c;
    return -1;
#endif
}

// renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); ebx is saved by hand,
// since the compiler may keep the GOT pointer there.
int LinuxExchange(const char* a, const char* b) {
#if defined(__i386__)
    int ret;
    // One pointer in eax carries all five arguments. On i386 each field takes 4 bytes, so the
    // offsets 0 to 16 in the assembly follow this field order and must change with it.
    struct {
        uintptr_t dir1;
        const char* a;
        uintptr_t dir2;
        const char* b;
        uintptr_t flags;
    } args{static_cast<uintptr_t>(-100), a, static_cast<uintptr_t>(-100), b, 2};
    // eax holds the pointer until the last field is loaded, so the call number may enter it only
    // then. esi and edi are pushed and popped because the clobber list does not name them.
    asm volatile(
        "push %%ebx\n\t"
        "push %%esi\n\t"
        "push %%edi\n\t"
        "mov 0(%%eax), %%ebx\n\t"
        "mov 4(%%eax), %%ecx\n\t"
        "mov 8(%%eax), %%edx\n\t"
        "mov 12(%%eax), %%esi\n\t"
        "mov 16(%%eax), %%edi\n\t"
        "mov $353, %%eax\n\t"
        "int $0x80\n\t"
        "pop %%edi\n\t"
        "pop %%esi\n\t"
        "pop %%ebx\n\t"
        : "=a"(ret)
        : "a"(&args)
        : "ecx", "edx", "memory");
    return ret;
#else
    (void)a, (void)b;
    return -1;
#endif
}

}  // namespace

bool MakeSymlink(const std::string& target, const std::string& link) {
    const std::string t = UnixPath(target), l = UnixPath(link);
    // Once both paths have a Linux form, the result of this call is final; the Win32 way below is
    // not tried after a failure.
    if (!t.empty() && !l.empty()) return LinuxCall(83 /* symlink */, t.c_str(), l.c_str()) == 0;
    const std::wstring wt = std::filesystem::path(target).make_preferred().wstring();
    const std::wstring wl = std::filesystem::path(link).make_preferred().wstring();
    // Windows fixes at creation whether a link is for a folder or a file, so a target folder must
    // exist before its link is made.
    const DWORD dir = std::filesystem::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    if (!CreateSymbolicLinkW(wl.c_str(), wt.c_str(), dir | 0x2 /* unprivileged */)) return false;
    // GetFileAttributesW describes the link itself, not its target, so the reparse bit shows that
    // a link is really there.
    const DWORD a = GetFileAttributesW(wl.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool RemoveSymlink(const std::string& link) {
    const std::string l = UnixPath(link);
    if (!l.empty()) return LinuxCall(10 /* unlink */, l.c_str(), nullptr) == 0;
    const std::wstring wl = std::filesystem::path(link).make_preferred().wstring();
    // A folder link needs the first call and a file link the second; the one that does not fit
    // fails and changes nothing.
    return RemoveDirectoryW(wl.c_str()) || DeleteFileW(wl.c_str());
}

void RemoveTree(const std::string& path) {
    const std::wstring w = std::filesystem::path(path).make_preferred().wstring();
    const DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return;
    // This comes before the folder test because a link to a folder can carry both bits, and
    // listing it would empty the folder it leads to.
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveSymlink(path);
        return;
    }
    // Windows refuses to delete a file or folder that is marked read-only.
    if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(w.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(w.c_str());
        return;
    }
    // The names are collected and the search closed before anything is deleted, so the listing
    // does not change underway and no open handle holds the folder.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW d;
    const HANDLE h = FindFirstFileW((w + L"\\*").c_str(), &d);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring n = d.cFileName;
            if (n != L"." && n != L"..") names.push_back(n);
        } while (FindNextFileW(h, &d));
        FindClose(h);
    }
    for (const std::wstring& n : names) RemoveTree((std::filesystem::path(w) / n).string());
    RemoveDirectoryW(w.c_str());
}

bool SetUnixMode(const std::string& path, unsigned mode) {
    const std::string p = UnixPath(path);
    return !p.empty() && LinuxCall(15 /* chmod */, p.c_str(), mode) == 0;
}

bool SetUnixOwner(const std::string& path, unsigned uid) {
    const std::string p = UnixPath(path);
    // A group of -1 leaves the group as it is.
    return !p.empty() && LinuxCall(212 /* chown32 */, p.c_str(), uid, static_cast<uintptr_t>(-1)) == 0;
}

bool ExchangeNames(const std::string& a, const std::string& b) {
    const std::string x = UnixPath(a), y = UnixPath(b);
    return !x.empty() && !y.empty() && LinuxExchange(x.c_str(), y.c_str()) == 0;
}

#else
#include <fcntl.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <unistd.h>

bool MakeSymlink(const std::string& target, const std::string& link) {
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool RemoveSymlink(const std::string& link) { return ::unlink(link.c_str()) == 0; }

bool SetUnixMode(const std::string& path, unsigned mode) { return ::chmod(path.c_str(), mode) == 0; }

bool SetUnixOwner(const std::string& path, unsigned uid) {
    // For a link this changes the owner of the link, not of its target.
    return ::lchown(path.c_str(), uid, static_cast<gid_t>(-1)) == 0;
}

void RemoveTree(const std::string& path) {
    std::error_code ec;
    // Tests may leave files and folders read-only; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); ++it)
        if (!it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    sys::TryRemoveTree(path);
}

bool ExchangeNames(const std::string& a, const std::string& b) {
#ifdef SYS_renameat2
    // Called by number, so it does not depend on the C library having a wrapper.
    return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 2 /* RENAME_EXCHANGE */) == 0;
#else
    (void)a, (void)b;
    return false;
#endif
}
#endif
