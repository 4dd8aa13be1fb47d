/*
 * Decides for each translated file whether the package carries it whole or as a patch of the
 * game's file, and prepares what the patches need. ChoosePatches hands the files to a
 * TPatchChooser one by one; it tries a patch the translator supplied, then one encoded here, and
 * falls back to the whole file. Both kinds of patch end in Keep, which records the forward patch,
 * the reverse patch and their digests as archive members. The files made on the way lie in a
 * `patches` folder below the stage, and the result refers to them by path, so that folder must
 * outlive it.
 */
#include "velka/PatchChoice.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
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
    // The size must be greater, not equal, so a file called just `.xdelta` does not match and
    // leaves no empty base name.
    return s.size() > tail.size() && SameText(std::string_view(s).substr(s.size() - tail.size()), tail);
}

void WriteText(const std::string& path, const std::string& text) {
    TFileStream f(path, FileMode::CreateNew);
    f.WriteBuffer(text.data(), text.size());
}

// One counter serves all kinds of files, giving `0.vcdiff`, `1.md5` and so on. A name therefore
// does not come twice from one stage, even for game files of the same name in different folders.
struct TStage {
    std::string dir;
    int next = 0;
    std::string File(const std::string& what) { return Utf8Path(FsPath(dir) / (std::to_string(next++) + what)); }
};

// Writes the patch from `from` to `to` and returns its path.
std::string Encode(TStage& stage, const sys::TPlace& from, const sys::TPlace& to) {
    const std::string path = stage.File(".vcdiff");
    TFileStream a(from, FileMode::OpenReadShareRead), b(to, FileMode::OpenReadShareRead);
    TFileStream out(path, FileMode::CreateNew);
    VcdiffEncode(a, a.Size(), b, b.Size(), out);
    return path;
}

// The reverse patch starts from the new file and ends at the game's, so source and result change
// places.
TPatchDigests Reversed(const TPatchDigests& d) { return {d.ResultSize, d.ResultMd5, d.SourceSize, d.SourceMd5}; }

}  // namespace

// The total can pass `enough` by up to one output buffer, as it is compared only after each
// deflate call. Use the result to tell whether the limit was reached, not as an exact size.
int64_t CompressedSize(const std::string& path, int64_t enough) {
    TFileStream in(path, FileMode::OpenReadShareRead);
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Exception("zlib: cannot start deflate");
    // Frees zlib's state on every way out: the early return, the normal one, and an exception from
    // reading. It is set up only after deflateInit2 has succeeded.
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
        // A read of 0 bytes is the end of the file; only then may deflate be told to finish and
        // write out what it still holds.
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

namespace {

// The choice for one translation, file by file: ready-made patches first,
// then a patch made wherever it is small enough to pay.
class TPatchChooser {
public:
    TPatchChooser(const std::vector<std::string>& translated, const std::string& gameDir, const std::string& stageDir)
        : game_(TGameIndex::OfFolder(gameDir)), gameDir_(gameDir), stage_{Utf8Path(FsPath(stageDir) / "patches")} {
        fs::create_directories(FsPath(stage_.dir));
        // Must be complete before the first Choose: ReadyMade and MadePatch ask about other files
        // of the translation, which may come later in the list.
        for (const std::string& f : translated) present_.insert(FoldCase(f));
    }

    // One translated file at `path`: a patch, or packed whole.
    void Choose(const std::string& rel, const std::string& path) {
        // The order matters: a supplied patch is taken before one is encoded, and each of the two
        // records its own choice when it returns true.
        if (ReadyMade(rel, path) || MadePatch(rel, path)) return;
        choice_.Files.push_back(rel);
        choice_.Whole.push_back(rel);
    }
    // Moves the choice out, so call it once, after the last Choose.
    TPatchChoice Result() { return std::move(choice_); }

private:
    const TGameIndex game_;
    const std::string gameDir_;
    TStage stage_;
    std::set<std::string> present_;  // the translated files, folded
    TPatchChoice choice_;

    // Looks the name up in the index and builds the place from the path stored there. A folder of
    // that name gives nothing, since it cannot be patched.
    std::optional<sys::TPlace> GameFileOf(const std::string& rel) const {
        auto e = game_.Find(rel);
        if (!e || e->Folder) return std::nullopt;
        return GameFile(gameDir_, e->Path);
    }
    bool ReadyMade(const std::string& rel, const std::string& path);
    bool MadePatch(const std::string& rel, const std::string& path);
    void Keep(const std::string& gamePath, const std::string& forward, const std::string& forwardMember,
              const std::string& reverse, const TPatchDigests& d);
};

void TPatchChooser::Keep(const std::string& gamePath, const std::string& forward, const std::string& forwardMember,
                         const std::string& reverse, const TPatchDigests& d) {
    // For `data\a.pak` this gives `inversa\data\a.pak.vcdiff`; the digests member has the same
    // name plus a suffix.
    const std::string reverseMember = kReversePrefix + gamePath + ".vcdiff";
    const std::string fd = stage_.File(".md5"), rd = stage_.File(".md5");
    WriteText(fd, FormatPatchDigests(d));
    WriteText(rd, FormatPatchDigests(Reversed(d)));
    choice_.Files.push_back(gamePath);
    choice_.Patches[gamePath] = {forwardMember, reverseMember};
    choice_.PackageMembers.push_back({forward, forwardMember});
    choice_.PackageMembers.push_back({fd, forwardMember + kPatchDigestsSuffix});
    // The reverse patch and its digests go into both archives, the forward patch only into the
    // package.
    for (auto* to : {&choice_.PackageMembers, &choice_.UninstallMembers}) {
        to->push_back({reverse, reverseMember});
        to->push_back({rd, reverseMember + kPatchDigestsSuffix});
    }
}

// A ready-made patch of a game file that the translation does not bring whole.
bool TPatchChooser::ReadyMade(const std::string& rel, const std::string& path) {
    for (const char* ext : {".xdelta", ".vcdiff"}) {
        if (!EndsWithNoCase(rel, ext)) continue;
        const std::string base = rel.substr(0, rel.size() - std::string(ext).size());
        const std::optional<sys::TPlace> original = GameFileOf(base);
        // If the translation also brings the base file itself, this one is not taken as its patch
        // and goes on to MadePatch or is packed as it is.
        if (!original || present_.count(FoldCase(base))) continue;
        const std::string result = stage_.File(".result");
        TPatchDigests d;
        {
            // The block closes the streams before Encode opens the result again.
            TFileStream src(*original, FileMode::OpenReadShareRead), patch(path, FileMode::OpenReadShareRead);
            TFileStream out(result, FileMode::CreateNew);
            d.SourceMd5 = StreamMd5Hex(src, d.SourceSize);
            try {
                VcdiffApply(src, d.SourceSize, patch, out);
            } catch (const EPatchError& e) {
                // Caught only to name the translated file and the game file, which the patch error
                // alone need not do.
                throw Exception(std::string("traduko\\") + rel + ": does not apply to " + base +
                                " of the reference game (" + e.what() + ")");
            }
            d.ResultMd5 = StreamMd5Hex(out, d.ResultSize);
        }
        // The translator supplies only the forward direction, so the new file is built once to
        // encode the way back from it. It is deleted afterwards, and a failure to delete it is
        // ignored.
        const std::string reverse = Encode(stage_, result, *original);
        std::error_code ec;
        fs::remove(FsPath(result), ec);
        // Takes the path from the index, since the patch's own name may differ from the game's in
        // case.
        Keep(game_.Find(base)->Path, path, std::string("traduko\\") + rel, reverse, d);
        return true;
    }
    return false;
}

// A patch of the game file made here, kept when it pays.
bool TPatchChooser::MadePatch(const std::string& rel, const std::string& path) {
    const std::optional<sys::TPlace> original = GameFileOf(rel);
    const int64_t size = sys::FileSize(path);
    // The cheap tests come before any encoding. The size tested is that of the translated file. A
    // translated `FILE.vcdiff` rules out a patch for `FILE`, as both would get the same member
    // name in the package.
    if (!original || size < kPatchMinSize || present_.count(FoldCase(rel + ".vcdiff"))) return false;
    const std::string forward = Encode(stage_, *original, path);
    const int64_t patchSize = sys::FileSize(forward);
    // With a patch of 400000 bytes the limit is 1200000: a file that compresses to that or less is
    // packed whole, one byte more keeps the patch. The count must run to 1200001, because stopping
    // at the limit itself would make larger files look equal to it.
    if (CompressedSize(path, kPatchRatio * patchSize + 1) <= kPatchRatio * patchSize) {
        std::error_code ec;
        fs::remove(FsPath(forward), ec);
        return false;
    }
    TPatchDigests d;
    {
        TFileStream src(*original, FileMode::OpenReadShareRead), dst(path, FileMode::OpenReadShareRead);
        d.SourceMd5 = StreamMd5Hex(src, d.SourceSize);
        d.ResultMd5 = StreamMd5Hex(dst, d.ResultSize);
    }
    // The reverse patch is encoded only now, so a rejected file costs one encoding and not two.
    Keep(rel, forward, std::string("traduko\\") + rel + ".vcdiff", Encode(stage_, path, *original), d);
    return true;
}

}  // namespace

TPatchChoice ChoosePatches(const std::vector<std::string>& translated, const std::string& translationDir,
                           const std::string& gameDir, const std::string& stageDir) {
    TPatchChooser chooser(translated, gameDir, stageDir);
    for (const std::string& rel : translated)
        chooser.Choose(rel, Utf8Path(FsPath(translationDir) / FsPath(sys::NativePath(rel))));
    return chooser.Result();
}

}  // namespace velka
