// The writing side of TVelkoArkivo. The data area goes to FileName + "temp"
// while the index is built in memory; header and index then go out first and
// the data area after them. A large archive in a packed mode has its data
// area written straight into the new file instead, after room kept for an
// estimate of the packed index, so that hundreds of MB are not copied once
// more. Each member is streamed from its file in 1 MiB chunks through its
// mode's encoder, so memory does not grow with the members' sizes. In a
// packed mode members are encoded on several threads, and a member of more
// than one block on all of them; each stream depends only on its member's
// bytes, so the archive's bytes equal those of the one-thread loop.
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/ArkivoCodec.h"
#include "archive/ArkivoFormat.h"
#include "archive/BlockPool.h"
#include "archive/OrderedPacker.h"
#include "archive/VelkoArkivo.h"
#include "archive/ZlibStream.h"
#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/ReplacingFile.h"

using namespace arkivo;

namespace {

// The ANSI bytes of a text field, or a refusal that names the text: a cut or
// lossy name could never be found again.
std::string AnsiField(const std::string& text, const char* what, int codePage) {
    std::string ansi;
    if (!enc::Utf8ToCodePage(text, ansi, codePage))
        throw EArgumentError("Cannot write " + std::string(what) + " \"" + text +
                             "\": it holds a character that the code page " +
                             std::to_string(codePage ? codePage : enc::AnsiCodePage()) + " cannot represent");
    if (ansi.size() > kMaxTextBytes)
        throw EArgumentError("Cannot write " + std::string(what) + " \"" + text + "\": it is " +
                             std::to_string(ansi.size()) + " bytes long in the ANSI code page, more than the " +
                             std::to_string(kMaxTextBytes) + " a text field holds");
    return ansi;
}

void WriteField(TStream& s, const std::string& ansi) {
    WriteUInt8(s, static_cast<uint8_t>(ansi.size()));
    s.Write(ansi.data(), ansi.size());
}

// One member's entry of a packed index.
void WritePackedEntry(TStream& s, const std::string& ansiName, int64_t size, int64_t stored, int64_t pointer) {
    WriteField(s, ansiName);
    WriteInt32LE(s, static_cast<int32_t>(size));
    WriteInt32LE(s, static_cast<int32_t>(stored));
    WriteInt32LE(s, static_cast<int32_t>(pointer));
}

void WriteInt32At(TMemoryStream& s, int64_t offset, int64_t value) {
    PutInt32LE(s.Memory() + offset, static_cast<int32_t>(value));
}

[[noreturn]] void MemberTooLarge(const std::string& path) {
    throw EArgumentError("Cannot add \"" + path + "\": a member of 2 GiB or more does not fit the archive");
}

[[noreturn]] void ArchiveTooLarge(const std::string& fileName) {
    throw EArgumentError("Cannot write \"" + fileName + "\": the archive would be 2 GiB or more");
}

// Texts converted and sizes checked before anything is written.
struct TPlan {
    std::string name, description;
    std::vector<std::string> members;
    std::vector<int64_t> sizes;  // as planned; -1 when unknown
    int64_t indexBytes = 0;      // the plain index
    int64_t dataBytes = 0;       // the planned sizes together
};

TPlan PlanArchive(const TVelkoArkivoInfo& info, const TMode& mode, const std::string& fileName, int codePage) {
    TPlan plan;
    plan.name = AnsiField(info.Name, "the archive name", codePage);
    plan.description = AnsiField(info.Description, "the archive description", codePage);
    plan.indexBytes = 2 + static_cast<int64_t>(plan.name.size() + plan.description.size());
    if (static_cast<int64_t>(info.FileList.size()) >= kInt32Limit) ArchiveTooLarge(fileName);
    for (const TVelkoArkivoFile& e : info.FileList) {
        plan.members.push_back(AnsiField(e.Name, "the member name", codePage));
        plan.indexBytes += static_cast<int64_t>(plan.members.back().size()) + mode.MinEntry();
        // A file that cannot be sized yet fails when it is opened, in order.
        int64_t size = sys::FileSize(e.Path);
        if (size >= kInt32Limit) MemberTooLarge(e.Path);
        plan.sizes.push_back(size);
        if (size > 0) plan.dataBytes += size;
    }
    const int64_t header = mode.IndexStart();
    if (header + plan.indexBytes >= kInt32Limit) ArchiveTooLarge(fileName);
    // Compressed sizes are known only while writing; they are checked then.
    if (!mode.packed && header + plan.indexBytes + plan.dataBytes >= kInt32Limit) ArchiveTooLarge(fileName);
    return plan;
}

// The temporary payload file, removed however CreateArchive ends.
class TPayloadFile {
public:
    explicit TPayloadFile(std::string path)
        : path_(std::move(path)), stream_(std::make_unique<TFileStream>(path_, FileMode::CreateExclusive)) {}
    ~TPayloadFile() {
        stream_.reset();
        (void)sys::RemoveFile(path_);  // a scratch file; one left behind does no harm
    }
    TFileStream& operator*() { return *stream_; }

private:
    std::string path_;
    std::unique_ptr<TFileStream> stream_;
};

struct TPackedSizes {
    int64_t size = 0;    // bytes read from the member file
    int64_t stored = 0;  // bytes it added to the data area
};

// One member's share of the data area: the file at `path` streamed into out
// through the mode's encoder. Members are independent of each other, so this
// can run for several members at once into spill streams that are then
// appended in member order. Sizes are checked as they grow (a file may have
// grown since it was planned): the member below 2 GiB, and the archive, whose
// data area so far starts `before` bytes into the file.
TPackedSizes PackMember(const std::string& path, TMemberEncoder& encoder, TStream& out, int64_t before,
                        const std::string& fileName, const std::function<void(int64_t)>& progress) {
    TFileStream src(path, FileMode::OpenReadShareRead);
    const int64_t start = out.Position();
    TPackedSizes r;
    auto onChunk = [&](int64_t chunk) {
        r.size += chunk;
        r.stored = out.Position() - start;
        if (r.size >= kInt32Limit || r.stored >= kInt32Limit) MemberTooLarge(path);
        if (before + r.stored >= kInt32Limit) ArchiveTooLarge(fileName);
        if (progress) progress(chunk);
    };
    encoder.Encode(src, out, onChunk);
    r.stored = out.Position() - start;
    if (r.stored >= kInt32Limit) MemberTooLarge(path);
    if (before + r.stored >= kInt32Limit) ArchiveTooLarge(fileName);
    return r;
}

void WriteHeader(TMemoryStream& h, uint8_t compression, int64_t fileCount) {
    h.Write(kMagic, kMagicSize);
    WriteUInt8(h, kVersion);
    WriteUInt8(h, compression);
    WriteInt32LE(h, static_cast<int32_t>(fileCount));
    WriteInt32LE(h, 0);  // DataStart, known once the index is complete
}

// Header and index first, then the data area found at `from` in payload; the
// old file stays until the new one is complete.
void WriteArchive(const std::string& fileName, TMemoryStream& head, TStream& payload, int64_t payloadSize,
                  int64_t from = 0) {
    TReplacingFile out(fileName);
    out.Write(head.Memory(), static_cast<size_t>(head.Size()));
    payload.SetPosition(from);
    out.CopyFrom(payload, payloadSize);
    out.Commit();
}

// Writes `bytes` zeros at the stream's position.
void WriteZeros(TStream& s, int64_t bytes) {
    const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(bytes, kCopyBufferSize)));
    for (int64_t left = bytes; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(zeros.size())));
        s.Write(zeros.data(), n);
        left -= static_cast<int64_t>(n);
    }
}

// Every member of `list` into `data` in member order, `done` told each one's
// sizes when its turn ends; the data area so far starts `base` bytes into the
// file. Members of one block or less share out the threads; a member of more
// than one block keeps every thread busy by itself.
void PackMembers(const std::vector<TVelkoArkivoFile>& list, const TPlan& plan, const TMode& mode, unsigned threads,
                 TStream& data, int64_t base, const std::string& fileName,
                 const std::function<void(int64_t)>& onProgress,
                 const std::function<void(size_t i, int64_t size, int64_t stored)>& done) {
    const auto block = static_cast<int64_t>(mode.blockSize);
    const bool blocks = block > 0 && std::any_of(plan.sizes.begin(), plan.sizes.end(),
                                                 [block](int64_t s) { return s < 0 || s > block; });
    if (!blocks) threads = static_cast<unsigned>(std::min<size_t>(threads, list.size()));
    if (threads <= 1 || list.empty()) {
        TMemberEncoder encoder(mode);
        int64_t p = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            const TPackedSizes m = PackMember(list[i].Path, encoder, data, base + p, fileName, onProgress);
            done(i, m.size, m.stored);
            p += m.stored;
        }
        return;
    }
    // A member's place in the data area is known only when its turn comes,
    // so while it runs it is checked against the start of the data area.
    TOrderedPackJob job;
    job.count = list.size();
    job.sizeHints = plan.sizes;
    job.threads = threads;
    job.spillPrefix = fileName + kPayloadSuffix;
    TBlockPool pool(threads, 3 * static_cast<size_t>(threads));
    if (blocks) job.pool = &pool;
    std::vector<std::unique_ptr<TMemberEncoder>> encoders(threads);
    job.pack = [&](size_t i, unsigned worker, TStream& out, const std::function<void(int64_t)>& progress) {
        std::unique_ptr<TMemberEncoder>& e = encoders[worker];
        if (!e) e = std::make_unique<TMemberEncoder>(mode, job.pool, worker);
        return PackMember(list[i].Path, *e, out, base, fileName, progress).size;
    };
    job.onProgress = onProgress;
    job.done = done;
    RunOrderedPack(job, data);
}

// Room for the packed index of `plan`: what the index packs to with a guess
// at every member's stored size (seven tenths of its size: a number of its
// own, as the real one is), and an eighth more.
int64_t EstimateIndexRoom(const TPlan& plan, const TMode& mode) {
    TMemoryStream draft;
    WriteField(draft, plan.name);
    WriteField(draft, plan.description);
    int64_t p = 0;
    for (size_t i = 0; i < plan.members.size(); ++i) {
        const int64_t size = std::max<int64_t>(plan.sizes[i], 0);
        const int64_t guess = size * 7 / 10;
        WritePackedEntry(draft, plan.members[i], size, guess, std::min<int64_t>(p, kInt32Limit - 1));
        p += guess;
    }
    TMemoryStream packed;
    mode.packIndex(draft, packed);
    return packed.Size() + packed.Size() / 8 + 64;
}

}  // namespace

void TVelkoArkivo::AddFile(const std::string& FileName, const std::string& Name) {
    TVelkoArkivoFile e;
    if (Name.empty()) {
        size_t cut = FileName.find_last_of("\\:");
        e.Name = cut == std::string::npos ? FileName : FileName.substr(cut + 1);
    } else {
        e.Name = Name;
    }
    e.Path = FileName;
    ArkivoInfo.FileList.push_back(std::move(e));
    ++ArkivoInfo.FileCount;
}

void TVelkoArkivo::CreateArchive(const std::string& FileName) {
    if (const TMode* m = Mode()) {
        if (m->packed)
            CreateArchiveCompressed(FileName);
        else
            CreateArchiveStored(FileName);
    }
}

void TVelkoArkivo::CreateArchiveStored(const std::string& FileName) {
    const TMode& mode = *Mode();
    const TPlan plan = PlanArchive(ArkivoInfo, mode, FileName, CodePage);
    const auto& list = ArkivoInfo.FileList;
    TPayloadFile payload(FileName + kPayloadSuffix);

    TMemoryStream h;
    WriteHeader(h, mode.code, static_cast<int64_t>(list.size()));
    WriteField(h, plan.name);
    WriteField(h, plan.description);

    const int64_t indexEnd = mode.IndexStart() + plan.indexBytes;
    TMemberEncoder encoder(mode);
    int64_t p = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const TPackedSizes m = PackMember(list[i].Path, encoder, *payload, indexEnd + p, FileName, OnProgress);
        WriteField(h, plan.members[i]);
        WriteInt32LE(h, static_cast<int32_t>(m.size));
        WriteInt32LE(h, static_cast<int32_t>(p));
        p += m.stored;
    }
    WriteInt32At(h, kOffDataStart, h.Size());
    WriteArchive(FileName, h, *payload, p);
}

void TVelkoArkivo::CreateArchiveCompressed(const std::string& FileName) {
    const TMode& mode = *Mode();
    const TPlan plan = PlanArchive(ArkivoInfo, mode, FileName, CodePage);
    const auto& list = ArkivoInfo.FileList;

    // A large data area is written where it will stay, after room for the
    // index; a small one is copied there, so that header, index and data lie
    // back to back. The choice depends on the members alone, so every number
    // of threads makes the same bytes.
    const bool inPlace = plan.dataBytes >= InPlaceFrom;
    const int64_t room = !inPlace ? 0 : IndexRoom >= 0 ? IndexRoom : EstimateIndexRoom(plan, mode);
    std::unique_ptr<TReplacingFile> direct;
    std::unique_ptr<TPayloadFile> payloadFile;
    if (inPlace) {
        direct = std::make_unique<TReplacingFile>(FileName);
        WriteZeros(*direct, kPackedIndexStart + room);
    } else {
        payloadFile = std::make_unique<TPayloadFile>(FileName + kPayloadSuffix);
    }
    TStream& data = direct ? static_cast<TStream&>(*direct) : **payloadFile;

    TMemoryStream h;
    WriteHeader(h, mode.code, static_cast<int64_t>(list.size()));
    WriteInt32LE(h, 0);  // IndexSize
    WriteInt32LE(h, 0);  // IndexCSize

    TMemoryStream index;
    WriteField(index, plan.name);
    WriteField(index, plan.description);

    // Where the data area starts is known only once the index is complete;
    // the running checks count from the header and the room kept.
    const int64_t base = kPackedIndexStart + room;
    int64_t p = 0;
    auto record = [&](size_t i, int64_t size, int64_t stored) {
        if (base + p + stored >= kInt32Limit) ArchiveTooLarge(FileName);
        WritePackedEntry(index, plan.members[i], size, stored, p);
        p += stored;
    };
    PackMembers(list, plan, mode, Threads > 0 ? Threads : DefaultThreads(), data, base, FileName, OnProgress, record);

    TMemoryStream packedIndex;
    mode.packIndex(index, packedIndex);
    // The room not taken by the index stays zeros before DataStart, which
    // readers take from the header alone.
    const bool fits = direct && packedIndex.Size() <= room;
    const int64_t dataStart = kPackedIndexStart + (fits ? room : packedIndex.Size());
    if (dataStart + p >= kInt32Limit) ArchiveTooLarge(FileName);
    h.Write(packedIndex.Memory(), static_cast<size_t>(packedIndex.Size()));
    WriteInt32At(h, kOffDataStart, dataStart);
    WriteInt32At(h, kOffIndexSize, index.Size());
    WriteInt32At(h, kOffIndexCSize, packedIndex.Size());
    if (fits) {
        direct->SetPosition(0);
        direct->Write(h.Memory(), static_cast<size_t>(h.Size()));
        direct->Commit();
    } else if (direct) {
        // The index outgrew its room: back to back after all, by one copy.
        WriteArchive(FileName, h, *direct, p, base);
    } else {
        WriteArchive(FileName, h, data, p);
    }
}

void TVelkoArkivo::CompressStream(TStream& Source, TStream& Dest) {
    Source.SetPosition(0);
    DeflateStream(Source, Dest);
}
