// The POSIX steps that a path (relative to the working folder) and a name in
// an open folder (ConfinedFolder_posix.cpp) share: `dir` is AT_FDCWD or the
// folder's descriptor. Failures leave the system's code in errno.
#pragma once

namespace sys::posix {

// RemoveFile's rules: no folder, and no file without a write bit.
bool RemoveFileIn(int dir, const char* name);

// A rename that never replaces the target. OtherVolume (errno EXDEV) where
// only a copy could move the file; the caller decides whether to make one.
enum class TMove { Done, Failed, OtherVolume };
TMove MoveNoReplaceIn(int fromDir, const char* from, int toDir, const char* to);

}  // namespace sys::posix
