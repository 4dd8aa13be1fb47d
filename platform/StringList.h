// A list of text lines. Splitting breaks at CR LF, a lone LF or a lone CR; a
// break at the very end adds no empty line; empty lines inside are kept.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/Stream.h"

class TStringList {
public:
    std::vector<std::string> Strings;

    int Count() const { return static_cast<int>(Strings.size()); }
    const std::string& operator[](int i) const { return Strings[static_cast<size_t>(i)]; }
    void Add(std::string s) { Strings.push_back(std::move(s)); }
    void Clear() { Strings.clear(); }
    // Replaces the lines with those of a UTF-8 text.
    void SetText(std::string_view utf8);
    // The lines joined, each followed by lineBreak.
    std::string Text(std::string_view lineBreak = "\r\n") const;
    // From the stream's position to its end, UTF-8 (mark skipped, strict).
    void LoadFromStreamUtf8(TStream& s);
    // From the stream's position, decoded by its byte-order mark, else ANSI.
    void LoadFromStreamByBom(TStream& s);
};

std::vector<std::string> SplitLines(std::string_view text);
