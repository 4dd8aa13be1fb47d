// File-system calls with Windows semantics on every build. Paths are UTF-8;
// on POSIX a backslash is a separator. Every call reports failure by its
// result and never throws, RemoveTree aside.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace sys {

// Whether the system's file names ignore letter case (as SameText does): on
// Windows they do, on POSIX they do not.
bool FileNamesIgnoreCase();
// The path as the OS takes it (POSIX: backslashes become slashes).
std::string NativePath(std::string_view path);
// The separator the system writes between names: '\' on Windows, '/' on POSIX.
char PathSeparator();
// One spelling for the spellings of a path that the system takes for the
// same entry, as far as the text tells: on Windows '/' as '\' and letter case
// folded (FoldCase); on POSIX the path itself.
std::string SameEntryKey(const std::string& path);
// An existing file, not a folder; symbolic links followed.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// The path itself is a symbolic link (Windows: any reparse point, so also a
// junction or mount point), whether or not it leads anywhere.
bool IsLink(const std::string& path);
// Creates one folder; fails when it exists or its parent is missing.
[[nodiscard]] bool CreateDir(const std::string& path);
// Removes a folder only when it is empty.
[[nodiscard]] bool RemoveDir(const std::string& path);
// Deletes a file (a link itself, not its target); fails on a folder or a
// read-only file. POSIX has no read-only attribute: a file without any write
// bit in its mode counts as read-only, also for root.
[[nodiscard]] bool RemoveFile(const std::string& path);
// Removes a file, or a folder and everything in it, read-only files too; a
// missing path is no error. A link (Windows: any reparse point, junctions
// too) is removed as itself and never followed or entered, so nothing
// outside the tree goes, however the tree's links lead. Goes on past what it
// cannot remove, then throws an Exception naming the first such entry and
// the system's reason.
void RemoveTree(const std::string& path);
// The same at best effort, for cleanup: "" when everything went, else the
// message RemoveTree would throw.
std::string TryRemoveTree(const std::string& path) noexcept;
// Anything at that name, a link itself included (not followed).
bool PathExists(const std::string& path);
// A file that RemoveFile refuses as read-only (never a link itself).
bool IsReadOnlyFile(const std::string& path);
// Gives `to` the permissions of `from` where the system keeps them in the
// file (POSIX mode bits); false when that failed.
bool CopyPermissions(const std::string& from, const std::string& to);
// Renames or moves a file; never replaces an existing target.
[[nodiscard]] bool MoveFileNoReplace(const std::string& from, const std::string& to);
// Puts `from` in place of `to`, replacing it; both in one folder.
[[nodiscard]] bool ReplaceFileWith(const std::string& from, const std::string& to);
// The absolute form of a path (for messages).
std::string ExpandFileName(const std::string& path);
// A folder's path as the system gives it, made absolute, without a trailing
// separator (a root keeps its own): on POSIX a backslash is a character of a
// name, never a separator, so "a\..\b" is one name.
std::string ExpandFolderAsGiven(const std::string& path);
bool DirectoryExistsAsGiven(const std::string& path);
bool FileExistsAsGiven(const std::string& path);
// Folder part without a trailing separator (a root keeps it: "C:\", "/"), and the
// bare name: the text after the last '\', '/' or ':' (a drive's colon), on every build.
std::string ExtractFileDir(std::string_view path);
std::string ExtractFileName(std::string_view path);
// The folder of the running program, without a trailing separator.
std::string ProgramDir();
int64_t FileSize(const std::string& path);  // -1 when unknown

}  // namespace sys
