// Where a member goes on extraction: its name split at '\' (and '/', which
// Windows reads as a separator too) into folder names and a file name that
// stay inside the target folder on every system, or the reason it cannot.
#pragma once
#include <string>
#include <vector>

namespace velka {

// Refuses empty names and components, absolute and UNC paths, drives and
// streams (any ':'), '.' and '..', names Windows would silently change (a
// trailing dot or space), characters Windows forbids in names, and device
// names (CON, NUL, COM1, LPT1, ... with any extension).
bool SplitMemberPath(const std::string& name, std::vector<std::string>& parts, std::string& reason);

}  // namespace velka
