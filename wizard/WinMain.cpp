// Entry point of VelkoInstaller.exe: no system DLL is looked up beside the
// program, real windows are set up, then the program runs as on any backend.
#include "ui/win32/SafeStart.h"
#include "ui/win32/Win32Backend.h"
#include "wizard/Program.h"

int wmain(int, wchar_t**) {
    RestrictDllSearchToSystem32();
    // Its end destroys the forms while their windows still can be.
    TWin32Backend backend;
    return RunProgram();
}
