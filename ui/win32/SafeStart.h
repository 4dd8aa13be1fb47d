// DLLs are looked up in System32 only. The installer runs elevated from
// whatever folder it was downloaded to, where anyone may have left a DLL named
// like a system one; after this runs, no load by name looks there. Runs once,
// before main (see SafeStart.cpp), and may be called again harmlessly.
#pragma once

void RestrictDllSearchToSystem32();
