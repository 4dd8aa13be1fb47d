// Running another program: its arguments passed as they are (no shell), the
// standard streams shared, waited for.
#pragma once
#include <string>
#include <vector>

namespace sys {

// The program's exit status; -1 when it could not be started. argv[0] is
// looked up on the search path when it holds no separator.
int RunProgram(const std::vector<std::string>& argv);
// Sets (or with an empty value, clears) a variable of this process's
// environment, which the programs it runs inherit.
void SetEnvVar(const std::string& name, const std::string& value);
// The one text Windows passes a program for argv, which the program's C
// run-time splits back into the same arguments.
std::string CommandLine(const std::vector<std::string>& argv);
// Ends this process at once, as a kill from outside would (POSIX: SIGKILL;
// Windows: exit status 137), running no destructors and flushing nothing.
[[noreturn]] void KillThisProcess();
// At most two heaps for all threads where the C library keeps one per thread
// (glibc), so that buffers handed from thread to thread do not pile up.
void FewAllocatorArenas();

}  // namespace sys
