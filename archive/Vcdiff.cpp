#include "archive/Vcdiff.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <zlib.h>

#include "platform/Md5.h"

extern "C" {
#include "xdelta3.h"
}

namespace {

// Decoding: source blocks of 1 MiB, a few of them cached (a copy may reach
// back a little), the patch read 1 MiB at a time.
constexpr usize_t kDecodeBlock = 1u << 21;
constexpr size_t kDecodeBlocks = 8;
constexpr size_t kPatchChunk = 1u << 20;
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

// Source blocks read on request, the least recently used one given up first.
class TBlockCache {
public:
    TBlockCache(TStream& s, int64_t size, usize_t blockSize, size_t blocks)
        : stream_(s), size_(size), blockSize_(blockSize), slots_(blocks) {
        for (auto& slot : slots_) slot.data.reset(new uint8_t[blockSize]);
    }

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
    struct TSlot {
        std::unique_ptr<uint8_t[]> data;
        xoff_t blkno = 0;
        usize_t length = 0;
        uint64_t used = 0;
        bool full = false;
    };

    void Fill(xd3_source* source, xoff_t blkno) {
        ++clock_;
        TSlot* victim = &slots_[0];
        for (auto& slot : slots_) {
            if (slot.full && slot.blkno == blkno) {
                slot.used = clock_;
                Give(source, slot);
                return;
            }
            if (!slot.full || (victim->full && slot.used < victim->used)) victim = &slot;
        }
        const int64_t offset = int64_t(blkno) * blockSize_;
        usize_t want = 0;
        if (offset < size_) want = usize_t(std::min<int64_t>(blockSize_, size_ - offset));
        victim->full = false;
        if (want) {
            stream_.SetPosition(offset);
            stream_.ReadBuffer(victim->data.get(), want);
        }
        victim->blkno = blkno;
        victim->length = want;
        victim->used = clock_;
        victim->full = true;
        Give(source, *victim);
    }
    static void Give(xd3_source* source, const TSlot& slot) {
        source->curblkno = slot.blkno;
        source->curblk = slot.data.get();
        source->onblk = slot.length;
    }

    TStream& stream_;
    int64_t size_;
    usize_t blockSize_;
    std::vector<TSlot> slots_;
    uint64_t clock_ = 0;
};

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

    void Process(const uint8_t* data, size_t size, bool check, uint32_t adler) {
        // MD5 is the slowest step: it runs beside the check and the write.
        std::future<void> hashed;
        if (md5_) hashed = std::async(std::launch::async, [&] { md5_->Update(data, size); });
        struct TJoin {
            std::future<void>& f;
            ~TJoin() {
                if (f.valid()) f.wait();
            }
        } join{hashed};
        if (check && uint32_t(adler32_z(1, data, size)) != adler)
            throw EPatchError("The patch is damaged: target window checksum mismatch");
        out_.WriteBuffer(data, size);
        if (hashed.valid()) hashed.get();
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
    TBlockCache cache;
    TXd3 x;
    TMd5 md5;
    std::unique_ptr<TWindowWriter> writer;
    TVcdiffProgress progress;
    int64_t written = 0;
    bool finished = false;

    Impl(TStream& source, int64_t sourceSize, TStream& out, bool hash, const TVcdiffProgress& p)
        : cache(source, sourceSize, kDecodeBlock, kDecodeBlocks), progress(p) {
        x.alloc.limit = kVcdiffMemoryBudget;
        x.alloc.others = int64_t(kDecodeBlocks) * kDecodeBlock + int64_t(kPatchChunk);
        xd3_config cfg;
        // The window checksums are checked by the writer, with zlib's faster Adler-32.
        xd3_init_config(&cfg, XD3_ADLER32_NOVER);
        Configure(x, cfg, cache, kDecodeBlock, kDecodeBlock * kDecodeBlocks, sourceSize);
        writer = std::make_unique<TWindowWriter>(out, hash ? &md5 : nullptr, x.alloc);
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

TVcdiffApplier::TVcdiffApplier(TStream& source, int64_t sourceSize, TStream& out, bool hashResult,
                               const TVcdiffProgress& progress)
    : impl_(std::make_unique<Impl>(source, sourceSize, out, hashResult, progress)) {}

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

int64_t TVcdiffApplier::Size() { return impl_->written; }

int64_t VcdiffApply(TStream& source, int64_t sourceSize, TStream& patch, TStream& out,
                    const TVcdiffProgress& progress) {
    TVcdiffApplier a(source, sourceSize, out, false, progress);
    a.CopyFrom(patch, patch.Size() - patch.Position());
    return a.Finish();
}

void VcdiffEncode(TStream& source, int64_t sourceSize, TStream& target, int64_t targetSize, TStream& out,
                  const TVcdiffEncodeOptions& options) {
    TBlockCache cache(source, sourceSize, kEncodeBlock, kEncodeBlocks);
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

void VcdiffApplyChecked(TStream& source, TStream& patch, TStream& out, const TPatchDigests& expect,
                        const std::string& sourceName, const TVcdiffProgress& progress) {
    CheckPatchSource(source, expect, sourceName);
    const int64_t size = source.Size();
    TVcdiffApplier a(source, size, out, true, progress);
    a.CopyFrom(patch, patch.Size() - patch.Position());
    CheckPatchResult(a, expect, sourceName);
}

void CheckPatchSource(TStream& source, const TPatchDigests& expect, const std::string& sourceName) {
    const std::string wrong =
        "\"" + sourceName + "\" is not the file this translation was made for: the game's version differs";
    const int64_t size = source.Size();
    if (size != expect.SourceSize) throw EPatchSourceError(wrong);
    int64_t hashed = 0;
    if (StreamMd5Hex(source, hashed) != expect.SourceMd5 || hashed != size) throw EPatchSourceError(wrong);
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
TPatchDigests ParsePatchDigests(const std::string& text) {
    TPatchDigests d;
    bool haveSource = false, haveResult = false;
    auto bad = [] { throw EPatchError("The digests of the patch are not readable"); };
    std::string_view rest(text);
    while (!rest.empty()) {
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
    if (!haveSource || !haveResult) bad();
    return d;
}
