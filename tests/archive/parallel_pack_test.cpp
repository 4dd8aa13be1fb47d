#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "archive/OrderedPacker.h"
#include "archive/VelkoArkivo.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestData.h"

namespace fs = std::filesystem;
using arkivo::RunOrderedPack;
using arkivo::TOrderedPackJob;

namespace {

// Compressible, but not so regular that deflate finishes it at once.
std::string Prose(size_t n, unsigned seed) {
    static const char* words[] = {"la ", "kato ", "dormas ", "sur ", "tapiŝo ", "kaj ", "sonĝas ", "pri ", "fiŝoj. "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += words[rng() % 9];
    s.resize(n);
    return s;
}

// The names in a folder that begin with `prefix`.
std::vector<std::string> Named(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
    }
    return found;
}

class ParallelPack : public testing::Test {
protected:
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> members;  // name, bytes

    void SetUp() override {
        std::mt19937 rng(5);
        for (int i = 0; i < 60; ++i) {
            const size_t n = rng() % 20000;
            members.emplace_back("mal\\" + std::to_string(i), i % 3 ? Prose(n, i) : Noise(n, i));
            if (i == 10 || i == 40) members.emplace_back("malplena" + std::to_string(i), "");
        }
        members.emplace_back("granda.txt", Prose(3 * 1048576 + 17, 100));
        members.emplace_back("hazarda.bin", Noise(2 * 1048576 + 3, 101));
        members.emplace_back("mal\\3", "the same name again");
        members.emplace_back("precize-unu-MiB", Prose(1048576, 102));
        members.emplace_back("fino", "z");
        for (size_t i = 0; i < members.size(); ++i) dir.Write("src/" + std::to_string(i), members[i].second);
    }

    // inPlaceFrom and indexRoom as TVelkoArkivo takes them; the defaults give
    // these few MB the back-to-back layout.
    std::string Pack(unsigned threads, const std::string& out, int64_t* progressed = nullptr,
                     int64_t inPlaceFrom = TVelkoArkivo().InPlaceFrom, int64_t indexRoom = -1) {
        TVelkoArkivo a;
        a.ArkivoInfo.Compression = 1;
        a.Threads = threads;
        a.InPlaceFrom = inPlaceFrom;
        a.IndexRoom = indexRoom;
        if (progressed) a.OnProgress = [progressed](int64_t n) { *progressed += n; };
        for (size_t i = 0; i < members.size(); ++i) a.AddFile(dir / ("src/" + std::to_string(i)), members[i].first);
        a.CreateArchive(dir / out);
        return dir.Read(out);
    }

    // Every member of the archive `name` reads back as its bytes.
    void ExpectMembersIn(const std::string& name) {
        TVelkoArkivo r;
        r.OpenArchive(dir / name);
        ASSERT_EQ(r.ArkivoInfo.FileList.size(), members.size());
        for (size_t i = 0; i < members.size(); ++i) {
            TMemoryStream m;
            r.ExtractFileToStream(static_cast<int32_t>(i), m);
            EXPECT_TRUE(m.AsString() == members[i].second) << members[i].first;
        }
    }
};

TEST_F(ParallelPack, EveryThreadCountWritesTheOneThreadBytes) {
    const std::string one = Pack(1, "one.velka");
    for (unsigned threads : {2u, 3u, 4u, 7u, 16u, 0u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        int64_t progressed = 0;
        const std::string many = Pack(threads, "many.velka", &progressed);
        ASSERT_EQ(many.size(), one.size());
        EXPECT_TRUE(many == one) << "the archives differ";
        int64_t total = 0;
        for (const auto& m : members) total += static_cast<int64_t>(m.second.size());
        EXPECT_EQ(progressed, total);
        EXPECT_EQ(Named(dir.Path(), "many.velkatemp"), std::vector<std::string>{});
    }
    // And the bytes are the members: read back, the last of equal names winning.
    ExpectMembersIn("one.velka");
}

// A large archive's data area is written where it stays, after room for the
// index: the zeros left over lie before DataStart, which readers take from the
// header. An index that outgrows its room gets the back-to-back layout.
TEST_F(ParallelPack, ALargeArchiveKeepsRoomForItsIndex) {
    const std::string backToBack = Pack(1, "one.velka");
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const std::string inPlace = Pack(threads, "in-place.velka", nullptr, 0);
        const auto* b = reinterpret_cast<const uint8_t*>(inPlace.data());
        const int32_t dataStart = GetInt32LE(b + 14), indexCSize = GetInt32LE(b + 22);
        EXPECT_GT(dataStart, 26 + indexCSize);
        EXPECT_LT(dataStart, 26 + indexCSize + 64 + indexCSize / 4) << "room kept far beyond the index";
        EXPECT_EQ(inPlace.find_first_not_of('\0', static_cast<size_t>(26 + indexCSize)),
                  static_cast<size_t>(dataStart));
        // Header and index aside, the same bytes as back to back.
        EXPECT_TRUE(inPlace.substr(static_cast<size_t>(dataStart)) ==
                    backToBack.substr(
                        static_cast<size_t>(GetInt32LE(reinterpret_cast<const uint8_t*>(backToBack.data()) + 14))));
        EXPECT_TRUE(inPlace == Pack(1, "in-place-1.velka", nullptr, 0)) << "the thread count changed the bytes";
        ExpectMembersIn("in-place.velka");

        EXPECT_TRUE(Pack(threads, "outgrown.velka", nullptr, 0, 10) == backToBack) << "an index beyond its room";
        EXPECT_EQ(Named(dir.Path(), ".velko-"), std::vector<std::string>{});
        EXPECT_EQ(Named(dir.Path(), "in-place.velkatemp"), std::vector<std::string>{});
    }
}

// The first member in list order that cannot be read decides the error, however
// the work was spread; nothing is written, and no temporary stays behind.
TEST_F(ParallelPack, FirstUnreadableMemberInListOrderDecidesTheError) {
    dir.Write("locked", "held without sharing");
    TFileStream holder(dir / "locked", FileMode::OpenReadExclusive);
    struct Case {
        const char* name;
        std::vector<std::string> extra;  // put after member 5, in this order
        std::string named;               // the path the error names
    } cases[] = {
        {"MissingThenLocked", {"gone", "locked"}, "gone"},
        {"LockedThenMissing", {"locked", "gone"}, "locked"},
        // A large member, started first, changes nothing.
        {"LockedBeforeALargeMember", {"locked", "src/62", "gone"}, "locked"},
    };
    for (const Case& c : cases) {
        for (unsigned threads : {1u, 4u})
            for (int64_t inPlaceFrom : {TVelkoArkivo().InPlaceFrom, int64_t{0}}) {
                SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads) +
                             (inPlaceFrom ? "" : ", in place"));
                TVelkoArkivo a;
                a.ArkivoInfo.Compression = 1;
                a.Threads = threads;
                a.InPlaceFrom = inPlaceFrom;
                for (size_t i = 0; i < members.size(); ++i) {
                    a.AddFile(dir / ("src/" + std::to_string(i)), members[i].first);
                    if (i == 5)
                        for (const std::string& e : c.extra) a.AddFile(dir / e, e);
                }
                try {
                    a.CreateArchive(dir / "out.velka");
                    ADD_FAILURE() << "no error";
                } catch (const EFOpenError& e) {
                    const std::string text = e.what();
                    EXPECT_NE(text.find(c.named + "\""), std::string::npos) << text;
                }
                EXPECT_FALSE(dir.Exists("out.velka"));
                EXPECT_EQ(Named(dir.Path(), "out.velka"), std::vector<std::string>{});
                EXPECT_EQ(Named(dir.Path(), ".velko-"), std::vector<std::string>{});
            }
    }
}

// The packer on its own, with members whose timing the test decides.
class OrderedPack : public testing::Test {
protected:
    TempDir dir;

    static std::string MemberBytes(size_t i) { return Noise(1000 + 3000 * (i % 5), static_cast<unsigned>(i)); }

    // Writes member i's bytes in uneven pieces, as deflate does.
    static int64_t WritePieces(size_t i, TStream& out, const std::function<void(int64_t)>& progress) {
        const std::string b = MemberBytes(i);
        for (size_t at = 0, step = 1 + i % 7; at < b.size(); at += step, step = step * 3 % 4999 + 1) {
            const size_t n = std::min(step, b.size() - at);
            out.Write(b.data() + at, n);
            progress(static_cast<int64_t>(n));
        }
        return static_cast<int64_t>(b.size());
    }
};

// Member 0 comes last in time: every other member must wait for its turn in
// memory or, past the budget, in the spill files, and still land in order.
TEST_F(OrderedPack, MembersLandInOrderWhateverOrderTheyFinishIn) {
    struct Case {
        int64_t budget;
        unsigned threads;
        bool spills;
    } cases[] = {{0, 2, true}, {5000, 3, true}, {64 * 1048576, 4, false}, {0, 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("budget " + std::to_string(c.budget) + ", threads " + std::to_string(c.threads));
        const size_t count = 40;
        std::mutex m;
        std::condition_variable cv;
        size_t finished = 0;
        bool spilled = false;
        TOrderedPackJob job;
        job.count = count;
        job.threads = c.threads;
        job.spillPrefix = dir / "payloadtemp";
        job.memoryBudget = c.budget;
        job.pack = [&](size_t i, unsigned, TStream& out, const std::function<void(int64_t)>& progress) {
            if (i == 0) {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return finished == count - 1; });
                spilled = !Named(dir.Path(), "payloadtemp.").empty();
            }
            const int64_t n = WritePieces(i, out, progress);
            std::lock_guard<std::mutex> lock(m);
            ++finished;
            cv.notify_all();
            return n;
        };
        int64_t progressed = 0;
        job.onProgress = [&](int64_t n) { progressed += n; };  // serialised by the packer
        std::string expected;
        std::vector<size_t> order;
        job.done = [&](size_t i, int64_t size, int64_t stored) {
            order.push_back(i);
            EXPECT_EQ(size, static_cast<int64_t>(MemberBytes(i).size()));
            EXPECT_EQ(stored, size);
        };
        for (size_t i = 0; i < count; ++i) expected += MemberBytes(i);

        TMemoryStream payload;
        RunOrderedPack(job, payload);
        EXPECT_TRUE(payload.AsString() == expected) << "payload differs";
        std::vector<size_t> inOrder(count);
        for (size_t i = 0; i < count; ++i) inOrder[i] = i;
        EXPECT_EQ(order, inOrder);
        EXPECT_EQ(progressed, static_cast<int64_t>(expected.size()));
        EXPECT_EQ(spilled, c.spills);
        EXPECT_EQ(Named(dir.Path(), "payloadtemp"), std::vector<std::string>{});
    }
}

// Member 5 fails first in time, member 2 later: member 2's error wins, only
// the members before it are done, and no spill file stays.
TEST_F(OrderedPack, TheFirstFailureInMemberOrderWins) {
    std::mutex m;
    std::condition_variable cv;
    bool fiveFailed = false;
    TOrderedPackJob job;
    job.count = 30;
    job.threads = 4;
    job.spillPrefix = dir / "payloadtemp";
    job.memoryBudget = 0;
    job.pack = [&](size_t i, unsigned, TStream& out, const std::function<void(int64_t)>& progress) -> int64_t {
        if (i == 2) {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return fiveFailed; });
            throw EReadError("two");
        }
        if (i == 5) {
            {
                std::lock_guard<std::mutex> lock(m);
                fiveFailed = true;
            }
            cv.notify_all();
            throw EReadError("five");
        }
        return WritePieces(i, out, progress);
    };
    std::vector<size_t> done;
    job.done = [&](size_t i, int64_t, int64_t) { done.push_back(i); };
    TMemoryStream payload;
    try {
        RunOrderedPack(job, payload);
        ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "two");
    }
    EXPECT_EQ(done, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(payload.AsString(), MemberBytes(0) + MemberBytes(1));
    EXPECT_EQ(Named(dir.Path(), "payloadtemp"), std::vector<std::string>{});
}

// A refusal while a member is recorded (the archive grew too large) stops the
// workers too, and nothing of theirs stays on disk.
TEST_F(OrderedPack, AFailureInTheCallingThreadStopsTheRun) {
    std::atomic<int> running{0};
    TOrderedPackJob job;
    job.count = 200;
    job.threads = 3;
    job.spillPrefix = dir / "payloadtemp";
    job.memoryBudget = 0;
    job.pack = [&](size_t i, unsigned, TStream& out, const std::function<void(int64_t)>& progress) {
        struct Count {
            std::atomic<int>& n;
            explicit Count(std::atomic<int>& c) : n(c) { ++n; }
            ~Count() { --n; }
        } count(running);
        return WritePieces(i, out, progress);
    };
    job.done = [&](size_t i, int64_t, int64_t) {
        if (i == 3) throw EArgumentError("too large");
    };
    TMemoryStream payload;
    EXPECT_THROW(RunOrderedPack(job, payload), EArgumentError);
    EXPECT_EQ(running.load(), 0);  // every worker has ended
    EXPECT_EQ(Named(dir.Path(), "payloadtemp"), std::vector<std::string>{});
}

}  // namespace
