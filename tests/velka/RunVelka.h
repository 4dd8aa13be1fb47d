// Runs the built velka executable with arguments passed as they are (no shell)
// and collects its exit status, standard output and standard error.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "platform/Encoding.h"
#include "platform/Process.h"
#else
#include <fcntl.h>
#include <spawn.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>
extern char** environ;
#endif

struct VelkaResult {
    int exitCode = -1;
    std::string out, err;
};

namespace velkatest {

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

#ifndef _WIN32
// A test that dropped its effective user to run velka without rights may sit
// in a clone that user cannot enter (a root user's home is mode 0700): it then
// runs a copy of velka in `workDir`, which such tests open to everyone. The
// copy is made with the real user's rights, taken back for that moment only.
inline std::string ReachableExe(const std::string& exe, const std::string& workDir) {
    const uid_t dropped = geteuid();
    if (dropped == getuid() || faccessat(AT_FDCWD, exe.c_str(), X_OK, AT_EACCESS) == 0) return exe;
    const std::string copy = workDir + "/velka-unprivileged";
    if (seteuid(getuid()) != 0) return exe;
    {
        std::ifstream in(exe, std::ios::binary);
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    chmod(copy.c_str(), 0755);
    if (seteuid(dropped) != 0) return exe;
    return copy;
}
#endif

}  // namespace velkatest

// `workDir` keeps the run's output files while it runs. Standard input is
// `input` when given, else empty.
inline VelkaResult RunVelka(const std::vector<std::string>& args, const std::string& workDir,
                            const std::string& input = {}) {
    VelkaResult r;
    const std::string outPath = workDir + "/velka-stdout", errPath = workDir + "/velka-stderr";
    const std::string inPath = workDir + "/velka-stdin";
    std::ofstream(inPath, std::ios::binary) << input;
    std::string exe = VELKA_EXE;
#ifdef _WIN32
    // Built on Linux, run under Wine: the Unix path is reached through drive Z:.
    if (!exe.empty() && exe[0] == '/') {
        for (char& c : exe)
            if (c == '/') c = '\\';
        exe = "Z:" + exe;
    }
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    std::wstring cmd = enc::Widen(sys::CommandLine(argv));
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileW(enc::Widen(outPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err = CreateFileW(enc::Widen(errPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE in = CreateFileW(enc::Widen(inPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    std::wstring exeW = enc::Widen(exe);
    if (CreateProcessW(exeW.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        r.exitCode = static_cast<int>(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(out);
    CloseHandle(err);
    CloseHandle(in);
#else
    exe = velkatest::ReachableExe(exe, workDir);
    std::vector<char*> argv;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // LeakSanitizer cannot trace a child whose effective user is not its real
    // one (tests that drop privileges), and would fail it for that alone.
    std::vector<char*> env;
    std::string asan;
    for (char** e = environ; *e; ++e)
        if (geteuid() == getuid() || std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(*e);
    if (geteuid() != getuid()) {
        const char* old = getenv("ASAN_OPTIONS");
        asan = std::string("ASAN_OPTIONS=") + (old ? old : "") + ":detect_leaks=0";
        env.push_back(asan.data());
    }
    env.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), env.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&fa);
#endif
    r.out = velkatest::Slurp(outPath);
    r.err = velkatest::Slurp(errPath);
    return r;
}
