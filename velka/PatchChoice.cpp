#include "velka/PatchChoice.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include <zlib.h>

#include "archive/Vcdiff.h"
#include "engine/GameFolder.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "velka/Cli.h"

namespace fs = std::filesystem;

namespace velka {

namespace {

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
    return s.size() > tail.size() && SameText(std::string_view(s).substr(s.size() - tail.size()), tail);
}

void WriteText(const std::string& path, const std::string& text) {
    TFileStream f(path, FileMode::CreateNew);
    f.WriteBuffer(text.data(), text.size());
}

struct TStage {
    std::string dir;
    int next = 0;
    std::string File(const std::string& what) { return Utf8Path(FsPath(dir) / (std::to_string(next++) + what)); }
};

// Writes the patch from `from` to `to` and returns its path.
std::string Encode(TStage& stage, const std::string& from, const std::string& to) {
    const std::string path = stage.File(".vcdiff");
    TFileStream a(from, FileMode::OpenReadShareRead), b(to, FileMode::OpenReadShareRead);
    TFileStream out(path, FileMode::CreateNew);
    VcdiffEncode(a, a.Size(), b, b.Size(), out);
    return path;
}

TPatchDigests Reversed(const TPatchDigests& d) { return {d.ResultSize, d.ResultMd5, d.SourceSize, d.SourceMd5}; }

}  // namespace

int64_t CompressedSize(const std::string& path, int64_t enough) {
    TFileStream in(path, FileMode::OpenReadShareRead);
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Exception("zlib: cannot start deflate");
    struct TEnd {
        z_stream& z;
        ~TEnd() { deflateEnd(&z); }
    } end{z};
    std::unique_ptr<uint8_t[]> inBuf(new uint8_t[kCopyBufferSize]), outBuf(new uint8_t[kCopyBufferSize]);
    int64_t total = 0;
    for (;;) {
        const size_t got = in.Read(inBuf.get(), kCopyBufferSize);
        z.next_in = inBuf.get();
        z.avail_in = uInt(got);
        const int flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
        int ret;
        do {
            z.next_out = outBuf.get();
            z.avail_out = uInt(kCopyBufferSize);
            ret = deflate(&z, flush);
            total += int64_t(kCopyBufferSize - z.avail_out);
            if (total >= enough) return total;
        } while (z.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
        if (got == 0) return total;
    }
}

TPatchChoice ChoosePatches(const std::vector<std::string>& translated, const std::string& translationDir,
                           const std::string& gameDir, const std::string& stageDir) {
    const TGameIndex game = TGameIndex::OfFolder(gameDir);
    TStage stage{Utf8Path(FsPath(stageDir) / "patches")};
    fs::create_directories(FsPath(stage.dir));
    std::set<std::string> present;
    for (const std::string& f : translated) present.insert(FoldCase(f));

    TPatchChoice c;
    auto gameFile = [&](const std::string& rel) -> std::string {
        auto e = game.Find(rel);
        return e && !e->Folder ? JoinGamePath(gameDir, e->Path) : std::string();
    };
    auto keep = [&](const std::string& gamePath, const std::string& forward, const std::string& forwardMember,
                    const std::string& reverse, const TPatchDigests& d) {
        const std::string reverseMember = kReversePrefix + gamePath + ".vcdiff";
        const std::string fd = stage.File(".md5"), rd = stage.File(".md5");
        WriteText(fd, FormatPatchDigests(d));
        WriteText(rd, FormatPatchDigests(Reversed(d)));
        c.Files.push_back(gamePath);
        c.Patches[gamePath] = {forwardMember, reverseMember};
        c.PackageMembers.push_back({forward, forwardMember});
        c.PackageMembers.push_back({fd, forwardMember + kPatchDigestsSuffix});
        for (auto* to : {&c.PackageMembers, &c.UninstallMembers}) {
            to->push_back({reverse, reverseMember});
            to->push_back({rd, reverseMember + kPatchDigestsSuffix});
        }
    };

    // A ready-made patch of a game file that the translation does not bring whole.
    auto readyMade = [&](const std::string& rel, const std::string& path) {
        for (const char* ext : {".xdelta", ".vcdiff"}) {
            if (!EndsWithNoCase(rel, ext)) continue;
            const std::string base = rel.substr(0, rel.size() - std::string(ext).size());
            const std::string original = gameFile(base);
            if (original.empty() || present.count(FoldCase(base))) continue;
            const std::string result = stage.File(".result");
            TPatchDigests d;
            {
                TFileStream src(original, FileMode::OpenReadShareRead), patch(path, FileMode::OpenReadShareRead);
                TFileStream out(result, FileMode::CreateNew);
                d.SourceMd5 = StreamMd5Hex(src, d.SourceSize);
                try {
                    VcdiffApply(src, d.SourceSize, patch, out);
                } catch (const EPatchError& e) {
                    throw Exception(std::string("traduko\\") + rel + ": does not apply to " + base +
                                    " of the reference game (" + e.what() + ")");
                }
                d.ResultMd5 = StreamMd5Hex(out, d.ResultSize);
            }
            const std::string reverse = Encode(stage, result, original);
            std::error_code ec;
            fs::remove(FsPath(result), ec);
            keep(game.Find(base)->Path, path, std::string("traduko\\") + rel, reverse, d);
            return true;
        }
        return false;
    };

    for (const std::string& rel : translated) {
        const std::string path = Utf8Path(FsPath(translationDir) / FsPath(sys::NativePath(rel)));
        if (readyMade(rel, path)) continue;
        const std::string original = gameFile(rel);
        const int64_t size = sys::FileSize(path);
        if (!original.empty() && size >= kPatchMinSize && !present.count(FoldCase(rel + ".vcdiff"))) {
            const std::string forward = Encode(stage, original, path);
            const int64_t patchSize = sys::FileSize(forward);
            if (CompressedSize(path, kPatchRatio * patchSize + 1) > kPatchRatio * patchSize) {
                TPatchDigests d;
                {
                    TFileStream src(original, FileMode::OpenReadShareRead), dst(path, FileMode::OpenReadShareRead);
                    d.SourceMd5 = StreamMd5Hex(src, d.SourceSize);
                    d.ResultMd5 = StreamMd5Hex(dst, d.ResultSize);
                }
                keep(rel, forward, std::string("traduko\\") + rel + ".vcdiff", Encode(stage, path, original), d);
                continue;
            }
            std::error_code ec;
            fs::remove(FsPath(forward), ec);
        }
        c.Files.push_back(rel);
        c.Whole.push_back(rel);
    }
    return c;
}

}  // namespace velka
