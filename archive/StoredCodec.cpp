// Mode 0: members and the index as they are.
#include <algorithm>
#include <vector>

#include "archive/ArkivoCodec.h"
#include "archive/ChunkSink.h"
#include "archive/ZlibStream.h"
#include "platform/Errors.h"

namespace arkivo {

namespace {

[[noreturn]] void ReadError() { throw EReadError(msg::StreamRead); }

class TStoredDecoder : public TCodecDecoder {
public:
    // The stored size and the input pieces are ignored: `size` alone decides how much is read,
    // always from `f`.
    void Decode(TStream& f, int64_t fileSize, int64_t offset, int32_t size, int32_t, TInputPieces*, TChunkSink& dst,
                const std::function<void(int64_t)>& progress) override {
        if (size == 0) return;
        // An offset equal to the file size passes here, and the first chunk then fails below.
        if (size < 0 || offset < 0 || offset > fileSize) ReadError();
        f.SetPosition(offset);
        // Chunks of 1 MiB: a chunk that the file cannot hold whole fails before
        // any of it is read, so the destination keeps whole chunks.
        int64_t pos = offset, left = size;
        while (left > 0) {
            int64_t n = std::min<int64_t>(left, kCopyBufferSize);
            // Compared by subtraction, so a large offset cannot overflow. With 2 MiB left in the
            // file and a member of 2.5 MiB, two chunks go out and the third, of 0.5 MiB, raises.
            if (n > fileSize - pos) ReadError();
            // The sink may offer less room than asked for, so one chunk can take several reads.
            for (int64_t done = 0; done < n;) {
                size_t room = 0;
                uint8_t* p = dst.Room(static_cast<size_t>(n - done), room);
                f.ReadBuffer(p, room);
                dst.Filled(room);
                done += static_cast<int64_t>(room);
                // The callback may throw to stop the member, as the parallel extractor does.
                if (progress) progress(static_cast<int64_t>(room));
            }
            pos += n;
            left -= n;
        }
    }
};

class TStoredEncoder : public TCodecEncoder {
public:
    int64_t Encode(TStream& src, TStream& out, const std::function<void(int64_t)>& onChunk) override {
        // Sized by the source, so that small members never cost a whole chunk.
        const size_t first = static_cast<size_t>(std::clamp<int64_t>(src.Size() - src.Position(), 1, kCopyBufferSize));
        // The buffer only grows and is kept between calls, so reads are limited by `chunk`, not by
        // its size.
        if (buf_.size() < first) buf_.resize(first);
        size_t chunk = first;
        int64_t total = 0;
        for (;;) {
            size_t n = ReadFull(src, buf_.data(), chunk);
            // An empty source still asks for one byte, so zero here means its end.
            if (n == 0) break;
            out.Write(buf_.data(), n);
            total += static_cast<int64_t>(n);
            if (onChunk) onChunk(static_cast<int64_t>(n));
            if (n < chunk) break;
            if (chunk < kCopyBufferSize) {
                chunk = kCopyBufferSize;
                if (buf_.size() < chunk) buf_.resize(chunk);
            }
        }
        return total;
    }

private:
    std::vector<uint8_t> buf_;
};

}  // namespace

// A const object at namespace scope is local to its file unless declared extern first.
extern const TMode kStoredMode;
const TMode kStoredMode = {
    .code = kStored,
    .name = "stored",
    .summary = "the members as they are",
    .newEncoder = [](TBlockPool*, unsigned) -> std::unique_ptr<TCodecEncoder> {
        return std::make_unique<TStoredEncoder>();
    },
    .newDecoder = []() -> std::unique_ptr<TCodecDecoder> { return std::make_unique<TStoredDecoder>(); },
};

}  // namespace arkivo
