#include "ui/win32/SafeStart.h"

#include <windows.h>

#include <initializer_list>

#include "platform/DynProcs_win.h"

void RestrictDllSearchToSystem32() {
    // Looked up at run time: Windows 7 without its 2011 update lacks it.
    BOOL(WINAPI * setDirs)(DWORD) = nullptr;
    dyn::Resolve(GetModuleHandleW(L"kernel32.dll"), {dyn::Optional(setDirs, "SetDefaultDllDirectories")});
    if (setDirs) setDirs(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Takes the current folder out of the older search order as well.
    SetDllDirectoryW(L"");
    // Delay-loaded imports of system DLLs may still search the program's
    // folder (Wine's do); once loaded from System32 these are never looked
    // up again. They stay loaded for the program's life.
    for (const wchar_t* name : {L"msimg32.dll", L"uxtheme.dll", L"dwmapi.dll", L"bcrypt.dll"})
        LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

namespace {

// Before any other static initialiser of the program, so no constructor can
// load a DLL through the old search order first.
struct TSafeStart {
    TSafeStart() { RestrictDllSearchToSystem32(); }
};
__attribute__((init_priority(101))) TSafeStart g_safeStart;

}  // namespace
