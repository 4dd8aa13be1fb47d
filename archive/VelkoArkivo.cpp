#include "archive/VelkoArkivo.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "archive/ArkivoFormat.h"
#include "archive/ChunkSink.h"
#include "archive/ReadAhead.h"
#include "archive/WriteBehind.h"
#include "archive/ZlibStream.h"
#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/ReplacingFile.h"

using namespace arkivo;

TVelkoArkivo::TVelkoArkivo() = default;

namespace {
// The most an extraction into memory takes at once from a stated size.
constexpr int64_t kMaxReserve = 256 * 1048576;
}  // namespace

TVelkoArkivo::~TVelkoArkivo() = default;

// ---------------------------------------------------------------------------
// Reader.
//
// All integers are int32, little-endian. A text field is one length byte N
// and N bytes in the ANSI code page.
//
//   0   8  "KRBVELKA"
//   8   1  Version, 10
//   9   1  Compression: 0 stored, 1 zlib
//  10   4  FileCount
//  14   4  DataStart: file offset of the data area
//  18   4  IndexSize   (zlib mode) length of the plain index
//  22   4  IndexCSize  (zlib mode) length of its zlib stream
//
// The index follows: plain from offset 18 in stored mode, one zlib stream of
// exactly IndexCSize bytes from offset 26 in zlib mode. Plain, it holds the
// archive's Name and Description (text fields), then FileCount entries of
// Name (text field), Size, CSize (zlib mode only) and Pointer. Member i lies
// at DataStart + Pointer: Size bytes as they are, or CSize bytes of one zlib
// stream that inflates to Size bytes.
//
// Nothing in the index is trusted: every count is checked against the bytes
// that could hold it before anything is sized from it, and member bytes are
// only ever moved in chunks of at most 1 MiB.
// ---------------------------------------------------------------------------

namespace {

[[noreturn]] void ReadError() { throw EReadError(msg::StreamRead); }

// Buffered reads of the plain index straight from the archive file, never
// more than `limit` bytes.
class TFileIndexSource {
public:
    TFileIndexSource(TStream& s, int64_t limit)
        : s_(s), left_(std::max<int64_t>(limit, 0)),
          buf_(static_cast<size_t>(std::clamp<int64_t>(limit, 1, kBuffer))) {}
    size_t Read(void* buf, size_t count) {
        auto* out = static_cast<uint8_t*>(buf);
        size_t done = 0;
        while (done < count) {
            if (pos_ == len_) {
                size_t want = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(buf_.size())));
                len_ = want == 0 ? 0 : ReadFull(s_, buf_.data(), want);
                pos_ = 0;
                if (len_ == 0) break;
                left_ -= static_cast<int64_t>(len_);
            }
            size_t n = std::min(count - done, len_ - pos_);
            std::memcpy(out + done, buf_.data() + pos_, n);
            pos_ += n;
            done += n;
        }
        return done;
    }

private:
    static constexpr int64_t kBuffer = 64 * 1024;
    TStream& s_;
    int64_t left_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0, len_ = 0;
};

// The first `limit` inflated bytes of the compressed index.
class TZlibIndexSource {
public:
    TZlibIndexSource(TStream& s, int64_t compressed, int64_t limit) : z_(s, compressed), left_(limit) {}
    size_t Read(void* buf, size_t count) {
        size_t want = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(count)));
        if (want == 0) return 0;
        size_t n = z_.Read(buf, want);
        left_ -= static_cast<int64_t>(n);
        return n;
    }
    int64_t Left() const { return left_; }

private:
    TInflateReader z_;
    int64_t left_;
};

template <class Src>
void ReadExact(Src& src, void* buf, size_t count) {
    auto* p = static_cast<uint8_t*>(buf);
    while (count > 0) {
        size_t n = src.Read(p, count);
        if (n == 0) ReadError();
        p += n;
        count -= n;
    }
}

template <class Src>
int32_t ReadInt32(Src& src) {
    uint8_t b[4];
    ReadExact(src, b, 4);
    return GetInt32LE(b);
}

// Returns the text as UTF-8 and adds the field's bytes to `consumed`.
template <class Src>
std::string ReadText(Src& src, int64_t& consumed) {
    uint8_t n;
    ReadExact(src, &n, 1);
    std::string bytes(n, '\0');
    ReadExact(src, bytes.data(), n);
    consumed += 1 + n;
    return enc::AnsiToUtf8(bytes);
}

// Parses the plain index that `src` yields, at most `available` bytes, into info.
template <class Src>
void ParseIndex(Src& src, int64_t available, int32_t fileCount, bool withCSize, TVelkoArkivoInfo& info) {
    int64_t consumed = 0;
    info.Name = ReadText(src, consumed);
    info.Description = ReadText(src, consumed);
    const int64_t minEntry = withCSize ? kMinEntryZlib : kMinEntryStored;
    if (fileCount < 0 || fileCount > (available - consumed) / minEntry) ReadError();
    info.FileList.clear();
    // Grown as entries arrive rather than sized from the count: a count can
    // lie, entries that were read cannot.
    info.FileList.reserve(static_cast<size_t>(std::min<int32_t>(fileCount, 4096)));
    for (int32_t i = 0; i < fileCount; ++i) {
        TVelkoArkivoFile e;
        e.Name = ReadText(src, consumed);
        e.Size = ReadInt32(src);
        if (withCSize) e.CSize = ReadInt32(src);
        e.Pointer = ReadInt32(src);
        info.FileList.push_back(std::move(e));
    }
    info.FileCount = fileCount;
}

// Inflates the zlib stream in the next `compressed` bytes of src and gives
// exactly `count` bytes of it to dst in chunks of at most 1 MiB, each inflated
// straight into the room that dst offers.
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

}  // namespace

void TVelkoArkivo::OpenArchive(const sys::TPlace& FileName) {
    auto file = std::make_unique<TFileStream>(FileName, FileMode::OpenReadExclusive);
    VelkoFile = std::move(file);
    VelkaLoaded = false;
    ArkivoInfo.FileCount = 0;
    ArkivoInfo.FileList.clear();

    char magic[kMagicSize];
    if (ReadFull(*VelkoFile, magic, kMagicSize) != kMagicSize || std::memcmp(magic, kMagic, kMagicSize) != 0)
        return;
    ArkivoInfo.Version = ReadUInt8(*VelkoFile);
    ArkivoInfo.Compression = ReadUInt8(*VelkoFile);
    if (ArkivoInfo.Version != kVersion) return;
    if (ArkivoInfo.Compression == kStored)
        ReadIndexStored();
    else if (ArkivoInfo.Compression == kZlib)
        ReadIndexCompressed();
}

void TVelkoArkivo::ReadIndexStored() {
    TStream& f = *VelkoFile;
    f.SetPosition(kOffFileCount);
    TVelkoArkivoInfo info = ArkivoInfo;
    int32_t fileCount = ReadInt32LE(f);
    info.DataStart = ReadInt32LE(f);
    const int64_t available = f.Size() - kStoredIndexStart;
    TFileIndexSource src(f, available);
    ParseIndex(src, available, fileCount, false, info);
    ArkivoInfo = std::move(info);
    VelkaLoaded = true;
}

void TVelkoArkivo::ReadIndexCompressed() {
    TStream& f = *VelkoFile;
    f.SetPosition(kOffFileCount);
    TVelkoArkivoInfo info = ArkivoInfo;
    int32_t fileCount = ReadInt32LE(f);
    info.DataStart = ReadInt32LE(f);
    const int32_t indexSize = ReadInt32LE(f);
    const int32_t indexCSize = ReadInt32LE(f);
    if (indexCSize < 0 || kZlibIndexStart + indexCSize > f.Size()) ReadError();
    if (indexSize < 0 || indexSize > static_cast<int64_t>(indexCSize) * kMaxInflateRatio) ReadError();

    f.SetPosition(kZlibIndexStart);
    TZlibIndexSource src(f, indexCSize, indexSize);
    ParseIndex(src, indexSize, fileCount, true, info);
    // The whole stated index must inflate, used or not.
    uint8_t scratch[4096];
    while (src.Left() > 0)
        if (src.Read(scratch, sizeof scratch) == 0) ReadError();
    ArkivoInfo = std::move(info);
    VelkaLoaded = true;
}

void TVelkoArkivo::CloseArchive() { VelkoFile.reset(); }

const TVelkoArkivoFile& TVelkoArkivo::Entry(int32_t FileIndex) const {
    if (FileIndex < 0 || static_cast<size_t>(FileIndex) >= ArkivoInfo.FileList.size())
        throw EArgumentError("Member index " + std::to_string(FileIndex) + " is out of range");
    return ArkivoInfo.FileList[static_cast<size_t>(FileIndex)];
}

void TVelkoArkivo::CopyMemberTo(const TVelkoArkivoFile& e, TChunkSink& Dst) {
    if (!VelkoFile) ReadError();
    TStream& f = *VelkoFile;
    const int64_t fileSize = f.Size();
    const int64_t offset = static_cast<int64_t>(ArkivoInfo.DataStart) + e.Pointer;

    if (ArkivoInfo.Compression == kStored) {
        if (e.Size == 0) return;
        if (e.Size < 0 || offset < 0 || offset > fileSize) ReadError();
        f.SetPosition(offset);
        // Chunks of 1 MiB: a chunk that the file cannot hold whole fails
        // before any of it is read, so the destination keeps whole chunks.
        int64_t pos = offset, left = e.Size;
        while (left > 0) {
            int64_t n = std::min<int64_t>(left, kCopyBufferSize);
            if (n > fileSize - pos) ReadError();
            for (int64_t done = 0; done < n;) {
                size_t room = 0;
                uint8_t* p = Dst.Room(static_cast<size_t>(n - done), room);
                f.ReadBuffer(p, room);
                Dst.Filled(room);
                done += static_cast<int64_t>(room);
                Progress(static_cast<int64_t>(room));
            }
            pos += n;
            left -= n;
        }
        return;
    }

    // The compressed bytes must all lie in the file even when fewer are needed.
    if (e.CSize < 0 || e.Size < 0 || offset < 0 || offset + e.CSize > fileSize) ReadError();
    if (e.Size == 0) return;
    // One zlib state and input buffer for every member the object extracts.
    if (!Inflater) Inflater = std::make_unique<TInflateReader>(f, 0);
    const bool defer = Dst.ChecksItself();
    if (Input) {
        Inflater->Restart(*Input, defer);
    } else {
        f.SetPosition(offset);
        Inflater->Restart(f, e.CSize, defer);
    }
    // The stored checksum goes to the sink also when the stream turns out too
    // short: zlib would have compared it before noticing.
    struct THandOver {
        TInflateReader& z;
        TChunkSink& dst;
        bool defer;
        ~THandOver() {
            uint32_t adler;
            if (defer && z.StoredCheck(adler)) dst.ExpectAdler32(adler);
        }
    } handOver{*Inflater, Dst, defer};
    InflateCount(*Inflater, Dst, e.Size, OnProgress);
}

namespace {

// The compressed bytes that CopyMemberTo will inflate for each index, so
// they can be read ahead; an empty range where it will read nothing.
std::vector<TReadAhead::TRange> InputRanges(const TVelkoArkivoInfo& info, int64_t fileSize,
                                            const std::vector<int32_t>& indexes) {
    std::vector<TReadAhead::TRange> ranges(indexes.size());
    for (size_t k = 0; k < indexes.size(); ++k) {
        const int32_t i = indexes[k];
        if (i < 0 || static_cast<size_t>(i) >= info.FileList.size()) continue;
        const TVelkoArkivoFile& e = info.FileList[static_cast<size_t>(i)];
        const int64_t offset = static_cast<int64_t>(info.DataStart) + e.Pointer;
        if (e.CSize < 0 || e.Size <= 0 || offset < 0 || offset + e.CSize > fileSize) continue;
        ranges[k] = {offset, e.CSize};
    }
    return ranges;
}

}  // namespace

// Room for what the member can really hold, taken at once: a stated Size is
// believed only as far as the bytes in the file could yield it.
size_t TVelkoArkivo::PlausibleSize(const TVelkoArkivoFile& e) {
    if (!VelkoFile || e.Size <= 0) return 0;
    const int64_t offset = static_cast<int64_t>(ArkivoInfo.DataStart) + e.Pointer;
    const int64_t there = std::max<int64_t>(VelkoFile->Size() - std::max<int64_t>(offset, 0), 0);
    int64_t limit = ArkivoInfo.Compression == kStored ? there
                                                      : std::min<int64_t>(there, std::max(e.CSize, 0)) * kMaxInflateRatio;
    limit = std::min<int64_t>(limit, kMaxReserve);
    return static_cast<size_t>(std::min<int64_t>(e.Size, limit));
}

void TVelkoArkivo::ExtractStoredToStream(int32_t FileIndex, TMemoryStream& DstStream) {
    if (!VelkaLoaded) return;
    const TVelkoArkivoFile& e = Entry(FileIndex);
    DstStream.Clear();
    TMemorySink sink(DstStream, PlausibleSize(e));
    CopyMemberTo(e, sink);
}

void TVelkoArkivo::ExtractCompressedToStream(int32_t FileIndex, TMemoryStream& DstStream) {
    if (!VelkaLoaded) return;
    const TVelkoArkivoFile& e = Entry(FileIndex);
    // Inflated aside so that a damaged stream leaves DstStream as it was; the
    // bytes then change hands without a second copy.
    TMemoryStream inflated;
    {
        TMemorySink sink(inflated, PlausibleSize(e));
        CopyMemberTo(e, sink);
    }
    DstStream.Bytes().swap(inflated.Bytes());
    DstStream.Seek(0, SeekOrigin::End);
}

arkivo::TWriteBehind& TVelkoArkivo::FileWriter() {
    if (!Writer) Writer = std::make_unique<TWriteBehind>();
    return *Writer;
}

void TVelkoArkivo::ExtractToFile(int32_t FileIndex, const sys::TPlace& FileName) {
    size_t failedAt = 0;
    ExtractFiles({FileIndex}, [&](int32_t) { return FileName; }, &failedAt);
}

void TVelkoArkivo::ExtractFiles(const std::vector<int32_t>& Indexes, const std::function<sys::TPlace(int32_t)>& Target,
                                size_t* FailedAt) {
    if (ArkivoInfo.Compression != kStored && ArkivoInfo.Compression != kZlib) return;
    TWriteBehind& w = FileWriter();
    // Several zlib members: their bytes are read on a thread of their own, so
    // this one only inflates. Stored bytes are read straight into the buffers.
    std::unique_ptr<TReadAhead> readAhead;
    if (VelkaLoaded && VelkoFile && ArkivoInfo.Compression == kZlib && Indexes.size() > 1)
        readAhead = std::make_unique<TReadAhead>(*VelkoFile, InputRanges(ArkivoInfo, VelkoFile->Size(), Indexes));
    struct TInputEnd {
        TInputPieces*& input;
        ~TInputEnd() { input = nullptr; }
    } inputEnd{Input};
    std::exception_ptr failure;
    size_t failedAt = 0;
    for (size_t k = 0; k < Indexes.size() && !w.Failed(); ++k) {
        const int32_t i = Indexes[k];
        try {
            const TVelkoArkivoFile* e = VelkaLoaded ? &Entry(i) : nullptr;
            w.Begin(k, [&Target, i] { return Target(i); });
            TWriteBehindSink sink(w);
            try {
                if (e) {
                    Input = readAhead ? &readAhead->Range(k) : nullptr;
                    CopyMemberTo(*e, sink);
                }
            } catch (...) {
                sink.End(false);
                throw;
            }
            sink.End(true);
        } catch (...) {
            failure = std::current_exception();
            failedAt = k;
            break;
        }
    }
    // The writer's failure came first: it belongs to this member or an
    // earlier one (creating the file, writing a piece, putting it in place).
    try {
        w.Wait();
    } catch (...) {
        if (FailedAt) *FailedAt = w.FailedTag();
        throw;
    }
    if (failure) {
        if (FailedAt) *FailedAt = failedAt;
        std::rethrow_exception(failure);
    }
}

void TVelkoArkivo::ExtractStoredToFile(int32_t FileIndex, const sys::TPlace& FileName) {
    ExtractToFile(FileIndex, FileName);
}

void TVelkoArkivo::ExtractCompressedToFile(int32_t FileIndex, const sys::TPlace& FileName) {
    ExtractToFile(FileIndex, FileName);
}

void TVelkoArkivo::ExtractFileToStream(int32_t FileIndex, TMemoryStream& DstStream) {
    if (ArkivoInfo.Compression == kStored)
        ExtractStoredToStream(FileIndex, DstStream);
    else if (ArkivoInfo.Compression == kZlib)
        ExtractCompressedToStream(FileIndex, DstStream);
}

void TVelkoArkivo::ExtractFile(int32_t FileIndex, const sys::TPlace& FileName) {
    if (ArkivoInfo.Compression == kStored)
        ExtractStoredToFile(FileIndex, FileName);
    else if (ArkivoInfo.Compression == kZlib)
        ExtractCompressedToFile(FileIndex, FileName);
}

void TVelkoArkivo::WriteMemberTo(int32_t FileIndex, TStream& Dst) {
    if (!VelkaLoaded || (ArkivoInfo.Compression != kStored && ArkivoInfo.Compression != kZlib)) return;
    TStreamSink sink(Dst);
    CopyMemberTo(Entry(FileIndex), sink);
}

namespace {

// The entries a by-name extraction visits: all of them, in order; a count
// that disagrees with the list cannot take the scan past its end.
template <class F>
void ForEachNamed(const TVelkoArkivoInfo& info, const std::string& name, F&& f) {
    const size_t count = std::min(static_cast<size_t>(std::max(info.FileCount, 0)), info.FileList.size());
    for (size_t i = 0; i < count; ++i)
        if (info.FileList[i].Name == name) f(static_cast<int32_t>(i));
}

}  // namespace

void TVelkoArkivo::ExtractFile(const std::string& Name, const sys::TPlace& FileName) {
    ForEachNamed(ArkivoInfo, Name, [&](int32_t i) { ExtractFile(i, FileName); });
}

void TVelkoArkivo::ExtractFileToStream(const std::string& Name, TMemoryStream& DstStream) {
    ForEachNamed(ArkivoInfo, Name, [&](int32_t i) { ExtractFileToStream(i, DstStream); });
}

void TVelkoArkivo::DecompressStream(TStream& Source, TStream& Dest, int64_t Count) {
    Source.SetPosition(0);
    if (Count <= 0) return;
    TInflateReader z(Source, Source.Size());
    TStreamSink sink(Dest);
    InflateCount(z, sink, Count, {});
}
