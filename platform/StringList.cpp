/*
 * Splits text into lines, joins lines back, and fills a list from a stream. Both loads drain the
 * stream through ReadRest, decode the bytes and pass the result to SetText, so an exception from
 * decoding leaves the old lines in place.
 */
#include "platform/StringList.h"

#include "platform/Encoding.h"

namespace {

// The bytes from the stream's position to its end. Read in chunks rather than
// sized from Size(), so a stream that ends early yields what it has.
std::string ReadRest(TStream& s) {
    std::string bytes;
    int64_t size = s.Size() - s.Position();
    if (size > 0) bytes.reserve(static_cast<size_t>(size));
    std::string chunk(65536, '\0');
    for (;;) {
        size_t n = s.Read(chunk.data(), chunk.size());
        if (n == 0) break;
        bytes.append(chunk.data(), n);
    }
    return bytes;
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Empty text yields no line, and "a\n" yields only "a", because start then equals the size.
    while (start < text.size()) {
        size_t brk = text.find_first_of("\r\n", start);
        if (brk == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, brk - start));
        start = brk + 1;
        // CR LF is one break: in "a\r\nb" start goes from 2 to 3 here, or an empty line would
        // appear between a and b.
        if (text[brk] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

void TStringList::SetText(std::string_view utf8) { Strings = SplitLines(utf8); }

std::string TStringList::Text(std::string_view lineBreak) const {
    size_t total = 0;
    for (const auto& s : Strings) total += s.size() + lineBreak.size();
    std::string out;
    out.reserve(total);
    for (const auto& s : Strings) {
        out += s;
        out += lineBreak;
    }
    return out;
}

void TStringList::LoadFromStreamUtf8(TStream& s) { SetText(enc::DecodeUtf8(ReadRest(s))); }

void TStringList::LoadFromStreamByBom(TStream& s) { SetText(enc::DecodeByBom(ReadRest(s))); }
