// Windows calls on a name inside a folder that is held open, for the platform
// layer only. Under Wine another (Unix) process may rename a held folder and
// put a link in its place, since Unix processes ignore Windows' sharing
// modes; a name opened from the folder's handle still lands in the folder
// that was opened, and a final path shows where a handle really leads (Wine
// opens what a Unix link to a file names even when told not to follow it).
#pragma once
#include <windows.h>

#include <string>

#include "platform/ConfinedFolder.h"

namespace sys {
// Whether both places' held folders are still where their paths lead.
bool FoldersStillAt(const TPlace& a, const TPlace& b);
// Renames one confined place to another from their folders' handles (see
// win::RenameInFolders), replacing only when `replace`. False with the
// system's code, or with kRenameByPath where that form cannot be used and
// the caller renames by path instead.
bool RenameAt(const TPlace& from, const TPlace& to, bool replace);
inline constexpr DWORD kRenameByPath = 0x20000000 | 1;  // a code of our own (bit 29)
}  // namespace sys

namespace sys::win {

// CreateFileW's access, share mode, disposition and flags for `name` (one
// name, no separators) inside the open folder `folder`; INVALID_HANDLE_VALUE
// with the system's code in GetLastError when it fails.
HANDLE OpenInFolder(HANDLE folder, const std::wstring& name, DWORD access, DWORD share, DWORD disposition, DWORD flags);
// Whether a name can be opened from its folder's handle as the path call
// would read it (the path call drops trailing dots and blanks, the handle
// call would keep them).
bool OpensInFolder(const std::wstring& name);

// Whether `path` (links followed) still names the folder held as `folder`.
// Renames go by path: asked just before one, so that under Wine a held folder
// swapped for a link is seen.
bool StillAt(HANDLE folder, const std::wstring& path);

// Whether the folder `h` lists `parent` as its "..": asked of the folder's
// own handle, so that a folder reached through a link Wine followed shows
// the link's target's parent. True when the system does not say.
bool ParentIs(HANDLE h, HANDLE parent);

// Renames `fromName` in the open folder `fromFolder` to `toName` in the open
// folder `toFolder` (NtSetInformationFile with the folder as the new name's
// root), replacing an entry there only when `replace`; the entry itself is
// renamed, never what a link there leads to. Unsupported where the system
// takes no rename of that form or a name cannot be opened from its folder
// (see OpensInFolder): the caller then renames by path. Failed with the
// system's code in GetLastError. Under Wine this still goes by the paths the
// handles were opened at (measured: a held folder's name exchanged with a
// link renames in the link's folder), so the caller asks StillAt first.
enum class TRename { Done, Failed, Unsupported };
TRename RenameInFolders(HANDLE fromFolder, const std::wstring& fromName, HANDLE toFolder, const std::wstring& toName,
                        bool replace);

// The handle's full path as the system resolves it, "" when it cannot say.
std::wstring FinalPathOf(HANDLE h);
// Whether the handle `h` of an entry called `name` lies elsewhere than in
// `folder`: under Wine, a Unix link to a file. False when either final path
// is unknown.
bool LeadsOutOf(HANDLE h, HANDLE folder, const std::wstring& name);

}  // namespace sys::win
