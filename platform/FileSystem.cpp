/*
 * Splits paths by their text alone, without asking the system, and gives tree removal a throwing
 * form.
 */
#include "platform/FileSystem.h"

#include "platform/Errors.h"

namespace sys {

namespace {
constexpr std::string_view kDelimiters = "\\/:";

bool IsDelimiter(char c) { return kDelimiters.find(c) != std::string_view::npos; }
}  // namespace

std::string ExtractFileDir(std::string_view path) {
    size_t i = path.find_last_of(kDelimiters);
    if (i == std::string_view::npos) return {};
    // A root keeps its separator ("C:\", "/"); any other folder loses it.
    if (path[i] != ':' && i > 0 && !IsDelimiter(path[i - 1])) return std::string(path.substr(0, i));
    // Reached when the separator belongs to a root or follows another: "C:\a" gives "C:\", "C:a"
    // gives "C:" and "/a" gives "/", while "a\b" has already returned "a".
    return std::string(path.substr(0, i + 1));
}

std::string ExtractFileName(std::string_view path) {
    size_t i = path.find_last_of(kDelimiters);
    return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

void RemoveTree(const std::string& path) {
    const std::string failure = TryRemoveTree(path);
    if (!failure.empty()) throw Exception(failure);
}

}  // namespace sys
