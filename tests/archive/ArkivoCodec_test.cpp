#include "archive/ArkivoCodec.h"
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "archive/BlockPool.h"
#include "archive/VelkoArkivo.h"
#include "archive/ZlibStream.h"
#include "tests/archive/ArchiveBytes.h"
#include "tests/common/TempDir.h"
#include "tests/common/TestData.h"

using arkivo::kDeflateBlock;

namespace {

// Text with enough repeats to compress, and no zero bytes.
std::string Prose(size_t n, unsigned seed) {
    static const char* words[] = {"la ", "ludo ", "estas ", "tradukita ", "en ", "Esperanton. ", "\r\n", "fino "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += words[rng() % 8];
    s.resize(n);
    return s;
}

// The member's stored bytes, encoded on this thread alone or with `helpers`
// more threads of a block pool.
std::string Encode(const std::string& data, unsigned helpers) {
    TMemoryStream src, out;
    src.Assign(data.data(), data.size());
    src.SetPosition(0);
    const arkivo::TMode& zlib = *arkivo::FindMode(arkivo::kZlib);
    if (helpers == 0) {
        arkivo::TMemberEncoder e(zlib);
        EXPECT_EQ(e.Encode(src, out, {}), static_cast<int64_t>(data.size()));
        return out.AsString();
    }
    arkivo::TBlockPool pool(helpers + 1, 2);
    std::vector<std::thread> threads;
    for (unsigned w = 1; w <= helpers; ++w) threads.emplace_back([&pool, w] { pool.Serve(w); });
    {
        arkivo::TMemberEncoder e(zlib, &pool, 0);
        EXPECT_EQ(e.Encode(src, out, {}), static_cast<int64_t>(data.size()));
    }
    pool.Close();
    for (std::thread& t : threads) t.join();
    return out.AsString();
}

// zlib's own one-call inflate, which knows nothing of blocks.
std::string Uncompress(const std::string& z, size_t size) {
    std::string out(size + 1, '\0');
    uLongf len = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(z.data()),
                         static_cast<uLong>(z.size())),
              Z_OK);
    out.resize(len);
    return out;
}

size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

class BlockDeflate : public testing::TestWithParam<size_t> {};

TEST_P(BlockDeflate, OneZlibStreamWhateverTheThreads) {
    const size_t n = GetParam();
    const std::string data = Prose(n, static_cast<unsigned>(n));
    const std::string alone = Encode(data, 0);
    for (unsigned helpers : {1u, 3u, 8u}) {
        SCOPED_TRACE("helpers " + std::to_string(helpers));
        EXPECT_TRUE(Encode(data, helpers) == alone) << "the bytes depend on the threads";
    }
    EXPECT_TRUE(Uncompress(alone, n) == data);
    if (n <= kDeflateBlock) {
        // What fits in one block is exactly the plain stream of one call.
        EXPECT_TRUE(alone == hand::Zlib(data));
    } else {
        // Every block but the last ends on a byte boundary with an empty stored block.
        EXPECT_EQ(alone.substr(0, 2), "\x78\xDA");
        EXPECT_EQ(Count(alone, std::string("\x00\x00\xFF\xFF", 4)), (n - 1) / kDeflateBlock);
    }
    // The reader's one-call inflate takes it as any other stream.
    TMemoryStream z, back;
    z.Assign(alone.data(), alone.size());
    TVelkoArkivo::DecompressStream(z, back, static_cast<int64_t>(n));
    EXPECT_TRUE(back.AsString() == data);
}

INSTANTIATE_TEST_SUITE_P(AroundBlockBoundaries, BlockDeflate,
                         testing::Values(size_t{0}, size_t{1}, kDeflateBlock - 1, kDeflateBlock, kDeflateBlock + 1,
                                         2 * kDeflateBlock, 9 * kDeflateBlock + 12345),
                         [](const testing::TestParamInfo<size_t>& p) { return "size" + std::to_string(p.param); });

// A package of one large member: every thread count writes the same bytes,
// and the reader extracts the member from them.
TEST(BlockDeflateArchive, OneLargeMemberIsTheSameForEveryThreadCount) {
    TempDir dir;
    const std::string data = Prose(12 * kDeflateBlock + 3, 7) + Noise(3 * kDeflateBlock, 8);
    dir.Write("granda.dat", data);
    std::string first;
    for (unsigned threads : {1u, 2u, 6u, 0u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        TVelkoArkivo a;
        a.ArkivoInfo.Compression = 1;
        a.Threads = threads;
        a.AddFile(dir / "granda.dat", "granda.dat");
        a.CreateArchive(dir / "p.velka");
        const std::string bytes = dir.Read("p.velka");
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first);
    }
    TVelkoArkivo r;
    r.OpenArchive(dir / "p.velka");
    TMemoryStream m;
    r.ExtractFileToStream("granda.dat", m);
    EXPECT_TRUE(m.AsString() == data);
    r.ExtractFile("granda.dat", dir / "out.dat");
    EXPECT_TRUE(dir.Read("out.dat") == data);
}

}  // namespace
