// Damaged archives: sample archives made by our writer or laid out by hand,
// cut at every offset and with random bytes changed, go through the archive
// fuzz harness, which extracts every member by index and by name into streams
// and files and holds the results to the reader's promises (only Exception
// subclasses come out, a failed extraction leaves the old file and no
// temporary); the reader itself may raise only the two errors of a damaged
// archive. While they run,
// no single allocation may be larger than a small archive could justify.
// Then index fields that reach past 2 GiB, and members that overlap.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/VelkoArkivo.h"
#include "fuzz/harness/ArchiveHarness.h"
#include "platform/Errors.h"
#include "tests/archive/ArchiveBytes.h"
#include "tests/archive/EveryMode.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestData.h"

// ---- The largest allocation, watched while a test asks for it ----
//
// Every form of new and delete of this test program goes through here, so the
// sanitizer build sees matching pairs.
namespace {
std::atomic<bool> g_watch{false};
std::atomic<size_t> g_largest{0};

void* Allocate(size_t n) noexcept {
    if (g_watch.load(std::memory_order_relaxed)) {
        size_t seen = g_largest.load(std::memory_order_relaxed);
        while (n > seen && !g_largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {}
    }
    return std::malloc(n ? n : 1);
}
}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

namespace fs = std::filesystem;

// Far more than any archive of a few kilobytes can need (1 MiB copy buffers,
// members inflating to about a thousand times their stored bytes), far less
// than what a trusted count or size could ask for.
constexpr size_t kAllocationCeiling = 16u << 20;

class TWatchAllocations {
public:
    TWatchAllocations() {
        g_largest = 0;
        g_watch = true;
    }
    ~TWatchAllocations() { g_watch = false; }
    size_t Largest() const { return g_largest.load(); }
};

// An archive written by TVelkoArkivo from member files in `dir`.
std::string Written(const TempDir& dir, uint8_t mode, const std::vector<std::pair<std::string, std::string>>& members) {
    TVelkoArkivo w;
    w.ArkivoInfo.Compression = mode;
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string src = "src" + std::to_string(i);
        dir.Write(src, members[i].second);
        w.AddFile(dir / src, members[i].first);
    }
    w.CreateArchive(dir / "written.velka");
    return dir.Read("written.velka");
}

struct Sample {
    const char* name;
    std::vector<std::pair<std::string, std::string>> members;
    bool byHand = false;   // laid out by hand (everymode::Archive) instead of by our writer
    bool everyCut = true;  // false: random damage only (a larger sample)
};

const Sample kSamples[] = {
    {"several",
     {{"Velko\\agordoj.txt", "uninstallfile = forigo.velka\r\n" + std::string(300, 'k')},
      {"bruo", Noise(900, 3)},
      {"malplena", ""},
      {"dup", "first"},
      {"dup", "second one"}}},
    {"one", {{"a.txt", "abc"}}},
    {"none", {}},
    {"byHand", {{"a.txt", "abc"}, {"b", Noise(300, 7)}, {"c", ""}}, true},
    {"byHandWithSettings",
     {{"Velko\\agordoj.txt", std::string(800, 'k')}, {"b", Noise(2000, 8)}, {"c", ""}},
     true,
     false},
};

std::string Bytes(const TempDir& dir, int mode, const Sample& s) {
    if (!s.byHand) return Written(dir, static_cast<uint8_t>(mode), s.members);
    std::vector<hand::Member> members;
    for (const auto& [name, data] : s.members) members.push_back({name, data});
    return everymode::Archive(mode, members);
}

// The reader on its own: opening and every extraction may fail only with the
// errors of a damaged archive. True when the index loaded.
bool OnlyDamageErrors(const std::string& bytes) {
    const std::string path = velkofuzz::Scratch() / "strict.velka";
    velkofuzz::WriteFile(path, bytes);
    TVelkoArkivo a;
    try {
        a.OpenArchive(path);
    } catch (const EReadError&) {
        return false;
    } catch (const EZDecompressionError&) {
        return false;
    }
    for (int32_t i = 0; i < static_cast<int32_t>(a.ArkivoInfo.FileList.size()); ++i) {
        try {
            TMemoryStream byIndex, byName;
            a.ExtractFileToStream(i, byIndex);
            a.ExtractFileToStream(a.ArkivoInfo.FileList[static_cast<size_t>(i)].Name, byName);
            a.ExtractFile(i, velkofuzz::Scratch() / "strict.out");
        } catch (const EReadError&) {
        } catch (const EZDecompressionError&) {}
    }
    return a.VelkaLoaded;
}

void RunHarness(const std::string& bytes) {
    velkofuzz::Archive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

class ArkivoCorruption : public testing::TestWithParam<int> {
protected:
    TempDir dir;
};

TEST_P(ArkivoCorruption, EveryCutEndsCleanly) {
    for (const Sample& s : kSamples) {
        if (!s.everyCut) continue;
        const std::string full = Bytes(dir, GetParam(), s);
        ASSERT_NO_THROW(RunHarness(full)) << s.name;  // the whole archive reads
        TWatchAllocations watch;
        for (size_t cut = 0; cut < full.size(); ++cut) {
            SCOPED_TRACE(std::string(s.name) + " cut at " + std::to_string(cut));
            try {
                RunHarness(full.substr(0, cut));
                OnlyDamageErrors(full.substr(0, cut));
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
        EXPECT_LE(watch.Largest(), kAllocationCeiling) << s.name;
    }
}

TEST_P(ArkivoCorruption, RandomDamageEndsCleanly) {
    std::mt19937 rng(0x5EED0000u + static_cast<unsigned>(GetParam()));
    for (const Sample& s : kSamples) {
        const std::string full = Bytes(dir, GetParam(), s);
        TWatchAllocations watch;
        int loaded = 0;
        for (int round = 0; round < 300; ++round) {
            std::string bytes = full;
            for (size_t k = 0; k < bytes.size() / 100 + 1; ++k) bytes[rng() % bytes.size()] = static_cast<char>(rng());
            SCOPED_TRACE(std::string(s.name) + " round " + std::to_string(round));
            try {
                RunHarness(bytes);
                loaded += OnlyDamageErrors(bytes);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
        EXPECT_LE(watch.Largest(), kAllocationCeiling) << s.name;
        // Some damage must reach the members, not only the index.
        if (!s.members.empty()) {
            EXPECT_GT(loaded, 0) << s.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ArkivoCorruption, everymode::All(), everymode::Name);

// ---- Index fields at and past 2 GiB, and overlapping members ----

const std::string kTexts = hand::Text("name") + hand::Text("description");
const std::string kData = "0123456789abcdefghij";

// A stored archive whose one entry ("m") is given as it stands; kData follows
// the index, which ends at kStoredStart.
constexpr int32_t kStoredStart = 18 + 17 + 2 + 8;

std::string StoredEntry(int32_t dataStart, int32_t size, int32_t pointer) {
    const std::string index = kTexts + hand::Text("m") + hand::I32(size) + hand::I32(pointer);
    return hand::Header(0, 1, dataStart) + index + kData;
}

// A zlib archive whose one entry is given as it stands; one zlib stream of
// kData follows the index. Without a DataStart, the true one is written.
std::string ZlibEntry(std::optional<int32_t> dataStart, int32_t size, int32_t csize, int32_t pointer) {
    const std::string z = hand::Zlib(kData);
    const std::string index = kTexts + hand::Text("m") + hand::I32(size) + hand::I32(csize) + hand::I32(pointer);
    const std::string zi = hand::Zlib(index);
    return hand::Header(1, 1, dataStart.value_or(static_cast<int32_t>(26 + zi.size()))) +
           hand::I32(static_cast<int32_t>(index.size())) + hand::I32(static_cast<int32_t>(zi.size())) + zi + z;
}

struct BoundsCase {
    const char* name;
    std::string bytes;
    bool readable;  // else "Stream read error"
};

void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.name; }

class ArkivoBounds : public testing::TestWithParam<BoundsCase> {
protected:
    TempDir dir;
};

TEST_P(ArkivoBounds, ReadErrorWithoutAllocatingWhatTheIndexStates) {
    const BoundsCase& c = GetParam();
    dir.Write("a.velka", c.bytes);
    TVelkoArkivo a;
    a.OpenArchive(dir / "a.velka");
    ASSERT_TRUE(a.VelkaLoaded);
    dir.Write("target", "user file");
    TMemoryStream m;
    m.Assign("old", 3);
    TWatchAllocations watch;
    if (c.readable) {
        EXPECT_NO_THROW(a.ExtractFileToStream("m", m));
        EXPECT_NO_THROW(a.ExtractFile("m", dir / "target"));
        EXPECT_EQ(dir.Read("target"), m.AsString());
    } else {
        EXPECT_THROW(a.ExtractFileToStream("m", m), EReadError);
        if (everymode::Mode(a.ArkivoInfo.Compression).packed) {
            EXPECT_EQ(m.AsString(), "old");
        }
        EXPECT_THROW(a.ExtractFile("m", dir / "target"), EReadError);
        EXPECT_EQ(dir.Read("target"), "user file");
    }
    EXPECT_FALSE(dir.Exists("target.velko-tmp"));
    EXPECT_LE(watch.Largest(), size_t{2} << 20);
}

const int32_t kMax = 0x7FFFFFFF;
const auto kZ = static_cast<int32_t>(hand::Zlib(kData).size());

INSTANTIATE_TEST_SUITE_P(
    Cases, ArkivoBounds,
    testing::Values(
        // DataStart + Pointer: as int32 it would wrap to a negative offset.
        BoundsCase{"StoredStartPlusPointerPast4GiB", StoredEntry(0x7FFFFFF0, 3, 0x7FFFFFF0), false},
        BoundsCase{"StoredStartPlusPointerExactly2GiB", StoredEntry(kStoredStart, 3, kMax - kStoredStart + 1), false},
        BoundsCase{"StoredSizeEndsPast2GiB", StoredEntry(kStoredStart, kMax, 0), false},
        BoundsCase{"StoredSizeEndsOnePastTheFile", StoredEntry(kStoredStart, 21, 0), false},
        BoundsCase{"StoredPointerBackIntoTheHeader", StoredEntry(kStoredStart, 8, -kStoredStart), true},
        BoundsCase{"ZlibStartPlusPointerPast4GiB", ZlibEntry(0x7FFFFFF0, 20, kZ, 0x7FFFFFF0), false},
        BoundsCase{"ZlibCSizeEndsPast2GiB", ZlibEntry(std::nullopt, 20, kMax, 0), false},
        BoundsCase{"ZlibSizeHugeAndStreamSmall", ZlibEntry(std::nullopt, kMax, kZ, 0), false},
        BoundsCase{"ZlibNegativeStartAndPointer", ZlibEntry(-0x7FFFFFFF, 20, kZ, -0x7FFFFFFF), false}),
    [](const auto& info) { return std::string(info.param.name); });

// The format does not forbid two entries over the same bytes; each reads what
// lies there.
TEST(ArkivoOverlap, StoredMembersOverTheSameBytesReadWhatLiesThere) {
    TempDir dir;
    const std::string index = kTexts + hand::Text("a") + hand::I32(10) + hand::I32(0) + hand::Text("b") +
                              hand::I32(10) + hand::I32(5) + hand::Text("c") + hand::I32(20) + hand::I32(0);
    dir.Write("o.velka", hand::Header(0, 3, static_cast<int32_t>(18 + index.size())) + index + kData);
    TVelkoArkivo a;
    a.OpenArchive(dir / "o.velka");
    for (auto [name, bytes] :
         {std::pair{"a", kData.substr(0, 10)}, std::pair{"b", kData.substr(5, 10)}, std::pair{"c", kData}}) {
        SCOPED_TRACE(name);
        TMemoryStream m;
        a.ExtractFileToStream(name, m);
        EXPECT_EQ(m.AsString(), bytes);
    }
}

TEST(ArkivoOverlap, ZlibMembersSharingAStreamAndOneStartingInsideIt) {
    TempDir dir;
    const std::string z = hand::Zlib(kData);
    const auto cz = static_cast<int32_t>(z.size());
    const std::string index = kTexts + hand::Text("a") + hand::I32(20) + hand::I32(cz) + hand::I32(0) +
                              hand::Text("same") + hand::I32(20) + hand::I32(cz) + hand::I32(0) + hand::Text("inside") +
                              hand::I32(20) + hand::I32(cz - 3) + hand::I32(3);
    const std::string zi = hand::Zlib(index);
    dir.Write("o.velka", hand::Header(1, 3, static_cast<int32_t>(26 + zi.size())) +
                             hand::I32(static_cast<int32_t>(index.size())) +
                             hand::I32(static_cast<int32_t>(zi.size())) + zi + z);
    TVelkoArkivo a;
    a.OpenArchive(dir / "o.velka");
    TMemoryStream m;
    a.ExtractFileToStream("a", m);
    EXPECT_EQ(m.AsString(), kData);
    a.ExtractFileToStream("same", m);
    EXPECT_EQ(m.AsString(), kData);
    // The bytes from inside a stream are no zlib stream of their own.
    try {
        a.ExtractFileToStream("inside", m);
        ADD_FAILURE() << "read a stream from inside another";
    } catch (const EZDecompressionError&) {
    } catch (const EReadError&) {}
    EXPECT_EQ(m.AsString(), kData);
}

}  // namespace
