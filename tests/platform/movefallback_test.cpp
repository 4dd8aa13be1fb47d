// The no-replace move on a file system that cannot rename without replacing:
// renameat2 is made to fail with EINVAL (as such a file system answers) in a
// child process, so the move takes its fallback, a new link and then the old
// one dropped, or for a folder a test of the target before a plain rename;
// by path and at places in a confined folder, which share that fallback.
#if defined(__linux__) && defined(__x86_64__)
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>

#include <fcntl.h>

#include <filesystem>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <unistd.h>

#include "platform/ConfinedFolder.h"
#include "platform/FileSystem.h"
#include "tests/common/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNoFilter = 77;

bool RefuseRenameat2() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) return false;
    // The filter must answer as such a file system does.
    errno = 0;
    return syscall(SYS_renameat2, AT_FDCWD, "/nonexistent-a", AT_FDCWD, "/nonexistent-b", 1) == -1 && errno == EINVAL;
}

class MoveFallback : public testing::TestWithParam<bool> {};

TEST_P(MoveFallback, WithoutRenameat2NeverReplaces) {
    const bool confined = GetParam();
    TempDir dir;
    dir.Write("free.txt", "moves");
    dir.Write("kept.txt", "stays");
    dir.Write("taken.txt", "target");
    fs::create_directories(dir / "folder/inside");
    fs::create_directories(dir / "folder2");
    fs::create_directories(dir / "busy");
    struct Move {
        std::string from, to;
        bool moves;
    } moves[] = {
        {"free.txt", "moved.txt", true},   // a new link, then the old one dropped
        {"kept.txt", "taken.txt", false},  // the link fails on the existing target
        {"folder", "folder-moved", true},  // folders: the target is tested first
        {"folder2", "busy", false},
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!RefuseRenameat2()) _exit(kNoFilter);
        const sys::TConfinedFolder folder(dir.Path());
        int bits = 0;
        for (size_t i = 0; i < std::size(moves); ++i) {
            bool moved;
            if (confined) {
                const sys::TResolved from = folder.Resolve(moves[i].from), to = folder.Resolve(moves[i].to);
                moved = from.ok() && to.ok() && sys::MoveFileNoReplaceAt(from.Place, to.Place);
            } else {
                moved = sys::MoveFileNoReplace(dir / moves[i].from, dir / moves[i].to);
            }
            if (moved == moves[i].moves) bits |= 1 << i;
        }
        _exit(bits);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoFilter) GTEST_SKIP() << "no seccomp filter may be installed here";
    EXPECT_EQ(WEXITSTATUS(status), (1 << std::size(moves)) - 1) << "a move's result was wrong";
    EXPECT_FALSE(fs::exists(dir / "free.txt"));
    EXPECT_EQ(dir.Read("moved.txt"), "moves");
    EXPECT_EQ(fs::hard_link_count(dir / "moved.txt"), 1u);  // no second name left behind
    EXPECT_EQ(dir.Read("kept.txt"), "stays");
    EXPECT_EQ(dir.Read("taken.txt"), "target");
    EXPECT_TRUE(fs::is_directory(dir / "folder-moved/inside"));
    EXPECT_FALSE(fs::exists(dir / "folder"));
    EXPECT_TRUE(fs::is_directory(dir / "folder2"));
    EXPECT_TRUE(fs::is_empty(dir / "busy"));
}

INSTANTIATE_TEST_SUITE_P(Ways, MoveFallback, testing::Bool(),
                         [](const auto& info) { return info.param ? "AtConfinedPlaces" : "ByPath"; });

}  // namespace
#endif
