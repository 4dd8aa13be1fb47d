#include "archive/Vcdiff.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "platform/Md5.h"
#include "tests/common/TestData.h"

namespace {

constexpr int64_t kMiB = 1048576;
// The encoder's target window, and the decoder's source block.
constexpr int64_t kWindow = 8 * kMiB;
constexpr int64_t kBlock = 64 * 1024;

TMemoryStream Mem(const std::string& s) {
    TMemoryStream m;
    m.Assign(s.data(), s.size());
    return m;
}

// `base` with a few stretches rewritten, some shorter and some longer, as a
// translation changes texts inside a game file.
std::string Edited(const std::string& base, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s = base;
    for (int i = 0; i < 6 && !s.empty(); ++i) {
        const size_t at = rng() % s.size();
        const size_t cut = std::min<size_t>(rng() % 300, s.size() - at);
        s.replace(at, cut, Noise(rng() % 400, seed + i));
    }
    return s;
}

std::string Encode(const std::string& from, const std::string& to, const TVcdiffEncodeOptions& o = {}) {
    TMemoryStream a = Mem(from), b = Mem(to), out;
    VcdiffEncode(a, int64_t(from.size()), b, int64_t(to.size()), out, o);
    return out.AsString();
}

std::string Apply(const std::string& from, const std::string& patch) {
    TMemoryStream a = Mem(from), p = Mem(patch), out;
    const int64_t n = VcdiffApply(a, int64_t(from.size()), p, out);
    EXPECT_EQ(n, out.Size());
    return out.AsString();
}

TPatchDigests DigestsOf(const std::string& from, const std::string& to) {
    return {int64_t(from.size()), Md5Hex(from), int64_t(to.size()), Md5Hex(to)};
}

struct TSizeCase {
    const char* name;
    int64_t source, target;
};

class VcdiffSizes : public ::testing::TestWithParam<TSizeCase> {};

// Round trips at the sizes where the encoder's windows and the decoder's
// source blocks begin and end, with each secondary compression.
TEST_P(VcdiffSizes, RoundTrip) {
    const TSizeCase c = GetParam();
    const std::string from = Noise(size_t(c.source), 7);
    std::string to = from.substr(0, size_t(std::min(c.source, c.target)));
    if (int64_t(to.size()) < c.target) to += Noise(size_t(c.target) - to.size(), 8);
    if (to.size() > 1000) to = Edited(to, 9).substr(0, to.size());
    const struct {
        const char* name;
        TVcdiffEncodeOptions o;
    } kinds[] = {{"djw", {}}, {"none", {TVcdiffSecondary::None, true}}, {"fgk", {TVcdiffSecondary::Fgk, false}}};
    for (const auto& k : kinds) {
        // Each secondary compression once on small files; djw, the default, at every size.
        if (c.target > kMiB && k.o.Secondary != TVcdiffSecondary::Djw) continue;
        SCOPED_TRACE(k.name);
        const std::string patch = Encode(from, to, k.o);
        ASSERT_EQ(Apply(from, patch), to);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, VcdiffSizes,
    ::testing::Values(TSizeCase{"Empty", 0, 0}, TSizeCase{"EmptyToOne", 0, 1}, TSizeCase{"OneToEmpty", 1, 0},
                      TSizeCase{"OneByte", 1, 1}, TSizeCase{"BlockLess1", kBlock - 1, kBlock - 1},
                      TSizeCase{"Block", kBlock, kBlock}, TSizeCase{"BlockPlus1", kBlock + 1, kBlock + 1},
                      TSizeCase{"WindowLess1", kWindow - 1, kWindow - 1}, TSizeCase{"Window", kWindow, kWindow},
                      TSizeCase{"WindowPlus1", kWindow + 1, kWindow + 1},
                      TSizeCase{"ManyWindows", 3 * kWindow + 12345, 3 * kWindow + 777},
                      TSizeCase{"Small", 300000, 310000}, TSizeCase{"Grows", kBlock, 2 * kBlock + 3},
                      TSizeCase{"Shrinks", 2 * kBlock + 3, kBlock}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Vcdiff, IdentityIsSmallAndExact) {
    const std::string data = Noise(size_t(2 * kWindow + 5), 11);
    const std::string patch = Encode(data, data);
    EXPECT_LT(patch.size(), 1024u);
    EXPECT_EQ(Apply(data, patch), data);
}

TEST(Vcdiff, ScatteredEditsGiveASmallPatch) {
    const std::string from = Noise(size_t(4 * kMiB), 12);
    const std::string to = Edited(from, 13);
    const std::string patch = Encode(from, to);
    EXPECT_LT(patch.size(), 8192u);
    EXPECT_EQ(Apply(from, patch), to);
}

TEST(VcdiffChecked, AppliesWhenBothDigestsMatch) {
    const std::string from = Noise(300000, 1), to = Edited(from, 2);
    TMemoryStream a = Mem(from), p = Mem(Encode(from, to)), out;
    VcdiffApplyChecked(a, p, out, DigestsOf(from, to), "data.pak");
    EXPECT_EQ(out.AsString(), to);
}

// A source of the right size but other bytes, or another size, is refused
// before one byte is written.
TEST(VcdiffChecked, WrongSourceWritesNothing) {
    const std::string from = Noise(300000, 1), to = Edited(from, 2);
    const std::string patch = Encode(from, to);
    std::string other = from;
    other[123456] ^= 1;
    for (const std::string& given : {other, from.substr(1), from + "x"}) {
        SCOPED_TRACE(given.size());
        TMemoryStream a = Mem(given), p = Mem(patch), out;
        try {
            VcdiffApplyChecked(a, p, out, DigestsOf(from, to), "data.pak");
            FAIL() << "applied to a wrong source";
        } catch (const EPatchSourceError& e) {
            EXPECT_NE(std::string(e.what()).find("\"data.pak\""), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("version"), std::string::npos) << e.what();
        }
        EXPECT_EQ(out.Size(), 0);
    }
}

// Each check that can catch a damaged patch: the VCDIFF header, the window
// checksum, a patch cut short, and our digest of the result (a patch without
// window checksums, or one made for another result).
TEST(VcdiffChecked, DamagedPatchIsRefused) {
    const std::string from = Noise(300000, 3), to = Edited(from, 4);
    const std::string patch = Encode(from, to, {TVcdiffSecondary::None, true});
    const std::string bare = Encode(from, to, {TVcdiffSecondary::None, false});
    std::string notVcdiff = patch;
    notVcdiff[0] = 'X';
    // A byte of the added text, inside the data section of the one window.
    const std::string added = Noise(8, 4 + 0);
    std::string badData = patch, badBare = bare;
    ASSERT_NE(patch.find(added), std::string::npos);
    badData[patch.find(added) + 3] ^= 0x55;
    ASSERT_NE(bare.find(added), std::string::npos);
    badBare[bare.find(added) + 3] ^= 0x55;
    const std::string otherResult = Encode(from, Edited(from, 5), {TVcdiffSecondary::None, true});
    const struct {
        const char* name;
        std::string patch;
        const char* says;
    } cases[] = {
        {"header", notVcdiff, "damaged"},
        {"window checksum", badData, "checksum"},
        {"cut short", patch.substr(0, patch.size() / 2), "damaged"},
        {"empty", "", "ends early"},
        {"result digest, no window checksum", badBare, "result"},
        {"result digest, another result", otherResult, "result"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream a = Mem(from), p = Mem(c.patch), out;
        try {
            VcdiffApplyChecked(a, p, out, DigestsOf(from, to), "data.pak");
            FAIL() << "a damaged patch applied";
        } catch (const EPatchSourceError& e) {
            FAIL() << "taken for a wrong source: " << e.what();
        } catch (const EPatchError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// The source hashed while the result is built, as a filepatch line does:
// a wrong source is told as such once hashed, even where the patch fails on
// it; a file that already is the result is left for the caller to keep.
TEST(VcdiffToTemporary, TheSourceDecidesOnceHashed) {
    const std::string from = Noise(size_t(kBlock) + 5000, 21), to = Edited(from, 22);
    const std::string patch = Encode(from, to);
    std::string flipped = from;
    flipped[from.size() / 2] ^= 1;  // copied into the result: its window checksum fails
    EXPECT_THROW(Apply(flipped, patch), EPatchError);
    std::string damaged = patch;
    damaged[damaged.size() / 2] ^= 0x40;
    const struct {
        const char* name;
        std::string source, patch;
        TPatchDigests digests;
        int outcome;  // 0 applied, 1 already the result, 2 wrong source, 3 damaged
    } cases[] = {
        {"the source", from, patch, DigestsOf(from, to), 0},
        {"another version, the patch fails on it", flipped, patch, DigestsOf(from, to), 2},
        {"another version of another size", from + "x", patch, DigestsOf(from, to), 2},
        {"already the result, of the source's size", flipped, Encode(from, flipped), DigestsOf(from, flipped), 1},
        {"already the result, of another size", to, patch, DigestsOf(from, to), 1},
        {"a damaged patch on the source", from, damaged, DigestsOf(from, to), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream a = Mem(c.source), p = Mem(c.patch), out;
        try {
            const TPatchOutcome o = VcdiffApplyToTemporary(a, p, out, c.digests, "data.pak");
            EXPECT_EQ(int(o == TPatchOutcome::AlreadyResult), c.outcome);
            if (o == TPatchOutcome::Applied) EXPECT_EQ(out.AsString(), to);
        } catch (const EPatchSourceError& e) {
            EXPECT_EQ(c.outcome, 2) << e.what();
            EXPECT_NE(std::string(e.what()).find("\"data.pak\""), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("version"), std::string::npos) << e.what();
        } catch (const EPatchError& e) {
            EXPECT_EQ(c.outcome, 3) << e.what();
        }
    }
}

// A source read on the fly, of any size, whose byte at offset i follows from
// i; optionally one that cannot be read past `failFrom`.
class TPatternStream : public TStream {
public:
    explicit TPatternStream(int64_t size, int64_t failFrom = -1) : size_(size), failFrom_(failFrom) {}
    static uint8_t At(int64_t i) { return uint8_t((uint64_t(i) * 2654435761u) >> 13); }
    size_t Read(void* buf, size_t count) override {
        const size_t n = size_t(std::min<int64_t>(int64_t(count), size_ - pos_));
        if (failFrom_ >= 0 && pos_ + int64_t(n) > failFrom_) throw EReadError("Stream read error");
        read_ += int64_t(n);
        auto* b = static_cast<uint8_t*>(buf);
        for (size_t k = 0; k < n; ++k) b[k] = At(pos_ + int64_t(k));
        pos_ += int64_t(n);
        return n;
    }
    void Write(const void*, size_t) override {}
    int64_t Seek(int64_t offset, SeekOrigin origin) override {
        pos_ = origin == SeekOrigin::Begin ? offset : origin == SeekOrigin::Current ? pos_ + offset : size_ + offset;
        return pos_;
    }
    int64_t Size() override { return size_; }
    void SetSize(int64_t) override {}
    int64_t BytesRead() const { return read_; }

private:
    int64_t size_, failFrom_, pos_ = 0, read_ = 0;
};

void PutVarint(std::string& s, uint64_t v) {
    std::string r(1, char(v & 0x7F));
    while (v >>= 7) r.insert(r.begin(), char(0x80 | (v & 0x7F)));
    s += r;
}

// One window that copies `length` bytes from source offset `at`, by hand:
// header, window indicator VCD_SOURCE, the source segment, one COPY of the
// default code table (mode 0, size given separately).
std::string CopyPatch(uint64_t at, uint64_t length) {
    std::string inst(1, char(19)), addr, win;
    PutVarint(inst, length);
    PutVarint(addr, 0);
    PutVarint(win, length);  // target window length
    win += char(0);          // delta indicator
    PutVarint(win, 0);       // data section
    PutVarint(win, inst.size());
    PutVarint(win, addr.size());
    win += inst + addr;
    std::string p = "\xD6\xC3\xC4";
    p += '\0';
    p += '\0';
    p += char(1);  // VCD_SOURCE
    PutVarint(p, length);
    PutVarint(p, at);
    PutVarint(p, win.size());
    return p + win;
}

// Offsets past 4 GiB reach the right bytes, and the source is read in a few
// blocks only, never whole.
TEST(Vcdiff, SourceBeyondFourGiB) {
    const int64_t size = 5 * 1024 * kMiB + 3;
    for (const int64_t at : {int64_t(0), int64_t(4) * 1024 * kMiB - 100, size - 4096}) {
        SCOPED_TRACE(at);
        TPatternStream source(size);
        TMemoryStream p = Mem(CopyPatch(uint64_t(at), 4096)), out;
        ASSERT_EQ(VcdiffApply(source, size, p, out), 4096);
        for (int64_t k = 0; k < 4096; ++k) ASSERT_EQ(out.Memory()[k], TPatternStream::At(at + k)) << k;
    }
    // A copy that runs past the end of the source is an error, not a short result.
    TPatternStream source(size);
    TMemoryStream p = Mem(CopyPatch(uint64_t(size - 100), 4096)), out;
    EXPECT_THROW(VcdiffApply(source, size, p, out), EPatchError);
}

// Copies that jump to and fro over a 64 MiB source window, as the reverse
// patch of a translation makes them: the source is read about once, not
// once for every copy.
TEST(Vcdiff, JumpingCopiesReadTheSourceAboutOnce) {
    const int64_t size = 64 * kMiB, piece = 4096;
    const int places = 48, windows = 2000;
    TPatternStream source(size);
    std::string patch;
    std::vector<int64_t> from;
    for (int w = 0; w < windows; ++w) {
        from.push_back(int64_t((w * 29) % places) * (size / places) + (w % 7) * 100);
        const std::string one = CopyPatch(uint64_t(from.back()), uint64_t(piece));
        patch += w == 0 ? one : one.substr(5);
    }
    TMemoryStream p = Mem(patch), out;
    ASSERT_EQ(VcdiffApply(source, size, p, out), windows * piece);
    for (int w = 0; w < windows; w += 97)
        for (int64_t k = 0; k < piece; k += 511)
            ASSERT_EQ(out.Memory()[w * piece + k], TPatternStream::At(from[size_t(w)] + k)) << w << " " << k;
    EXPECT_LT(source.BytesRead(), 48 * kMiB);
}

// A source that cannot be read to its end: the system's error comes out,
// whether the decoder, its read-ahead or the hasher met it first.
TEST(Vcdiff, SourceReadErrorPassesOut) {
    const int64_t size = 16 * kMiB, bad = 5 * kMiB;
    {
        TPatternStream source(size, bad);
        TMemoryStream p = Mem(CopyPatch(uint64_t(8 * kMiB), 4096)), out;
        EXPECT_THROW(VcdiffApply(source, size, p, out), EReadError);
    }
    {
        // The copy reads only the readable start; the hasher reads on.
        TPatternStream source(size, bad);
        TMemoryStream p = Mem(CopyPatch(0, 4096)), out;
        const TPatchDigests d{size, Md5Hex("any"), 4096, Md5Hex("other")};
        EXPECT_THROW(VcdiffApplyToTemporary(source, p, out, d, "data.pak"), EReadError);
    }
}

// Windows of the largest size the decoder takes: the second one no longer
// fits beside the first in the budget and is written without overlap.
TEST(Vcdiff, LargestWindowsStayInTheBudget) {
    const int64_t size = 64 * kMiB, window = 16 * kMiB;
    const std::string second = CopyPatch(uint64_t(size - window), uint64_t(window));
    TPatternStream source(size);
    TMemoryStream p = Mem(CopyPatch(0, uint64_t(window)) + second.substr(5)), out;
    ASSERT_EQ(VcdiffApply(source, size, p, out), 2 * window);
    for (int64_t k = 0; k < 2 * window; k += 4093)
        ASSERT_EQ(out.Memory()[k], TPatternStream::At(k < window ? k : size - 2 * window + k)) << k;
}

// A window that claims more than the decoder allows fails cleanly.
TEST(Vcdiff, HugeWindowIsRefused) {
    TPatternStream source(64 * kMiB);
    TMemoryStream p = Mem(CopyPatch(0, 32 * kMiB)), out;
    EXPECT_THROW(VcdiffApply(source, 64 * kMiB, p, out), EPatchError);
}

TEST(PatchDigests, RoundTripAndRefusals) {
    const TPatchDigests d{5, Md5Hex("hello"), 0, Md5Hex("")};
    const TPatchDigests r = ParsePatchDigests(FormatPatchDigests(d));
    EXPECT_EQ(r.SourceSize, 5);
    EXPECT_EQ(r.SourceMd5, d.SourceMd5);
    EXPECT_EQ(r.ResultSize, 0);
    EXPECT_EQ(r.ResultMd5, d.ResultMd5);
    const std::string md5 = Md5Hex("x");
    // Blank lines and blanks around the words do not matter.
    const TPatchDigests spaced = ParsePatchDigests("\r\n\tsource  =\t7 " + md5 + " \r\n\r\nresult = 9 " + md5);
    EXPECT_EQ(spaced.SourceSize, 7);
    EXPECT_EQ(spaced.ResultSize, 9);
    EXPECT_EQ(spaced.ResultMd5, md5);
    for (const std::string& bad :
         {std::string(""), "source = 1 " + md5, "source = 1 " + md5 + "\nresult = -1 " + md5,
          "source = 1 " + md5 + "\nresult = 1 abc", "source = 1 " + md5 + "\nresult = 1 " + md5 + " extra",
          "source 1 " + md5 + "\nresult = 1 " + md5, "source = 1 " + md5 + "\nother = 1 " + md5,
          "source = 1x " + md5 + "\nresult = 1 " + md5,
          "source = 99999999999999999999 " + md5 + "\nresult = 1 " + md5}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParsePatchDigests(bad), EPatchError);
    }
    // The reason names the line that is off, or the line that is missing.
    const std::vector<std::pair<std::string, std::string>> told = {
        {"source = 1 " + md5 + "\n\nresult = 1 abc", "line 3 is not \"source = SIZE MD5\""},
        {"source = 1 " + md5, "the result line is missing"},
        {"", "the source line is missing"}};
    for (const auto& [bad, reason] : told) {
        try {
            ParsePatchDigests(bad);
            ADD_FAILURE() << bad;
        } catch (const EPatchError& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
}

}  // namespace
