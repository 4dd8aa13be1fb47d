// Places below a folder that others may write: found from the open folder,
// never through a link, and (on POSIX) by letter case as Windows finds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/ConfinedFolder.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/Md5.h"
#include "platform/ReplacingFile.h"
#include "tests/common/Links.h"
#include "tests/common/TempDir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>

#include <unistd.h>
#endif

namespace fs = std::filesystem;
using sys::TConfinedFolder;
using sys::TEntryKind;
using sys::TResolved;

namespace {

// The kernel's one-call walk and the walk one name at a time give the same
// answers; both are run.
class Confined : public testing::TestWithParam<bool> {
protected:
    TempDir dir;
    std::string game = dir / "game";
    std::string outside = dir / "outside";

    void SetUp() override {
        TConfinedFolder::UseKernelResolve = GetParam();
        dir.Write("game/sub/deeper/file.txt", "inside");
        dir.Write("outside/file.txt", "outside");
        fs::create_directories(outside + "/deeper");
    }
    void TearDown() override { TConfinedFolder::UseKernelResolve = true; }
};

TEST_P(Confined, FindsWhatIsThereAndWhereNewEntriesGo) {
    const TConfinedFolder folder(game);
    struct Case {
        const char* rel;
        TEntryKind kind;
    } cases[] = {
        {"sub\\deeper\\file.txt", TEntryKind::File},  {"sub/deeper", TEntryKind::Folder},
        {"sub\\\\deeper\\new.txt", TEntryKind::None}, {"new.txt", TEntryKind::None},
        {"sub\\deeper\\", TEntryKind::Folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        const TResolved r = folder.Resolve(c.rel);
        ASSERT_EQ(r.Result, TResolved::Ok) << r.Reason;
        EXPECT_EQ(r.Kind, c.kind);
        EXPECT_TRUE(r.Place.Confined());
        EXPECT_EQ(r.Path, folder.FullPath(c.rel));
    }
    const TResolved r = folder.Resolve("sub\\deeper\\file.txt");
    EXPECT_EQ(FileMD5Hex(r.Place), Md5Hex("inside"));
    EXPECT_EQ(sys::FileSizeAt(r.Place), 6);
}

TEST_P(Confined, NoFolderOnTheWayAndNoNameAtAll) {
    const TConfinedFolder folder(game);
    for (const char* rel : {"none\\x.txt", "sub\\deeper\\file.txt\\x", "sub\\deeper\\file.txt\\"}) {
        SCOPED_TRACE(rel);
        const TResolved r = folder.Resolve(rel);
        EXPECT_EQ(r.Result, TResolved::NoFolder);
        EXPECT_NE(r.Error, 0);
        EXPECT_EQ(r.Path, folder.FullPath(rel));
    }
    for (const char* rel : {"", "\\", "sub\\..\\x", ".\\x", "sub\\."}) {
        SCOPED_TRACE(rel);
        EXPECT_EQ(folder.Resolve(rel).Result, TResolved::Refused);
    }
    const TConfinedFolder missing(dir / "none");
    EXPECT_EQ(missing.Resolve("x").Result, TResolved::NoFolder);
}

TEST_P(Confined, MakesMissingFoldersOnRequestOnly) {
    const TConfinedFolder folder(game);
    EXPECT_EQ(folder.Resolve("a\\b\\c.txt").Result, TResolved::NoFolder);
    EXPECT_FALSE(fs::exists(game + "/a"));
    const TResolved r = folder.Resolve("a\\b\\c.txt", true);
    ASSERT_EQ(r.Result, TResolved::Ok);
    EXPECT_TRUE(fs::is_directory(game + "/a/b"));
    EXPECT_FALSE(fs::exists(game + "/a/b/c.txt"));
}

#ifndef _WIN32
TEST_P(Confined, RefusesEveryLinkBelowButFollowsOneToTheFolderItself) {
    ASSERT_EQ(::symlink(outside.c_str(), (game + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/file.txt").c_str(), (game + "/sub/file-link").c_str()), 0);
    ASSERT_EQ(::symlink("deeper", (game + "/sub/rel-link").c_str()), 0);  // even one that stays inside
    const TConfinedFolder folder(game);
    for (const char* rel :
         {"link\\file.txt", "link\\deeper\\x", "link", "sub\\file-link", "sub\\rel-link\\file.txt", "sub\\rel-link"}) {
        SCOPED_TRACE(rel);
        for (bool make : {false, true}) {
            const TResolved r = folder.Resolve(rel, make);
            EXPECT_EQ(r.Result, TResolved::Refused);
            EXPECT_NE(r.Reason.find("symbolic link"), std::string::npos) << r.Reason;
        }
    }
    // A library is often reached through a link: the folder itself may be one.
    ASSERT_EQ(::symlink(game.c_str(), (dir / "game-link").c_str()), 0);
    const TConfinedFolder viaLink(dir / "game-link");
    EXPECT_EQ(viaLink.Resolve("sub\\deeper\\file.txt").Kind, TEntryKind::File);
}

// Windows finds data\text.dat as DATA\Text.dat; so does the POSIX build, one
// name at a time, with the case on disk, and a new name keeps its own.
TEST_P(Confined, MatchesLetterCaseAsWindowsDoes) {
    dir.Write("game/Datumoj/Tekstoj/angla.txt", "en");
    dir.Write(
        "game/Datumoj/\xC4\x89"
        "apelo.txt",
        "hat");
    // Kept folders read each folder's names once; the answers are the same.
    for (bool cache : {false, true}) {
        SCOPED_TRACE(cache ? "folders kept" : "folders read each time");
        TConfinedFolder folder(game);
        folder.CacheFolders = cache;
        struct Case {
            const char* rel;
            const char* onDisk;  // below game, empty for a new entry's place
            TEntryKind kind;
        } cases[] = {
            {"DATUMOJ\\Tekstoj\\ANGLA.TXT", "Datumoj/Tekstoj/angla.txt", TEntryKind::File},
            {"datumoj/tekstoj", "Datumoj/Tekstoj", TEntryKind::Folder},
            {"DATUMOJ\\\xC4\x88"
             "APELO.TXT",
             "Datumoj/\xC4\x89"
             "apelo.txt",
             TEntryKind::File},
            {"datumoj\\Nova.txt", "Datumoj/Nova.txt", TEntryKind::None},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.rel);
            const TResolved r = folder.Resolve(c.rel);
            ASSERT_EQ(r.Result, TResolved::Ok) << r.Reason;
            EXPECT_EQ(r.Kind, c.kind);
            EXPECT_EQ(r.Path, game + "/" + c.onDisk);
            std::string relative = c.onDisk;
            std::replace(relative.begin(), relative.end(), '/', '\\');
            EXPECT_EQ(r.Relative, relative);
        }
        // A folder made for a new name takes the name's own case.
        const TResolved made = folder.Resolve(cache ? "Datumoj\\Novaj2\\x" : "Datumoj\\Novaj\\x", true);
        ASSERT_EQ(made.Result, TResolved::Ok);
        EXPECT_TRUE(fs::is_directory(game + (cache ? "/Datumoj/Novaj2" : "/Datumoj/Novaj")));
    }
}

// Names found on disk before are taken as written: one whose entry is gone
// never lands on a sibling in other letters, and two siblings are no error.
TEST_P(Confined, ExactNamesAreTakenAsWritten) {
    dir.Write("game/Datumoj/Lingvo.cfg", "1");
    dir.Write("game/Data/x.txt", "1");
    dir.Write("game/DATA/x.txt", "2");
    TConfinedFolder folder(game);
    folder.ExactNames = true;
    struct Case {
        const char* rel;
        TResolved::Outcome result;
        TEntryKind kind;
    } cases[] = {
        {"Datumoj\\Lingvo.cfg", TResolved::Ok, TEntryKind::File},
        {"Datumoj\\lingvo.cfg", TResolved::Ok, TEntryKind::None},
        {"datumoj\\Lingvo.cfg", TResolved::NoFolder, TEntryKind::None},
        {"DATA\\x.txt", TResolved::Ok, TEntryKind::File},
        {"data\\x.txt", TResolved::NoFolder, TEntryKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        const TResolved r = folder.Resolve(c.rel);
        EXPECT_EQ(r.Result, c.result);
        EXPECT_EQ(r.Kind, c.kind);
        if (r.ok()) {
            EXPECT_EQ(r.Relative, c.rel);
        }
    }
    EXPECT_EQ(FileMD5Hex(folder.Resolve("DATA\\x.txt").Place), Md5Hex("2"));
}

// With kept folders, a new name handed out is what a later look-up in other
// letters finds, before anything is made there: members extracted side by
// side are put in place later.
TEST_P(Confined, KeptFoldersMatchTheNewNamesTheyHandedOut) {
    TConfinedFolder folder(game);
    folder.CacheFolders = true;
    const TResolved first = folder.Resolve("Nova\\Dosiero.txt", true);
    ASSERT_EQ(first.Result, TResolved::Ok);
    EXPECT_EQ(first.Kind, TEntryKind::None);
    for (const char* rel : {"NOVA\\dosiero.TXT", "nova/DOSIERO.txt"}) {
        SCOPED_TRACE(rel);
        const TResolved r = folder.Resolve(rel, true);
        ASSERT_EQ(r.Result, TResolved::Ok);
        EXPECT_EQ(r.Path, game + "/Nova/Dosiero.txt");
        // One folder, held once, whatever letters asked for it.
        EXPECT_EQ(&r.Place.Folder(), &first.Place.Folder());
    }
    // What is made meanwhile by someone else is still found as written.
    dir.Write("game/Nova/alia.txt", "x");
    EXPECT_EQ(folder.Resolve("Nova\\alia.txt").Kind, TEntryKind::File);
}

// A folder's names are read once for the folder object's life (a crowded
// folder would otherwise be read whole for every new name); each answer is
// still what the folder holds now: the run's own new files are found in
// other letters, an entry gone since is forgotten, a folder made anew under
// the same name is not the old one.
TEST_P(Confined, KeptNamesFollowTheRunAndWhatOthersRemove) {
    dir.Write("game/Datumoj/Alia.txt", "a");
    dir.Write("game/Datumoj/Restas.txt", "r");
    TConfinedFolder folder(game);
    auto relative = [&](const char* rel) { return folder.Resolve(rel).Relative; };
    // A first name not there as written reads the folder.
    EXPECT_EQ(relative("Datumoj\\restas.TXT"), "Datumoj\\Restas.txt");
    // Made by the run after that: found in other letters, before and after it is made.
    EXPECT_EQ(relative("Datumoj\\Nova.txt"), "Datumoj\\Nova.txt");
    dir.Write("game/Datumoj/Nova.txt", "n");
    EXPECT_EQ(relative("datumoj\\NOVA.TXT"), "Datumoj\\Nova.txt");
    // Removed by someone else: gone, and the name asked for is a new one.
    fs::remove(game + "/Datumoj/Alia.txt");
    EXPECT_EQ(relative("Datumoj\\ALIA.txt"), "Datumoj\\ALIA.txt");
    // Renamed by someone else in other letters: found as it is now.
    fs::rename(game + "/Datumoj/Restas.txt", game + "/Datumoj/RESTAS.txt");
    EXPECT_EQ(relative("Datumoj\\restas.txt"), "Datumoj\\RESTAS.txt");
    // Two that differ only in letter case, the run's and another's: an error.
    dir.Write("game/Datumoj/nova.TXT", "other");
    EXPECT_THROW(folder.Resolve("Datumoj\\NOVA.txt"), sys::EAmbiguousName);
    // The folder removed and made again holds none of the old names.
    fs::remove_all(game + "/Datumoj");
    dir.Write("game/Datumoj/Alia.txt", "a2");
    EXPECT_EQ(relative("Datumoj\\nova.txt"), "Datumoj\\nova.txt");
    EXPECT_EQ(relative("Datumoj\\ALIA.TXT"), "Datumoj\\Alia.txt");
}

TEST_P(Confined, TwoNamesDifferingOnlyInCaseAreAnError) {
    dir.Write("game/Data/x.txt", "1");
    dir.Write("game/DATA/x.txt", "2");
    for (bool cache : {false, true}) {
        SCOPED_TRACE(cache ? "folders kept" : "folders read each time");
        TConfinedFolder folder(game);
        folder.CacheFolders = cache;
        for (const char* rel : {"data\\x.txt", "dAtA"}) {
            SCOPED_TRACE(rel);
            try {
                (void)folder.Resolve(rel);
                ADD_FAILURE() << "no error";
            } catch (const sys::EAmbiguousName& e) {
                const std::string m = e.what();
                EXPECT_EQ(m.rfind("Cannot open file \"" + game + "/", 0), 0u) << m;
                EXPECT_NE(m.find("\"DATA\" and \"Data\""), std::string::npos) << m;
                EXPECT_NE(m.find("differ only in letter case"), std::string::npos) << m;
            }
        }
        // Written exactly, each is found.
        EXPECT_EQ(FileMD5Hex(folder.Resolve("Data\\x.txt").Place), Md5Hex("1"));
        EXPECT_EQ(FileMD5Hex(folder.Resolve("DATA\\x.txt").Place), Md5Hex("2"));
    }
}

// A backslash in the folder's own name is a character of that name.
TEST_P(Confined, TheFolderNameIsTakenAsTheSystemGivesIt) {
    const std::string odd = dir / "game\\..\\outside";
    dir.Write("game\\..\\outside/file.txt", "odd");
    const TConfinedFolder folder(odd);
    const TResolved r = folder.Resolve("file.txt");
    ASSERT_EQ(r.Result, TResolved::Ok);
    EXPECT_EQ(r.Path, odd + "/file.txt");
    EXPECT_EQ(FileMD5Hex(r.Place), Md5Hex("odd"));
}

// Only plain files open at a place: a FIFO or a device would block or never end.
TEST_P(Confined, OpensOnlyPlainFiles) {
    ASSERT_EQ(::mkfifo((game + "/fifo").c_str(), 0666), 0);
    const TConfinedFolder folder(game);
    const TResolved fifo = folder.Resolve("fifo");
    ASSERT_EQ(fifo.Result, TResolved::Ok);
    EXPECT_EQ(fifo.Kind, TEntryKind::Other);
    const auto start = std::chrono::steady_clock::now();
    for (FileMode mode : {FileMode::OpenReadShareRead, FileMode::OpenReadExclusive}) {
        try {
            TFileStream s(fifo.Place, mode);
            ADD_FAILURE() << "a FIFO opened";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + game + "/fifo\". " + msg::NotRegularFile);
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
#endif

INSTANTIATE_TEST_SUITE_P(Walks, Confined, testing::Bool(),
                         [](const auto& info) { return info.param ? "Kernel" : "OneByOne"; });

#ifndef _WIN32
// Someone who may write the game folder swaps a folder for a link to another
// place, again and again, while files are written below it: not one arrives
// outside.
TEST(ConfinedRace, AFolderSwappedForALinkNeverLeadsOutside) {
    for (bool kernel : {true, false}) {
        SCOPED_TRACE(kernel ? "kernel" : "one by one");
        TConfinedFolder::UseKernelResolve = kernel;
        TempDir dir;
        const std::string game = dir / "game", outside = dir / "outside";
        fs::create_directories(game + "/sub/deeper");
        fs::create_directories(outside + "/deeper");
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            const std::string sub = game + "/sub", aside = game + "/sub-aside";
            while (!stop) {
                if (::rename(sub.c_str(), aside.c_str()) == 0) {
                    ::symlink(outside.c_str(), sub.c_str());
                    std::this_thread::yield();
                    ::unlink(sub.c_str());
                    ::rename(aside.c_str(), sub.c_str());
                }
            }
        });
        const TConfinedFolder folder(game);
        int written = 0;
        // On a loaded machine the swapper may win every early round; go on
        // until something was written, within a limit.
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::milliseconds(700), limit = start + std::chrono::seconds(20);
        for (int i = 0;; ++i) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= limit || (now >= end && written > 0)) break;
            const TResolved r = folder.Resolve("sub\\deeper\\f" + std::to_string(i % 50));
            if (!r.ok()) continue;
            TReplacingFile f(r.Place);
            f.Write("x", 1);
            f.Commit();
            ++written;
        }
        stop = true;
        swapper.join();
        EXPECT_GT(written, 0);
        EXPECT_TRUE(fs::is_empty(outside + "/deeper"));
        TConfinedFolder::UseKernelResolve = true;
    }
}
#endif

// Renames between held places (from the held folders' handles on Windows):
// within a folder and between two, a folder as well, never onto an entry
// that is there, with the system's code when they fail.
TEST(ConfinedRename, RenamesBetweenHeldPlacesNeverReplace) {
#ifdef _WIN32
    const int exists = ERROR_ALREADY_EXISTS, missing = ERROR_FILE_NOT_FOUND;
#else
    const int exists = EEXIST, missing = ENOENT;
#endif
    struct Case {
        const char *from, *to;
        bool moved;
        int code;
    } cases[] = {
        {"sub\\a.txt", "sub\\b.txt", true, 0},
        {"sub\\a.txt", "other\\deeper\\a.txt", true, 0},
        {"sub\\a.txt", "other\\taken.txt", false, exists},
        {"sub\\none.txt", "sub\\b.txt", false, missing},
        {"sub\\folder", "other\\folder2", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        TempDir dir;
        dir.Write("game/sub/a.txt", "a");
        dir.Write("game/sub/folder/in.txt", "in");
        dir.Write("game/other/taken.txt", "taken");
        fs::create_directories(dir / "game/other/deeper");
        const TConfinedFolder folder(dir / "game");
        const TResolved from = folder.Resolve(c.from), to = folder.Resolve(c.to);
        ASSERT_TRUE(from.ok() && to.ok());
        const bool moved = sys::MoveFileNoReplaceAt(from.Place, to.Place);
        const int code = LastOSError();
        EXPECT_EQ(moved, c.moved);
        if (!c.moved) {
            EXPECT_EQ(code, c.code);
        }
        std::string fromPath = dir / "game", toPath = dir / "game";
        for (const std::string& n : sys::detail::SplitRelative(c.from)) fromPath += "/" + n;
        for (const std::string& n : sys::detail::SplitRelative(c.to)) toPath += "/" + n;
        EXPECT_EQ(fs::exists(fromPath), !c.moved && c.code != missing);
        EXPECT_TRUE(fs::exists(toPath) || !c.moved);
        EXPECT_EQ(dir.Read("game/other/taken.txt"), "taken");
    }
}

#ifdef _WIN32
TEST(ConfinedWin32, RefusesALinkOnTheWayAndAtTheEnd) {
    TempDir dir;
    dir.Write("game/sub/file.txt", "inside");
    dir.Write("outside/file.txt", "outside");
    // Wine shows a Linux link to a folder as a reparse point (one to a file
    // it shows as the file: those are left to the POSIX build's tests).
    if (!MakeSymlink(dir / "outside", dir / "game/junction")) GTEST_SKIP() << "no link could be made here";
    const TConfinedFolder folder(dir / "game");
    for (const char* rel : {"junction\\file.txt", "junction\\new.txt", "junction"}) {
        SCOPED_TRACE(rel);
        const TResolved r = folder.Resolve(rel);
        EXPECT_EQ(r.Result, TResolved::Refused);
        EXPECT_NE(r.Reason.find("link or junction"), std::string::npos) << r.Reason;
    }
    EXPECT_EQ(folder.Resolve("sub\\file.txt").Kind, TEntryKind::File);
}

// While a place is held, the folders on its way can be neither renamed nor removed.
TEST(ConfinedWin32, HeldFoldersCannotBeSwapped) {
    TempDir dir;
    dir.Write("game/sub/deeper/file.txt", "inside");
    const TConfinedFolder folder(dir / "game");
    {
        const TResolved r = folder.Resolve("sub\\deeper\\file.txt");
        ASSERT_EQ(r.Result, TResolved::Ok);
        const std::wstring sub = fs::path(dir / "game/sub").wstring(), aside = fs::path(dir / "game/aside").wstring();
        EXPECT_FALSE(MoveFileW(sub.c_str(), aside.c_str()));
        EXPECT_FALSE(MoveFileW((sub + L"\\deeper").c_str(), aside.c_str()));
        EXPECT_TRUE(fs::exists(dir / "game/sub/deeper/file.txt"));
    }
    // Released with the place.
    EXPECT_TRUE(
        MoveFileW(fs::path(dir / "game/sub").wstring().c_str(), fs::path(dir / "game/aside").wstring().c_str()));
}
#endif

}  // namespace
