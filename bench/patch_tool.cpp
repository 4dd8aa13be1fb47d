// The patch benchmark's helper (bench/patch.sh):
//   velko_bench_patch make OLD NEW     a 1 GiB game-like file and a copy of it
//                                      with a few MiB changed in scattered places
//   velko_bench_patch apply OLD PATCH OUT [DIGESTS]
//                                      applies PATCH; with DIGESTS (velka delta
//                                      --digests) as a filepatch line does: the
//                                      source hashed while the result is built
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "archive/Vcdiff.h"
#include "platform/FileStream.h"

namespace {

constexpr size_t kMiB = 1048576;

// 1 MiB stretches of text, of tables and of noise, as a game's own archive.
void Make(const std::string& oldPath, const std::string& newPath) {
    std::mt19937_64 rng(20260102);
    TFileStream a(oldPath, FileMode::CreateExclusive), b(newPath, FileMode::CreateExclusive);
    std::vector<uint8_t> block(kMiB);
    std::string text;
    for (size_t i = 0; i < 1024; ++i) {
        switch (i % 3) {
        case 0:
            text.clear();
            while (text.size() < kMiB)
                text += "Line " + std::to_string(rng() % 100000) + " of the dialogue, said by someone.\r\n";
            std::copy(text.begin(), text.begin() + kMiB, block.begin());
            break;
        case 1:
            for (size_t k = 0; k < kMiB; k += 4) {
                const uint32_t v = uint32_t(k / 4 * 3 + (rng() % 4));
                block[k] = uint8_t(v);
                block[k + 1] = uint8_t(v >> 8);
                block[k + 2] = uint8_t(v >> 16);
                block[k + 3] = 0;
            }
            break;
        default:
            for (auto& c : block) c = uint8_t(rng());
        }
        a.WriteBuffer(block.data(), block.size());
        // Every fourth stretch gets its texts rewritten in a few places (about
        // 16 KiB each, 4 MiB in all), some longer, some shorter.
        if (i % 4 == 0) {
            std::string changed(block.begin(), block.end());
            for (int e = 0; e < 2; ++e) {
                const size_t at = rng() % (kMiB - 20000), cut = 8000 + rng() % 8000;
                std::string repl;
                while (repl.size() < cut + (rng() % 512) - 256)
                    repl += "La linio " + std::to_string(rng() % 100000) + " de la dialogo.\r\n";
                changed.replace(at, cut, repl);
            }
            b.WriteBuffer(changed.data(), changed.size());
        } else {
            b.WriteBuffer(block.data(), block.size());
        }
    }
}

std::string ReadAll(const std::string& path) {
    TFileStream f(path, FileMode::OpenReadShareRead);
    std::string s(size_t(f.Size()), '\0');
    f.ReadBuffer(s.data(), s.size());
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string cmd = argc > 1 ? argv[1] : "";
        if (cmd == "make" && argc == 4) {
            Make(argv[2], argv[3]);
            return 0;
        }
        if (cmd == "apply" && (argc == 5 || argc == 6)) {
            TFileStream source(argv[2], FileMode::OpenReadShareRead), patch(argv[3], FileMode::OpenReadShareRead);
            TFileStream out(argv[4], FileMode::CreateNew);
            if (argc == 6)
                VcdiffApplyToTemporary(source, patch, out, ParsePatchDigests(ReadAll(argv[5])), argv[2]);
            else
                VcdiffApply(source, source.Size(), patch, out);
            return 0;
        }
        std::fprintf(stderr, "usage: velko_bench_patch make OLD NEW | apply OLD PATCH OUT [DIGESTS]\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velko_bench_patch: %s\n", e.what());
        return 1;
    }
}
