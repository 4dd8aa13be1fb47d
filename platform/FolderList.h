// The names in one folder, for the few callers that look around a folder they
// do not own (a store's library, a launcher's manifests). Paths are taken as
// the system gives them: on POSIX a backslash is a character of a name.
#pragma once
#include <string>
#include <vector>

namespace sys {

inline constexpr size_t kFolderListMax = 100000;

// The names of the folder's entries (files, folders, links), UTF-8, sorted
// byte-wise; empty when the folder cannot be read. At most kFolderListMax.
std::vector<std::string> ListFolder(const std::string& folder);

// The folder's full path with every link resolved; "" when it cannot be
// resolved (it is missing, or no folder can be opened there).
std::string ResolvedFolderPath(const std::string& folder);

}  // namespace sys
