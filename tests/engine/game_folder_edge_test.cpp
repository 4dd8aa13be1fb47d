// The game folder is writable by others: links planted in it or swapped in
// during a run, special files, odd names. Whatever is there, no script line
// and no folder check acts outside it, hangs, or reads what is not a file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/RunView.h"
#include "engine/ScriptRun.h"
#include "engine/Velko.h"
#include "platform/ConfinedFolder.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Md5.h"
#include "tests/common/Links.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestData.h"
#include "tests/engine/Runs.h"
#include "tests/engine/TestPackage.h"

#ifndef _WIN32
#include <fcntl.h>

#include <sys/stat.h>

#include <unistd.h>
#endif

namespace fs = std::filesystem;
using testpkg::Package;

namespace {

class QuietView final : public TRunView {
public:
    std::vector<std::string> refused;
    void SetRange(int32_t, int32_t) override {}
    void SetPosition(int32_t) override {}
    void SetMessage(const std::string&) override {}
    void SetCancelEnabled(bool) override {}
    void ProcessMessages() override {}
    void LineRefused(const std::string& Line, const std::string& Reason) override {
        refused.push_back(Line + " | " + Reason);
    }
};

class GameFolderEdge : public testing::Test, protected TRuns {
protected:
    TempDir dir;
    std::string game = dir / "game";
    std::string outside = dir / "outside";
    QuietView view;
    std::unique_ptr<TVelko> velko;

    void SetUp() override {
        dir.Write("game/sub/f.txt", "game file");
        fs::create_directories(game + "/sub/empty");
        dir.Write("outside/f.txt", "outside file");
        fs::create_directories(outside + "/empty");
    }

    TVelko& Load(const std::string& script, const std::string& settings = "", const std::string& removal = "",
                 const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        velko.reset();
        Package p = Package::Minimal(settings, script);
        p.Set("payload", "new bytes");
        for (const auto& m : extra) p.Set(m.first, m.second);
        if (!removal.empty()) {
            Package u;
            u.compression = 0;
            u.Set("forigo.txt", removal);
            u.Write(dir / "forigo.velka");
            std::ifstream in(dir / "forigo.velka", std::ios::binary);
            p.Set("forigo.velka", std::string(std::istreambuf_iterator<char>(in), {}));
        }
        p.Write(dir / "datumoj.velka");
        velko = std::make_unique<TVelko>(dir / "datumoj.velka");
        return *velko;
    }
};

// Every file command through a link planted before the run, on the way or at
// the end: the line does nothing, names itself to the view, and whatever the
// link leads to stays as it was.
TEST_F(GameFolderEdge, LinksPlantedBeforeTheRunAreNeverFollowed) {
    if (!MakeSymlink(outside, game + "/link") || !MakeSymlink(outside + "/empty", game + "/dir-link"))
        GTEST_SKIP() << "no link can be made here";
    const bool fileLinks = MakeSymlink(outside + "/f.txt", game + "/file-link");
    struct Line {
        const char* text;
        bool fileLink;
    } lines[] = {
        {"makedir link\\new", false},
        {"deletedir link\\empty", false},
        {"deletedir dir-link", false},
        {"filedelete link\\f.txt", false},
        {"filedelete file-link", true},
        {"filemove link\\f.txt : moved.txt", false},
        {"filemove file-link : moved", true},
        {"filemove sub\\f.txt : link\\moved.txt", false},
        {"extract payload : link\\f.txt", false},
        {"extract payload : link\\new.txt", false},
        {"extract payload : file-link", true},
    };
    for (const Line& l : lines) {
        if (l.fileLink && !fileLinks) continue;
        const char* line = l.text;
        SCOPED_TRACE(line);
        view.refused.clear();
        const auto outsideBefore = testpkg::Snapshot(outside);
        Install(Load(line), game, view);
        EXPECT_TRUE(outsideBefore == testpkg::Snapshot(outside));
        EXPECT_TRUE(fs::exists(game + "/link/f.txt") && fs::exists(game + "/dir-link"));
        if (fileLinks) {
            EXPECT_EQ(dir.Read("game/file-link"), "outside file");
        }
        EXPECT_EQ(dir.Read("game/sub/f.txt"), "game file");
        ASSERT_EQ(view.refused.size(), 1u);
        EXPECT_EQ(view.refused[0].rfind(std::string(line) + " | \"", 0), 0u) << view.refused[0];
        EXPECT_TRUE(outcome.Finished);
    }
}

// Lines the path check refuses are named to the view too, and change nothing.
TEST_F(GameFolderEdge, RefusedPathsAreNamedToTheView) {
    Install(Load("makedir ..\\x\nextract payload : ..\\..\\x\nfilemove sub\\f.txt : C:\\x\nmakedir ok"), game, view);
    EXPECT_EQ(view.refused, (std::vector<std::string>{
                                "makedir ..\\x | \"..\\x\" names no place inside the game folder",
                                "extract payload : ..\\..\\x | \"..\\..\\x\" names no place inside the game folder",
                                "filemove sub\\f.txt : C:\\x | \"C:\\x\" names no place inside the game folder"}));
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_TRUE(fs::is_directory(game + "/ok"));
}

// The game folder passes its check; then another process swaps it for a link
// to another folder (RENAME_EXCHANGE), as may happen between the wizard's
// clicks: the install and the removal refuse before any change, and run once
// the name is the checked folder again.
TEST_F(GameFolderEdge, AGameFolderSwappedForALinkAfterItsCheckIsRefused) {
    const std::string link = dir / "game-link";
    dir.Write("outside/forigo.velka", "not an archive");
    if (!MakeSymlink(outside, link) || !ExchangeNames(game, link) || !ExchangeNames(game, link))
        GTEST_SKIP() << "no link or exchange can be made here";
    Load("makedir neu\nextract forigo.velka : forigo.velka\nextract payload : sub\\f.txt",
         "uninstallfile = forigo.velka", "filedelete sub\\f.txt\ndeletedir sub\\empty\nfiledelete forigo.velka\n");
    const auto outsideBefore = testpkg::Snapshot(outside);
    for (const bool removal : {false, true}) {
        SCOPED_TRACE(removal ? "removal" : "install");
        ASSERT_TRUE(velko->CheckInstallDir(game));
        EXPECT_EQ(velko->Uninstall, removal);
        const auto gameBefore = testpkg::Snapshot(game);
        ASSERT_TRUE(ExchangeNames(game, link));
        try {
            removal ? Uninstall(*velko, game, view) : Install(*velko, game, view);
            ADD_FAILURE() << "the run went on";
        } catch (const EFolderChanged& e) {
            EXPECT_NE(std::string(e.what()).find(game), std::string::npos) << e.what();
        }
        ASSERT_TRUE(ExchangeNames(game, link));
        EXPECT_EQ(SnapshotDifferences(testpkg::Snapshot(outside), outsideBefore), "");
        EXPECT_EQ(SnapshotDifferences(testpkg::Snapshot(game), gameBefore), "");
        // The checked folder under its name again: the run goes on.
        removal ? Uninstall(*velko, game, view) : Install(*velko, game, view);
        EXPECT_NE(SnapshotDifferences(testpkg::Snapshot(game), gameBefore), "");
    }
    EXPECT_EQ(SnapshotDifferences(testpkg::Snapshot(outside), outsideBefore), "");
}

// The run is given the folder its check opened, and then the name is
// exchanged with a link to another folder: the run, its journal included,
// acts in the folder checked (natively, through its descriptors), or, where
// renames and deletions go by name (Wine), is refused before any change. The
// other folder never changes.
TEST_F(GameFolderEdge, ARunInTheFolderItsCheckOpenedStaysThereWhenTheNameIsSwapped) {
    const std::string link = dir / "game-link";
    if (!MakeSymlink(outside, link) || !ExchangeNames(game, link) || !ExchangeNames(game, link))
        GTEST_SKIP() << "no link or exchange can be made here";
    Load("makedir neu\nextract payload : sub\\f.txt\nfiledelete sub\\f.txt\nextract payload : sub\\g.txt");
    const auto outsideBefore = testpkg::Snapshot(outside);
    const auto gameBefore = testpkg::Snapshot(game);
    sys::TConfinedFolder folder(game);
    TInstallDirReport report;
    ASSERT_TRUE(velko->CheckInstallDir(folder, report));
    ASSERT_TRUE(ExchangeNames(game, link));
    bool ran = false;
    try {
        TScriptRun run(*velko, folder, view);
        run.Install();
        ran = true;
    } catch (const EFolderChanged& e) {
        EXPECT_NE(std::string(e.what()).find(game), std::string::npos) << e.what();
    }
    ASSERT_TRUE(ExchangeNames(game, link));
    EXPECT_EQ(SnapshotDifferences(testpkg::Snapshot(outside), outsideBefore), "");
#ifdef _WIN32
    EXPECT_FALSE(ran);
    EXPECT_EQ(SnapshotDifferences(testpkg::Snapshot(game), gameBefore), "");
#else
    ASSERT_TRUE(ran);
    EXPECT_TRUE(fs::is_directory(game + "/neu"));
    EXPECT_FALSE(fs::exists(game + "/sub/f.txt"));
    EXPECT_EQ(dir.Read("game/sub/g.txt"), "new bytes");
    EXPECT_FALSE(fs::exists(game + "/.velko-journal"));
#endif
}

// A folder the script works in is swapped with a link to another place and
// back, again and again, by another process (renameat2 with RENAME_EXCHANGE,
// which under Wine ignores the sharing that holds the folder): no command,
// makedir included, makes, writes, moves or deletes anything outside.
TEST_F(GameFolderEdge, AFolderExchangedWithALinkDuringARunNeverLeadsOutside) {
    const std::string work = game + "/sub/work", swap = game + "/sub/swap";
    fs::create_directories(work);
    dir.Write("outside/g0", "outside g0");
    if (!MakeSymlink(outside, swap) || !ExchangeNames(work, swap) || !ExchangeNames(work, swap))
        GTEST_SKIP() << "no link or exchange can be made here";
    const auto outsideBefore = testpkg::Snapshot(outside);
    std::string script;
    for (int i = 0; i < 30; ++i) {
        const std::string n = std::to_string(i % 10);
        script += "makedir sub\\work\\d" + n + "\nextract payload : sub\\work\\f" + n + "\nfilemove sub\\work\\f" + n +
                  " : sub\\work\\g" + n + "\nfiledelete sub\\work\\g" + n +
                  "\nfiledelete sub\\work\\g0\ndeletedir sub\\work\\d" + n + "\nmakedir sub\\work\\e" + n + "\n";
    }
    Load(script);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        while (!stop) {
            if (ExchangeNames(work, swap)) ++swaps;
            std::this_thread::yield();
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int runs = 0;
    while (std::chrono::steady_clock::now() < end && runs < 200) {
        try {
            RecoverGameFolder(game);
            Install(*velko, game, view);
        } catch (const std::exception&) {
            // The folder was away at a line that needs it, or at the rollback:
            // the run ends with its error. Nothing may land outside meanwhile.
        }
        ++runs;
    }
    stop = true;
    swapper.join();
    EXPECT_GT(swaps.load(), 10);
    EXPECT_GT(runs, 1);
    // Whichever name the real folder has now, the other is the link.
    if (fs::is_symlink(work)) ExchangeNames(work, swap);
    const auto now = testpkg::Snapshot(outside);
    for (const auto& e : outsideBefore) {
        SCOPED_TRACE(e.first);
        ASSERT_TRUE(now.count(e.first));
        EXPECT_EQ(now.at(e.first), e.second);
    }
    for (const auto& e : now) {
        if (outsideBefore.count(e.first)) continue;
        SCOPED_TRACE(e.first);
        EXPECT_NE(e.second, "<dir>");                // no folder made
        EXPECT_NE(e.first.rfind(".velko-", 0), 0u);  // no file written
#ifndef _WIN32
        ADD_FAILURE() << "moved outside";
#else
        // Under Wine a rename goes by path: the folders are checked just
        // before it, and a swap in between can still move a finished file out.
#endif
    }
}

#ifndef _WIN32
// A folder on the way is swapped for a link to another place again and again
// while a run extracts into it: not one byte arrives outside.
TEST_F(GameFolderEdge, AFolderSwappedForALinkDuringARunNeverLeadsOutside) {
    std::string script;
    for (int i = 0; i < 400; ++i) script += "extract payload : sub\\empty\\f" + std::to_string(i % 40) + "\n";
    Load(script);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        const std::string sub = game + "/sub", aside = game + "/aside";
        while (!stop) {
            if (::rename(sub.c_str(), aside.c_str()) != 0) continue;
            ::symlink(outside.c_str(), sub.c_str());
            std::this_thread::yield();
            ::unlink(sub.c_str());
            ::rename(aside.c_str(), sub.c_str());
            ++swaps;
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        try {
            Install(*velko, game, view);
        } catch (const std::exception&) {
            // The folder was away at that moment: the line's create error ends the
            // run, or the rollback finds it away and keeps its journal, which then
            // refuses the runs after it. Either way nothing may land outside.
        }
        ++runs;
    }
    stop = true;
    swapper.join();
    EXPECT_GT(swaps.load(), 0);
    EXPECT_GT(runs, 0);
    EXPECT_TRUE(fs::is_empty(outside + "/empty"));
    EXPECT_EQ(testpkg::Snapshot(outside).size(), 2u);  // f.txt and empty, nothing else
}

// A backslash in the game folder's own name (legal on Linux) is a character of
// that name; only the script's relative part uses it to separate.
TEST_F(GameFolderEdge, ABackslashInTheGameFolderNameIsNoSeparator) {
    const std::string odd = dir / "game\\..\\outside";
    dir.Write("game\\..\\outside/sub/f.txt", "game file");
    dir.Write("outside/sub/f.txt", "game file");  // where the name read with separators leads
    const std::string list = "sub\\f.txt = " + Md5Hex("game file");
    Load("makedir neu\nextract payload : neu\\f.txt\nextract forigo.velka : forigo.velka",
         "requiredfiles = dosieroj.txt\nuninstallfile = forigo.velka",
         "filedelete neu\\f.txt\ndeletedir neu\nfiledelete forigo.velka\n", {{"Velko\\dosieroj.txt", list}});
    const auto outsideBefore = testpkg::Snapshot(outside);
    const auto gameBefore = testpkg::Snapshot(game);
    ASSERT_TRUE(velko->CheckInstallDir(odd));
    EXPECT_FALSE(velko->Uninstall);
    Install(*velko, odd, view);
    EXPECT_EQ(dir.Read("game\\..\\outside/neu/f.txt"), "new bytes");
    ASSERT_TRUE(velko->CheckInstallDir(odd));
    EXPECT_TRUE(velko->Uninstall);
    Uninstall(*velko, odd, view);
    EXPECT_FALSE(fs::exists(odd + "/neu/f.txt"));
    EXPECT_TRUE(outsideBefore == testpkg::Snapshot(outside));
    EXPECT_TRUE(gameBefore == testpkg::Snapshot(game));
}

// Listed files and the uninstall archive: a name the path check refuses counts
// as missing, and only plain files are read, so neither a file outside, nor
// a FIFO, nor a device is ever opened.
TEST_F(GameFolderEdge, ListedFilesOutsideOrNotPlainCountAsMissing) {
    dir.Write("outside.txt", "outside file");
    ASSERT_EQ(::mkfifo((game + "/fifo").c_str(), 0666), 0);
    ASSERT_EQ(::symlink("/dev/zero", (game + "/zero").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "outside.txt").c_str(), (game + "/outside-link").c_str()), 0);
    const std::string digest = Md5Hex("outside file");
    struct Case {
        const char* entry;
        const char* digest;
    } cases[] = {
        {"..\\outside.txt", digest.c_str()},
        {"sub\\..\\..\\outside.txt", digest.c_str()},
        {"outside-link", digest.c_str()},
        {"fifo", "D41D8CD98F00B204E9800998ECF8427E"},
        {"zero", "D41D8CD98F00B204E9800998ECF8427E"},
        {"..\\..\\..\\..\\..\\..\\dev\\zero", "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Package p = Package::Minimal("requiredfiles = dosieroj.txt\nuninstallfile = " + std::string(c.entry));
        p.Set("Velko\\dosieroj.txt", std::string(c.entry) + " = " + c.digest);
        velko.reset();
        p.Write(dir / "datumoj.velka");
        velko = std::make_unique<TVelko>(dir / "datumoj.velka");
        const auto start = std::chrono::steady_clock::now();
        const TInstallDirReport r = velko->InspectInstallDir(game);
        ASSERT_EQ(r.Files.size(), 1u);
        EXPECT_EQ(r.Files[0].State, TRequiredFileState::Missing);
        EXPECT_FALSE(r.Passed);
        EXPECT_FALSE(r.UninstallPresent);
        // As the removal's archive: its open error, at once.
        EXPECT_THROW(Uninstall(*velko, game, view), EFOpenError);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

// A FIFO where a file is to be written is never opened to wait for a reader:
// the line fails at once with its create error, and deleting it removes the name.
TEST_F(GameFolderEdge, AFifoAsATargetNeitherBlocksNorIsWrittenInto) {
    ASSERT_EQ(::mkfifo((game + "/fifo").c_str(), 0666), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(Install(Load("extract payload : fifo"), game, view), EFCreateError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    Install(Load("filedelete fifo"), game, view);
    EXPECT_FALSE(fs::exists(fs::symlink_status(game + "/fifo")));
}
#endif

// An extract of a member that the package holds into the game folder itself
// fails as creating that file would; the other commands keep refusing an
// empty path, and without a colon nothing is named at all.
TEST_F(GameFolderEdge, EmptyTargets) {
    for (const char* line : {"extract payload :", "extract payload : \\", "extract payload :/"}) {
        SCOPED_TRACE(line);
        Load(line);
        try {
            Install(*velko, game, view);
            ADD_FAILURE() << "no error";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + sys::ExpandFileName(game) + "\". ", 0), 0u)
                << e.what();
        }
        EXPECT_FALSE(outcome.Finished);
    }
    fs::remove_all(game + "/sub");
    for (const char* line :
         {"extract payload", "extract missing :", "deletedir ", "filedelete \\", "filemove : x", "filemove x :"}) {
        SCOPED_TRACE(line);
        dir.Write("game/x", "x");
        const auto before = testpkg::Snapshot(game);
        Install(Load(line), game, view);
        EXPECT_TRUE(outcome.Finished);
        EXPECT_TRUE(before == testpkg::Snapshot(game));
    }
}

}  // namespace
