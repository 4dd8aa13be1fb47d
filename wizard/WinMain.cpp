// Entry point of VelkoInstaller.exe: no system DLL is looked up beside the
// program, real windows are set up, then the program runs as on any backend.
#include <windows.h>

#include <exception>

#include "engine/UserTexts.h"
#include "platform/Encoding.h"
#include "ui/win32/SafeStart.h"
#include "ui/win32/Win32Backend.h"
#include "wizard/Program.h"

int wmain(int, wchar_t**) {
    RestrictDllSearchToSystem32();
    try {
        // Its end destroys the forms while their windows still can be.
        TWin32Backend backend;
        return RunProgram();
    } catch (const std::exception& e) {
        // Nothing could be set up to show it (no window station, no display):
        // the user still learns why the program did not start.
        MessageBoxW(nullptr, enc::Widen(e.what()).c_str(), enc::Widen(texts::ApplicationTitle).c_str(),
                    MB_OK | MB_ICONERROR | MB_TASKMODAL);
        return 1;
    }
}
