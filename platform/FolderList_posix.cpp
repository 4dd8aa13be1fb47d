/*
 * Reads folder entries with opendir and readdir and resolves paths with realpath; smart pointers
 * give back what the system hands out on every return, and a failed open or resolve gives an empty
 * result.
 */
#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <limits.h>

#include <memory>

#include <stdlib.h>

#include "platform/FileSystem.h"
#include "platform/FolderList.h"

namespace sys {

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return names;
    while (names.size() < kFolderListMax) {
        const dirent* e = ::readdir(dir.get());
        // Null means the end or a read error alike; the names read so far are still returned.
        if (!e) break;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ResolvedFolderPath(const std::string& folder) {
    const std::unique_ptr<char, void (*)(void*)> p(::realpath(folder.c_str(), nullptr), ::free);
    return p ? std::string(p.get()) : std::string();
}

}  // namespace sys
