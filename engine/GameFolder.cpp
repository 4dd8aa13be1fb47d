#include "engine/GameFolder.h"

#include "platform/FileSystem.h"
#include "platform/Md5.h"
#include "platform/Text.h"

uint32_t RootKeyHandleFromName(std::string_view name) {
    uint32_t handle = 0;
    for (size_t row = 0; row < kRootKeyNames.size(); ++row)
        if (SameTextAscii(name, kRootKeyNames[row])) handle = 0x80000000u + static_cast<uint32_t>(row);
    return handle;
}

std::vector<TRequiredFile> ParseRequiredFiles(const TStringList& lines) {
    std::vector<TRequiredFile> files;
    files.reserve(lines.Strings.size());
    for (const std::string& line : lines.Strings) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            files.push_back({std::string(), std::string()});
        else
            files.push_back({Trim(std::string_view(line).substr(0, eq)), Trim(std::string_view(line).substr(eq + 1))});
    }
    return files;
}

std::string JoinGamePath(const std::string& gameDir, const std::string& name) { return gameDir + "\\" + name; }

std::vector<std::string> HashExistingFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> digests;
    digests.reserve(paths.size());
    for (const std::string& path : paths) digests.push_back(sys::FileExists(path) ? FileMD5Hex(path) : std::string());
    return digests;
}
