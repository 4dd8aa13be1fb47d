// One filepatch line on a real game folder: the patch and its digests from a
// package, the old file kept until the result is whole and checked, every
// change journaled.
#include "engine/FilePatch.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive/Vcdiff.h"
#include "archive/VelkoArkivo.h"
#include "engine/Journal.h"
#include "platform/Md5.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestData.h"
#include "tests/common/TmpfsMount.h"
#include "tests/engine/TestPackage.h"

namespace fs = std::filesystem;

namespace {

struct Killed {};

using testpkg::Patch;
using testpkg::PatchDigests;

class FilePatch : public ::testing::Test {
protected:
    TempDir dir;
    std::string game = dir / "game";
    const std::string oldData = Noise(300000, 1);
    std::string newData;

    void SetUp() override {
        newData = oldData;
        newData.replace(1000, 5000, std::string(7000, 'T'));
        newData.replace(200000, 100, "La traduko");
        fs::create_directories(game);
        dir.Write("game/data.pak", oldData);
        dir.Write("game/other.txt", "stays");
    }

    // A package with the forward and the reverse patch, as the build makes it.
    std::string Package(const std::string& forward, const std::string& forwardDigests) {
        testpkg::Package p;
        p.Set("traduko\\data.pak.vcdiff", forward);
        p.Set("traduko\\data.pak.vcdiff.md5", forwardDigests);
        p.Set("inversa\\data.pak.vcdiff", Patch(newData, oldData));
        p.Set("inversa\\data.pak.vcdiff.md5", PatchDigests(newData, oldData));
        p.Write(dir / "datumoj.velka");
        return dir / "datumoj.velka";
    }
    std::string Package() { return Package(Patch(oldData, newData), PatchDigests(oldData, newData)); }

    void Run(const std::string& package, const std::string& member, TRunJournal* journal) {
        TVelkoArkivo a;
        a.OpenArchive(package);
        const sys::TConfinedFolder folder(game);
        ApplyFilePatch(a, member, folder.Resolve("data.pak"), "data.pak", journal);
    }
};

TEST_F(FilePatch, AppliesBothWaysAndLeavesAFinishedFileAlone) {
    const std::string package = Package();
    const auto before = SnapshotTree(game);
    Run(package, "traduko\\data.pak.vcdiff", nullptr);
    EXPECT_EQ(dir.Read("game/data.pak"), newData);
    Run(package, "traduko\\data.pak.vcdiff", nullptr);  // already the result: nothing to do
    EXPECT_EQ(dir.Read("game/data.pak"), newData);
    Run(package, "inversa\\data.pak.vcdiff", nullptr);
    Run(package, "inversa\\data.pak.vcdiff", nullptr);
    EXPECT_EQ(SnapshotDifferences(SnapshotTree(game), before), "");
}

// A game file of another version, a damaged patch, a wrong digest or a
// missing member: an error, and the folder as it was, without a temporary.
TEST_F(FilePatch, RefusalsChangeNothing) {
    std::string damaged = Patch(oldData, newData);
    damaged[damaged.size() / 2] ^= 0x40;
    const struct {
        const char* name;
        std::string forward, digests;
        std::string gameFile;
        const char* member;
        bool wrongSource;
        const char* told;  // a part of the error
    } cases[] = {
        // Of the source's size: told once the result is built, which goes unseen.
        {"another version", Patch(oldData, newData), PatchDigests(oldData, newData), oldData.substr(1) + "x",
         "traduko\\data.pak.vcdiff", true, "data.pak"},
        {"another version of another size", Patch(oldData, newData), PatchDigests(oldData, newData), oldData + "x",
         "traduko\\data.pak.vcdiff", true, "data.pak"},
        {"damaged patch", damaged, PatchDigests(oldData, newData), oldData, "traduko\\data.pak.vcdiff", false,
         "is damaged"},
        {"result digest", Patch(oldData, newData), PatchDigests(oldData, newData + "!"), oldData,
         "traduko\\data.pak.vcdiff", false, "is damaged"},
        {"unreadable digests", Patch(oldData, newData), "source = 1\r\n", oldData, "traduko\\data.pak.vcdiff", false,
         "in \"traduko\\data.pak.vcdiff.md5\" are not readable: line 1 is not"},
        {"no such member", Patch(oldData, newData), PatchDigests(oldData, newData), oldData, "traduko\\none.vcdiff",
         false, "no member \"traduko\\none.vcdiff\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("game/data.pak", c.gameFile);
        const std::string package = Package(c.forward, c.digests);
        const auto before = SnapshotTree(game);
        try {
            TRunJournal j(game, journal::TRunKind::Install);
            try {
                Run(package, c.member, &j);
            } catch (...) {
                j.Rollback();
                throw;
            }
            FAIL() << "applied";
        } catch (const EPatchSourceError& e) {
            EXPECT_TRUE(c.wrongSource) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.told), std::string::npos) << e.what();
        } catch (const EPatchError& e) {
            EXPECT_FALSE(c.wrongSource) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.told), std::string::npos) << e.what();
        }
        EXPECT_EQ(SnapshotDifferences(SnapshotTree(game), before), "");
    }
}

// A run killed at any point of the line: the next start puts the old file back.
TEST_F(FilePatch, KilledAnywhereTheJournalPutsTheOldFileBack) {
    const std::string package = Package();
    const auto before = SnapshotTree(game);
    int points = 0;
    {
        TRunJournal j(game, journal::TRunKind::Install);
        j.Step = [&] { ++points; };
        Run(package, "traduko\\data.pak.vcdiff", &j);
        j.Commit();
    }
    EXPECT_EQ(dir.Read("game/data.pak"), newData);
    ASSERT_GT(points, 2);
    for (int at = 1; at <= points; ++at) {
        SCOPED_TRACE(at);
        dir.Write("game/data.pak", oldData);
        int count = 0;
        try {
            TRunJournal j(game, journal::TRunKind::Install);
            j.Step = [&] {
                if (++count == at) throw Killed{};
            };
            Run(package, "traduko\\data.pak.vcdiff", &j);
        } catch (const Killed&) {}
        RecoverGameFolder(game);
        EXPECT_EQ(SnapshotDifferences(SnapshotTree(game), before), "");
    }
}

// No room for the result: the write error, and the old file untouched.
TEST_F(FilePatch, DiskFullKeepsTheOldFile) {
    const std::string small = dir / "small";
    TTmpfsMount mount(small, 512 * 1024);
    if (!mount.Mounted()) GTEST_SKIP() << mount.Why();
    game = small;
    dir.Write("small/data.pak", oldData);
    const std::string package = Package();
    const auto before = SnapshotTree(game);
    TRunJournal j(game, journal::TRunKind::Install);
    EXPECT_THROW(Run(package, "traduko\\data.pak.vcdiff", &j), EWriteError);
    j.Rollback();
    EXPECT_EQ(SnapshotDifferences(SnapshotTree(game), before), "");
}

}  // namespace
