// The compression modes of the archive, as one table: each mode is one row
// that says what its header byte is called, how it lays out the header and
// the index, and how a member's stored bytes turn into its bytes and back.
// The reader, the writer and velka ask the table and never name a mode; a new
// mode is one codec file that defines its row and one line in the table
// (ArkivoCodec.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "archive/ArkivoFormat.h"
#include "platform/Stream.h"

class TInputPieces;

namespace arkivo {

class TChunkSink;
class TBlockPool;

// A mode's decoding of members, one per thread, kept from member to member.
class TCodecDecoder {
public:
    virtual ~TCodecDecoder() = default;
    // See TMemberDecoder::Decode.
    virtual void Decode(TStream& file, int64_t fileSize, int64_t offset, int32_t size, int32_t stored,
                        TInputPieces* input, TChunkSink& dst, const std::function<void(int64_t)>& progress) = 0;
};

// A mode's encoding of members, one per thread, kept from member to member.
class TCodecEncoder {
public:
    virtual ~TCodecEncoder() = default;
    // See TMemberEncoder::Encode.
    virtual int64_t Encode(TStream& src, TStream& out, const std::function<void(int64_t)>& onChunk) = 0;
};

// The plain index pulled out of its packed form: fewer bytes than asked only
// once the stream has ended.
class TIndexReader {
public:
    virtual ~TIndexReader() = default;
    virtual size_t Read(void* buf, size_t count) = 0;
};

struct TMode {
    uint8_t code = 0;  // the header's compression byte
    // velka's word for the mode (`velka pack --mode`, `velka list`), and one
    // line that tells a translator what it does.
    const char* name = "";
    const char* summary = "";
    // Packed layout: IndexSize and IndexCSize follow the header, the index is
    // one stream of this mode, entries carry CSize, and a member's stored
    // bytes are one stream of CSize bytes. Otherwise the index and the
    // members are stored as they are.
    bool packed = false;
    // The most bytes one stored byte can yield.
    int64_t maxRatio = 1;
    // Members longer than this are encoded block by block on a pool of
    // threads; 0 never.
    size_t blockSize = 0;
    // Decoding costs more than reading: members are decoded several at once
    // and their stored bytes read ahead on a thread of their own.
    bool decodesAside = false;

    std::unique_ptr<TCodecEncoder> (*newEncoder)(TBlockPool* pool, unsigned worker) = nullptr;
    std::unique_ptr<TCodecDecoder> (*newDecoder)() = nullptr;
    // Packed layout only: the plain index into its stored form at out's
    // position, and a reader of the plain index from `stored` bytes at src's
    // position.
    void (*packIndex)(TStream& plain, TStream& out) = nullptr;
    std::unique_ptr<TIndexReader> (*openIndex)(TStream& src, int64_t stored) = nullptr;

    int64_t IndexStart() const { return packed ? kPackedIndexStart : kPlainIndexStart; }
    int64_t MinEntry() const { return packed ? kMinEntryPacked : kMinEntryPlain; }
    // The bytes member (size, csize) occupies in the data area.
    int64_t StoredLength(int32_t size, int32_t csize) const { return packed ? csize : size; }
    // The most bytes that `stored` bytes of this mode can yield.
    int64_t MostYield(int64_t stored) const { return stored * maxRatio; }
};

// Every mode this version knows, in the order of their codes.
std::span<const TMode* const> Modes();
// The mode of that header byte or of that name, or null for one this version
// does not know.
const TMode* FindMode(uint8_t compression);
const TMode* FindModeNamed(std::string_view name);

// Turns members' stored bytes into their bytes through the mode's decoder,
// made on first use and kept from one member to the next.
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
    // the codec's error for damaged data.
    void Decode(const TMode& mode, TStream& file, int64_t fileSize, int64_t offset, int32_t size, int32_t stored,
                TInputPieces* input, TChunkSink& dst, const std::function<void(int64_t)>& progress);

private:
    const TMode* mode_ = nullptr;
    std::unique_ptr<TCodecDecoder> impl_;
};

// Turns a member's bytes into its stored bytes. One encoder per thread: it
// keeps the codec's state from one member to the next.
class TMemberEncoder {
public:
    // pool: where blocks of a large member are encoded, or null for this
    // thread alone; worker: the caller's number in the pool.
    explicit TMemberEncoder(const TMode& mode, TBlockPool* pool = nullptr, unsigned worker = 0);
    ~TMemberEncoder();
    TMemberEncoder(const TMemberEncoder&) = delete;
    TMemberEncoder& operator=(const TMemberEncoder&) = delete;

    // src from its position to its end into out at out's position; onChunk is
    // told each input chunk's size (it may throw to stop). Returns the input size.
    int64_t Encode(TStream& src, TStream& out, const std::function<void(int64_t)>& onChunk);

private:
    std::unique_ptr<TCodecEncoder> impl_;
};

}  // namespace arkivo
