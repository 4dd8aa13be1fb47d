#include "archive/Vcdiff.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#include "platform/Md5.h"

extern "C" {
#include "xdelta3.h"
}

namespace {

// Decoding: 16 MiB of source cached in blocks of 64 KiB. A patch made with a
// 64 MiB source window (xdelta3's and ours) copies from anywhere in it, the
// reverse patch of a translation short pieces of text from all over: small
// blocks keep a miss cheap (with blocks of 2 MiB such a patch read the file
// two hundred times over). The patch is read 1 MiB at a time.
constexpr usize_t kDecodeBlock = 1u << 16;
constexpr size_t kDecodeBlocks = 256;
constexpr size_t kPatchChunk = 1u << 20;
// Blocks read ahead of the last one the decoder asked for (4 MiB).
constexpr size_t kDecodeAhead = 64;
// The source's hasher reads 1 MiB at a time, the next piece while one is hashed.
constexpr size_t kHashChunk = 1u << 20;
// xdelta3's window indicator bit for an Adler-32 of the target window.
constexpr unsigned kWindowAdler32 = 1u << 2;

// Encoding as xdelta3 does at -9: an 8 MiB target window, a 64 MiB source
// window held as 32 blocks of 2 MiB.
constexpr usize_t kEncodeWindow = 1u << 23;
constexpr usize_t kEncodeBlock = 1u << 21;
constexpr size_t kEncodeBlocks = 32;

// Every allocation of the library goes through here and counts against the
// budget: a patch that asks for more fails instead of growing without bound.
struct TAllocator {
    int64_t used = 0;
    int64_t limit = std::numeric_limits<int64_t>::max();
    int64_t others = 0;  // the rest of the budget's users: cache, buffers

    static constexpr size_t kHeader = 16;  // keeps the alignment of malloc

    static void* Alloc(void* opaque, size_t items, usize_t size) {
        auto* self = static_cast<TAllocator*>(opaque);
        if (size != 0 && items > (std::numeric_limits<size_t>::max() - kHeader) / size) return nullptr;
        const size_t bytes = items * size;
        if (int64_t(bytes) > self->limit - self->used - self->others) return nullptr;
        auto* p = static_cast<unsigned char*>(std::malloc(bytes + kHeader));
        if (!p) return nullptr;
        std::memcpy(p, &bytes, sizeof bytes);
        self->used += int64_t(bytes);
        return p + kHeader;
    }
    static void Free(void* opaque, void* address) {
        if (!address) return;
        auto* self = static_cast<TAllocator*>(opaque);
        auto* p = static_cast<unsigned char*>(address) - kHeader;
        size_t bytes;
        std::memcpy(&bytes, p, sizeof bytes);
        self->used -= int64_t(bytes);
        std::free(p);
    }
};

// The source, read at once by the decoder's cache, its read-ahead and the
// hasher: one stream, so every reader sees the same file.
class TSharedSource {
public:
    TSharedSource(TStream& s, int64_t size) : stream_(s), size_(size) {}
    void ReadAt(int64_t offset, void* buf, size_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        stream_.SetPosition(offset);
        stream_.ReadBuffer(buf, count);
    }
    int64_t Size() const { return size_; }
    int64_t StreamSize() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stream_.Size();
    }

private:
    TStream& stream_;
    int64_t size_;
    std::mutex mutex_;
};

// Source blocks read on request, the least recently used one given up first.
// With read-ahead, a thread of its own reads the blocks after the last one
// asked for, so that the decoder finds them read: the copies of a patch
// between two versions of a file mostly go forward.
class TBlockCache {
public:
    TBlockCache(TSharedSource& s, usize_t blockSize, size_t blocks, size_t ahead)
        : source_(s), blockSize_(blockSize), slots_(blocks), ahead_(std::min(ahead, blocks / 2)) {
        for (auto& slot : slots_) slot.data.reset(new uint8_t[blockSize]);
        if (ahead_ > 0) thread_ = std::thread([this] { Ahead(); });
    }
    ~TBlockCache() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    TBlockCache(const TBlockCache&) = delete;
    TBlockCache& operator=(const TBlockCache&) = delete;

    // The library's callback: it cannot take an exception, so one is kept for
    // the caller to throw once the library has returned.
    static int GetBlock(xd3_stream* stream, xd3_source* source, xoff_t blkno) {
        auto* self = static_cast<TBlockCache*>(source->ioh);
        try {
            self->Fill(source, blkno);
            return 0;
        } catch (...) {
            self->error = std::current_exception();
            stream->msg = "source read error";
            return XD3_INTERNAL;
        }
    }

    std::exception_ptr error;

private:
    enum class TState { Empty, Loading, Full };
    struct TSlot {
        std::unique_ptr<uint8_t[]> data;
        int64_t blkno = -1;
        usize_t length = 0;
        uint64_t used = 0;
        TState state = TState::Empty;
    };

    usize_t Length(int64_t blkno) const {
        const int64_t offset = blkno * int64_t(blockSize_);
        return offset < source_.Size() ? usize_t(std::min<int64_t>(blockSize_, source_.Size() - offset)) : 0;
    }
    TSlot* Find(int64_t blkno) {
        const auto it = index_.find(blkno);
        return it == index_.end() ? nullptr : it->second;
    }
    // The least recently used slot that nobody is reading into, nor the
    // library reading from; for the read-ahead, also none read ahead and not
    // yet asked for. Null when there is none.
    TSlot* Victim(bool forAhead) {
        TSlot* victim = nullptr;
        for (auto& slot : slots_) {
            if (slot.state == TState::Loading || &slot == given_) continue;
            if (forAhead && slot.state == TState::Full && slot.blkno > highest_) continue;
            if (slot.state == TState::Empty) return &slot;
            if (!victim || slot.used < victim->used) victim = &slot;
        }
        return victim;
    }
    // Reads block `blkno` into `slot`, marked Loading, without the lock held.
    void Load(std::unique_lock<std::mutex>& lock, TSlot& slot, int64_t blkno) {
        if (slot.state != TState::Empty) index_.erase(slot.blkno);
        slot.state = TState::Loading;
        slot.blkno = blkno;
        index_[blkno] = &slot;
        const usize_t want = Length(blkno);
        lock.unlock();
        try {
            if (want) source_.ReadAt(blkno * int64_t(blockSize_), slot.data.get(), want);
        } catch (...) {
            lock.lock();
            index_.erase(blkno);
            slot.state = TState::Empty;
            slot.blkno = -1;
            loaded_.notify_all();
            throw;
        }
        lock.lock();
        slot.length = want;
        slot.used = ++clock_;
        slot.state = TState::Full;
        loaded_.notify_all();
    }

    void Fill(xd3_source* source, xoff_t blkno) {
        const int64_t b = int64_t(blkno);
        std::unique_lock<std::mutex> lock(mutex_);
        if (b > highest_) {
            highest_ = b;
            // Woken when half of what it read ahead is taken: it reads in bursts.
            if (b >= wakeAt_) {
                wakeAt_ = b + int64_t(std::max<size_t>(1, ahead_ / 2));
                wake_.notify_all();
            }
        }
        TSlot* slot = nullptr;
        for (;;) {
            slot = Find(b);
            if (!slot || slot->state == TState::Full) break;
            loaded_.wait(lock);
        }
        if (!slot) {
            // The block the library held is no longer wanted: it may go too.
            given_ = nullptr;
            slot = Victim(false);
            Load(lock, *slot, b);
        }
        slot->used = ++clock_;
        given_ = slot;
        source->curblkno = blkno;
        source->curblk = slot->data.get();
        source->onblk = slot->length;
    }

    // The next block to read ahead, or -1.
    int64_t NextAhead() {
        if (failed_) return -1;
        for (size_t k = 1; k <= ahead_; ++k) {
            const int64_t b = highest_ + int64_t(k);
            if (Length(b) == 0) return -1;
            if (!Find(b)) return b;
        }
        return -1;
    }
    void Ahead() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            int64_t b = -1;
            TSlot* slot = nullptr;
            wake_.wait(lock, [&] {
                if (stop_) return true;
                b = NextAhead();
                return b >= 0 && (slot = Victim(true)) != nullptr;
            });
            if (stop_) return;
            try {
                Load(lock, *slot, b);
            } catch (...) {
                // The decoder reads the block itself and meets the error there.
                failed_ = true;
            }
        }
    }

    TSharedSource& source_;
    usize_t blockSize_;
    std::vector<TSlot> slots_;
    size_t ahead_;
    uint64_t clock_ = 0;
    int64_t highest_ = -1;  // the highest block asked for
    int64_t wakeAt_ = 0;    // the block whose request wakes the read-ahead
    std::unordered_map<int64_t, TSlot*> index_;
    TSlot* given_ = nullptr;
    bool stop_ = false, failed_ = false;
    std::mutex mutex_;
    std::condition_variable wake_, loaded_;
    std::thread thread_;
};

// Hashes the source from its start on a thread of its own, while the patch
// is applied: so a wrong source costs no pass of its own before the result.
// The next piece is read on another thread while one is hashed.
class TSourceHasher {
public:
    explicit TSourceHasher(TSharedSource& s) : source_(s), thread_([this] { Run(); }) {}
    ~TSourceHasher() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    TSourceHasher(const TSourceHasher&) = delete;
    TSourceHasher& operator=(const TSourceHasher&) = delete;

    // Waits for the end; throws what reading the source raised.
    std::string Digest(int64_t& hashed) {
        if (thread_.joinable()) thread_.join();
        if (error_) std::rethrow_exception(error_);
        hashed = hashed_;
        return digest_;
    }

private:
    void Run();

    TSharedSource& source_;
    std::atomic<bool> stop_{false};
    int64_t hashed_ = 0;
    std::string digest_;
    std::exception_ptr error_;
    std::thread thread_;
};

// Runs one job at a time beside the caller's thread, on a thread kept for it.
class TSideThread {
public:
    TSideThread() : thread_([this] { Loop(); }) {}
    ~TSideThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    TSideThread(const TSideThread&) = delete;
    TSideThread& operator=(const TSideThread&) = delete;

    void Start(std::function<void()> job) {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(job);
        wake_.notify_all();
    }
    // Waits for the job; throws what it raised.
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !job_; });
        if (error_) {
            std::exception_ptr e = error_;
            error_ = nullptr;
            std::rethrow_exception(e);
        }
    }
    // Waits without throwing: for a way out while another error passes.
    void Join() noexcept {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !job_; });
        error_ = nullptr;
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return job_ || stop_; });
            if (!job_) return;
            lock.unlock();
            std::exception_ptr failed;
            try {
                job_();
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            error_ = failed;
            job_ = nullptr;
            done_.notify_all();
        }
    }

    std::function<void()> job_;
    std::exception_ptr error_;
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::thread thread_;
};

void TSourceHasher::Run() {
    try {
        TMd5 md5;
        std::unique_ptr<uint8_t[]> bufs[2] = {std::unique_ptr<uint8_t[]>(new uint8_t[kHashChunk]),
                                              std::unique_ptr<uint8_t[]>(new uint8_t[kHashChunk])};
        const int64_t size = source_.Size();
        TSideThread reader;
        auto read = [&](int64_t at, uint8_t* into) {
            const size_t n = size_t(std::min<int64_t>(kHashChunk, size - at));
            reader.Start([this, at, into, n] { source_.ReadAt(at, into, n); });
            return n;
        };
        size_t pending = size > 0 ? read(0, bufs[0].get()) : 0;
        int current = 0;
        while (pending > 0) {
            reader.Wait();
            if (stop_) return;
            const size_t n = pending;
            const int64_t next = hashed_ + int64_t(n);
            pending = next < size ? read(next, bufs[current ^ 1].get()) : 0;
            md5.Update(bufs[current].get(), n);
            hashed_ = next;
            current ^= 1;
        }
        // A file that grew or shrank meanwhile is not the one hashed.
        const int64_t now = source_.StreamSize();
        if (now != size) hashed_ = now;
        digest_ = DigestToHex(md5.Final());
    } catch (...) {
        error_ = std::current_exception();
    }
}

// The stream and its source, freed on every way out.
struct TXd3 {
    xd3_stream stream;
    xd3_source source;
    TAllocator alloc;
    TXd3() {
        std::memset(&stream, 0, sizeof stream);
        std::memset(&source, 0, sizeof source);
    }
    ~TXd3() {
        xd3_close_stream(&stream);
        xd3_free_stream(&stream);
    }
    TXd3(const TXd3&) = delete;
    TXd3& operator=(const TXd3&) = delete;
};

[[noreturn]] void RaiseLibrary(TXd3& x, int ret, const TBlockCache& cache, const char* what) {
    if (cache.error) std::rethrow_exception(cache.error);
    std::string reason;
    if (ret == ENOMEM)
        reason = "it needs more memory than allowed";
    else if (x.stream.msg)
        reason = x.stream.msg;
    else
        reason = xd3_strerror(ret);
    throw EPatchError(std::string(what) + ": " + reason);
}

void Configure(TXd3& x, xd3_config& cfg, TBlockCache& cache, usize_t blockSize, xoff_t window, int64_t sourceSize) {
    cfg.getblk = &TBlockCache::GetBlock;
    cfg.alloc = &TAllocator::Alloc;
    cfg.freef = &TAllocator::Free;
    cfg.opaque = &x.alloc;
    int ret = xd3_config_stream(&x.stream, &cfg);
    if (ret) RaiseLibrary(x, ret, cache, "Cannot set up the patch");
    x.source.blksize = blockSize;
    x.source.name = "source";
    x.source.ioh = &cache;
    x.source.max_winsize = window;
    ret = xd3_set_source_and_size(&x.stream, &x.source, xoff_t(sourceSize));
    if (ret) RaiseLibrary(x, ret, cache, "Cannot set up the patch");
}

// Checks, hashes and writes each decoded window on a thread of its own while
// the next one is decoded: two buffers, one being filled, one being written.
class TWindowWriter {
public:
    // The buffers count against the allocator's budget; a window that would
    // overrun it is written in place, without overlap.
    TWindowWriter(TStream& out, TMd5* md5, TAllocator& budget)
        : out_(out), md5_(md5), budget_(budget), thread_([this] { Loop(); }) {}
    ~TWindowWriter() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    TWindowWriter(const TWindowWriter&) = delete;
    TWindowWriter& operator=(const TWindowWriter&) = delete;

    // Copies the window; `adler` is checked when `check` is set. Throws what
    // an earlier window raised.
    void Put(const uint8_t* data, size_t size, bool check, uint32_t adler) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !busy_ || error_; });
        if (error_) std::rethrow_exception(error_);
        TBuffer& b = buffers_[next_];
        if (b.data.size() < size) {
            const int64_t grow = int64_t(size) - int64_t(b.data.size());
            if (grow > budget_.limit - budget_.used - budget_.others) {
                lock.unlock();
                Process(data, size, check, adler);
                return;
            }
            budget_.others += grow;
            lock.unlock();
            b.data = std::vector<uint8_t>();
            b.data.resize(size);
            lock.lock();
        }
        // An empty window may come with no buffer at all.
        if (size > 0) std::memcpy(b.data.data(), data, size);
        b.size = size;
        b.check = check;
        b.adler = adler;
        pending_ = next_;
        next_ ^= 1;
        busy_ = true;
        wake_.notify_all();
    }
    // Waits for the last window; throws what any window raised.
    void Finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !busy_ || error_; });
        if (error_) std::rethrow_exception(error_);
    }

private:
    struct TBuffer {
        std::vector<uint8_t> data;
        size_t size = 0;
        bool check = false;
        uint32_t adler = 0;
    };

    // The MD5, the slowest step, and the Adler-32 run beside the write.
    void Process(const uint8_t* data, size_t size, bool check, uint32_t adler) {
        if (md5_) hasher_.Start([this, data, size] { md5_->Update(data, size); });
        if (check)
            checker_.Start([data, size, adler] {
                if (uint32_t(adler32_z(1, data, size)) != adler)
                    throw EPatchError("The patch is damaged: target window checksum mismatch");
            });
        struct TJoin {
            TWindowWriter& w;
            bool armed = true;
            ~TJoin() {
                if (!armed) return;
                w.hasher_.Join();
                w.checker_.Join();
            }
        } join{*this};
        out_.WriteBuffer(data, size);
        join.armed = false;
        try {
            if (check) checker_.Wait();
        } catch (...) {
            if (md5_) hasher_.Join();
            throw;
        }
        if (md5_) hasher_.Wait();
    }

    void Loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return busy_ || stop_; });
            if (!busy_) return;
            TBuffer& b = buffers_[pending_];
            lock.unlock();
            std::exception_ptr failed;
            try {
                Process(b.data.data(), b.size, b.check, b.adler);
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            if (failed) error_ = failed;
            busy_ = false;
            done_.notify_all();
        }
    }

    TStream& out_;
    TMd5* md5_;
    TAllocator& budget_;
    TSideThread hasher_, checker_;
    TBuffer buffers_[2];
    int next_ = 0, pending_ = 0;
    bool busy_ = false, stop_ = false;
    std::exception_ptr error_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::thread thread_;
};

}  // namespace

struct TVcdiffApplier::Impl {
    TSharedSource shared;
    TBlockCache cache;
    TXd3 x;
    TMd5 md5;
    std::unique_ptr<TWindowWriter> writer;
    std::unique_ptr<TSourceHasher> hasher;
    TVcdiffProgress progress;
    int64_t written = 0;
    bool finished = false;

    Impl(TStream& source, int64_t sourceSize, TStream& out, TVcdiffHash hash, const TVcdiffProgress& p)
        : shared(source, sourceSize), cache(shared, kDecodeBlock, kDecodeBlocks, kDecodeAhead), progress(p) {
        x.alloc.limit = kVcdiffMemoryBudget;
        x.alloc.others = int64_t(kDecodeBlocks) * kDecodeBlock + int64_t(kPatchChunk);
        if (hash == TVcdiffHash::SourceAndResult) x.alloc.others += 2 * int64_t(kHashChunk);
        xd3_config cfg;
        // The window checksums are checked by the writer, with zlib's faster Adler-32.
        xd3_init_config(&cfg, XD3_ADLER32_NOVER);
        Configure(x, cfg, cache, kDecodeBlock, kDecodeBlock * kDecodeBlocks, sourceSize);
        writer = std::make_unique<TWindowWriter>(out, hash != TVcdiffHash::None ? &md5 : nullptr, x.alloc);
        if (hash == TVcdiffHash::SourceAndResult) hasher = std::make_unique<TSourceHasher>(shared);
    }

    // Decodes until the library has taken all of the input.
    void Decode(const uint8_t* data, size_t size) {
        xd3_avail_input(&x.stream, data, usize_t(size));
        for (;;) {
            const int ret = xd3_decode_input(&x.stream);
            if (ret == XD3_INPUT) return;
            if (ret == XD3_OUTPUT) {
                writer->Put(x.stream.next_out, x.stream.avail_out, (x.stream.dec_win_ind & kWindowAdler32) != 0,
                            x.stream.dec_adler32);
                written += x.stream.avail_out;
                xd3_consume_output(&x.stream);
                if (progress) progress(written);
                continue;
            }
            if (ret == XD3_GOTHEADER || ret == XD3_WINSTART || ret == XD3_WINFINISH) continue;
            RaiseLibrary(x, ret, cache, "The patch is damaged");
        }
    }
};

TVcdiffApplier::TVcdiffApplier(TStream& source, int64_t sourceSize, TStream& out, TVcdiffHash hash,
                               const TVcdiffProgress& progress)
    : impl_(std::make_unique<Impl>(source, sourceSize, out, hash, progress)) {}

TVcdiffApplier::~TVcdiffApplier() = default;

void TVcdiffApplier::Write(const void* buf, size_t count) {
    if (impl_->finished) throw EPatchError("The patch is damaged: data after its end");
    const auto* p = static_cast<const uint8_t*>(buf);
    // The library counts input in 32 bits.
    while (count > 0) {
        const size_t piece = std::min(count, kPatchChunk);
        impl_->Decode(p, piece);
        p += piece;
        count -= piece;
    }
}

int64_t TVcdiffApplier::Finish() {
    if (!impl_->finished) {
        impl_->finished = true;
        impl_->x.stream.flags |= XD3_FLUSH;
        impl_->Decode(nullptr, 0);
        impl_->writer->Finish();
        // A whole patch stops between windows, after its header at least.
        if (impl_->x.stream.dec_state != DEC_WININD) throw EPatchError("The patch is damaged: it ends early");
    }
    return impl_->written;
}

std::string TVcdiffApplier::ResultMd5() { return DigestToHex(impl_->md5.Final()); }

std::string TVcdiffApplier::SourceMd5(int64_t& hashed) {
    if (!impl_->hasher) throw EPatchError("The source of the patch was not hashed");
    return impl_->hasher->Digest(hashed);
}

int64_t TVcdiffApplier::Size() { return impl_->written; }

int64_t VcdiffApply(TStream& source, int64_t sourceSize, TStream& patch, TStream& out,
                    const TVcdiffProgress& progress) {
    TVcdiffApplier a(source, sourceSize, out, TVcdiffHash::None, progress);
    a.CopyFrom(patch, patch.Size() - patch.Position());
    return a.Finish();
}

void VcdiffEncode(TStream& source, int64_t sourceSize, TStream& target, int64_t targetSize, TStream& out,
                  const TVcdiffEncodeOptions& options) {
    TSharedSource shared(source, sourceSize);
    TBlockCache cache(shared, kEncodeBlock, kEncodeBlocks, 0);
    TXd3 x;
    xd3_config cfg;
    int flags = options.WindowChecksums ? XD3_ADLER32 : 0;
    if (options.Secondary == TVcdiffSecondary::Djw) flags |= XD3_SEC_DJW;
    if (options.Secondary == TVcdiffSecondary::Fgk) flags |= XD3_SEC_FGK;
    xd3_init_config(&cfg, flags);
    const usize_t window = usize_t(std::max<int64_t>(std::min<int64_t>(targetSize, kEncodeWindow), XD3_ALLOCSIZE));
    cfg.winsize = window;
    cfg.smatch_cfg = XD3_SMATCH_SLOW;
    // djw at its default level: one Huffman table group per section.
    cfg.sec_data.ngroups = 1;
    cfg.sec_inst.ngroups = 1;
    cfg.sec_addr.ngroups = 1;
    Configure(x, cfg, cache, kEncodeBlock, xoff_t(kEncodeBlock) * kEncodeBlocks, sourceSize);

    std::vector<uint8_t> buf(window);
    target.SetPosition(0);
    int64_t left = targetSize;
    for (;;) {
        const size_t want = size_t(std::min<int64_t>(left, window));
        if (want) target.ReadBuffer(buf.data(), want);
        left -= int64_t(want);
        if (left == 0) x.stream.flags |= XD3_FLUSH;
        xd3_avail_input(&x.stream, buf.data(), usize_t(want));
        bool needInput = false;
        while (!needInput) {
            const int ret = xd3_encode_input(&x.stream);
            switch (ret) {
            case XD3_INPUT: needInput = true; break;
            case XD3_OUTPUT:
                out.WriteBuffer(x.stream.next_out, x.stream.avail_out);
                xd3_consume_output(&x.stream);
                break;
            case XD3_GOTHEADER:
            case XD3_WINSTART:
            case XD3_WINFINISH: break;
            default: RaiseLibrary(x, ret, cache, "Cannot make the patch");
            }
        }
        if (want == 0) break;
    }
}

std::string StreamMd5Hex(TStream& s, int64_t& size) {
    TMd5 md5;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[kCopyBufferSize]);
    s.SetPosition(0);
    size = 0;
    for (;;) {
        const size_t got = s.Read(buf.get(), kCopyBufferSize);
        if (got == 0) break;
        md5.Update(buf.get(), got);
        size += int64_t(got);
    }
    return DigestToHex(md5.Final());
}

namespace {

EPatchSourceError WrongSource(const std::string& sourceName) {
    return EPatchSourceError("\"" + sourceName +
                             "\" is not the file this translation was made for: the game's version differs");
}

}  // namespace

void VcdiffApplyChecked(TStream& source, TStream& patch, TStream& out, const TPatchDigests& expect,
                        const std::string& sourceName, const TVcdiffProgress& progress) {
    CheckPatchSource(source, expect, sourceName);
    const int64_t size = source.Size();
    TVcdiffApplier a(source, size, out, TVcdiffHash::Result, progress);
    a.CopyFrom(patch, patch.Size() - patch.Position());
    CheckPatchResult(a, expect, sourceName);
}

TPatchOutcome VcdiffApplyToTemporary(TStream& source, TStream& patch, TStream& out, const TPatchDigests& expect,
                                     const std::string& sourceName, const TVcdiffProgress& progress) {
    const auto feed = [&](TStream& applier) { applier.CopyFrom(patch, patch.Size() - patch.Position()); };
    return VcdiffApplyToTemporary(source, feed, out, expect, sourceName, progress);
}

TPatchOutcome VcdiffApplyToTemporary(TStream& source, const TPatchFeed& feed, TStream& out, const TPatchDigests& expect,
                                     const std::string& sourceName, const TVcdiffProgress& progress) {
    const int64_t size = source.Size();
    const bool maybeResult = size == expect.ResultSize;
    if (size != expect.SourceSize) {
        if (!maybeResult) throw WrongSource(sourceName);
        int64_t hashed = 0;
        if (StreamMd5Hex(source, hashed) == expect.ResultMd5 && hashed == size) return TPatchOutcome::AlreadyResult;
        throw WrongSource(sourceName);
    }
    TVcdiffApplier a(source, size, out, TVcdiffHash::SourceAndResult, progress);
    // A wrong source may well fail to decode: what the source is decides
    // which error is told.
    std::exception_ptr damaged;
    try {
        feed(a);
        a.Finish();
    } catch (const EPatchError&) {
        damaged = std::current_exception();
    }
    int64_t hashed = 0;
    const std::string md5 = a.SourceMd5(hashed);
    if (maybeResult && hashed == size && md5 == expect.ResultMd5) return TPatchOutcome::AlreadyResult;
    if (hashed != size || md5 != expect.SourceMd5) throw WrongSource(sourceName);
    if (damaged) std::rethrow_exception(damaged);
    CheckPatchResult(a, expect, sourceName);
    return TPatchOutcome::Applied;
}

void CheckPatchSource(TStream& source, const TPatchDigests& expect, const std::string& sourceName) {
    const int64_t size = source.Size();
    if (size != expect.SourceSize) throw WrongSource(sourceName);
    int64_t hashed = 0;
    if (StreamMd5Hex(source, hashed) != expect.SourceMd5 || hashed != size) throw WrongSource(sourceName);
}

void CheckPatchResult(TVcdiffApplier& applied, const TPatchDigests& expect, const std::string& sourceName) {
    const int64_t made = applied.Finish();
    if (made != expect.ResultSize || applied.ResultMd5() != expect.ResultMd5)
        throw EPatchError("The patch for \"" + sourceName +
                          "\" is damaged: its result is not the file it was made to give");
}

std::string FormatPatchDigests(const TPatchDigests& d) {
    return "source = " + std::to_string(d.SourceSize) + " " + d.SourceMd5 +
           "\r\nresult = " + std::to_string(d.ResultSize) + " " + d.ResultMd5 + "\r\n";
}

namespace {

// The blank-separated words of a line.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string_view::npos) {
        const size_t end = std::min(line.find_first_of(" \t", at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

}  // namespace

// Parsed by hand: a string stream would bring the whole of the C++ locale
// machinery into the installer, about as much again as the rest of it.
TPatchDigests ParsePatchDigests(const std::string& text, const std::string& member) {
    TPatchDigests d;
    bool haveSource = false, haveResult = false;
    const std::string unreadable =
        "The digests of the patch" + (member.empty() ? "" : " in \"" + member + "\"") + " are not readable: ";
    int number = 0;
    auto bad = [&] {
        throw EPatchError(unreadable + "line " + std::to_string(number) +
                          " is not \"source = SIZE MD5\" or \"result = SIZE MD5\" (MD5 in 32 capital hex digits)");
    };
    std::string_view rest(text);
    while (!rest.empty()) {
        ++number;
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        const std::vector<std::string_view> w = Words(line.ends_with('\r') ? line.substr(0, line.size() - 1) : line);
        if (w.empty()) continue;
        long long size = -1;
        if (w.size() != 4 || w[1] != "=") bad();
        const auto [end, error] = std::from_chars(w[2].data(), w[2].data() + w[2].size(), size);
        if (error != std::errc() || end != w[2].data() + w[2].size() || size < 0) bad();
        if (w[3].size() != 32 || w[3].find_first_not_of("0123456789ABCDEF") != std::string_view::npos) bad();
        if (w[0] == "source") {
            d.SourceSize = size;
            d.SourceMd5 = std::string(w[3]);
            haveSource = true;
        } else if (w[0] == "result") {
            d.ResultSize = size;
            d.ResultMd5 = std::string(w[3]);
            haveResult = true;
        } else {
            bad();
        }
    }
    if (!haveSource || !haveResult)
        throw EPatchError(unreadable + "the " + (haveSource ? "result" : "source") + " line is missing");
    return d;
}
