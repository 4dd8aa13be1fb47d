// Symbolic links for tests, on both builds. Under Wine the link is made on
// the Linux side, where Wine shows it as a reparse point (Wine cannot make
// junctions or Windows symbolic links itself); on Windows proper, a
// directory symbolic link. False when none could be made.
#pragma once
#include <string>

bool MakeSymlink(const std::string& target, const std::string& link);
// Removes a link made by MakeSymlink (not what it points to).
bool RemoveSymlink(const std::string& link);

// The file system's own owner and mode bits of a file (under Wine, set on
// the Linux side, which Wine shows as the file's owner and permissions);
// false where that cannot be done.
bool SetUnixMode(const std::string& path, unsigned mode);
bool SetUnixOwner(const std::string& path, unsigned uid);
// Swaps two names at once (renameat2 with RENAME_EXCHANGE), as another
// Linux process can also under Wine; false where that cannot be done.
bool ExchangeNames(const std::string& a, const std::string& b);
// Removes a folder and everything in it, read-only files too, and a link as
// the link, never what it leads to. Under Wine std::filesystem::remove_all
// follows a Unix link to a folder, empties the folder it leads to, and then
// never ends on the link it left dangling.
void RemoveTree(const std::string& path);
