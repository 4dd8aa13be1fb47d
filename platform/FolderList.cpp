/*
 * Lists a folder through std::filesystem, whose iterator already leaves out "." and "..", and
 * sorts the names.
 */
#include "platform/FolderList.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/FileSystem.h"

namespace sys {

std::vector<std::string> ListFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    const std::string native = NativePath(folder);
    std::error_code ec;
    fs::directory_iterator it(fs::path(std::u8string(native.begin(), native.end())), ec), end;
    // Errors arrive in ec instead of being thrown; one midway ends the loop and keeps the names
    // read so far.
    for (; !ec && it != end && names.size() < kFolderListMax; it.increment(ec)) {
        const std::u8string n = it->path().filename().u8string();
        names.emplace_back(n.begin(), n.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace sys
