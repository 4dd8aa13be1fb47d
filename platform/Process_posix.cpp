/*
 * Runs a program through posix_spawnp and folds the way it ended into one number; also edits the
 * environment such programs inherit.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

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

}  // namespace sys
