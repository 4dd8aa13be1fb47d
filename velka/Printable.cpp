/*
 * Copies text one UTF-8 sequence at a time, writing control characters and invalid bytes as hex
 * escapes.
 */
#include "velka/Printable.h"

#include "platform/Encoding.h"

namespace velka {

namespace {

void AppendHex(std::string& out, unsigned char c) {
    static const char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
}

// Length of the UTF-8 sequence at s[i] when it is a valid one, else 0.
size_t SequenceAt(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length; 0x80 to 0xC1 and 0xF5 up cannot start a valid sequence.
    const size_t n = c < 0x80                 ? 1
                     : c >= 0xC2 && c <= 0xDF ? 2
                     : c >= 0xE0 && c <= 0xEF ? 3
                     : c >= 0xF0 && c <= 0xF4 ? 4
                                              : 0;
    if (n == 0 || i + n > s.size()) return 0;
    return enc::IsValidUtf8(s.substr(i, n)) ? n : 0;
}

}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = SequenceAt(text, i);
        // U+0080 to U+009F are the bytes C2 80 to C2 9F; so U+0085 becomes \xC2\x85, while C2 A0
        // passes.
        const bool control =
            c < 0x20 || c == 0x7F || (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
        if (n == 0) {
            AppendHex(out, c);
            // Only one byte is skipped, so a valid character right after a broken one is still
            // found.
            ++i;
        } else if (control) {
            for (size_t k = 0; k < n; ++k) AppendHex(out, static_cast<unsigned char>(text[i + k]));
            i += n;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace velka
