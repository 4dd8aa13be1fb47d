#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/ReplacingFile.h"
#include "tests/common/TempDir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
const std::string kInUse = SysErrorMessage(ERROR_SHARING_VIOLATION);
const std::string kDenied = SysErrorMessage(ERROR_ACCESS_DENIED);
const std::string kFolderMissing = SysErrorMessage(ERROR_PATH_NOT_FOUND);
#else
const std::string kInUse = "The file is being used by another process";
const std::string kDenied = SysErrorMessage(EACCES);
const std::string kFolderMissing = SysErrorMessage(ENOENT);
#endif

void WriteAll(TStream& s, const std::string& bytes) { s.Write(bytes.data(), bytes.size()); }

// While it is written, a temporary has a name only on Windows (where it is
// deleted with its handle); on Linux it gets one when it is complete.
#ifdef _WIN32
constexpr size_t kNamedWhileWritten = 1;
#else
constexpr size_t kNamedWhileWritten = 0;
#endif

void MakeReadOnly(const std::string& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

std::string CreateErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EFCreateError& e) {
        return e.what();
    }
    return "no error";
}

std::string CreateMessage(const std::string& path, const std::string& reason) {
    return "Cannot create file \"" + sys::ExpandFileName(path) + "\". " + reason;
}

TEST(ReplacingFile, CommitPutsTheNewContentInPlace) {
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "old file" : "no old file");
        TempDir dir;
        const std::string target = dir / "game.dat";
        if (existed) dir.Write("game.dat", "old content that is longer");
        TReplacingFile f(target);
        WriteAll(f, "new");
        // The old file stays whole until the very end.
        EXPECT_EQ(dir.Exists("game.dat"), existed);
        if (existed) {
            EXPECT_EQ(dir.Read("game.dat"), "old content that is longer");
        }
        EXPECT_EQ(dir.Temporaries().size(), kNamedWhileWritten);
        f.Commit();
        EXPECT_EQ(dir.Read("game.dat"), "new");
        EXPECT_TRUE(dir.Temporaries().empty());
    }
}

TEST(ReplacingFile, AnAbandonedWriteLeavesTheOldStateAndNoTemporary) {
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "old file" : "no old file");
        TempDir dir;
        if (existed) dir.Write("game.dat", "old");
        try {
            TReplacingFile f(dir / "game.dat");
            WriteAll(f, "half of the new");
            throw EReadError(msg::StreamRead);  // the member turned out damaged
        } catch (const EReadError&) {}
        EXPECT_EQ(dir.Exists("game.dat"), existed);
        if (existed) {
            EXPECT_EQ(dir.Read("game.dat"), "old");
        }
        EXPECT_TRUE(dir.Temporaries().empty());
    }
}

// Files that look like temporaries (of the old form, or of the new one from a
// killed run) are someone's files: a write never removes or reuses them.
TEST(ReplacingFile, FilesNamedLikeTemporariesAreLeftAlone) {
    const char* names[] = {"game.dat.velko-tmp", ".velko-0123456789", ".velko-zzzzzzzzzz"};
    TempDir dir;
    dir.Write("game.dat", "old");
    for (const char* n : names) dir.Write(n, std::string("kept ") + n);
    MakeReadOnly(dir / names[0]);
    for (int round = 0; round < 3; ++round) {
        TReplacingFile f(dir / "game.dat");
        WriteAll(f, "new" + std::to_string(round));
        f.Commit();
    }
    EXPECT_EQ(dir.Read("game.dat"), "new2");
    for (const char* n : names) EXPECT_EQ(dir.Read(n), std::string("kept ") + n);
    // Nor does a folder of the old temporary's name stand in the way.
    dir.Write("other.dat.velko-tmp/inside.txt", "kept");
    {
        TReplacingFile f(dir / "other.dat");
        WriteAll(f, "other");
        f.Commit();
    }
    EXPECT_EQ(dir.Read("other.dat"), "other");
    EXPECT_EQ(dir.Read("other.dat.velko-tmp/inside.txt"), "kept");
    EXPECT_EQ(dir.Temporaries().size(), 2u);  // the two planted ones of the new form
}

// Two writers of one folder (two runs at once) each have a temporary of their
// own; neither removes the other's, and both files arrive whole.
TEST(ReplacingFile, TwoWritersKeepApart) {
    TempDir dir;
    auto a = std::make_unique<TReplacingFile>(dir / "game.dat");
    auto b = std::make_unique<TReplacingFile>(dir / "game.dat");
    EXPECT_NE(a->TempPlace().Name(), b->TempPlace().Name());
    WriteAll(*a, "from a");
    WriteAll(*b, "from b");
    a.reset();  // abandoned: only its own temporary goes
    ASSERT_EQ(dir.Temporaries().size(), kNamedWhileWritten);
    if (kNamedWhileWritten) EXPECT_EQ(dir.Temporaries()[0], b->TempPlace().Name());
    b->Commit();
    EXPECT_EQ(dir.Read("game.dat"), "from b");
    EXPECT_TRUE(dir.Temporaries().empty());
}

// The temporary's name does not grow with the target's: a target whose name is
// as long as the system allows is written as well as a short one.
TEST(ReplacingFile, TargetsAtTheLongestNameAreWritten) {
    TempDir dir;
#ifdef _WIN32
    // Within MAX_PATH as a whole: the folder's path, a separator and the name.
    const size_t longest = 259 - fs::path(dir.Path()).wstring().size() - 1;
#else
    const size_t longest = 255;
#endif
    for (size_t len : {longest - 10, longest - 1, longest}) {
        SCOPED_TRACE(len);
        const std::string name(len, 'n');
        dir.Write(name, "old");
        TReplacingFile f(dir / name);
        WriteAll(f, "new");
        f.Commit();
        EXPECT_EQ(dir.Read(name), "new");
        EXPECT_TRUE(dir.Temporaries().empty());
        fs::remove(fs::path(dir.Path()) / name);
    }
}

TEST(ReplacingFile, RefusesBeforeWritingATargetThatCannotBeReplaced) {
    struct Case {
        const char* what;
        std::string rel;  // target below the folder
        std::function<std::unique_ptr<TFileStream>(const TempDir&)> prepare;
        std::string reason;  // empty: only the message's start is checked
        bool oldStays;
    };
    const Case cases[] = {
        {"held open exclusively", "game.dat",
         [](const TempDir& d) { return std::make_unique<TFileStream>(d / "game.dat", FileMode::OpenReadExclusive); },
         kInUse, true},
        {"held open by a reader", "game.dat",
         [](const TempDir& d) { return std::make_unique<TFileStream>(d / "game.dat", FileMode::OpenReadShareRead); },
         kInUse, true},
        {"read-only", "game.dat",
         [](const TempDir& d) {
             MakeReadOnly(d / "game.dat");
             return nullptr;
         },
         kDenied, true},
        {"a folder", "folder",
         [](const TempDir& d) {
             fs::create_directory(d / "folder");
             return nullptr;
         },
         "", false},
        {"folder missing", "none/game.dat", [](const TempDir&) { return nullptr; }, kFolderMissing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.Write("game.dat", "old");
        auto holder = c.prepare(dir);
        const std::string target = dir / c.rel;
        const std::string msg = CreateErrorOf([&] { TReplacingFile f(target); });
        if (c.reason.empty()) {
            EXPECT_EQ(msg.rfind(CreateMessage(target, ""), 0), 0u) << msg;
        } else {
            EXPECT_EQ(msg, CreateMessage(target, c.reason));
        }
        holder.reset();
        EXPECT_EQ(dir.Read("game.dat"), "old");
        EXPECT_TRUE(dir.Temporaries().empty());
    }
}

// When the target cannot be replaced at the very end, the error names it and
// both the file in its place and the folder are as they were.
TEST(ReplacingFile, AFailedCommitRemovesTheTemporary) {
    TempDir dir;
    dir.Write("game.dat", "old");
    TReplacingFile f(dir / "game.dat");
    WriteAll(f, "new");
    fs::remove(dir / "game.dat");
    dir.Write("game.dat/inside.txt", "kept");  // a folder now stands where the file was
    const std::string msg = CreateErrorOf([&] { f.Commit(); });
    EXPECT_EQ(msg.rfind(CreateMessage(dir / "game.dat", ""), 0), 0u) << msg;
    EXPECT_EQ(dir.Read("game.dat/inside.txt"), "kept");
    EXPECT_TRUE(dir.Temporaries().empty());
}

TEST(ReplacingFile, BackslashSeparatedTargets) {
    TempDir dir;
    dir.Write("Data/game.dat", "old");
    const std::string target = dir.Path() + "\\Data\\game.dat";
    {
        TReplacingFile f(target);
        WriteAll(f, "new");
        f.Commit();
    }
    EXPECT_EQ(dir.Read("Data/game.dat"), "new");
    EXPECT_TRUE(dir.Temporaries("Data").empty());
    EXPECT_EQ(CreateErrorOf([&] { TReplacingFile f(dir.Path() + "\\None\\game.dat"); }),
              CreateMessage(dir.Path() + "\\None\\game.dat", kFolderMissing));
}

#ifndef _WIN32
TEST(ReplacingFilePosix, KeepsTheOldPermissions) {
    TempDir dir;
    dir.Write("game.dat", "old");
    ASSERT_EQ(::chmod((dir / "game.dat").c_str(), 0640), 0);
    {
        TReplacingFile f(dir / "game.dat");
        WriteAll(f, "new");
        f.Commit();
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir / "game.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Someone who may write the game folder plants the temporary's name as a link
// to another file; the write must not go through it.
TEST(ReplacingFilePosix, APlantedLinkAtTheTemporaryNameIsNotFollowed) {
    TempDir dir;
    dir.Write("victim.txt", "precious");
    dir.Write("game.dat", "old");
    std::string planted;
    {
        // Planted under the very name the writer draws, just before it creates it.
        TReplacingFile f(dir / "game.dat", [&](const sys::TPlace& temp) {
            if (!planted.empty()) return;
            planted = temp.Name();
            ASSERT_EQ(::symlink((dir / "victim.txt").c_str(), (dir / planted).c_str()), 0);
        });
        EXPECT_NE(f.TempPlace().Name(), planted);
        WriteAll(f, "new");
        f.Commit();
    }
    EXPECT_TRUE(fs::is_symlink(dir / planted));
    EXPECT_EQ(dir.Read("victim.txt"), "precious");
    EXPECT_EQ(dir.Read("game.dat"), "new");
    EXPECT_FALSE(fs::is_symlink(dir / "game.dat"));
}

// A writer killed half-way (velka pack -o, an extraction) leaves the old
// file and no temporary: the temporary had no name yet.
TEST(ReplacingFilePosix, AKilledWriterLeavesNoTemporary) {
    TempDir dir;
    dir.Write("game.dat", "old");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TReplacingFile f(dir / "game.dat");
        WriteAll(f, std::string(1 << 20, 'x'));
        _exit(0);  // as a kill would: no destructor, no commit
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(dir.Temporaries().empty());
    EXPECT_EQ(dir.Read("game.dat"), "old");
}

// A link at the target's own name is replaced by the new file; its target stays.
TEST(ReplacingFilePosix, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    TempDir dir;
    dir.Write("victim.txt", "precious");
    ASSERT_EQ(::symlink((dir / "victim.txt").c_str(), (dir / "game.dat").c_str()), 0);
    {
        TReplacingFile f(dir / "game.dat");
        WriteAll(f, "new");
        f.Commit();
    }
    EXPECT_EQ(dir.Read("victim.txt"), "precious");
    EXPECT_FALSE(fs::is_symlink(dir / "game.dat"));
    EXPECT_EQ(dir.Read("game.dat"), "new");
}
#else
// A handle of another program that shares nothing, as a running game would hold its files.
TEST(ReplacingFileWin32, ATargetHeldWithoutSharingIsRefused) {
    TempDir dir;
    dir.Write("game.dat", "old");
    const std::wstring w = fs::path(dir / "game.dat").wstring();
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateErrorOf([&] { TReplacingFile f(dir / "game.dat"); }),
              CreateMessage(dir / "game.dat", SysErrorMessage(ERROR_SHARING_VIOLATION)));
    CloseHandle(h);
    EXPECT_EQ(dir.Read("game.dat"), "old");
    EXPECT_TRUE(dir.Temporaries().empty());
}
#endif

}  // namespace
