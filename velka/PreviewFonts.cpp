/*
 * Tells which East Asian scripts a package's texts use, looks for a font on this machine that can
 * draw them, and writes the registry text that links it to Tahoma under Wine.
 * ScriptsWithoutWineFont decodes the text and matches each character against fixed ranges; its
 * result feeds MissingFontWarning, while the font from FindCjkFont goes to TahomaLinksReg. The
 * functions keep no state beyond constant tables and leave it to the caller to combine them.
 */
#include "velka/PreviewFonts.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace velka {

namespace {

struct TScriptRange {
    char32_t First, Last;
};

struct TScript {
    const char* Name;
    std::vector<TScriptRange> Ranges;
};

// Kana before Han: the half-width kana lie inside the full-width forms.
const std::vector<TScript>& Scripts() {
    static const std::vector<TScript> scripts = {
        {"Japanese (kana)", {{0x3040, 0x30FF}, {0x31F0, 0x31FF}, {0xFF65, 0xFF9F}}},
        {"Korean (Hangul)", {{0x1100, 0x11FF}, {0x3130, 0x318F}, {0xA960, 0xA97F}, {0xAC00, 0xD7FF}, {0xFFA0, 0xFFDC}}},
        {"Chinese (Han)",
         {{0x2E80, 0x2FDF},
          {0x3000, 0x303F},
          {0x3100, 0x312F},
          {0x31A0, 0x31BF},
          {0x31C0, 0x31EF},
          {0x3200, 0x33FF},
          {0x3400, 0x4DBF},
          {0x4E00, 0x9FFF},
          {0xF900, 0xFAFF},
          {0xFE30, 0xFE4F},
          {0xFF00, 0xFFEF},
          {0x20000, 0x3134F}}},
    };
    return scripts;
}

// The next code point of a UTF-8 text; bad bytes are skipped one by one.
bool NextCodePoint(const std::string& s, size_t& at, char32_t& c) {
    // `at` is the caller's cursor: it starts at 0 and is left behind the character returned. After
    // a bad sequence it moves by one byte only, so a good character right behind a broken one is
    // still found. `c` is set only when the result is true.
    while (at < s.size()) {
        const auto b = static_cast<unsigned char>(s[at]);
        // The lead byte gives the length, and 0 marks a byte that cannot start a character. `E3 81
        // 82` has length 3 and starts with the value 3; the next two bytes make it 0xC1 and then
        // 0x3042.
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        bool ok = n != 0 && at + n <= s.size();
        char32_t v = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t i = 1; ok && i < n; ++i) {
            const auto t = static_cast<unsigned char>(s[at + i]);
            ok = (t >> 6) == 2;
            v = (v << 6) | (t & 0x3F);
        }
        if (!ok) {
            ++at;
            continue;
        }
        at += n;
        c = v;
        return true;
    }
    return false;
}

// Wine's own links of Tahoma, as a prefix of a Western code page has them.
constexpr const char* kWineTahomaLinks[] = {
    "MSGOTHIC.TTC,MS UI Gothic",
    "MINGLIU.TTC,PMingLiU",
    "SIMSUN.TTC,SimSun",
    "GULIM.TTC,Gulim",
    "YUGOTHM.TTC,Yu Gothic UI",
    "MSJH.TTC,Microsoft JhengHei UI",
    "MSYH.TTC,Microsoft YaHei UI",
    "MALGUN.TTF,Malgun Gothic",
    "SEGUISYM.TTF,Segoe UI Symbol",
};

}  // namespace

std::vector<std::string> ScriptsWithoutWineFont(const std::string& utf8) {
    // Holds one flag for each entry of Scripts(), at the same index. The names therefore come out
    // once each and in table order, not in the order of the text.
    std::vector<bool> seen(Scripts().size(), false);
    size_t at = 0;
    char32_t c = 0;
    // The first script that matches wins, so U+FFA1 is Hangul although the Han range 0xFF00 to
    // 0xFFEF holds it too. The table's size as result means no script.
    auto scriptOf = [](char32_t c) -> size_t {
        for (size_t i = 0; i < Scripts().size(); ++i)
            for (const TScriptRange& r : Scripts()[i].Ranges)
                if (c >= r.First && c <= r.Last) return i;
        return Scripts().size();
    };
    while (NextCodePoint(utf8, at, c))
        if (c >= 0x1100)
            if (const size_t i = scriptOf(c); i < seen.size()) seen[i] = true;
    std::vector<std::string> out;
    for (size_t i = 0; i < Scripts().size(); ++i)
        if (seen[i]) out.push_back(Scripts()[i].Name);
    return out;
}

// The order of the list is the order of preference, and an empty list stands for the usual Debian
// paths below.
std::optional<THostFont> FindCjkFont(const std::vector<THostFont>& candidates) {
    static const std::vector<THostFont> debian = {
        {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "WenQuanYi Micro Hei"},
        {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK SC"},
        {"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", "WenQuanYi Zen Hei"},
        {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", "Droid Sans Fallback"},
    };
    for (const THostFont& f : candidates.empty() ? debian : candidates) {
        std::error_code ec;
        // The overload with an error code does not throw, so a path that is missing or cannot be
        // examined just passes the turn to the next.
        if (std::filesystem::is_regular_file(f.File, ec)) return f;
    }
    return std::nullopt;
}

// Expects at least one script, as the sentence is built around their names.
std::string MissingFontWarning(const std::vector<std::string>& scripts) {
    std::string names;
    for (const std::string& s : scripts) names += (names.empty() ? "" : ", ") + s;
    return "warning: the package's texts hold " + names +
           " characters, and this machine has no font for them: the pictures show them as boxes, where a player's "
           "Windows draws them (install " +
           kCjkFontPackage + ")";
}

std::string TahomaLinksReg(const std::optional<THostFont>& font) {
    std::string value;
    // The NUL is added as a char; as the string literal "\0" it would add nothing, and the links
    // would run together.
    for (const char* link : kWineTahomaLinks) value += std::string(link) + '\0';
    // Wine finds a link's font by its file name among the fonts it loaded,
    // the machine's included.
    if (font) value += std::filesystem::path(font->File).filename().string() + "," + font->Family + '\0';
    // A list of strings in the registry, type 7, ends with one more NUL after that of its last
    // string.
    value += '\0';
    std::string hex;
    for (const char c : value) {
        char b[4];
        // Without the cast a negative char would be widened and print as `ffffffc3` instead of
        // `c3`. The buffer holds two digits and the closing NUL.
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(c));
        hex += (hex.empty() ? "" : ",") + std::string(b);
    }
    // The REGEDIT4 format holds such strings with one byte per character, which is why the bytes
    // of `value` are written without widening them to UTF-16.
    return "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows "
           "NT\\CurrentVersion\\FontLink\\SystemLink]\r\n"
           "\"Tahoma\"=hex(7):" +
           hex + "\r\n";
}

}  // namespace velka
