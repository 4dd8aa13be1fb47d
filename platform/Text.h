// Small text helpers shared by the parsers: the trim of every text the system
// reads (characters up to U+0020 at both ends), ASCII case folding, splitting.
#pragma once
#include <string>
#include <string_view>

std::string Trim(std::string_view s);
bool SameTextAscii(std::string_view a, std::string_view b);
std::string UpperAscii(std::string_view s);
std::string LowerAscii(std::string_view s);
