// What the game finder asks of the machine it runs on: environment variables,
// whether a Windows build runs under Wine, and how Wine names a Linux path.
#pragma once
#include <string>

namespace sys {

// The variable's value as UTF-8; "" when it is not set.
std::string GetEnv(const char* name);
// True in the Windows build, under Wine too.
bool RunningOnWindows();
// True only in the Windows build when it runs under Wine.
bool RunningUnderWine();
// Under Wine: the Windows path by which the program reaches a Linux path
// ("/home/u" gives "Z:\home\u"); "" elsewhere or when Wine knows none.
std::string WinePathOfLinuxPath(const std::string& linuxPath);
// Under Wine: the Linux user's home folder as a Windows path; "" elsewhere.
std::string WineLinuxHome();

}  // namespace sys
