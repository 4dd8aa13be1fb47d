// Writes the sample game's table of texts, datumoj/tabelo.dat, and its
// translation: the same file with every text in Esperanto, so that the
// sample package carries the translation as a patch. Both files are made
// afresh, byte for byte the same on every run, rather than kept in git.
//   velko_sample_table GAME_FILE TRANSLATED_FILE
//
// Format: "TKST", uint32 count, count x (uint32 offset, uint32 length) from
// the start of the text area, the texts (UTF-8), then 3 MiB of model data.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kTexts = 6000;
constexpr size_t kModel = 3u << 20;

const char* kEnglish[] = {"Open the gate",  "The ship leaves at dawn", "You found a star map",
                          "Save the game?", "The engine is cold",      "Ask the pilot"};
const char* kEsperanto[] = {"Malfermu la pordegon",     "La \xC5\x9Dipo foriras \xC4\x89e la tagi\xC4\x9Do",
                            "Vi trovis stelmapon",      "\xC4\x88u konservi la ludon?",
                            "La motoro estas malvarma", "Demandu la piloton"};

void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

std::string Table(const char* const* texts) {
    std::string area;
    std::vector<std::pair<uint32_t, uint32_t>> index;
    for (int i = 0; i < kTexts; ++i) {
        const std::string t = std::string(texts[i % 6]) + " (" + std::to_string(i) + ")";
        index.emplace_back(uint32_t(area.size()), uint32_t(t.size()));
        area += t;
    }
    std::string out = "TKST";
    Put32(out, kTexts);
    for (const auto& [off, len] : index) {
        Put32(out, off);
        Put32(out, len);
    }
    out += area;
    // The model data is the same in both: what a patch need not carry.
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < kModel; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out += char(x & 0xFF);
    }
    return out;
}

bool Write(const char* path, const std::string& bytes) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velko_sample_table GAME_FILE TRANSLATED_FILE\n");
        return 2;
    }
    if (!Write(argv[1], Table(kEnglish)) || !Write(argv[2], Table(kEsperanto))) {
        std::perror("velko_sample_table");
        return 1;
    }
    return 0;
}
