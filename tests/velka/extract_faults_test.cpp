// velka extract when writing fails: the process killed in the middle of a
// large member, and the disk filling up. The old file must survive both, and
// neither leaves a temporary behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/VelkoArkivo.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/ReplacingFile.h"
#include "tests/common/TempDir.h"
#include "tests/common/TmpfsMount.h"
#include "tests/velka/RunVelka.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/Encoding.h"
#include "platform/Process.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <sys/wait.h>
#endif

namespace fs = std::filesystem;

namespace {

// 256 MiB is 268435456 bytes. The kill is sent once 4 MiB are seen, 1/64 of the member, so a slow
// poll still finds velka in the middle of its writing.
constexpr uintmax_t kBig = 256u << 20;

class VelkaExtractFaults : public testing::Test {
protected:
    // Members are initialised in this order, so `dir` must stay above `out`, which is built from
    // it. The output of the velka runs goes to `runs`, apart from the tree under test.
    TempDir dir;
    TempDir runs;
    std::string out = dir / "out";

    // The iterator gives entries in no fixed order, so they are sorted to be compared with a
    // literal list. Subfolders are not entered, and a missing folder throws.
    std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

#ifndef _WIN32
// Starts velka with its output going to files in `runs`; returns its pid.
pid_t Start(const std::vector<std::string>& args, const std::string& runs) {
    // argv takes writable `char*`, so the program path and the arguments are copied into strings
    // that outlive the spawn. `copy` must not change size once its pointers are taken.
    std::string exe = VELKA_EXE;
    std::vector<std::string> copy = args;
    std::vector<char*> argv{exe.data()};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard input is empty, so the child cannot wait for input on the test's own terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (runs + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, (runs + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn returns the error number and may leave `pid` unspecified on failure, so it is
    // set back to -1, which the caller tests for.
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}
#endif

TEST_F(VelkaExtractFaults, KilledMidMemberLeavesTheOldFileAndNoTemporary) {
    // A member of 256 MiB of zeros, written by our writer from a sparse file.
    { std::ofstream(dir / "zeros", std::ios::binary); }
    // resize_file needs an existing file, hence the empty one made just before. The bytes it adds
    // read as zeros.
    fs::resize_file(dir / "zeros", kBig);
    TVelkoArkivo w;
    w.ArkivoInfo.Compression = 1;
    // The member takes the name of the old file in `out`, so extracting has to replace that file.
    w.AddFile(dir / "zeros", "granda.dat");
    w.CreateArchive(dir / "big.velka");
    fs::remove(dir / "zeros");
    fs::create_directories(out);
    dir.Write("out/granda.dat", "old content");

    // The polling loop ends in one of three ways: enough has been written, velka has ended by
    // itself, or 60 seconds have passed. Only the second sets `exited`; after the other two the
    // process is killed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool exited = false;
#ifdef _WIN32
    // On Windows the temporary has its name while it is written, and goes
    // with the process's handle.
    auto written = [&]() -> uintmax_t {
        std::error_code ec;
        // The old granda.dat is in the same folder, so only a name that IsTempName accepts is
        // measured. Until there is one, the size counts as 0.
        for (const std::string& name : Names(out))
            if (TReplacingFile::IsTempName(name)) return fs::file_size(out + "/" + name, ec);
        return 0;
    };
    std::string exe = VELKA_EXE;
    // A Unix-style path is rewritten for the Windows API through drive Z:, where Wine maps the
    // root by default: `/b/velka.exe` becomes `Z:\b\velka.exe`.
    if (!exe.empty() && exe[0] == '/') {
        for (char& c : exe)
            if (c == '/') c = '\\';
        exe = "Z:" + exe;
    }
    // CreateProcessW may write into its command-line buffer, so `cmd` cannot be const.
    std::wstring cmd = enc::Widen(sys::CommandLine({exe, "extract", dir / "big.velka", "-C", out}));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const std::wstring exeW = enc::Widen(exe);
    ASSERT_TRUE(CreateProcessW(exeW.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    while (std::chrono::steady_clock::now() < deadline) {
        if (written() >= (4u << 20)) break;
        // A timeout of 0 only asks whether the process has ended, without waiting.
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
            exited = true;
            break;
        }
        Sleep(1);
    }
    if (!exited) {
        // TerminateProcess returns before the process is gone. Without the wait its handle could
        // still be open, and the temporary still there, when the folder is listed below.
        TerminateProcess(pi.hProcess, 137);
        WaitForSingleObject(pi.hProcess, INFINITE);
    }
    // The handles are closed before the assertion, because a failing ASSERT returns from the test
    // at once.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_FALSE(exited) << "velka ended before it could be killed";
#else
    const pid_t pid = Start({"extract", dir / "big.velka", "-C", out}, runs.Path());
    // This must stop the test when the spawn failed: kill with a pid of -1 signals every process
    // the user may signal.
    ASSERT_GT(pid, 0);
    // The member is written to a file without a name in the folder; the
    // run's descriptors show it. Killed once it holds a few MiB, well before
    // the member's end.
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    auto written = [&]() -> uintmax_t {
        std::error_code ec;
        // If the process is already gone, the error_code form gives an empty range instead of
        // throwing, and the size counts as 0.
        for (const auto& e : fs::directory_iterator(fds, ec)) {
            const std::string to = fs::read_symlink(e.path(), ec).string();
            // Linux shows a descriptor whose file has no name as a path ending in "(deleted)".
            // Together with the folder prefix this picks out the member being written, and
            // file_size follows the link to the open file itself.
            if (!ec && to.rfind(out + "/", 0) == 0 && to.find("(deleted)") != std::string::npos)
                return fs::file_size(e.path(), ec);
        }
        return 0;
    };
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (written() >= (4u << 20)) break;
        // With WNOHANG waitpid gives 0 while velka runs and its pid once it has ended. That call
        // also reaps it, so the pid may not be signalled or waited for again, which `exited`
        // prevents.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!exited) {
        ::kill(pid, SIGKILL);
        // Waiting reaps the process and makes sure its descriptors are closed before the folder is
        // looked at.
        waitpid(pid, &status, 0);
    }
    ASSERT_FALSE(exited) << "velka ended before it could be killed, status " << status;
    // If velka finished between the last poll and the kill, the status shows a normal exit and the
    // test stops here instead of passing without a real kill.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
#endif

    EXPECT_EQ(dir.Read("out/granda.dat"), "old content");
    EXPECT_EQ(Names(out), (std::vector<std::string>{"granda.dat"}));

    // The next run writes there and the member comes in whole.
    VelkaResult r = RunVelka({"extract", dir / "big.velka", "-C", out}, runs.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Names(out), (std::vector<std::string>{"granda.dat"}));
    // The size is checked first, since the loop below would accept a shorter file of zeros.
    ASSERT_EQ(fs::file_size(out + "/granda.dat"), kBig);
    std::ifstream in(out + "/granda.dat", std::ios::binary);
    std::vector<char> buf(1 << 20);
    bool zeros = true;
    // A short last read sets the fail bit but still leaves bytes in gcount, so both are tested.
    // Here 256 reads fill the buffer and the next one gets nothing, which ends the loop.
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) zeros = zeros && buf[static_cast<size_t>(i)] == 0;
        if (!in) break;
    }
    EXPECT_TRUE(zeros);
}

TEST_F(VelkaExtractFaults, DiskFullFailsWithTheOldFileAndNoTemporary) {
    // The mount holds 1 MiB and the member 2 MiB, so writing it must run out of space. Everything
    // written to `out` has to come after the mount, which would hide earlier files.
    TTmpfsMount mount(out, 1024 * 1024);
    // Mounting can be refused on a machine, which says nothing about velka, so the test is skipped
    // with the reason.
    if (!mount.Mounted()) GTEST_SKIP() << mount.Why();
    std::string noise(2u << 20, '\0');
    uint32_t x = 12345;
    // The unsigned product wraps at 32 bits and the top byte is kept, so the noise is the same in
    // each run. From 12345 the first state is 87628868, whose top byte is 5.
    for (char& c : noise) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    dir.Write("noise", noise);
    TVelkoArkivo w;
    w.ArkivoInfo.Compression = 1;
    w.AddFile(dir / "noise", "granda.dat");
    // The noise and the archive lie in `dir` outside the mount, so the small disk has to hold only
    // the old file and what velka writes.
    w.CreateArchive(dir / "big.velka");
    dir.Write("out/granda.dat", "old content");

    VelkaResult r = RunVelka({"extract", dir / "big.velka", "-C", out}, runs.Path());
    EXPECT_EQ(r.exitCode, 1);
    // The whole of stderr is compared: the message must name the target by its full path, not a
    // temporary, and end with the system's own text for a full disk.
    EXPECT_EQ(r.err, "velka: granda.dat: Cannot write file \"" + sys::ExpandFileName(out + "/granda.dat") + "\". " +
                         SysErrorMessage(ENOSPC) + "\n");
    EXPECT_EQ(dir.Read("out/granda.dat"), "old content");
    EXPECT_EQ(Names(out), std::vector<std::string>{"granda.dat"});
}

}  // namespace
