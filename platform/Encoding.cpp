/*
 * Converts text between UTF-8 and UTF-16, reads texts that may start with a byte-order mark, and
 * picks an ANSI code page. ValidSequence alone decides what counts as UTF-8, both for the strict
 * path, where DecodeUtf8 throws, and for the lenient one, where Utf8ToUtf16 puts U+FFFD for a bad
 * byte. Unmarked text goes on to the code-page functions of each system, which in turn call back
 * here for the UTF-16 step. The one piece of shared state is the code-page override.
 */
#include "platform/Encoding.h"

#include <atomic>

#include "platform/Errors.h"

namespace enc {

namespace {

// Zero means no override, so AnsiCodePage asks the system. Atomic, because one thread may set it
// while others convert.
std::atomic<int> g_codePageOverride{0};

// Each length tag is followed by six bits per byte: U+20AC gives E2 82 AC. The value is not
// checked here, so callers must pass no surrogate and nothing above U+10FFFF.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
// Rejects overlong forms, surrogates and code points above U+10FFFF.
size_t ValidSequence(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t c = b(i);
    if (c < 0x80) return 1;
    size_t n;
    // These bounds apply to the second byte only, where the overlong, surrogate and too-large
    // forms show. ED A0 80 would be U+D800, and A0 is above the 9F allowed after ED.
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c == 0xE0) {
        n = 3;
        lo = 0xA0;
    } else if (c == 0xED) {
        n = 3;
        hi = 0x9F;
    } else if (c >= 0xE1 && c <= 0xEF)
        n = 3;
    else if (c == 0xF0) {
        n = 4;
        lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3)
        n = 4;
    else if (c == 0xF4) {
        n = 4;
        hi = 0x8F;
    } else
        return 0;
    // Must come before the continuation bytes are read: a sequence cut off by the end of the text
    // gives 0 instead of an index past the view.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

bool HasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        size_t n = ValidSequence(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string DecodeUtf8(std::string_view bytes) {
    if (HasPrefix(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (!IsValidUtf8(bytes)) throw EEncodingError(msg::NoMapping);
    return std::string(bytes);
}

// Marked UTF-8 goes on with its mark, since DecodeUtf8 removes it, and bad bytes there throw.
// Without a mark even valid UTF-8 is read as ANSI.
std::string DecodeByBom(std::string_view bytes) {
    if (HasPrefix(bytes, "\xEF\xBB\xBF")) return DecodeUtf8(bytes);
    if (HasPrefix(bytes, "\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), false);
    if (HasPrefix(bytes, "\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), true);
    return AnsiToUtf8(bytes);
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        auto a = static_cast<uint8_t>(bytes[2 * i]), b = static_cast<uint8_t>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    return Utf16ToUtf8(units);
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input: a sequence of one to three bytes, or a bad byte, yields one unit, and
    // four bytes yield two.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        size_t n = ValidSequence(utf8, i);
        if (n == 0) {
            // Only one byte is skipped, so valid text right after the damage survives: E2 82 41
            // gives U+FFFD, U+FFFD, "A".
            out += u'\xFFFD';
            ++i;
            continue;
        }
        auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(utf8[i + k])); };
        uint32_t c = n == 1   ? b(0)
                     : n == 2 ? (b(0) & 0x1F) << 6 | (b(1) & 0x3F)
                     : n == 3 ? (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F)
                              : (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += n;
    }
    return out;
}

int SystemAnsiCodePage();  // per OS

int AnsiCodePage() {
    int cp = g_codePageOverride.load();
    return cp ? cp : SystemAnsiCodePage();
}

void SetAnsiCodePage(int codePage) { g_codePageOverride.store(codePage); }

int CodePageForLocale(std::string_view locale) {
    // "ru_RU.UTF-8" gives "ru" here and "RU" as the country below. A name without any separator is
    // taken whole, because substr cuts an overlong count to what is left.
    std::string_view lang = locale.substr(0, locale.find_first_of("_.@"));
    std::string_view country;
    if (auto u = locale.find('_'); u != std::string_view::npos)
        country = locale.substr(u + 1, locale.find_first_of(".@", u + 1) - (u + 1));
    auto in = [&](std::initializer_list<std::string_view> l) {
        for (auto x : l)
            if (lang == x) return true;
        return false;
    };
    if (in({"ru", "uk", "be", "bg", "mk", "sr", "kk", "ky", "tt", "mn", "ba", "tg"})) return 1251;
    if (in({"cs", "sk", "pl", "hu", "hr", "sl", "ro", "sq", "bs", "hsb", "dsb", "tk"})) return 1250;
    if (lang == "el") return 1253;
    if (in({"tr", "az", "uz"})) return 1254;
    if (in({"he", "yi"})) return 1255;
    if (in({"ar", "fa", "ur", "ps"})) return 1256;
    if (in({"et", "lv", "lt"})) return 1257;
    if (lang == "vi") return 1258;
    if (lang == "th") return 874;
    if (lang == "ja") return 932;
    if (lang == "ko") return 949;
    // Only Chinese needs the country: "zh_TW" gives 950, while "zh" alone or "zh_CN" gives 936.
    if (lang == "zh") return (country == "TW" || country == "HK" || country == "MO") ? 950 : 936;
    return 1252;
}

}  // namespace enc
