// Valve's KeyValues text, as Steam writes libraryfolders.vdf and the
// appmanifest_<id>.acf files: "key" "value" pairs and "key" { ... } sections,
// tokens quoted or bare, // comments, \\ \" \n \t escapes inside quotes, and
// [$CONDITION] tags after a token (read and ignored). The parser reads from a
// buffer and refuses a damaged text with EKeyValuesError; it never recurses,
// and the nesting depth is capped.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/Errors.h"

class EKeyValuesError : public Exception {
    using Exception::Exception;
};

struct TKeyValues {
    std::string Key;
    std::string Value;  // a pair's value; empty for a section
    bool IsSection = false;
    std::vector<TKeyValues> Children;

    // The last child whose key equals `key` with ASCII letters compared without
    // regard to case (Steam has written both "LibraryFolders" and
    // "libraryfolders"); nullptr when there is none.
    const TKeyValues* Find(std::string_view key) const;
    // That child's value when it is a pair, else "".
    std::string ValueOf(std::string_view key) const;
};

inline constexpr size_t kKeyValuesMaxDepth = 64;

// The root's children are the text's top-level entries.
TKeyValues ParseKeyValues(std::string_view text);
