#include "archive/ArkivoCodec.h"

#include <algorithm>
#include <vector>

#include "archive/ChunkSink.h"
#include "archive/ZlibStream.h"
#include "platform/Errors.h"

namespace arkivo {

namespace {

constexpr TMode kModes[] = {
    {kStored, false, false},
    {kZlib, true, true},
};

[[noreturn]] void ReadError() { throw EReadError(msg::StreamRead); }

void CopyStored(TStream& f, int64_t fileSize, int64_t offset, int32_t size, TChunkSink& dst,
                const std::function<void(int64_t)>& progress) {
    if (size == 0) return;
    if (size < 0 || offset < 0 || offset > fileSize) ReadError();
    f.SetPosition(offset);
    // Chunks of 1 MiB: a chunk that the file cannot hold whole fails before
    // any of it is read, so the destination keeps whole chunks.
    int64_t pos = offset, left = size;
    while (left > 0) {
        int64_t n = std::min<int64_t>(left, kCopyBufferSize);
        if (n > fileSize - pos) ReadError();
        for (int64_t done = 0; done < n;) {
            size_t room = 0;
            uint8_t* p = dst.Room(static_cast<size_t>(n - done), room);
            f.ReadBuffer(p, room);
            dst.Filled(room);
            done += static_cast<int64_t>(room);
            if (progress) progress(static_cast<int64_t>(room));
        }
        pos += n;
        left -= n;
    }
}

}  // namespace

const TMode* FindMode(uint8_t compression) {
    for (const TMode& m : kModes)
        if (m.code == compression) return &m;
    return nullptr;
}

void InflateCount(TInflateReader& z, TChunkSink& dst, int64_t count, const std::function<void(int64_t)>& progress) {
    while (count > 0) {
        size_t room = 0;
        uint8_t* p = dst.Room(static_cast<size_t>(std::min<int64_t>(count, kCopyBufferSize)), room);
        const size_t got = z.Read(p, room, static_cast<int64_t>(room) == count);
        if (got != room) {
            // A sink that checks the bytes itself must see all there were, so
            // that a stored checksum that holds leaves the short stream's error.
            if (dst.ChecksItself()) dst.Filled(got);
            ReadError();
        }
        dst.Filled(room);
        count -= static_cast<int64_t>(room);
        if (progress) progress(static_cast<int64_t>(room));
    }
}

TMemberDecoder::TMemberDecoder() = default;
TMemberDecoder::~TMemberDecoder() = default;

void TMemberDecoder::Decode(const TMode& mode, TStream& file, int64_t fileSize, int64_t offset, int32_t size,
                            int32_t stored, TInputPieces* input, TChunkSink& dst,
                            const std::function<void(int64_t)>& progress) {
    if (!mode.inflates) {
        CopyStored(file, fileSize, offset, size, dst, progress);
        return;
    }
    // The compressed bytes must all lie in the file even when fewer are needed.
    if (stored < 0 || size < 0 || offset < 0 || offset + stored > fileSize) ReadError();
    if (size == 0) return;
    if (!inflater_) inflater_ = std::make_unique<TInflateReader>(file, 0);
    if (input) {
        inflater_->Restart(*input);
    } else {
        file.SetPosition(offset);
        inflater_->Restart(file, stored);
    }
    if (dst.ChecksItself()) dst.Check(inflater_->DeferCheck());
    InflateCount(*inflater_, dst, size, progress);
}

struct TMemberEncoder::Impl {
    const TMode& mode;
    TBlockPool* pool;
    unsigned worker;
    std::unique_ptr<TDeflater> deflater;
    std::vector<uint8_t> buf;
};

TMemberEncoder::TMemberEncoder(const TMode& mode, TBlockPool* pool, unsigned worker)
    : impl_(std::make_unique<Impl>(Impl{mode, pool, worker, nullptr, {}})) {}

TMemberEncoder::~TMemberEncoder() = default;

int64_t TMemberEncoder::Encode(TStream& src, TStream& out, const std::function<void(int64_t)>& onChunk) {
    Impl& d = *impl_;
    if (d.mode.inflates) {
        if (!d.deflater) d.deflater = std::make_unique<TDeflater>();
        return d.deflater->Deflate(src, out, onChunk);
    }
    // Sized by the source, so that small members never cost a whole chunk.
    const size_t first = static_cast<size_t>(std::clamp<int64_t>(src.Size() - src.Position(), 1, kCopyBufferSize));
    if (d.buf.size() < first) d.buf.resize(first);
    size_t chunk = first;
    int64_t total = 0;
    for (;;) {
        size_t n = ReadFull(src, d.buf.data(), chunk);
        if (n == 0) break;
        out.Write(d.buf.data(), n);
        total += static_cast<int64_t>(n);
        if (onChunk) onChunk(static_cast<int64_t>(n));
        if (n < chunk) break;
        if (chunk < kCopyBufferSize) {
            chunk = kCopyBufferSize;
            if (d.buf.size() < chunk) d.buf.resize(chunk);
        }
    }
    return total;
}

}  // namespace arkivo
