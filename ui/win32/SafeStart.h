// DLLs come from System32 only. The installer runs elevated from whatever
// folder it was downloaded to, where anyone may have left a DLL named like a
// system one. RestrictDllSearchToSystem32 takes the program's folder out of
// the search and loads, from System32, the DLLs that system DLLs load later by
// name on their own (msimg32, uxtheme, dwmapi, bcrypt): a module already
// loaded is what every later load by that name gets, whatever search path
// the loading code uses. Runs once before main (see SafeStart.cpp); calling
// it again does no harm.
#pragma once

void RestrictDllSearchToSystem32();
