#include "archive/ZlibStream.h"

#include <algorithm>
#include <climits>
#include <vector>

#include <zlib.h>

#include "archive/ArkivoFormat.h"
#include "archive/ChunkSink.h"
#include "platform/Errors.h"

namespace {

// Output is drained through this; its size has no effect on the bytes produced.
constexpr size_t kDeflateOutBuffer = 128 * 1024;

[[noreturn]] void ThrowInflate(int code) { throw EZDecompressionError(zError(code)); }
[[noreturn]] void ThrowDeflate(int code) { throw EZCompressionError(zError(code)); }

// The Adler-32 of a stream's output, computed by whoever receives it.
class TAdler32Check : public arkivo::TMemberCheck {
public:
    void Update(const uint8_t* p, size_t n) override { sum_ = adler32_z(sum_, p, n); }
    void Verify() const override {
        // What zlib's inflate reports for "incorrect data check".
        if (known_ && static_cast<uint32_t>(sum_) != stored_) ThrowInflate(Z_DATA_ERROR);
    }
    void Stored(uint32_t adler) {
        stored_ = adler;
        known_ = true;
    }

private:
    unsigned long sum_ = adler32(0L, Z_NULL, 0);
    uint32_t stored_ = 0;
    bool known_ = false;
};

}  // namespace

size_t ReadFull(TStream& src, void* buf, size_t count) {
    auto* p = static_cast<uint8_t*>(buf);
    size_t done = 0;
    while (done < count) {
        size_t n = src.Read(p + done, count - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

struct TInflateReader::Impl {
    TStream* src;
    TInputPieces* pieces = nullptr;
    int64_t remaining;
    std::vector<uint8_t> in;
    z_stream zs{};
    bool ended = false;
    // Deferred check: the zlib header is read here, the deflate data inflated
    // raw, and the stored Adler-32 kept for the caller to compare.
    bool defer = false, headerDone = true;
    uint8_t header[6] = {};
    int headerHave = 0;
    uint8_t trailer[4] = {};
    int trailerHave = 0;
    std::shared_ptr<TAdler32Check> check;

    Impl(TStream& s, int64_t count) : src(&s), remaining(std::max<int64_t>(count, 0)) {
        int ret = inflateInit2(&zs, arkivo::kZlibWindowBits);
        if (ret != Z_OK) ThrowInflate(ret);
    }
    ~Impl() { inflateEnd(&zs); }

    void Reset(bool deferCheck) {
        int ret = inflateReset2(&zs, deferCheck ? -arkivo::kZlibWindowBits : arkivo::kZlibWindowBits);
        if (ret != Z_OK) ThrowInflate(ret);
        ended = false;
        defer = deferCheck;
        headerDone = !deferCheck;
        headerHave = trailerHave = 0;
        check.reset();
    }

    // More input into zs; false when there is none.
    bool Fetch() {
        if (pieces) {
            size_t n = 0;
            const uint8_t* p = pieces->Next(n);
            if (n == 0) return false;
            zs.next_in = const_cast<Bytef*>(p);
            zs.avail_in = static_cast<uInt>(n);
            return true;
        }
        if (remaining == 0) return false;
        size_t want = static_cast<size_t>(std::min<int64_t>(remaining, kCopyBufferSize));
        if (in.size() < want) in.resize(want);
        src->ReadBuffer(in.data(), want);
        remaining -= static_cast<int64_t>(want);
        zs.next_in = in.data();
        zs.avail_in = static_cast<uInt>(want);
        return true;
    }

    // The header checks of zlib's own inflate, with its results: a bad header
    // is Z_DATA_ERROR, a preset dictionary Z_NEED_DICT once its id is there.
    void TakeHeader() {
        while (zs.avail_in > 0 && !headerDone) {
            header[headerHave++] = *zs.next_in++;
            --zs.avail_in;
            if (headerHave == 2) {
                const unsigned cmf = header[0], flg = header[1];
                if ((cmf * 256 + flg) % 31 != 0 || (cmf & 0x0F) != Z_DEFLATED ||
                    (cmf >> 4) + 8 > static_cast<unsigned>(arkivo::kZlibWindowBits))
                    ThrowInflate(Z_DATA_ERROR);
                if ((flg & 0x20) == 0) headerDone = true;
            } else if (headerHave == 6) {
                ThrowInflate(Z_NEED_DICT);
            }
        }
    }

    // The stored Adler-32 after the deflate data, as far as the input holds it.
    void TakeTrailer() {
        while (trailerHave < 4) {
            if (zs.avail_in == 0 && !Fetch()) return;
            trailer[trailerHave++] = *zs.next_in++;
            --zs.avail_in;
        }
        check->Stored(static_cast<uint32_t>(trailer[0]) << 24 | static_cast<uint32_t>(trailer[1]) << 16 |
                      static_cast<uint32_t>(trailer[2]) << 8 | trailer[3]);
    }
};

TInflateReader::TInflateReader(TStream& src, int64_t compressedCount)
    : impl_(std::make_unique<Impl>(src, compressedCount)) {}

TInflateReader::~TInflateReader() = default;

void TInflateReader::Restart(TStream& src, int64_t compressedCount) {
    Impl& d = *impl_;
    d.Reset(false);
    d.zs.next_in = nullptr;
    d.zs.avail_in = 0;
    d.src = &src;
    d.pieces = nullptr;
    d.remaining = std::max<int64_t>(compressedCount, 0);
}

void TInflateReader::Restart(TInputPieces& pieces) {
    Impl& d = *impl_;
    d.Reset(false);
    d.zs.next_in = nullptr;
    d.zs.avail_in = 0;
    d.pieces = &pieces;
    d.remaining = 0;
}

std::shared_ptr<arkivo::TMemberCheck> TInflateReader::DeferCheck() {
    Impl& d = *impl_;
    // The header is read here instead of by zlib, so input handed over stays.
    const Bytef* in = d.zs.next_in;
    const uInt avail = d.zs.avail_in;
    d.Reset(true);
    d.zs.next_in = const_cast<Bytef*>(in);
    d.zs.avail_in = avail;
    d.check = std::make_shared<TAdler32Check>();
    return d.check;
}

bool TInflateReader::Ended() const { return impl_->ended; }

size_t TInflateReader::Read(void* buf, size_t count, bool last) {
    Impl& d = *impl_;
    if (d.ended || count == 0) return 0;
    count = std::min<size_t>(count, UINT_MAX);
    d.zs.next_out = static_cast<Bytef*>(buf);
    d.zs.avail_out = static_cast<uInt>(count);
    while (d.zs.avail_out > 0) {
        if (d.zs.avail_in == 0 && !d.Fetch()) break;
        if (!d.headerDone) {
            d.TakeHeader();
            continue;
        }
        // A stream that ends within this call then costs no copies into the
        // window; the bytes are the same either way.
        int ret = inflate(&d.zs, last ? Z_FINISH : Z_NO_FLUSH);
        if (ret == Z_STREAM_END) {
            d.ended = true;
            if (d.defer) d.TakeTrailer();
            break;
        }
        if (ret == Z_OK) continue;
        // No progress with input left would loop for ever; with no input left
        // the next turn fetches more or stops, and a full buffer ends the call.
        if (ret == Z_BUF_ERROR && (d.zs.avail_in == 0 || d.zs.avail_out == 0)) continue;
        ThrowInflate(ret);
    }
    return count - d.zs.avail_out;
}

struct TDeflater::Impl {
    z_stream zs{};
    bool used = false;
    std::vector<uint8_t> in, out;

    Impl() {
        int ret = deflateInit2(&zs, arkivo::kZlibLevel, Z_DEFLATED, arkivo::kZlibWindowBits, arkivo::kZlibMemLevel,
                               Z_DEFAULT_STRATEGY);
        if (ret != Z_OK) ThrowDeflate(ret);
    }
    ~Impl() { deflateEnd(&zs); }

    void Pump(TStream& dst, int flush) {
        for (;;) {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            int r = deflate(&zs, flush);
            if (r == Z_STREAM_ERROR) ThrowDeflate(r);
            size_t have = out.size() - zs.avail_out;
            if (have > 0) dst.Write(out.data(), have);
            if (flush == Z_FINISH ? r == Z_STREAM_END : zs.avail_out != 0) break;
        }
    }
};

TDeflater::TDeflater() : impl_(std::make_unique<Impl>()) {}

TDeflater::~TDeflater() = default;

int64_t TDeflater::Deflate(TStream& src, TStream& dst, const std::function<void(int64_t)>& onChunk) {
    Impl& d = *impl_;
    // A reset state is the state deflateInit2 made: the same bytes follow.
    if (d.used) {
        int ret = deflateReset(&d.zs);
        if (ret != Z_OK) ThrowDeflate(ret);
    }
    d.used = true;
    if (d.out.empty()) d.out.resize(kDeflateOutBuffer);

    int64_t total = 0;
    const int64_t left = src.Size() - src.Position();
    // Sized by the source, so that small members never cost a whole chunk.
    const size_t first = static_cast<size_t>(std::clamp<int64_t>(left, 1, kCopyBufferSize));
    if (d.in.size() < first) d.in.resize(first);
    size_t chunk = first;
    for (;;) {
        size_t n = ReadFull(src, d.in.data(), chunk);
        if (n == 0) break;
        d.zs.next_in = d.in.data();
        d.zs.avail_in = static_cast<uInt>(n);
        d.Pump(dst, Z_NO_FLUSH);
        total += static_cast<int64_t>(n);
        if (onChunk) onChunk(static_cast<int64_t>(n));
        if (n < chunk) break;
        // The size was only a hint: a source that grew is read on in full chunks.
        if (chunk < kCopyBufferSize) {
            chunk = kCopyBufferSize;
            if (d.in.size() < chunk) d.in.resize(chunk);
        }
    }
    d.Pump(dst, Z_FINISH);
    return total;
}

struct TBlockDeflater::Impl {
    z_stream zs{};
    Impl() {
        int ret = deflateInit2(&zs, arkivo::kZlibLevel, Z_DEFLATED, -arkivo::kZlibWindowBits, arkivo::kZlibMemLevel,
                               Z_DEFAULT_STRATEGY);
        if (ret != Z_OK) ThrowDeflate(ret);
    }
    ~Impl() { deflateEnd(&zs); }
};

TBlockDeflater::TBlockDeflater() : impl_(std::make_unique<Impl>()) {}

TBlockDeflater::~TBlockDeflater() = default;

uint32_t TBlockDeflater::Compress(const uint8_t* dict, size_t dictLen, const uint8_t* in, size_t n, bool last,
                                  std::vector<uint8_t>& out) {
    z_stream& zs = impl_->zs;
    int ret = deflateReset(&zs);
    if (ret != Z_OK) ThrowDeflate(ret);
    if (dictLen > 0) {
        ret = deflateSetDictionary(&zs, dict, static_cast<uInt>(dictLen));
        if (ret != Z_OK) ThrowDeflate(ret);
    }
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    // Room for the worst case at once; grown only if zlib ever wants more.
    out.resize(deflateBound(&zs, static_cast<uLong>(n)) + 16);
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(n);
    size_t have = 0;
    for (;;) {
        if (have == out.size()) out.resize(out.size() * 2);
        zs.next_out = out.data() + have;
        zs.avail_out = static_cast<uInt>(out.size() - have);
        ret = deflate(&zs, flush);
        if (ret == Z_STREAM_ERROR) ThrowDeflate(ret);
        have = out.size() - zs.avail_out;
        if (last ? ret == Z_STREAM_END : zs.avail_out != 0) break;
    }
    out.resize(have);
    return static_cast<uint32_t>(adler32_z(adler32(0L, Z_NULL, 0), in, n));
}

void arkivo::InflateCount(TInflateReader& z, TChunkSink& dst, int64_t count,
                          const std::function<void(int64_t)>& progress) {
    while (count > 0) {
        size_t room = 0;
        uint8_t* p = dst.Room(static_cast<size_t>(std::min<int64_t>(count, kCopyBufferSize)), room);
        const size_t got = z.Read(p, room, static_cast<int64_t>(room) == count);
        if (got != room) {
            // A sink that checks the bytes itself must see all there were, so
            // that a stored checksum that holds leaves the short stream's error.
            if (dst.ChecksItself()) dst.Filled(got);
            throw EReadError(msg::StreamRead);
        }
        dst.Filled(room);
        count -= static_cast<int64_t>(room);
        if (progress) progress(static_cast<int64_t>(room));
    }
}

uint32_t Adler32Combine(uint32_t a, uint32_t b, int64_t lengthB) {
    return static_cast<uint32_t>(adler32_combine(a, b, static_cast<z_off_t>(lengthB)));
}

int64_t DeflateStream(TStream& src, TStream& dst, const std::function<void(int64_t)>& onChunk) {
    TDeflater deflater;
    return deflater.Deflate(src, dst, onChunk);
}
