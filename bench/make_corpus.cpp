// Writes the benchmark's corpus: the mix a translation package carries, made
// from a fixed seed so every run measures the same bytes.
//   make_corpus DIR            about 300 MB: text, binary tables, incompressible
//                              data; a few large files, many small, two empty
//   make_corpus --mix DIR      one 25 MB text file, six 10 MB binaries, a few small files
//   make_corpus --archive FILE MB  one file like a game's own archive: text,
//                              tables and noise in 1 MiB stretches
//   make_corpus --big FILE MB  one compressible file of MB mebibytes
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Rng {
    uint64_t s;
    uint64_t Next() {  // splitmix64
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
    size_t Between(size_t lo, size_t hi) { return lo + static_cast<size_t>(Next() % (hi - lo + 1)); }
};

// Dialogue lines of an invented language: a vocabulary of 30000 words drawn
// with Zipf's law, as real text is, with names and numbers among them.
std::string Text(Rng& r, size_t n) {
    struct Vocabulary {
        std::vector<std::string> words;
        std::vector<double> cumulative;
    };
    static const Vocabulary vocab = [] {
        // Syllables: consonant, vowel, and now and then a closing consonant.
        const char* cons[] = {"b", "c", "ĉ", "d", "f", "g", "ĝ", "h", "j",  "ĵ",  "k",  "l",  "m",
                              "n", "p", "r", "s", "ŝ", "t", "v", "z", "kr", "tr", "pl", "st", "gr"};
        const char* vow[] = {"a", "e", "i", "o", "u", "aŭ", "oj", "aj"};
        const char* coda[] = {"n", "s", "r", "l", "k", "m"};
        std::vector<std::string> syl;
        for (const char* c : cons)
            for (const char* v : vow) {
                syl.push_back(std::string(c) + v);
                for (const char* d : coda) syl.push_back(std::string(c) + v + d);
            }
        const size_t kSyl = syl.size();
        Rng w{42};
        Vocabulary v;
        double sum = 0;
        for (int i = 0; i < 30000; ++i) {
            std::string s;
            for (uint32_t k = 0, len = 1 + w.Below(3) + (i > 300 ? w.Below(3) : 0); k < len; ++k)
                s += syl[w.Below(static_cast<uint32_t>(kSyl))];
            const char* endings[] = {"", "o", "a", "e", "oj", "an", "as", "is", "os", "u"};
            s += endings[w.Below(10)];
            v.words.push_back(s);
            sum += 1.0 / (i + 1);
            v.cumulative.push_back(sum);
        }
        for (double& c : v.cumulative) c /= sum;
        return v;
    }();
    auto word = [&]() -> const std::string& {
        const double u = static_cast<double>(r.Next() >> 11) / 9007199254740992.0;
        const size_t i =
            std::lower_bound(vocab.cumulative.begin(), vocab.cumulative.end(), u) - vocab.cumulative.begin();
        return vocab.words[std::min(i, vocab.words.size() - 1)];
    };
    std::string out;
    out.reserve(n + 256);
    while (out.size() < n) {
        out += "dlg_" + std::to_string(r.Below(1000000)) + " = \"";
        for (uint32_t k = 0, len = 3 + r.Below(18); k < len; ++k) {
            if (r.Below(40) == 0) {
                out += std::to_string(r.Below(100000));
            } else {
                std::string w = word();
                if (k == 0 || r.Below(25) == 0)
                    w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
                out += w;
            }
            const char* marks[] = {" ", " ", " ", " ", " ", " ", " ", ", ", " ", " "};
            out += k + 1 == len ? (r.Below(4) ? "." : r.Below(2) ? "?" : "!") : marks[r.Below(10)];
        }
        out += "\"\r\n";
    }
    out.resize(n);
    return out;
}

// Tables of records: ids counting up, slowly changing values, some noise.
std::string Binary(Rng& r, size_t n) {
    std::string out(n, '\0');
    uint32_t id = r.Below(1000);
    float x = 0, y = 0;
    for (size_t i = 0; i + 16 <= n; i += 16) {
        id += 1 + r.Below(3);
        x += static_cast<float>(r.Below(200)) / 100.0f - 1.0f;
        y = y * 0.9f + static_cast<float>(r.Below(100));
        const uint32_t flags = r.Below(8) == 0 ? r.Below(65536) : 0x0101;
        std::memcpy(&out[i], &id, 4);
        std::memcpy(&out[i + 4], &x, 4);
        std::memcpy(&out[i + 8], &y, 4);
        std::memcpy(&out[i + 12], &flags, 4);
    }
    return out;
}

std::string Noise(Rng& r, size_t n) {
    std::string out(n + 8, '\0');
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t v = r.Next();
        std::memcpy(&out[i], &v, 8);
    }
    out.resize(n);
    return out;
}

void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    FILE* f = std::fopen(p.string().c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(p.string().c_str());
        std::exit(1);
    }
}

constexpr size_t KiB = 1024, MiB = 1024 * 1024;

void Corpus(const fs::path& dir) {
    Rng r{20261220};
    auto name = [](const char* folder, int i, const char* ext) {
        char b[64];
        std::snprintf(b, sizeof b, "%s/%04d.%s", folder, i, ext);
        return std::string(b);
    };
    for (int i = 0; i < 900; ++i) Write(dir / name("tekstoj", i, "txt"), Text(r, r.Between(1 * KiB, 96 * KiB)));
    for (int i = 0; i < 330; ++i) Write(dir / name("tabeloj", i, "dat"), Binary(r, r.Between(4 * KiB, 640 * KiB)));
    for (int i = 0; i < 50; ++i) Write(dir / name("sonoj", i, "ogg"), Noise(r, r.Between(256 * KiB, 3 * MiB)));
    Write(dir / "grandaj/dialogoj.txt", Text(r, 12 * MiB));
    Write(dir / "grandaj/mondo.dat", Binary(r, 10 * MiB));
    Write(dir / "grandaj/tiparo.dat", Binary(r, 8 * MiB));
    Write(dir / "grandaj/filmo.ogv", Noise(r, 20 * MiB));
    Write(dir / "malplenaj/nenio.txt", "");
    Write(dir / "malplenaj/nenio.dat", "");
}

void Mix(const fs::path& dir) {
    Rng r{20261221};
    Write(dir / "dialogoj.txt", Text(r, 25 * 1000 * 1000));
    for (int i = 0; i < 4; ++i) Write(dir / ("tabelo" + std::to_string(i) + ".dat"), Binary(r, 10 * 1000 * 1000));
    for (int i = 0; i < 2; ++i) Write(dir / ("sono" + std::to_string(i) + ".ogg"), Noise(r, 10 * 1000 * 1000));
    for (int i = 0; i < 20; ++i)
        Write(dir / ("malgrandaj/" + std::to_string(i) + ".txt"), Text(r, r.Between(KiB, 64 * KiB)));
}

// Stretches of 1 MiB, each text (half of them), a table or noise, written one
// by one so that memory stays small.
int GameArchive(const char* path, size_t mib) {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::perror(path);
        return 1;
    }
    Rng r{20261222};
    for (size_t i = 0; i < mib; ++i) {
        const uint32_t kind = r.Below(8);
        const std::string part = kind < 4 ? Text(r, MiB) : kind < 7 ? Binary(r, MiB) : Noise(r, MiB);
        if (std::fwrite(part.data(), 1, part.size(), f) != part.size()) {
            std::perror(path);
            return 1;
        }
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--mix") {
        Mix(argv[2]);
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--archive")
        return GameArchive(argv[2], static_cast<size_t>(std::strtoull(argv[3], nullptr, 10)));
    if (argc == 2) {
        Corpus(argv[1]);
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--big") {
        // Dialogue in pieces of 24 KiB, each said eight times over: compressible
        // like a log, and quick to deflate. Written piece by piece, memory stays small.
        const size_t total = static_cast<size_t>(std::strtoull(argv[3], nullptr, 10)) * MiB;
        FILE* f = std::fopen(argv[2], "wb");
        if (!f) {
            std::perror(argv[2]);
            return 1;
        }
        Rng r{7};
        for (size_t done = 0; done < total;) {
            const std::string piece = Text(r, 24 * KiB);
            for (int k = 0; k < 8 && done < total; ++k) {
                const size_t n = std::min(piece.size(), total - done);
                if (std::fwrite(piece.data(), 1, n, f) != n) {
                    std::perror(argv[2]);
                    return 1;
                }
                done += n;
            }
        }
        return std::fclose(f) == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: make_corpus DIR | --mix DIR | --archive FILE MIB | --big FILE MIB\n");
    return 2;
}
