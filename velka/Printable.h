// Texts from packages and game folders as velka prints them. A member name,
// a progress message or a file name may hold anything; sent raw, control
// characters would move the cursor, retitle or clear the terminal.
#pragma once
#include <string>
#include <string_view>

namespace velka {

// The text with every control character (U+0000..U+001F, U+007F,
// U+0080..U+009F) and every byte that is not part of valid UTF-8 written as
// \xHH (its bytes, upper-case hex). Everything else, backslashes included,
// stays as it is.
std::string Printable(std::string_view text);

}  // namespace velka
