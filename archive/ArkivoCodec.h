// The compression modes of the archive, in one place: what each mode means
// for the header and the index, and how a member's stored bytes turn into
// its bytes and back. The reader and the writer ask here and nowhere else,
// so another mode is one more entry in the table and one more branch below.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "archive/ArkivoFormat.h"
#include "platform/Stream.h"

class TInflateReader;
class TInputPieces;

namespace arkivo {

class TChunkSink;
class TBlockPool;

// Members longer than this are deflated block by block, each block on any
// thread; what fits in one block is one plain deflate call. The archive's
// bytes depend on it, so it is part of what the writer writes.
inline constexpr size_t kDeflateBlock = 128 * 1024;
// The dictionary of each block: the bytes just before it.
inline constexpr size_t kDeflateWindow = 32 * 1024;

struct TMode {
    uint8_t code = 0;
    // IndexSize and IndexCSize follow the header, and the index is one zlib stream.
    bool packedIndex = false;
    // Entries carry CSize, and a member's stored bytes are one zlib stream of CSize bytes.
    bool inflates = false;

    int64_t IndexStart() const { return packedIndex ? kZlibIndexStart : kStoredIndexStart; }
    int64_t MinEntry() const { return inflates ? kMinEntryZlib : kMinEntryStored; }
    // The bytes member (size, csize) occupies in the data area.
    int64_t StoredLength(int32_t size, int32_t csize) const { return inflates ? csize : size; }
    // The most bytes that `stored` bytes of this mode can yield.
    int64_t MostYield(int64_t stored) const { return inflates ? stored * kMaxInflateRatio : stored; }
};

// The mode of that header byte, or null for one this version does not know.
const TMode* FindMode(uint8_t compression);

// Inflates exactly `count` bytes of z's stream into dst in chunks of at most
// 1 MiB, each straight into the room that dst offers. EReadError when the
// stream yields fewer.
void InflateCount(TInflateReader& z, TChunkSink& dst, int64_t count, const std::function<void(int64_t)>& progress);

// Turns members' stored bytes into their bytes, keeping zlib's state from one
// member to the next.
class TMemberDecoder {
public:
    TMemberDecoder();
    ~TMemberDecoder();
    TMemberDecoder(const TMemberDecoder&) = delete;
    TMemberDecoder& operator=(const TMemberDecoder&) = delete;

    // Gives the `size` bytes of the member whose stored bytes (`stored` of
    // them) lie at `offset` in `file` to dst in chunks of at most 1 MiB.
    // `input`, if set, holds those stored bytes read ahead. Raises EReadError
    // when they run past the file's end (`fileSize`) or yield too few bytes,
    // EZDecompressionError for damaged data.
    void Decode(const TMode& mode, TStream& file, int64_t fileSize, int64_t offset, int32_t size, int32_t stored,
                TInputPieces* input, TChunkSink& dst, const std::function<void(int64_t)>& progress);

private:
    std::unique_ptr<TInflateReader> inflater_;
};

// Turns a member's bytes into its stored bytes. One encoder per thread: it
// keeps zlib's state from one member to the next.
class TMemberEncoder {
public:
    // pool: where blocks of a large member are compressed, or null for this
    // thread alone; worker: the caller's number in the pool.
    TMemberEncoder(const TMode& mode, TBlockPool* pool = nullptr, unsigned worker = 0);
    ~TMemberEncoder();
    TMemberEncoder(const TMemberEncoder&) = delete;
    TMemberEncoder& operator=(const TMemberEncoder&) = delete;

    // src from its position to its end into out at out's position; onChunk is
    // told each input chunk's size (it may throw to stop). Returns the input size.
    int64_t Encode(TStream& src, TStream& out, const std::function<void(int64_t)>& onChunk);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace arkivo
