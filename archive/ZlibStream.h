// zlib streams of the archive, incremental in both directions so that no
// buffer is ever sized from a member's stated length: inflating pulls at most
// 1 MiB of input at a time, deflating is fed 1 MiB chunks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Stream.h"

namespace arkivo {

class TMemberCheck;
class TChunkSink;

// zlib parameters of every stream in the archive.
inline constexpr int kZlibLevel = 9;
inline constexpr int kZlibWindowBits = 15;
inline constexpr int kZlibMemLevel = 8;

// deflate cannot expand data by more than about 1032:1; a stated size beyond
// that for its compressed size is damage, not data.
inline constexpr int64_t kMaxInflateRatio = 1032;

// Members longer than this are deflated block by block, each block on any
// thread; what fits in one block is one plain deflate call. The archive's
// bytes depend on it, so it is part of what the writer writes.
inline constexpr size_t kDeflateBlock = 128 * 1024;
// The dictionary of each block: the bytes just before it.
inline constexpr size_t kDeflateWindow = 32 * 1024;

}  // namespace arkivo

// Compressed input that someone else has read already, piece by piece: each
// piece stays valid until the next call. An empty piece ends the input.
class TInputPieces {
public:
    virtual ~TInputPieces() = default;
    virtual const uint8_t* Next(size_t& n) = 0;
};

// Inflates one zlib stream (window bits 15: zlib header required) taken from
// at most compressedCount bytes at src's position, or from the pieces given.
class TInflateReader {
public:
    TInflateReader(TStream& src, int64_t compressedCount);
    ~TInflateReader();
    TInflateReader(const TInflateReader&) = delete;
    TInflateReader& operator=(const TInflateReader&) = delete;
    // The next stream, keeping zlib's state and the input buffer.
    void Restart(TStream& src, int64_t compressedCount);
    // The next stream, inflated straight from the pieces (no copy of its own).
    void Restart(TInputPieces& pieces);
    // Leaves the Adler-32 of this stream's output to the caller: the check
    // returned is run over the output elsewhere, where it costs nothing. It
    // learns the stored Adler-32 once the stream has ended and its input held
    // it whole, and passes while it has not (as inflate compares only then).
    // Call after Restart, before the first Read.
    std::shared_ptr<arkivo::TMemberCheck> DeferCheck();

    // Up to count inflated bytes; fewer only when the zlib stream has ended or
    // its input ran out. Throws EZDecompressionError with zlib's text on
    // damaged data, EReadError when src ends before compressedCount bytes.
    // `last`: no more is wanted after this, so zlib need not keep its window.
    size_t Read(void* buf, size_t count, bool last = false);
    bool Ended() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Deflates src from its position to its end into dst at dst's position, as one
// complete zlib stream (level 9, method 8, window bits 15, memory level 8,
// default strategy), fed in chunks of at most 1 MiB without flushing between
// them, so the bytes equal those of deflating the whole input held in memory.
// onChunk, if set, is told each chunk's input size (it may throw to stop).
// Returns the number of input bytes.
int64_t DeflateStream(TStream& src, TStream& dst, const std::function<void(int64_t)>& onChunk = {});

// The same for one stream after another, keeping the deflate state and the
// buffers between them: what a thread that packs many members uses. The bytes
// equal those of DeflateStream.
class TDeflater {
public:
    TDeflater();
    ~TDeflater();
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;
    int64_t Deflate(TStream& src, TStream& dst, const std::function<void(int64_t)>& onChunk = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One block of a stream that is compressed block by block, each block on any
// thread: raw deflate primed with the dictionary (the up to 32 KiB of input
// before the block) and ended on a byte boundary (Z_SYNC_FLUSH), the last
// block with the end of the deflate data. Put behind the zlib header and
// followed by the combined Adler-32, the blocks form one ordinary zlib stream
// whose bytes depend only on the input and the block size.
class TBlockDeflater {
public:
    TBlockDeflater();
    ~TBlockDeflater();
    TBlockDeflater(const TBlockDeflater&) = delete;
    TBlockDeflater& operator=(const TBlockDeflater&) = delete;
    // Replaces out with the block's deflate data; returns the block's Adler-32.
    uint32_t Compress(const uint8_t* dict, size_t dictLen, const uint8_t* in, size_t n, bool last,
                      std::vector<uint8_t>& out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The zlib header of every stream in the archive (level 9, window 15).
inline constexpr uint8_t kZlibHeader[2] = {0x78, 0xDA};
// The Adler-32 of a followed by b, from theirs and b's length.
uint32_t Adler32Combine(uint32_t a, uint32_t b, int64_t lengthB);

namespace arkivo {
// Inflates exactly `count` bytes of z's stream into dst in chunks of at most
// 1 MiB, each straight into the room that dst offers. EReadError when the
// stream yields fewer.
void InflateCount(TInflateReader& z, TChunkSink& dst, int64_t count, const std::function<void(int64_t)>& progress);
}  // namespace arkivo

// Reads until count bytes or the end of src; returns the bytes read.
size_t ReadFull(TStream& src, void* buf, size_t count);
