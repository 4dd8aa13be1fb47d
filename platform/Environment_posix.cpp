/*
 * Reads variables directly from the process environment and answers the Windows and Wine questions
 * with false or an empty string.
 */
#include <cstdlib>

#include "platform/Environment.h"

namespace sys {

std::string GetEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool RunningOnWindows() { return false; }
bool RunningUnderWine() { return false; }
std::string WinePathOfLinuxPath(const std::string&) { return {}; }
std::string WineLinuxHome() { return {}; }

}  // namespace sys
