#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <spawn.h>

#include <sys/wait.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/Process.h"

extern char** environ;

namespace sys {

int RunProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    // A caught signal can interrupt the wait; trying again keeps the child from being left
    // unreaped.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // Death by a signal gives 128 plus its number: SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void SetEnvVar(const std::string& name, const std::string& value) {
    if (value.empty())
        unsetenv(name.c_str());
    else
        setenv(name.c_str(), value.c_str(), 1);
}

void KillThisProcess() {
    std::raise(SIGKILL);
    std::_Exit(137);
}

void FewAllocatorArenas() {
#ifdef __GLIBC__
    // With an arena per thread glibc keeps far more than is in use (a 286 MB
    // pack peaked at 55-60 MiB, with two arenas at 42-45 MiB, as fast).
    mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace sys
