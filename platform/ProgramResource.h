// Data built into the program file itself (RCDATA resources on Windows), such
// as pictures of the program's own windows. Elsewhere a program carries none:
// every look-up finds nothing.
#pragma once
#include <string>

// The bytes of the program's RCDATA resource with this number; empty when
// there is no such resource.
std::string ProgramResource(int id);
