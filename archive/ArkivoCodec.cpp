#include "archive/ArkivoCodec.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "archive/BlockPool.h"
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
    std::unique_ptr<TBlockDeflater> blocks;  // without a pool
    std::vector<uint8_t> buf;
    std::vector<uint8_t> tail;  // the last 32 KiB of the block read last

    int64_t Store(TStream& src, TStream& out, const std::function<void(int64_t)>& onChunk);
    int64_t Deflate(TStream& src, TStream& out, const std::function<void(int64_t)>& onChunk);
    std::shared_ptr<TBlockJob> ReadBlock(TStream& src);
};

// The next block of src, primed with the end of the one before.
std::shared_ptr<TBlockJob> TMemberEncoder::Impl::ReadBlock(TStream& src) {
    auto job = std::make_shared<TBlockJob>();
    job->dictLen = tail.size();
    job->in.resize(tail.size() + kDeflateBlock);
    std::copy(tail.begin(), tail.end(), job->in.begin());
    const size_t n = ReadFull(src, job->in.data() + job->dictLen, kDeflateBlock);
    job->in.resize(job->dictLen + n);
    job->length = n;
    const size_t keep = std::min(n, kDeflateWindow);
    tail.assign(job->in.end() - static_cast<std::ptrdiff_t>(keep), job->in.end());
    return job;
}

int64_t TMemberEncoder::Impl::Deflate(TStream& src, TStream& out, const std::function<void(int64_t)>& onChunk) {
    if (!deflater) deflater = std::make_unique<TDeflater>();
    tail.clear();
    std::shared_ptr<TBlockJob> cur = ReadBlock(src);
    std::shared_ptr<TBlockJob> next;
    if (cur->length == kDeflateBlock) next = ReadBlock(src);
    // What fits in one block is the plain stream of one deflate call.
    if (!next || next->length == 0) {
        TMemoryStream one;
        one.Bytes().swap(cur->in);
        one.SetPosition(0);
        return deflater->Deflate(one, out, onChunk);
    }

    out.Write(kZlibHeader, sizeof kZlibHeader);
    uint32_t adler = 1;
    int64_t total = 0;
    std::deque<std::shared_ptr<TBlockJob>> inFlight;
    // However this ends, no block still runs on this member's buffers' behalf
    // and every place of the budget is given back.
    struct TDrain {
        Impl& d;
        std::deque<std::shared_ptr<TBlockJob>>& jobs;
        ~TDrain() {
            for (const auto& job : jobs) {
                d.pool->Wait(*job, d.worker);
                d.pool->Finished(*job);
            }
        }
    };
    auto emit = [&](TBlockJob& job) {
        if (job.error) std::rethrow_exception(job.error);
        out.Write(job.out.data(), job.out.size());
        adler = Adler32Combine(adler, job.adler, static_cast<int64_t>(job.length));
        total += static_cast<int64_t>(job.length);
        if (onChunk) onChunk(static_cast<int64_t>(job.length));
    };
    auto emitFront = [&] {
        std::shared_ptr<TBlockJob> job = std::move(inFlight.front());
        inFlight.pop_front();
        pool->Finished(*job);
        emit(*job);
    };
    std::unique_ptr<TDrain> drain;
    if (pool) drain = std::make_unique<TDrain>(TDrain{*this, inFlight});
    for (;;) {
        cur->last = !next || next->length == 0;
        if (!pool) {
            if (!blocks) blocks = std::make_unique<TBlockDeflater>();
            cur->Run(*blocks);
            emit(*cur);
        } else {
            // One block of each member may always be in flight, more while
            // the pool's budget lasts; meanwhile this thread works on blocks.
            for (;;) {
                while (!inFlight.empty() && pool->Done(*inFlight.front())) emitFront();
                if (inFlight.empty()) break;
                if (pool->TryAcquire()) {
                    cur->counted = true;
                    break;
                }
                pool->Wait(*inFlight.front(), worker);
            }
            inFlight.push_back(cur);
            pool->Submit(cur);
        }
        if (cur->last) break;
        cur = std::move(next);
        next = cur->length == kDeflateBlock ? ReadBlock(src) : nullptr;
    }
    while (!inFlight.empty()) {
        pool->Wait(*inFlight.front(), worker);
        emitFront();
    }
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                                static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
    out.Write(trailer, sizeof trailer);
    return total;
}

TMemberEncoder::TMemberEncoder(const TMode& mode, TBlockPool* pool, unsigned worker)
    : impl_(std::make_unique<Impl>(Impl{mode, pool, worker, nullptr, nullptr, {}, {}})) {}

TMemberEncoder::~TMemberEncoder() = default;

int64_t TMemberEncoder::Encode(TStream& src, TStream& out, const std::function<void(int64_t)>& onChunk) {
    return impl_->mode.inflates ? impl_->Deflate(src, out, onChunk) : impl_->Store(src, out, onChunk);
}

int64_t TMemberEncoder::Impl::Store(TStream& src, TStream& out, const std::function<void(int64_t)>& onChunk) {
    Impl& d = *this;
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
