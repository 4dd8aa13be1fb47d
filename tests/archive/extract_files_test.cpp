#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "archive/VelkoArkivo.h"
#include "platform/Errors.h"
#include "platform/ReplacingFile.h"
#include "tests/archive/ArchiveBytes.h"
#include "tests/archive/EveryMode.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestData.h"

namespace fs = std::filesystem;

namespace {

const std::vector<hand::Member> kMembers = {
    {"a", "first"},
    {"granda", Noise(3 * 1048576 + 11, 3)},  // several pieces
    {"c", "third member"},
    {"malplena", ""},
    {"e", std::string(70000, 'e')},
};

// Extracting many members at once, on one thread with writing behind
// inflating or on several: the files and the failures are those of
// extracting them one after another.
class ExtractFiles : public testing::TestWithParam<std::tuple<int, unsigned>> {
protected:
    TempDir dir;
    std::vector<int32_t> all{0, 1, 2, 3, 4};

    static int Mode() { return std::get<0>(GetParam()); }
    static unsigned Threads() { return std::get<1>(GetParam()); }
    std::string Archive() {
        dir.Write("t.velka", everymode::Archive(Mode(), kMembers));
        return dir / "t.velka";
    }
    std::string Out(int32_t i) const { return dir / ("out-" + kMembers[static_cast<size_t>(i)].name); }
};

TEST_P(ExtractFiles, EveryMemberLandsInItsFileInOrder) {
    TVelkoArkivo a;
    a.Threads = Threads();
    a.OpenArchive(Archive());
    int64_t progressed = 0;
    a.OnProgress = [&](int64_t n) { progressed += n; };
    std::vector<int32_t> asked;
    dir.Write("out-c", "an old file, replaced");
    a.ExtractFiles(all, [&](int32_t i) {
        asked.push_back(i);
        return Out(i);
    });
    EXPECT_EQ(asked, all);
    int64_t total = 0;
    for (int32_t i : all) {
        SCOPED_TRACE(kMembers[static_cast<size_t>(i)].name);
        EXPECT_TRUE(dir.Read("out-" + kMembers[static_cast<size_t>(i)].name) == kMembers[static_cast<size_t>(i)].data);
        total += static_cast<int64_t>(kMembers[static_cast<size_t>(i)].data.size());
    }
    EXPECT_TRUE(dir.Temporaries().empty());
    EXPECT_EQ(progressed, total);
}

TEST_P(ExtractFiles, AFailureStopsWhereTheLoopWouldStop) {
    struct Case {
        const char* name;
        std::vector<int32_t> indexes;
        int32_t throwingTarget;  // Target throws for this member, -1 never
        bool missingFolder;      // member c's file lies in a folder that is not there
        bool zlibOnly;
        int damaged;  // member c's zlib stream: 1 its data, 2 its checksum
        size_t failedAt;
    } cases[] = {
        {"TargetRefuses", {0, 1, 2, 3, 4}, 2, false, false, 0, 2},
        {"FileCannotBeCreated", {0, 1, 2, 3, 4}, -1, true, false, 0, 2},
        {"IndexOutOfRange", {0, 1, 99, 3, 4}, -1, false, false, 0, 2},
        {"DamagedMember", {0, 1, 2, 3, 4}, -1, false, true, 1, 2},
        {"DamagedChecksum", {0, 1, 2, 3, 4}, -1, false, true, 2, 2},
        {"DamagedChecksumAlone", {2}, -1, false, true, 2, 0},
    };
    for (const Case& c : cases) {
        if (c.zlibOnly && Mode() != arkivo::kZlib) continue;
        SCOPED_TRACE(c.name);
        std::string bytes = everymode::Archive(Mode(), kMembers);
        if (c.damaged) {
            TVelkoArkivo probe;
            dir.Write("t.velka", bytes);
            probe.OpenArchive(dir / "t.velka");
            const TVelkoArkivoFile& e = probe.ArkivoInfo.FileList[2];
            const size_t at = static_cast<size_t>(probe.ArkivoInfo.DataStart + e.Pointer);
            if (c.damaged == 1)
                bytes.replace(at + 2, 6, "\xFF\xFF\xFF\xFF\xFF\xFF");
            else
                bytes[at + static_cast<size_t>(e.CSize) - 1] ^= 0x01;
        }
        dir.Write("t.velka", bytes);
        for (int32_t i : all) fs::remove(Out(i));
        dir.Write("out-c", "old");
        TVelkoArkivo a;
        a.Threads = Threads();
        a.OpenArchive(dir / "t.velka");
        std::vector<int32_t> asked;
        size_t failedAt = 99;
        bool raised = false;
        try {
            a.ExtractFiles(
                c.indexes,
                [&](int32_t i) {
                    asked.push_back(i);
                    if (i == c.throwingTarget) throw Exception("refused");
                    if (i == 2 && c.missingFolder) return dir / "nowhere/out-c";
                    return Out(i);
                },
                &failedAt);
        } catch (const EZDecompressionError&) {
            raised = true;
            EXPECT_NE(c.damaged, 0);
        } catch (const Exception&) {
            raised = true;
            EXPECT_EQ(c.damaged, 0);
        }
        EXPECT_TRUE(raised);
        EXPECT_EQ(failedAt, c.failedAt);
        // Before the failure every file is complete; the failing one keeps the
        // old file; after it nothing is put in place, and no temporary stays.
        const bool before = c.indexes.front() == 0;
        EXPECT_EQ(dir.Exists("out-a") && dir.Read("out-a") == kMembers[0].data, before);
        EXPECT_EQ(dir.Exists("out-granda") && dir.Read("out-granda") == kMembers[1].data, before);
        EXPECT_EQ(dir.Read("out-c"), "old");
        EXPECT_FALSE(dir.Exists("out-malplena"));
        EXPECT_FALSE(dir.Exists("out-e"));
        EXPECT_TRUE(dir.Temporaries().empty());
        // One thread begins nothing after the failure; several may have asked
        // for later targets while the failing member was inflated, but never
        // after a target that failed.
        if (Threads() == 1 || c.throwingTarget >= 0)
            for (int32_t i : asked) EXPECT_LE(i, 2);
        if (Threads() == 1 && c.throwingTarget < 0 && c.indexes[c.failedAt] == 2) {
            EXPECT_EQ(asked.back(), 2);
        }
        // The object stays usable.
        a.ExtractFile(4, Out(4));
        EXPECT_TRUE(dir.Read("out-e") == kMembers[4].data);
    }
}

// Stored lengths that run past the end of each zlib stream: the reader
// stops at the stream's end, and the bytes after it, read ahead already,
// must not reach the next member.
TEST(ExtractFilesZlib, BytesAfterAStreamStayWithItsMember) {
    TempDir dir;
    std::string index = hand::Text("name") + hand::Text("description"), data;
    for (size_t i = 0; i < kMembers.size(); ++i) {
        const std::string z = hand::Zlib(kMembers[i].data) + Noise(i == 1 ? 2 * 1048576 + 7 : 300, 40 + i);
        index += hand::Text(kMembers[i].name) + hand::I32(static_cast<int32_t>(kMembers[i].data.size())) +
                 hand::I32(static_cast<int32_t>(z.size())) + hand::I32(static_cast<int32_t>(data.size()));
        data += z;
    }
    const std::string zi = hand::Zlib(index);
    dir.Write("t.velka", hand::Header(1, static_cast<int32_t>(kMembers.size()), static_cast<int32_t>(26 + zi.size())) +
                             hand::I32(static_cast<int32_t>(index.size())) +
                             hand::I32(static_cast<int32_t>(zi.size())) + zi + data);
    TVelkoArkivo a;
    a.OpenArchive(dir / "t.velka");
    a.ExtractFiles({0, 1, 2, 3, 4}, [&](int32_t i) { return dir / ("out" + std::to_string(i)); });
    for (size_t i = 0; i < kMembers.size(); ++i) {
        SCOPED_TRACE(kMembers[i].name);
        EXPECT_TRUE(dir.Read("out" + std::to_string(i)) == kMembers[i].data);
    }
}

// One large member is read ahead on a thread of its own: intact, it lands
// whole; damaged, the error is that of reading it in turn, the old file stays
// and no temporary is left.
TEST(ExtractFilesZlib, OneLargeMemberReadAheadGivesTheSameResults) {
    TempDir dir;
    const std::vector<hand::Member> one = {{"granda", Noise(5 * 1048576 + 7, 8)}};
    const std::string good = hand::Compressed(one);
    dir.Write("t.velka", good);
    TVelkoArkivo probe;
    probe.OpenArchive(dir / "t.velka");
    const TVelkoArkivoFile e = probe.ArkivoInfo.FileList[0];
    const size_t at = static_cast<size_t>(probe.ArkivoInfo.DataStart + e.Pointer);
    probe.CloseArchive();
    ASSERT_GE(e.CSize, 4 * 1048576) << "not large enough to be read ahead";
    for (int damage : {0, 1, 2}) {
        SCOPED_TRACE(damage == 0 ? "intact" : damage == 1 ? "damaged data" : "damaged checksum");
        std::string bytes = good;
        if (damage == 1) bytes.replace(at + 2, 6, "\xFF\xFF\xFF\xFF\xFF\xFF");
        if (damage == 2) bytes[at + static_cast<size_t>(e.CSize) - 1] ^= 0x01;
        dir.Write("t.velka", bytes);
        dir.Write("out", "old");
        TVelkoArkivo a;
        a.OpenArchive(dir / "t.velka");
        if (damage == 0) {
            a.ExtractFile(0, dir / "out");
            EXPECT_TRUE(dir.Read("out") == one[0].data);
        } else {
            EXPECT_THROW(a.ExtractFile(0, dir / "out"), EZDecompressionError);
            EXPECT_EQ(dir.Read("out"), "old");
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2)
            << "a temporary stayed";
    }
}

// Many members on several threads, two of them damaged: the first damaged
// one in member order decides the error, though the later one, being small,
// fails first; every file before it is in place, none after it.
TEST(ExtractFilesParallel, TheFirstFailureInMemberOrderWins) {
    TempDir dir;
    std::vector<hand::Member> members;
    for (int i = 0; i < 120; ++i)
        members.push_back(
            {"m" + std::to_string(i), i == 7 ? Noise(4 * 1048576, 9) : Noise(static_cast<size_t>(i) * 97, i)});
    std::string bytes = hand::Compressed(members);
    dir.Write("t.velka", bytes);
    TVelkoArkivo probe;
    probe.OpenArchive(dir / "t.velka");
    auto damage = [&](size_t i) {  // its checksum, found only at its end
        const TVelkoArkivoFile& e = probe.ArkivoInfo.FileList[i];
        bytes[static_cast<size_t>(probe.ArkivoInfo.DataStart + e.Pointer + e.CSize - 1)] ^= 0x01;
    };
    damage(7);
    damage(40);
    probe.CloseArchive();
    dir.Write("t.velka", bytes);
    std::vector<int32_t> all;
    for (int32_t i = 0; i < 120; ++i) all.push_back(i);
    for (unsigned threads : {1u, 4u, 16u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        for (int32_t i : all) fs::remove(dir / ("out" + std::to_string(i)));
        TVelkoArkivo a;
        a.Threads = threads;
        a.OpenArchive(dir / "t.velka");
        size_t failedAt = 0;
        EXPECT_THROW(a.ExtractFiles(
                         all, [&](int32_t i) { return dir / ("out" + std::to_string(i)); }, &failedAt),
                     EZDecompressionError);
        EXPECT_EQ(failedAt, 7u);
        for (int32_t i : all) {
            const std::string out = dir / ("out" + std::to_string(i));
            if (i < 7) {
                EXPECT_TRUE(dir.Exists("out" + std::to_string(i)) &&
                            dir.Read("out" + std::to_string(i)) == members[i].data)
                    << i;
            } else {
                EXPECT_FALSE(fs::exists(out)) << i;
            }
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 8)
            << "a temporary stayed";
    }
}

INSTANTIATE_TEST_SUITE_P(ModesAndThreads, ExtractFiles, testing::Combine(everymode::All(), testing::Values(1u, 4u)),
                         [](const testing::TestParamInfo<std::tuple<int, unsigned>>& p) {
                             return everymode::Label(std::get<0>(p.param)) + "Threads" +
                                    std::to_string(std::get<1>(p.param));
                         });

}  // namespace
