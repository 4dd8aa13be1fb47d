#include "archive/VelkoArkivo.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "archive/ArkivoCodec.h"
#include "archive/ArkivoFormat.h"
#include "archive/ChunkSink.h"
#include "archive/ParallelExtract.h"
#include "archive/ReadAhead.h"
#include "archive/WriteBehind.h"
#include "archive/ZlibStream.h"
#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/ReplacingFile.h"

using namespace arkivo;

TVelkoArkivo::TVelkoArkivo() = default;

// Here, not beside the writer: the installer only reads archives and would
// otherwise link the whole packer for this one function.
unsigned TVelkoArkivo::DefaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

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
//   9   1  Compression: the mode (0 stored, 1 zlib; see ArkivoCodec.h)
//  10   4  FileCount
//  14   4  DataStart: file offset of the data area
//  18   4  IndexSize   (packed layout) length of the plain index
//  22   4  IndexCSize  (packed layout) length of its stream
//
// The index follows: plain from offset 18 in a plain layout (stored mode),
// one stream of the mode of exactly IndexCSize bytes from offset 26 in a
// packed one (zlib mode). Plain, it holds the archive's Name and Description
// (text fields), then FileCount entries of Name (text field), Size, CSize
// (packed only) and Pointer. Member i lies at DataStart + Pointer: Size bytes
// as they are, or CSize bytes of one stream of the mode that decodes to Size
// bytes.
//
// Nothing in the index is trusted: every count is checked against the bytes
// that could hold it before anything is sized from it, and member bytes are
// only ever moved in chunks of at most 1 MiB.
// ---------------------------------------------------------------------------

namespace {

[[noreturn]] void ReadError() { throw EReadError(msg::StreamRead); }

// A count of the index beyond what any package holds.
void CheckIndexBound(const std::string& package, int64_t stated, int64_t bound, const char* what) {
    if (stated <= bound) return;
    throw EPackageError("Cannot read the package \"" + package + "\": its index states " + std::to_string(stated) +
                        " " + what + ", more than the " + std::to_string(bound) + " that any package holds");
}

// Buffered reads of the plain index straight from the archive file, never
// more than `limit` bytes.
class TFileIndexSource {
public:
    TFileIndexSource(TStream& s, int64_t limit)
        : s_(s),
          left_(std::max<int64_t>(limit, 0)),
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

// The first `limit` decoded bytes of the packed index.
class TPackedIndexSource {
public:
    TPackedIndexSource(const TMode& mode, TStream& s, int64_t stored, int64_t limit)
        : z_(mode.openIndex(s, stored)), left_(limit) {}
    size_t Read(void* buf, size_t count) {
        size_t want = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(count)));
        if (want == 0) return 0;
        size_t n = z_->Read(buf, want);
        left_ -= static_cast<int64_t>(n);
        return n;
    }
    int64_t Left() const { return left_; }

private:
    std::unique_ptr<TIndexReader> z_;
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
std::string ReadText(Src& src, int64_t& consumed, int codePage) {
    uint8_t n;
    ReadExact(src, &n, 1);
    std::string bytes(n, '\0');
    ReadExact(src, bytes.data(), n);
    consumed += 1 + n;
    return enc::CodePageToUtf8(bytes, codePage);
}

// Parses the plain index that `src` yields, at most `available` bytes, into info.
template <class Src>
void ParseIndex(Src& src, int64_t available, int32_t fileCount, const TMode& mode, const std::string& package,
                int codePage, TVelkoArkivoInfo& info) {
    const bool withCSize = mode.packed;
    int64_t consumed = 0;
    info.Name = ReadText(src, consumed, codePage);
    info.Description = ReadText(src, consumed, codePage);
    const int64_t minEntry = mode.MinEntry();
    if (fileCount < 0 || fileCount > (available - consumed) / minEntry) ReadError();
    CheckIndexBound(package, fileCount, kMaxIndexEntries, "members");
    info.FileList.clear();
    // Grown as entries arrive rather than sized from the count: a count can
    // lie, entries that were read cannot.
    info.FileList.reserve(static_cast<size_t>(std::min<int32_t>(fileCount, 4096)));
    for (int32_t i = 0; i < fileCount; ++i) {
        TVelkoArkivoFile e;
        e.Name = ReadText(src, consumed, codePage);
        e.Size = ReadInt32(src);
        if (withCSize) e.CSize = ReadInt32(src);
        e.Pointer = ReadInt32(src);
        info.FileList.push_back(std::move(e));
    }
    info.FileCount = fileCount;
}

}  // namespace

void TVelkoArkivo::OpenArchive(const sys::TPlace& FileName) {
    auto file =
        std::make_unique<TFileStream>(FileName, ShareRead ? FileMode::OpenReadShareRead : FileMode::OpenReadExclusive);
    VelkoFile = std::move(file);
    OpenedName = FileName.Path();
    VelkaLoaded = false;
    ArkivoInfo.FileCount = 0;
    ArkivoInfo.FileList.clear();

    char magic[kMagicSize];
    if (ReadFull(*VelkoFile, magic, kMagicSize) != kMagicSize || std::memcmp(magic, kMagic, kMagicSize) != 0) return;
    ArkivoInfo.Version = ReadUInt8(*VelkoFile);
    ArkivoInfo.Compression = ReadUInt8(*VelkoFile);
    if (ArkivoInfo.Version != kVersion) return;
    if (Mode()) ReadIndex();
}

const TMode* TVelkoArkivo::Mode() const { return FindMode(ArkivoInfo.Compression); }

// The index as the mode keeps it, into ArkivoInfo only once it is read whole.
void TVelkoArkivo::ReadIndex() {
    TStream& f = *VelkoFile;
    f.SetPosition(kOffFileCount);
    TVelkoArkivoInfo info = ArkivoInfo;
    const int32_t fileCount = ReadInt32LE(f);
    info.DataStart = ReadInt32LE(f);
    const TMode& mode = *Mode();
    if (mode.packed) {
        ReadPackedIndex(mode, fileCount, info);
    } else {
        const int64_t available = f.Size() - mode.IndexStart();
        TFileIndexSource src(f, available);
        ParseIndex(src, available, fileCount, mode, OpenedName, CodePage, info);
    }
    ArkivoInfo = std::move(info);
    VelkaLoaded = true;
}

void TVelkoArkivo::ReadPackedIndex(const TMode& mode, int32_t fileCount, TVelkoArkivoInfo& info) {
    TStream& f = *VelkoFile;
    const int32_t indexSize = ReadInt32LE(f);
    const int32_t indexCSize = ReadInt32LE(f);
    if (indexCSize < 0 || kPackedIndexStart + indexCSize > f.Size()) ReadError();
    if (indexSize < 0 || indexSize > mode.MostYield(indexCSize)) ReadError();
    CheckIndexBound(OpenedName, indexSize, kMaxIndexBytes, "bytes");

    f.SetPosition(kPackedIndexStart);
    TPackedIndexSource src(mode, f, indexCSize, indexSize);
    ParseIndex(src, indexSize, fileCount, mode, OpenedName, CodePage, info);
    // The whole stated index must inflate, used or not.
    uint8_t scratch[4096];
    while (src.Left() > 0)
        if (src.Read(scratch, sizeof scratch) == 0) ReadError();
}

void TVelkoArkivo::CloseArchive() { VelkoFile.reset(); }

void TVelkoArkivo::ReadNamesIn(int codePage) {
    if (codePage == CodePage) return;
    CodePage = codePage;
    if (!VelkaLoaded || !VelkoFile) return;
    ReadIndex();
}

const TVelkoArkivoFile& TVelkoArkivo::Entry(int32_t FileIndex) const {
    if (FileIndex < 0 || static_cast<size_t>(FileIndex) >= ArkivoInfo.FileList.size())
        throw EArgumentError("Member index " + std::to_string(FileIndex) + " is out of range");
    return ArkivoInfo.FileList[static_cast<size_t>(FileIndex)];
}

void TVelkoArkivo::CopyMemberTo(const TVelkoArkivoFile& e, TChunkSink& Dst) {
    const TMode* mode = Mode();
    if (!VelkoFile || !mode) ReadError();
    if (!Decoder) Decoder = std::make_unique<TMemberDecoder>();
    const int64_t offset = static_cast<int64_t>(ArkivoInfo.DataStart) + e.Pointer;
    Decoder->Decode(*mode, *VelkoFile, VelkoFile->Size(), offset, e.Size, e.CSize, Input, Dst, OnProgress);
}

namespace {

// The stored bytes that CopyMemberTo will decode for each index, so they can
// be read ahead; an empty range where it will read nothing.
std::vector<TReadAhead::TRange> InputRanges(const TVelkoArkivoInfo& info, const TMode& mode, int64_t fileSize,
                                            const std::vector<int32_t>& indexes) {
    std::vector<TReadAhead::TRange> ranges(indexes.size());
    for (size_t k = 0; k < indexes.size(); ++k) {
        const int32_t i = indexes[k];
        if (i < 0 || static_cast<size_t>(i) >= info.FileList.size()) continue;
        const TVelkoArkivoFile& e = info.FileList[static_cast<size_t>(i)];
        const int64_t offset = static_cast<int64_t>(info.DataStart) + e.Pointer;
        const int64_t stored = mode.StoredLength(e.Size, e.CSize);
        if (stored < 0 || e.Size <= 0 || offset < 0 || offset + stored > fileSize) continue;
        ranges[k] = {offset, stored};
    }
    return ranges;
}

// A member as the extraction threads take it; one that `entry` refuses
// fails in its own turn instead.
template <class TEntry>
TParallelExtractJob::TMember MemberOf(const TEntry& entry) {
    TParallelExtractJob::TMember m;
    try {
        const TVelkoArkivoFile& e = entry();
        m.size = e.Size;
        m.stored = e.CSize;
        m.pointer = e.Pointer;
    } catch (...) {
        m.invalid = std::current_exception();
    }
    return m;
}

}  // namespace

// A stated Size, believed only as far as the bytes in the file could yield it.
int64_t TVelkoArkivo::Yield(const TVelkoArkivoFile& e) {
    const TMode* mode = Mode();
    if (!VelkoFile || !mode || e.Size <= 0) return 0;
    const int64_t offset = static_cast<int64_t>(ArkivoInfo.DataStart) + e.Pointer;
    const int64_t there = std::max<int64_t>(VelkoFile->Size() - std::max<int64_t>(offset, 0), 0);
    const int64_t stored = std::max<int64_t>(mode->StoredLength(e.Size, e.CSize), 0);
    return std::min<int64_t>(e.Size, mode->MostYield(std::min<int64_t>(there, stored)));
}

// Room for what the member can really hold, taken at once.
size_t TVelkoArkivo::PlausibleSize(const TVelkoArkivoFile& e) {
    return static_cast<size_t>(std::min<int64_t>(Yield(e), kMaxReserve));
}

void TVelkoArkivo::CheckMemoryLimit(const TVelkoArkivoFile& e) {
    // A size that the stored bytes could never yield fails as damage, when they run out.
    if (e.Size <= MemoryLimit || Yield(e) <= MemoryLimit) return;
    throw EPackageError("The package member \"" + e.Name + "\" is too large to read: it states " +
                        std::to_string(e.Size) + " bytes, more than the " + std::to_string(MemoryLimit) +
                        " that the installer reads into memory");
}

void TVelkoArkivo::ExtractStoredToStream(int32_t FileIndex, TMemoryStream& DstStream) {
    if (!VelkaLoaded) return;
    const TVelkoArkivoFile& e = Entry(FileIndex);
    CheckMemoryLimit(e);
    DstStream.Clear();
    TMemorySink sink(DstStream, PlausibleSize(e));
    CopyMemberTo(e, sink);
}

void TVelkoArkivo::ExtractCompressedToStream(int32_t FileIndex, TMemoryStream& DstStream) {
    if (!VelkaLoaded) return;
    const TVelkoArkivoFile& e = Entry(FileIndex);
    CheckMemoryLimit(e);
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

void TVelkoArkivo::ExtractToFile(int32_t FileIndex, const sys::TPlace& FileName, const TBeforeCreate& BeforeCreate) {
    size_t failedAt = 0;
    ExtractFiles(
        {FileIndex}, [&](int32_t) { return FileName; }, &failedAt, BeforeCreate);
}

std::unique_ptr<TExtractAhead> TVelkoArkivo::ExtractAhead(unsigned Threads) {
    const TMode* mode = Mode();
    if (!VelkaLoaded || !VelkoFile || !mode) return nullptr;
    TExtractAhead::TSource source;
    source.mode = mode;
    source.file = VelkoFile.get();
    source.fileSize = VelkoFile->Size();
    source.dataStart = ArkivoInfo.DataStart;
    return std::make_unique<TExtractAhead>(source, Threads);
}

size_t TVelkoArkivo::SubmitAhead(TExtractAhead& Ahead, int32_t FileIndex, const sys::TPlace& Temp) const {
    return Ahead.Submit(MemberOf([&]() -> const TVelkoArkivoFile& { return Entry(FileIndex); }), Temp);
}

void TVelkoArkivo::ExtractFiles(const std::vector<int32_t>& Indexes, const std::function<sys::TPlace(int32_t)>& Target,
                                size_t* FailedAt, const TBeforeCreate& BeforeCreate) {
    const TMode* mode = Mode();
    if (!mode) return;
    const unsigned threads = Threads > 0 ? Threads : DefaultThreads();
    if (threads > 1 && VelkaLoaded && VelkoFile && mode->decodesAside && Indexes.size() > 1)
        ExtractSideBySide(*mode, threads, Indexes, Target, FailedAt, BeforeCreate);
    else
        ExtractInTurn(*mode, Indexes, Target, FailedAt, BeforeCreate);
}

// Each member is a stream of its own, so they decode side by side.
void TVelkoArkivo::ExtractSideBySide(const TMode& mode, unsigned threads, const std::vector<int32_t>& Indexes,
                                     const std::function<sys::TPlace(int32_t)>& Target, size_t* FailedAt,
                                     const TBeforeCreate& BeforeCreate) {
    TParallelExtractJob job;
    job.mode = &mode;
    job.file = VelkoFile.get();
    job.fileSize = VelkoFile->Size();
    job.dataStart = ArkivoInfo.DataStart;
    job.threads = threads;
    for (int32_t i : Indexes) job.members.push_back(MemberOf([&, i]() -> const TVelkoArkivoFile& { return Entry(i); }));
    job.target = [&](size_t k) { return Target(Indexes[k]); };
    job.beforeCreate = BeforeCreate;
    job.onProgress = OnProgress;
    RunParallelExtract(job, FailedAt);
}

// One member after another on this thread, each written behind while the
// next decodes.
void TVelkoArkivo::ExtractInTurn(const TMode& mode, const std::vector<int32_t>& Indexes,
                                 const std::function<sys::TPlace(int32_t)>& Target, size_t* FailedAt,
                                 const TBeforeCreate& BeforeCreate) {
    TWriteBehind& w = FileWriter();
    // Several members to decode, or one large one: their bytes are read on a
    // thread of their own, so this one only decodes (for one small member
    // the thread would cost more than it saves). Members that cost no more to
    // decode than to read are read straight into the buffers.
    auto oneLarge = [&] {
        if (Indexes.size() != 1 || Indexes[0] < 0 || static_cast<size_t>(Indexes[0]) >= ArkivoInfo.FileList.size())
            return false;
        const TVelkoArkivoFile& e = ArkivoInfo.FileList[static_cast<size_t>(Indexes[0])];
        return mode.StoredLength(e.Size, e.CSize) >= static_cast<int64_t>(TReadAhead::kBudget);
    };
    std::unique_ptr<TReadAhead> readAhead;
    if (VelkaLoaded && VelkoFile && mode.decodesAside && (Indexes.size() > 1 || oneLarge()))
        readAhead = std::make_unique<TReadAhead>(*VelkoFile, InputRanges(ArkivoInfo, mode, VelkoFile->Size(), Indexes));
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
            w.Begin(
                k, [&Target, i] { return Target(i); }, BeforeCreate);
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

void TVelkoArkivo::ExtractFileToStream(int32_t FileIndex, TMemoryStream& DstStream) {
    if (const TMode* m = Mode()) {
        if (m->packed)
            ExtractCompressedToStream(FileIndex, DstStream);
        else
            ExtractStoredToStream(FileIndex, DstStream);
    }
}

void TVelkoArkivo::ExtractFile(int32_t FileIndex, const sys::TPlace& FileName, const TBeforeCreate& BeforeCreate) {
    if (Mode()) ExtractToFile(FileIndex, FileName, BeforeCreate);
}

void TVelkoArkivo::WriteMemberTo(int32_t FileIndex, TStream& Dst) {
    if (!VelkaLoaded || !Mode()) return;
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

void TVelkoArkivo::ExtractFile(const std::string& Name, const sys::TPlace& FileName,
                               const TBeforeCreate& BeforeCreate) {
    ForEachNamed(ArkivoInfo, Name, [&](int32_t i) { ExtractFile(i, FileName, BeforeCreate); });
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
