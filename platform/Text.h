// Small text helpers shared by the parsers: the trim of every text the system
// reads (characters up to U+0020 at both ends), the one rule of letter case,
// and ASCII case changes for texts that must come out in one spelling.
#pragma once
#include <string>
#include <string_view>

std::string Trim(std::string_view s);

// Letter case is ignored as the Windows file systems ignore it: ordinal, each
// ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letter taken as its
// simple upper case, every other character and every byte that is no UTF-8
// exactly. No character outside ASCII folds to an ASCII one, so against an
// ASCII text (a script command word, a registry root key name, a setting's
// word) this is ASCII letters case-insensitive.
bool SameText(std::string_view a, std::string_view b);
// The text as SameText sees it: SameText(a, b) exactly when these are equal.
std::string FoldCase(std::string_view s);

// Only ASCII letters change, for texts whose spelling is shown or used (a
// digest written in upper case, a drive letter in Wine's folder names).
std::string UpperAscii(std::string_view s);
std::string LowerAscii(std::string_view s);
