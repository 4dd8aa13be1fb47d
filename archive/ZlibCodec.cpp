// Mode 1: every member one zlib stream of its own, and the index one more.
// Large members are deflated block by block, each block on any thread, into
// one ordinary zlib stream whose bytes do not depend on the threads.
#include <algorithm>
#include <deque>
#include <vector>

#include "archive/ArkivoCodec.h"
#include "archive/BlockPool.h"
#include "archive/ChunkSink.h"
#include "archive/ZlibStream.h"
#include "platform/Errors.h"

namespace arkivo {

namespace {

[[noreturn]] void ReadError() { throw EReadError(msg::StreamRead); }

class TZlibDecoder : public TCodecDecoder {
public:
    void Decode(TStream& file, int64_t fileSize, int64_t offset, int32_t size, int32_t stored, TInputPieces* input,
                TChunkSink& dst, const std::function<void(int64_t)>& progress) override {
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

private:
    std::unique_ptr<TInflateReader> inflater_;
};

class TZlibEncoder : public TCodecEncoder {
public:
    TZlibEncoder(TBlockPool* pool, unsigned worker) : pool_(pool), worker_(worker) {}
    int64_t Encode(TStream& src, TStream& out, const std::function<void(int64_t)>& onChunk) override;

private:
    TBlockPool* pool_;
    unsigned worker_;
    std::unique_ptr<TDeflater> deflater_;
    std::unique_ptr<TBlockDeflater> blocks_;  // without a pool
    std::vector<uint8_t> tail_;               // the last 32 KiB of the block read last

    std::shared_ptr<TBlockJob> ReadBlock(TStream& src);
    int64_t EncodeBlocks(TStream& src, TStream& out, std::shared_ptr<TBlockJob> cur, std::shared_ptr<TBlockJob> next,
                         const std::function<void(int64_t)>& onChunk);
};

// The next block of src, primed with the end of the one before.
std::shared_ptr<TBlockJob> TZlibEncoder::ReadBlock(TStream& src) {
    auto job = std::make_shared<TBlockJob>();
    job->dictLen = tail_.size();
    job->in.resize(tail_.size() + kDeflateBlock);
    std::copy(tail_.begin(), tail_.end(), job->in.begin());
    const size_t n = ReadFull(src, job->in.data() + job->dictLen, kDeflateBlock);
    job->in.resize(job->dictLen + n);
    job->length = n;
    const size_t keep = std::min(n, kDeflateWindow);
    tail_.assign(job->in.end() - static_cast<std::ptrdiff_t>(keep), job->in.end());
    return job;
}

int64_t TZlibEncoder::Encode(TStream& src, TStream& out, const std::function<void(int64_t)>& onChunk) {
    if (!deflater_) deflater_ = std::make_unique<TDeflater>();
    tail_.clear();
    std::shared_ptr<TBlockJob> cur = ReadBlock(src);
    std::shared_ptr<TBlockJob> next;
    if (cur->length == kDeflateBlock) next = ReadBlock(src);
    // What fits in one block is the plain stream of one deflate call.
    if (!next || next->length == 0) {
        TMemoryStream one;
        one.Bytes().swap(cur->in);
        one.SetPosition(0);
        return deflater_->Deflate(one, out, onChunk);
    }
    return EncodeBlocks(src, out, std::move(cur), std::move(next), onChunk);
}

// A member of more than one block: each block deflated by itself (on the
// pool's threads when there is a pool), the pieces written in order between
// one zlib header and the Adler-32 of the whole.
int64_t TZlibEncoder::EncodeBlocks(TStream& src, TStream& out, std::shared_ptr<TBlockJob> cur,
                                   std::shared_ptr<TBlockJob> next, const std::function<void(int64_t)>& onChunk) {
    TBlockPool* const pool = pool_;
    const unsigned worker = worker_;
    out.Write(kZlibHeader, sizeof kZlibHeader);
    uint32_t adler = 1;
    int64_t total = 0;
    std::deque<std::shared_ptr<TBlockJob>> inFlight;
    // However this ends, no block still runs on this member's buffers' behalf
    // and every place of the budget is given back.
    struct TDrain {
        TBlockPool& pool;
        unsigned worker;
        std::deque<std::shared_ptr<TBlockJob>>& jobs;
        ~TDrain() {
            for (const auto& job : jobs) {
                pool.Wait(*job, worker);
                pool.Finished(*job);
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
    if (pool) drain = std::make_unique<TDrain>(TDrain{*pool, worker, inFlight});
    for (;;) {
        cur->last = !next || next->length == 0;
        if (!pool) {
            if (!blocks_) blocks_ = std::make_unique<TBlockDeflater>();
            cur->Run(*blocks_);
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

class TZlibIndexReader : public TIndexReader {
public:
    TZlibIndexReader(TStream& src, int64_t stored) : z_(src, stored) {}
    size_t Read(void* buf, size_t count) override { return z_.Read(buf, count); }

private:
    TInflateReader z_;
};

}  // namespace

extern const TMode kZlibMode;
const TMode kZlibMode = {
    .code = kZlib,
    .name = "zlib",
    .summary = "every member and the index deflated at level 9",
    .packed = true,
    .maxRatio = kMaxInflateRatio,
    .blockSize = kDeflateBlock,
    .decodesAside = true,
    .newEncoder = [](TBlockPool* pool, unsigned worker) -> std::unique_ptr<TCodecEncoder> {
        return std::make_unique<TZlibEncoder>(pool, worker);
    },
    .newDecoder = []() -> std::unique_ptr<TCodecDecoder> { return std::make_unique<TZlibDecoder>(); },
    .packIndex =
        [](TStream& plain, TStream& out) {
            plain.SetPosition(0);
            DeflateStream(plain, out);
        },
    .openIndex = [](TStream& src, int64_t stored) -> std::unique_ptr<TIndexReader> {
        return std::make_unique<TZlibIndexReader>(src, stored);
    },
};

}  // namespace arkivo
