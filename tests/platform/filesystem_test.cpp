/*
 * Runs the sys file functions on real files in temporary folders and compares the whole folder
 * tree with the expected one, so side effects show up as well as wrong results. Operations that
 * must fail and those that must succeed sit in two tables, and each entry runs once with slashes
 * and once with backslashes. Queries and path splitting have tables of their own. The POSIX part
 * covers links, permission bits and moves between volumes, where the functions must add rules that
 * the plain system calls lack.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestData.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>

#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// The same refusal has a different system code on each platform. Windows reports deleting a folder
// as a file with plain access denied, so two names share one value there.
constexpr int kExists = ERROR_ALREADY_EXISTS, kNoParent = ERROR_PATH_NOT_FOUND, kNotEmpty = ERROR_DIR_NOT_EMPTY,
              kDenied = ERROR_ACCESS_DENIED, kIsFolder = ERROR_ACCESS_DENIED;
#else
constexpr int kExists = EEXIST, kNoParent = ENOENT, kNotEmpty = ENOTEMPTY, kDenied = EACCES, kIsFolder = EISDIR;
#endif

using Tree = std::map<std::string, std::string>;  // relative path -> content, "<dir>" for folders

// Creates the tree in map order, which puts "d" before "d/x", so a listed folder exists before its
// contents are written. The text "<dir>" is reserved: a file cannot have it as content.
void Build(const TempDir& dir, const Tree& t) {
    for (const auto& [rel, content] : t) {
        if (content == "<dir>")
            fs::create_directories(dir / rel);
        else
            dir.Write(rel, content);
    }
}

// Clears the write bits of owner, group and others, because one that remains makes the file count
// as writable.
void MakeReadOnly(const std::string& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// Joins with the separator under test: scripts write backslashes, which must work on every build.
struct Joiner {
    // Held by reference, so a Joiner must not outlive its folder; here it lives only for the one
    // call.
    const TempDir& dir;
    char sep;
    std::string operator()(const std::string& rel) const {
        std::string p = dir.Path() + sep + rel;
        // Converts the temporary folder's own separators too, so in the backslash round the whole
        // path has none of the other kind.
        for (char& c : p)
            if (c == '/' || c == '\\') c = sep;
        return p;
    }
};

// An operation that must return false. The tree in before is both the starting state and the state
// expected afterwards; prepare, if set, runs between building the tree and the operation.
struct Refusal {
    const char* what;
    Tree before;
    std::function<bool(const Joiner&)> op;
    int code;  // 0: the system's code is not checked
    std::function<void(const TempDir&)> prepare = nullptr;
};

TEST(FileSystemRefusals, FailAndChangeNothing) {
    // An existing folder as the target of a move is a refusal, not a place to put the file in. The
    // read-only case needs a check of its own on POSIX, where unlink goes by the permissions of
    // the folder and not those of the file.
    const Refusal cases[] = {
        {"move onto an existing file",
         {{"a.txt", "A"}, {"b.txt", "B"}},
         [](const Joiner& p) { return sys::MoveFileNoReplace(p("a.txt"), p("b.txt")); },
         kExists},
        {"move onto an existing folder",
         {{"a.txt", "A"}, {"d", "<dir>"}},
         [](const Joiner& p) { return sys::MoveFileNoReplace(p("a.txt"), p("d")); },
         0},
        {"move a missing file",
         {{"b.txt", "B"}},
         [](const Joiner& p) { return sys::MoveFileNoReplace(p("a.txt"), p("c.txt")); },
         0},
        {"move into a missing folder",
         {{"a.txt", "A"}},
         [](const Joiner& p) { return sys::MoveFileNoReplace(p("a.txt"), p("none/a.txt")); },
         0},
        {"makedir over an existing folder",
         {{"d", "<dir>"}, {"d/x", "X"}},
         [](const Joiner& p) { return sys::CreateDir(p("d")); },
         kExists},
        {"makedir over an existing file",
         {{"d", "file"}},
         [](const Joiner& p) { return sys::CreateDir(p("d")); },
         kExists},
        {"makedir under a missing parent",
         {{"a.txt", "A"}},
         [](const Joiner& p) { return sys::CreateDir(p("none/d")); },
         kNoParent},
        {"deletedir of a folder holding a file",
         {{"d", "<dir>"}, {"d/x", "X"}},
         [](const Joiner& p) { return sys::RemoveDir(p("d")); },
         kNotEmpty},
        {"deletedir of a folder holding a folder",
         {{"d", "<dir>"}, {"d/e", "<dir>"}},
         [](const Joiner& p) { return sys::RemoveDir(p("d")); },
         kNotEmpty},
        {"deletedir of a file", {{"d", "file"}}, [](const Joiner& p) { return sys::RemoveDir(p("d")); }, 0},
        {"deletedir of a missing folder", {}, [](const Joiner& p) { return sys::RemoveDir(p("d")); }, 0},
        {"filedelete of a folder",
         {{"d", "<dir>"}},
         [](const Joiner& p) { return sys::RemoveFile(p("d")); },
         kIsFolder},
        {"filedelete of a missing file",
         {{"a.txt", "A"}},
         [](const Joiner& p) { return sys::RemoveFile(p("b.txt")); },
         0},
        {"filedelete of a read-only file",
         {{"ro.txt", "R"}},
         [](const Joiner& p) { return sys::RemoveFile(p("ro.txt")); },
         kDenied,
         [](const TempDir& d) { MakeReadOnly(d / "ro.txt"); }},
    };
    for (char sep : {'/', '\\'}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", separator " + sep);
            TempDir dir;
            Build(dir, c.before);
            if (c.prepare) c.prepare(dir);
            EXPECT_FALSE(c.op(Joiner{dir, sep}));
            if (c.code) {
                // Read before SnapshotTree runs, since its own system calls could replace the
                // code.
                EXPECT_EQ(LastOSError(), c.code) << SysErrorMessage(LastOSError());
            }
            EXPECT_EQ(SnapshotTree(dir.Path()), c.before);
        }
    }
}

// An operation that must succeed. The tree in after is complete, so a leftover source or a stray
// temporary file fails the case.
struct Change {
    const char* what;
    Tree before;
    std::function<bool(const Joiner&)> op;
    Tree after;
};

TEST(FileSystemChanges, DoWhatTheyNameAndNothingElse) {
    // In the replace cases the first path is the source and is used up: a.txt with A and b.txt
    // with B leave only b.txt with A.
    const Change cases[] = {
        {"move renames",
         {{"a.txt", "A"}, {"b.txt", "B"}},
         [](const Joiner& p) { return sys::MoveFileNoReplace(p("a.txt"), p("c.txt")); },
         {{"b.txt", "B"}, {"c.txt", "A"}}},
        {"move into another folder",
         {{"a.txt", "A"}, {"d", "<dir>"}},
         [](const Joiner& p) { return sys::MoveFileNoReplace(p("a.txt"), p("d/a.txt")); },
         {{"d", "<dir>"}, {"d/a.txt", "A"}}},
        {"move a folder",
         {{"d", "<dir>"}, {"d/x", "X"}},
         [](const Joiner& p) { return sys::MoveFileNoReplace(p("d"), p("e")); },
         {{"e", "<dir>"}, {"e/x", "X"}}},
        {"makedir one level",
         {{"d", "<dir>"}},
         [](const Joiner& p) { return sys::CreateDir(p("d/e")); },
         {{"d", "<dir>"}, {"d/e", "<dir>"}}},
        {"deletedir of an empty folder",
         {{"d", "<dir>"}, {"d/e", "<dir>"}},
         [](const Joiner& p) { return sys::RemoveDir(p("d/e")); },
         {{"d", "<dir>"}}},
        {"filedelete",
         {{"a.txt", "A"}, {"b.txt", "B"}},
         [](const Joiner& p) { return sys::RemoveFile(p("a.txt")); },
         {{"b.txt", "B"}}},
        {"replace an existing file",
         {{"a.txt", "A"}, {"b.txt", "B"}},
         [](const Joiner& p) { return sys::ReplaceFileWith(p("a.txt"), p("b.txt")); },
         {{"b.txt", "A"}}},
        {"replace where no file was",
         {{"a.txt", "A"}},
         [](const Joiner& p) { return sys::ReplaceFileWith(p("a.txt"), p("b.txt")); },
         {{"b.txt", "A"}}},
    };
    for (char sep : {'/', '\\'}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", separator " + sep);
            TempDir dir;
            Build(dir, c.before);
            EXPECT_TRUE(c.op(Joiner{dir, sep})) << SysErrorMessage(LastOSError());
            EXPECT_EQ(SnapshotTree(dir.Path()), c.after);
        }
    }
}

TEST(FileSystemQueries, ExistsTellsFilesFromFolders) {
    TempDir dir;
    Build(dir, {{"f.txt", "F"}, {"d", "<dir>"}, {"d/g.txt", "G"}});
    struct Case {
        std::string path;
        bool file, folder;
    };
    // A folder is not a file and a file is not a folder, so at most one answer is true. A missing
    // parent or an empty path gives false for both.
    const Case cases[] = {
        {dir / "f.txt", true, false},
        {dir / "d", false, true},
        {dir.Path() + "\\d\\g.txt", true, false},
        {dir.Path() + "\\d", false, true},
        {dir / "none", false, false},
        {dir / "none/f.txt", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(sys::FileExists(c.path), c.file);
        EXPECT_EQ(sys::DirectoryExists(c.path), c.folder);
    }
}

TEST(FileSystemQueries, FileSizeIsSixtyFourBitsAndUnknownForFolders) {
    TempDir dir;
    dir.Write("small.bin", "12345");
    {
        // Past 4 GiB, so a 32-bit build must use both halves; sparse where the file system allows.
        TFileStream big(dir / "big.bin", FileMode::CreateExclusive);
        // 5 GiB is 1 in the upper 32 bits and 1 GiB in the lower, so a result that lost the upper
        // half would read as 1 GiB.
        big.SetSize(5LL << 30);
    }
    EXPECT_EQ(sys::FileSize(dir / "small.bin"), 5);
    EXPECT_EQ(sys::FileSize(dir.Path() + "\\small.bin"), 5);
    EXPECT_EQ(sys::FileSize(dir / "big.bin"), 5LL << 30);
    // Unknown is -1 because 0 is the valid size of an empty file.
    EXPECT_EQ(sys::FileSize(dir / "missing.bin"), -1);
    EXPECT_EQ(sys::FileSize(dir.Path()), -1);
}

TEST(FileSystemNames, ExtractDirAndNameAtBackslashSlashAndColon) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
    };
    // The separator before the name is dropped, unless the folder is a root: "C:\\game.exe" gives
    // "C:\\" and "/velka" gives "/". A colon splits too but stays with the folder, and a trailing
    // separator leaves an empty name.
    const Case cases[] = {
        {"C:\\Games\\Foo\\game.exe", "C:\\Games\\Foo", "game.exe"},
        {"C:\\game.exe", "C:\\", "game.exe"},
        {"C:game.exe", "C:", "game.exe"},
        {"/opt/foo/velka", "/opt/foo", "velka"},
        {"/velka", "/", "velka"},
        {"sub/dir\\file.txt", "sub/dir", "file.txt"},
        {"file.txt", "", "file.txt"},
        {"folder\\", "folder", ""},
        {"\\\\server\\share", "\\\\server", "share"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(sys::ExtractFileDir(c.path), c.dir);
        EXPECT_EQ(sys::ExtractFileName(c.path), c.name);
    }
}

TEST(FileSystemNames, ExpandFileNameGivesTheAbsoluteNormalForm) {
    // Relative names are resolved against the current folder. The test creates none of the named
    // files, so the expected forms follow from the text of the path alone.
    const std::string cwd = fs::current_path().string();
#ifdef _WIN32
    EXPECT_EQ(sys::ExpandFileName("C:\\Games\\Foo\\..\\Bar\\.\\x.txt"), "C:\\Games\\Bar\\x.txt");
    EXPECT_EQ(sys::ExpandFileName("C:/Games/x.txt"), "C:\\Games\\x.txt");
    EXPECT_EQ(sys::ExpandFileName("x.txt"), (fs::path(cwd) / "x.txt").string());
#else
    EXPECT_EQ(sys::ExpandFileName("/opt/foo/../bar/./x.txt"), "/opt/bar/x.txt");
    EXPECT_EQ(sys::ExpandFileName("\\opt\\foo\\..\\x.txt"), "/opt/x.txt");
    EXPECT_EQ(sys::ExpandFileName("/opt/foo/.."), "/opt");
    EXPECT_EQ(sys::ExpandFileName("x.txt"), cwd + "/x.txt");
    EXPECT_EQ(sys::ExpandFileName("sub\\..\\x.txt"), cwd + "/x.txt");
#endif
    EXPECT_EQ(sys::ExpandFileName(""), "");
}

TEST(FileSystemNames, ProgramDirHoldsTheTestProgram) {
    const std::string dir = sys::ProgramDir();
    // Must stop the test on failure: an empty result is not an existing folder, and back() on an
    // empty string is undefined.
    ASSERT_TRUE(sys::DirectoryExists(dir)) << dir;
    EXPECT_NE(dir.back(), '/');
    EXPECT_NE(dir.back(), '\\');
#ifdef _WIN32
    EXPECT_TRUE(sys::FileExists(dir + "\\platform_tests.exe")) << dir;
#else
    EXPECT_TRUE(sys::FileExists(dir + "/platform_tests")) << dir;
#endif
}

#ifndef _WIN32
// Links: existence follows them; deleting removes the link, never its target.
TEST(FileSystemPosix, LinksAreFollowedForExistenceOnly) {
    TempDir dir;
    Build(dir, {{"f.txt", "F"}, {"d", "<dir>"}});
    ASSERT_EQ(::symlink((dir / "f.txt").c_str(), (dir / "lf").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "d").c_str(), (dir / "ld").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "none").c_str(), (dir / "dangling").c_str()), 0);
    MakeReadOnly(dir / "f.txt");

    EXPECT_TRUE(sys::FileExists(dir / "lf"));
    EXPECT_FALSE(sys::FileExists(dir / "ld"));
    EXPECT_TRUE(sys::DirectoryExists(dir / "ld"));
    EXPECT_FALSE(sys::FileExists(dir / "dangling"));

    EXPECT_TRUE(sys::RemoveFile(dir / "lf"));  // the link is not read-only, its target is
    // Asks about the link itself; a check that follows links would see the target.
    EXPECT_FALSE(fs::is_symlink(dir / "lf"));
    EXPECT_EQ(dir.Read("f.txt"), "F");
    // A link to a folder is deleted as a file, although a real folder is refused.
    EXPECT_TRUE(sys::RemoveFile(dir / "ld"));
    EXPECT_TRUE(sys::DirectoryExists(dir / "d"));
}

TEST(FileSystemPosix, ReadOnlyMeansNoWriteBitForAnyone) {
    TempDir dir;
    // The first three modes have no write bit; the others have just one each. For 0020, the mask
    // 0222 leaves 0020, so the file may be deleted.
    for (mode_t mode : {0444, 0400, 0555, 0200, 0020, 0002}) {
        SCOPED_TRACE(mode);
        dir.Write("f.txt", "F");
        ASSERT_EQ(::chmod((dir / "f.txt").c_str(), mode), 0);
        bool readOnly = (mode & 0222) == 0;
        EXPECT_EQ(sys::RemoveFile(dir / "f.txt"), !readOnly);
        EXPECT_EQ(dir.Exists("f.txt"), readOnly);
        // Removed directly, since RemoveFile has refused it and the next round writes the same
        // name again.
        if (readOnly) ::unlink((dir / "f.txt").c_str());
    }
}

// A move to another volume copies and deletes, as the Windows move does, and still never replaces.
TEST(FileSystemPosix, MoveAcrossVolumesCopiesAndNeverReplaces) {
    TempDir dir;
    struct stat a {
    }, b{};
    // A rename works only within one volume, so the copying path is reached only if the device
    // numbers differ. They are compared only after both stat calls succeeded.
    if (::stat(dir.Path().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second volume";
    // The process id keeps simultaneous runs apart in the shared folder.
    const std::string other = "/dev/shm/velko-move-" + std::to_string(::getpid());
    dir.Write("a.txt", "A");
    ::chmod((dir / "a.txt").c_str(), 0640);
    ASSERT_TRUE(sys::MoveFileNoReplace(dir / "a.txt", other)) << SysErrorMessage(LastOSError());
    EXPECT_FALSE(dir.Exists("a.txt"));
    struct stat st {};
    ASSERT_EQ(::stat(other.c_str(), &st), 0);
    // The copy must carry the permissions over; the mask removes the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadFileBytes(other), "A");

    dir.Write("b.txt", "B");
    // The file from the first move is still there as the obstacle. Both files must keep their
    // contents, so the source may not be deleted when the copy is refused.
    EXPECT_FALSE(sys::MoveFileNoReplace(dir / "b.txt", other));
    EXPECT_EQ(LastOSError(), EEXIST);
    EXPECT_EQ(ReadFileBytes(other), "A");
    EXPECT_EQ(dir.Read("b.txt"), "B");
    ::unlink(other.c_str());
}
#endif

}  // namespace
