// Symbolic links for tests, on both builds. Under Wine the link is made on
// the Linux side, where Wine shows it as a reparse point (Wine cannot make
// junctions or Windows symbolic links itself); on Windows proper, a
// directory symbolic link. False when none could be made.
#pragma once
#include <string>

bool MakeSymlink(const std::string& target, const std::string& link);
// Removes a link made by MakeSymlink (not what it points to).
bool RemoveSymlink(const std::string& link);
