// The common controls, loaded at run time. Imported at load time, comctl32's
// own imports (uxtheme among them) would be looked up before the program's
// first line could restrict the search, in the program's folder first; loaded
// here, after RestrictDllSearchToSystem32, everything comes from System32.
// Version 6 is chosen by the program's manifest either way.
#pragma once
#include <windows.h>
#include <commctrl.h>

namespace comctl {

// Loads comctl32 and registers the control classes; throws Exception when it
// cannot be loaded. Idempotent.
void Load();

HRESULT ShowTaskDialog(const TASKDIALOGCONFIG* cfg, int* button);
bool Subclass(HWND w, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR data);
bool Unsubclass(HWND w, SUBCLASSPROC proc, UINT_PTR id);
LRESULT CallNextSubclass(HWND w, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace comctl
