// Extract lines whose members are extracted ahead on helper threads: every
// script gives the files, the first error, the refused lines and the bar's
// positions that the lines run one by one give, also when lines before an
// extract make, empty or remove its folder or others change the folder
// between lines; no temporary stays after a finish, a cancel, an error, or
// (where processes can be forked) a kill at any point of the run.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "archive/Vcdiff.h"
#include "engine/ScriptRun.h"
#include "engine/Velko.h"
#include "platform/Md5.h"
#include "platform/ReplacingFile.h"
#include "tests/common/Links.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestData.h"
#include "tests/engine/TestPackage.h"

#ifndef _WIN32
#include <sys/wait.h>

#include <unistd.h>
#endif

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

namespace {

constexpr const char* kDir = "<dir>";
constexpr int kMembers = 15;

// Sizes that cross the 1 MiB chunks and that are empty or one byte; noise
// repeated, so that packing stays quick.
std::string MemberBytes(int k) {
    auto repeated = [k](size_t n) {
        const std::string piece = Noise(4093, static_cast<unsigned>(k));
        std::string s;
        while (s.size() < n) s += piece;
        s.resize(n);
        return s;
    };
    switch (k % 5) {
    case 0: return "";
    case 1: return std::string(1, static_cast<char>('a' + k));
    case 2: return repeated(1100 * 1024 + static_cast<size_t>(k));
    default: return repeated(10 * 1024 * static_cast<size_t>(k));
    }
}

std::string M(int k) { return "m" + std::to_string(k); }

// A patch of the game's old.txt into 3 MiB of noise: a member long enough to
// be read in many pieces while the members of later lines are extracted.
const std::string& PatchOfOld() {
    static const std::string patch = [] {
        const std::string from = "old", to = Noise(3 * 1024 * 1024, 77);
        return testpkg::Patch(from, to) + std::string("\0", 1) + testpkg::PatchDigests(from, to);
    }();
    return patch;
}

// The package: members m0.., two members named "dup", and "bad" last, whose
// stored bytes are cut off at half (the package file ends there).
void WritePackage(const std::string& path, uint8_t compression, const std::string& install) {
    testpkg::Package p =
        testpkg::Package::Minimal("", install, "makedir nuligo\nextract m2 : nuligo\\a.bin\nextract m1 : b.bin\n");
    p.compression = compression;
    for (int k = 0; k < kMembers; ++k) p.Add(M(k), MemberBytes(k));
    const std::string& patch = PatchOfOld();
    const size_t cut = patch.rfind('\0');
    p.Add("p.vcdiff", patch.substr(0, cut));
    p.Add("p.vcdiff.md5", patch.substr(cut + 1));
    p.Add("big", Noise(4 * 1024 * 1024, 78));
    p.Add("dup", "first");
    p.Add("dup", "second");
    p.Add("bad", Noise(300 * 1024, 99));
    p.Write(path);
    int64_t end = 0;
    {
        TVelkoArkivo a;
        a.OpenArchive(path);
        const TVelkoArkivoFile& bad = a.ArkivoInfo.FileList.back();
        const int64_t stored = compression ? bad.CSize : bad.Size;
        end = static_cast<int64_t>(a.ArkivoInfo.DataStart) + bad.Pointer + stored / 2;
    }
    fs::resize_file(path, static_cast<uintmax_t>(end));
}

void Put(const std::string& game, const Tree& tree) {
    // (Read-only files would stop the removal on Windows.)
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(game, ec); it != fs::recursive_directory_iterator(); ++it)
        if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(game);
    fs::create_directories(game);
    for (const auto& [rel, bytes] : tree) {
        const fs::path p = fs::path(game) / rel;
        if (bytes == kDir) {
            fs::create_directories(p);
        } else {
            fs::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << bytes;
        }
    }
}

// Names of our own form (temporaries, backups, the journal) anywhere below root.
std::vector<std::string> Leftovers(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& [rel, bytes] : SnapshotTree(root))
        if (fs::path(rel).filename().string().rfind(".velko-", 0) == 0) out.push_back(rel);
    return out;
}

struct Outcome {
    Tree tree;
    std::string error;  // "" when the run finished
    std::vector<int> positions;
    std::vector<std::string> refused;
    bool finished = false, cancelled = false, rolledBack = false;
    unsigned ahead = 0;
};

class RecordingView : public TRunView {
public:
    std::vector<int> positions;
    std::vector<std::string> refused;
    std::function<void(int)> onDispatch;
    bool cancel = false;
    bool CancelRequested() override { return cancel; }
    void SetRange(int32_t, int32_t) override {}
    void SetPosition(int32_t p) override { position_ = p; }
    void SetMessage(const std::string&) override {}
    void SetCancelEnabled(bool) override {}
    void ProcessMessages() override {
        positions.push_back(position_);
        if (onDispatch) onDispatch(static_cast<int>(positions.size()));
    }
    void LineRefused(const std::string& line, const std::string& reason) override {
        refused.push_back(line + ": " + reason);
    }

private:
    int position_ = 0;
};

struct AheadCase {
    const char* name = "";
    std::string script = {};
    Tree before = {};
    // After the dispatch that follows line n (from 1): others change the folder.
    std::function<void(int n, const std::string& game)> meddle = {};
    const char* link = nullptr;  // a link that meddle makes (removed by name: Wine's cannot be otherwise)
    int cancelAfter = 0;         // the dispatch after which the cancel is confirmed
    bool fails = false;          // the run stops with an error (and puts the folder back)
};

class ExtractAhead : public testing::TestWithParam<AheadCase> {
protected:
    TempDir dir;
    std::string game = dir / "ludo";
    std::string outside = dir / "ekstere";

    Outcome Run(const AheadCase& c, unsigned threads) {
        Put(game, c.before);
        fs::remove_all(outside);
        fs::create_directories(outside);
        TVelko v(dir / "datumoj.velka");
        RecordingView view;
        view.onDispatch = [&](int n) {
            if (c.meddle) c.meddle(n, game);
            if (n == c.cancelAfter) view.cancel = true;
        };
        TScriptRun run(v, game, view, {.ExtractThreads = threads, .JournalStep = {}});
        Outcome o;
        try {
            run.Install();
        } catch (const std::exception& e) {
            o.error = e.what();
        }
        if (c.link) {
            EXPECT_TRUE(RemoveSymlink(game + "/" + c.link));
        }
        o.tree = SnapshotTree(game);
        o.positions = view.positions;
        o.refused = view.refused;
        o.finished = run.Outcome().Finished;
        o.cancelled = run.Outcome().Cancelled;
        o.rolledBack = run.Outcome().RolledBack;
        o.ahead = run.Outcome().ExtractedAhead;
        EXPECT_EQ(Leftovers(game), std::vector<std::string>{});
        EXPECT_TRUE(fs::is_empty(outside)) << "something was written outside the game folder";
        return o;
    }
};

TEST_P(ExtractAhead, GivesWhatTheLinesOneByOneGive) {
    const AheadCase& c = GetParam();
    for (uint8_t compression : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(compression ? "zlib" : "stored");
        WritePackage(dir / "datumoj.velka", compression, c.script);
        const Outcome one = Run(c, 1);
        const Outcome many = Run(c, 4);
        EXPECT_EQ(one.ahead, 0u);
        EXPECT_GT(many.ahead, 0u) << "no member was extracted ahead";
        EXPECT_TRUE(many.tree == one.tree) << "the files differ";
        EXPECT_EQ(many.error, one.error);
        EXPECT_EQ(many.positions, one.positions);
        EXPECT_EQ(many.refused, one.refused);
        EXPECT_EQ(many.finished, one.finished);
        EXPECT_EQ(many.cancelled, one.cancelled);
        EXPECT_EQ(many.rolledBack, one.rolledBack);
        if (c.fails) {
            EXPECT_NE(many.error, "");
            EXPECT_TRUE(many.rolledBack);
            Put(dir / "before", c.before);
            // (What others did meanwhile stays.)
            if (!c.meddle) {
                EXPECT_TRUE(many.tree == SnapshotTree(dir / "before")) << "the folder is not as before the run";
            }
        } else {
            EXPECT_EQ(many.error, "");
        }
    }
}

std::string ManyLines(int count = kMembers) {
    std::string s;
    for (int k = 0; k < count; ++k) {
        s += "extract " + M(k) + " : " + (k % 3 ? "sub\\" : "") + "f" + std::to_string(k) + ".bin\n";
        if (k % 4 == 0) s += "progressmessage " + std::to_string(k) + "\n";
    }
    return s;
}

const Tree kGame = {
    {"sub", kDir}, {"malplena", kDir}, {"old.txt", "old"}, {"sub/f1.bin", "to be replaced"}, {"ro.txt", "ro"}};

INSTANTIATE_TEST_SUITE_P(
    Scripts, ExtractAhead,
    testing::Values(
        AheadCase{.name = "ManyMembers", .script = ManyLines(), .before = kGame},
        // A patch read from the package while later members are extracted ahead.
        AheadCase{.name = "PatchAmongTheExtracts",
                  .script = "extract m2 : a.bin\nfilepatch p.vcdiff : old.txt\nextract big : b.bin\n"
                            "extract big : c.bin\nextract m3 : d.bin\nextract big : e.bin\nextract big : f.bin\n",
                  .before = kGame},
        // Folders made, filled, emptied and removed by the lines before the
        // extracts, and one target written twice and one moved into.
        AheadCase{.name = "FoldersOfEarlierLines",
                  .script = "makedir neu\nextract m2 : neu\\a.bin\nextract m3 : neu\\b.bin\n"
                            "filemove neu\\a.bin : a.bin\nfilemove neu\\b.bin : b.bin\ndeletedir neu\n"
                            "makedir neu2\nextract m7 : neu2\\c.bin\nextract m8 : neu2\\c.bin\n"
                            "filemove old.txt : neu2\\d.bin\nextract m12 : neu2\\d.bin\n"
                            "deletedir malplena\nmakedir malplena\nextract m9 : malplena\\e.bin\n"
                            "deletedir malplena\nextract m4 : malplena\\f.bin\n",
                  .before = kGame},
        AheadCase{
            .name = "FolderRemovedBeforeItsExtract",
            .script = "extract m2 : a.bin\ndeletedir malplena\nextract m3 : malplena\\x.bin\nextract m7 : b.bin\n",
            .before = kGame,
            .fails = true},
        AheadCase{.name = "RefusedMissingAndEqualNames",
                  .script = "extract m2 : ..\\out.bin\nextract nenio : x.bin\nextract dup : dup.bin\n"
                            "extract m3 : \\\\lead.bin\nextract m4 : sub\\..\\x.bin\nextract m7 : sub\\x.bin\n"
                            "extract dup : sub\\x.bin\nextract m8 : y.bin\n",
                  .before = kGame},
        AheadCase{
            .name = "DamagedMemberInTheMiddle",
            .script = "extract m2 : a.bin\nextract m3 : b.bin\nextract bad : c.bin\nextract m7 : d.bin\nmakedir z\n",
            .before = kGame,
            .fails = true},
        AheadCase{.name = "CancelInTheMiddle", .script = ManyLines(), .before = kGame, .cancelAfter = 7},
        // A folder swapped for a link to outside the game folder after the
        // look-ahead began: the lines are refused and nothing lands outside.
        AheadCase{
            .name = "FolderSwappedForALink",
            .script = "extract m1 : x.bin\nextract m2 : sub\\a.bin\nextract m3 : sub\\b.bin\nextract m7 : c.bin\n",
            .before = kGame,
            .meddle =
                [](int n, const std::string& game) {
                    if (n != 1) return;
                    fs::rename(game + "/sub", game + "/sub.old");
                    ASSERT_TRUE(MakeSymlink(fs::path(game).parent_path().string() + "/ekstere", game + "/sub"));
                },
            .link = "sub"},
        // A target made read-only, and one made a folder, between the lines.
        AheadCase{.name = "TargetMadeReadOnly",
                  .script = "extract m1 : x.bin\nextract m2 : y.bin\nextract m3 : ro.txt\nextract m7 : z\n",
                  .before = kGame,
                  .meddle =
                      [](int n, const std::string& game) {
                          if (n == 1)
                              fs::permissions(game + "/ro.txt",
                                              fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                              fs::perm_options::remove);
                      },
                  .fails = true},
        AheadCase{.name = "TargetMadeAFolder",
                  .script = "extract m1 : x.bin\nextract m2 : y.bin\nextract m3 : sub\\in.bin\n",
                  .before = kGame,
                  .meddle =
                      [](int n, const std::string& game) {
                          if (n == 1) fs::create_directories(game + "/sub/in.bin");
                      },
                  .fails = true}),
    [](const testing::TestParamInfo<AheadCase>& i) { return std::string(i.param.name); });

#ifndef _WIN32

// A child process runs the script and dies at `point` (JournalStep) or when
// `killWhen` first holds; the parent then recovers the folder.
class ExtractAheadKill : public testing::Test {
protected:
    TempDir dir;
    std::string game = dir / "ludo";
    std::string package = dir / "datumoj.velka";

    void SetUp() override { Put(game, kGame); }

    Tree after;  // what the whole run gives

    // The number of points a whole run passes.
    int Points(unsigned threads) {
        int count = 0;
        TVelko v(package);
        RecordingView view;
        TScriptRun(v, game, view, {.ExtractThreads = threads, .JournalStep = [&] { ++count; }}).Install();
        after = SnapshotTree(game);
        Put(game, kGame);
        return count;
    }

    // The child's exit status: 0 killed, 1 the run ended first.
    int RunKilled(unsigned threads, int point, const std::function<bool()>& killWhen = {}) {
        const pid_t pid = fork();
        if (pid == 0) {
            TVelko v(package);
            int count = 0;
            const TRunOptions options{.ExtractThreads = threads, .JournalStep = [&] {
                                          if (++count == point) _exit(0);
                                      }};
            std::atomic<bool> done{false};
            std::thread watcher;
            if (killWhen)
                watcher = std::thread([&] {
                    while (!done)
                        if (killWhen()) _exit(0);
                });
            RecordingView view;
            try {
                TScriptRun(v, game, view, options).Install();
            } catch (...) {}
            done = true;
            if (watcher.joinable()) watcher.join();
            _exit(1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // As before the run; or, killed once it was committed, as after it.
    void ExpectRecovered() {
        const TRecoveryReport r = RecoverGameFolder(game);
        EXPECT_TRUE(r.Found);
        EXPECT_EQ(Leftovers(game), std::vector<std::string>{});
        Put(dir / "before", kGame);
        if (r.RolledBack)
            EXPECT_TRUE(SnapshotTree(game) == SnapshotTree(dir / "before")) << "the folder is not as before the run";
        else
            EXPECT_TRUE(SnapshotTree(game) == after) << "the folder is not as after the run";
    }
};

TEST_F(ExtractAheadKill, AtAnyPointNothingStaysAfterRecovery) {
    WritePackage(package, 1, ManyLines(10));
    const int points = Points(4);
    ASSERT_GT(points, 15);
    for (int at = 1; at <= points; ++at) {
        SCOPED_TRACE("killed at point " + std::to_string(at));
        ASSERT_EQ(RunKilled(4, at), 0);
        ExpectRecovered();
        Put(game, kGame);
    }
}

// A line's own temporary (nothing ahead) is written down under the name it
// is created with: killed while it is being written, recovery removes it.
TEST_F(ExtractAheadKill, WhileALineWritesItsOwnTemporary) {
    std::string big;
    for (int i = 0; big.size() < 48u << 20; ++i) big += "linio " + std::to_string(i) + " de granda dosiero\n";
    testpkg::Package p = testpkg::Package::Minimal("", "extract granda : sub\\f1.bin\n");
    p.Set("granda", big);
    p.Write(package);
    const int status = RunKilled(1, 0, [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(game + "/sub", ec))
            if (TReplacingFile::IsTempName(e.path().filename().string())) return true;
        return false;
    });
    if (status == 1) GTEST_SKIP() << "the member was written before its temporary was seen";
    ASSERT_EQ(status, 0);
    ExpectRecovered();
}

#endif

}  // namespace
