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
        EXPECT_TRUE(dir.Exists(std::string("game.dat") + kTempSuffix));
        f.Commit();
        EXPECT_EQ(dir.Read("game.dat"), "new");
        EXPECT_FALSE(dir.Exists(std::string("game.dat") + kTempSuffix));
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
        } catch (const EReadError&) {
        }
        EXPECT_EQ(dir.Exists("game.dat"), existed);
        if (existed) {
            EXPECT_EQ(dir.Read("game.dat"), "old");
        }
        EXPECT_FALSE(dir.Exists(std::string("game.dat") + kTempSuffix));
    }
}

TEST(ReplacingFile, AStaleTemporaryIsOverwrittenAndGone) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> stale;
    };
    const Case cases[] = {
        {"longer stale file", [](const TempDir& d) { d.Write(std::string("game.dat") + kTempSuffix, std::string(5000, 'x')); }},
        {"read-only stale file",
         [](const TempDir& d) {
             d.Write(std::string("game.dat") + kTempSuffix, "stale");
             MakeReadOnly(d / (std::string("game.dat") + kTempSuffix));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.Write("game.dat", "old");
        c.stale(dir);
        {
            TReplacingFile f(dir / "game.dat");
            WriteAll(f, "new");
            f.Commit();
        }
        EXPECT_EQ(dir.Read("game.dat"), "new");
        EXPECT_FALSE(dir.Exists(std::string("game.dat") + kTempSuffix));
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
        {"a folder", "folder", [](const TempDir& d) {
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
        EXPECT_FALSE(dir.Exists(c.rel + kTempSuffix));
        EXPECT_FALSE(dir.Exists(std::string("game.dat") + kTempSuffix));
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
    EXPECT_FALSE(dir.Exists(std::string("game.dat") + kTempSuffix));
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
    EXPECT_EQ(TReplacingFile::TempNameFor(target), target + ".velko-tmp");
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
    ASSERT_EQ(::symlink((dir / "victim.txt").c_str(), (dir / (std::string("game.dat") + kTempSuffix)).c_str()), 0);
    {
        TReplacingFile f(dir / "game.dat");
        WriteAll(f, "new");
        f.Commit();
    }
    EXPECT_EQ(dir.Read("victim.txt"), "precious");
    EXPECT_EQ(dir.Read("game.dat"), "new");
    EXPECT_FALSE(fs::is_symlink(dir / "game.dat"));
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
    EXPECT_FALSE(dir.Exists(std::string("game.dat") + kTempSuffix));
}
#endif

}  // namespace
