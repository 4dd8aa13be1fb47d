/*
 * Converts between UTF-8 and code pages through iconv, and derives the ANSI code page from the
 * locale variables. ASCII text is returned at once, whatever the page. Single-byte pages go
 * through a table built on first use and kept for the life of the process; the multi-byte pages
 * call iconv for each text. Reading a page replaces what it cannot decode, whereas writing one
 * returns false for a character the page lacks.
 */
#include <array>
#include <cstdlib>

#include <iconv.h>

#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/Encoding.h"

namespace enc {

namespace {

constexpr int kUtf8CodePage = 65001;

// Excludes the four double-byte pages and UTF-8. Any other number is handled through a 256-entry
// table.
bool IsSingleByte(int cp) { return cp != 932 && cp != 936 && cp != 949 && cp != 950 && cp != kUtf8CodePage; }

std::string IconvName(int cp) { return "CP" + std::to_string(cp); }

// Runs iconv over the whole input; false on any unconvertible sequence.
bool Convert(const char* to, const char* from, std::string_view in, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Four output bytes for each input byte, plus room for a short tail. iconv reports a full
    // buffer as an error, which would look like text that cannot be converted.
    out.assign(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // A call without input writes out whatever the converter still holds back; without it the end
    // of a text could be lost.
    if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    iconv_close(cd);
    // On failure out may still have its padded length, which is why CodePageToUtf8 clears it
    // before its fallback.
    if (r == static_cast<size_t>(-1) || srcLeft != 0) return false;
    out.resize(out.size() - dstLeft);
    return true;
}

// A single-byte code page as a table; bytes the code page leaves undefined map
// to the code point of the same number, as Windows maps them.
struct SingleByteTable {
    std::array<std::string, 256> toUtf8;
    std::unordered_map<std::string, char> fromUtf8;
};

// The reference stays good after the lock is released: map nodes do not move, and a table is
// filled under the lock and not changed later.
const SingleByteTable& TableFor(int cp) {
    static std::mutex m;
    static std::map<int, SingleByteTable> tables;
    std::lock_guard<std::mutex> lock(m);
    auto [it, fresh] = tables.try_emplace(cp);
    if (fresh) {
        const std::string name = IconvName(cp);
        for (int b = 0; b < 256; ++b) {
            char c = static_cast<char>(b);
            std::string u;
            if (!Convert("UTF-8", name.c_str(), std::string_view(&c, 1), u) || u.empty())
                u = Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(b)));
            it->second.toUtf8[b] = u;
            // When two bytes decode to the same character, the first stays, so writing picks the
            // lowest byte.
            it->second.fromUtf8.try_emplace(u, c);
        }
    }
    return it->second;
}

bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

int SystemAnsiCodePage() {
    static const int cp = [] {
        // The first variable that is set and not empty decides, so LC_ALL wins over LANG. The
        // result is kept, and later changes to the environment have no effect.
        for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* v = std::getenv(var);
            if (v && *v) return CodePageForLocale(v);
        }
        return 1252;
    }();
    return cp;
}

std::string AnsiToUtf8(std::string_view bytes) { return CodePageToUtf8(bytes, 0); }

bool Utf8ToAnsi(std::string_view utf8, std::string& out) { return Utf8ToCodePage(utf8, out, 0); }

bool IsSupportedCodePage(int cp) {
    if (cp == kUtf8CodePage) return true;
    if (cp <= 0 || cp > 65535) return false;
    // Opening a converter is the test itself: iconv refuses a page it does not know.
    iconv_t cd = iconv_open("UTF-8", IconvName(cp).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

std::string CodePageToUtf8(std::string_view bytes, int cp) {
    if (IsAscii(bytes)) return std::string(bytes);
    if (cp == 0) cp = AnsiCodePage();
    // As Windows reads UTF-8: a byte that starts no valid sequence becomes U+FFFD.
    if (cp == kUtf8CodePage) return Utf16ToUtf8(Utf8ToUtf16(bytes));
    if (IsSingleByte(cp)) {
        const SingleByteTable& t = TableFor(cp);
        std::string out;
        out.reserve(bytes.size() * 2);
        for (char c : bytes) out += t.toUtf8[static_cast<unsigned char>(c)];
        return out;
    }
    std::string out;
    if (Convert("UTF-8", IconvName(cp).c_str(), bytes, out)) return out;
    // Invalid multi-byte sequences: convert byte-wise, marking what does not decode.
    out.clear();
    for (size_t i = 0; i < bytes.size();) {
        std::string part;
        // A high byte is tried together with its successor, and on failure only the first is given
        // up. In page 932, 81 20 is no character: 81 becomes U+FFFD and 20 stays a space.
        size_t len = (i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x80) ? 2 : 1;
        if (Convert("UTF-8", IconvName(cp).c_str(), bytes.substr(i, len), part)) {
            out += part;
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

bool Utf8ToCodePage(std::string_view utf8, std::string& out, int cp) {
    out.clear();
    if (IsAscii(utf8)) {
        out.assign(utf8);
        return true;
    }
    if (!IsValidUtf8(utf8)) return false;
    if (cp == 0) cp = AnsiCodePage();
    if (cp == kUtf8CodePage) {
        out.assign(utf8);
        return true;
    }
    if (IsSingleByte(cp)) {
        const SingleByteTable& t = TableFor(cp);
        for (size_t i = 0; i < utf8.size();) {
            auto c = static_cast<unsigned char>(utf8[i]);
            // The lead byte alone gives the length, which holds only because the whole text was
            // validated above.
            size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            auto it = t.fromUtf8.find(std::string(utf8.substr(i, n)));
            if (it == t.fromUtf8.end()) return false;
            out += it->second;
            i += n;
        }
        return true;
    }
    if (!Convert(IconvName(cp).c_str(), "UTF-8", utf8, out)) return false;
    // Reading the bytes back catches a character that iconv replaced with a similar one instead of
    // refusing it.
    return CodePageToUtf8(out, cp) == utf8;
}

}  // namespace enc
