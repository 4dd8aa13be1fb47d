#include "engine/ScriptCommands.h"

#include <algorithm>

#include "platform/Text.h"

const TVelkoCommandInfo& CommandInfo(TVelkoCommand c) { return kVelkoCommands[static_cast<size_t>(c)]; }

std::optional<TVelkoCommand> FindVelkoCommand(std::string_view word) {
    std::optional<TVelkoCommand> found;
    if (word.empty()) return found;
    for (const TVelkoCommandInfo& info : kVelkoCommands)
        if (SameText(word, info.Name)) found = info.Command;
    return found;
}

TScriptLine SplitScriptLine(std::string_view line) {
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return {std::string(), Trim(line)};
    return {Trim(line.substr(0, blank)), Trim(line.substr(blank + 1))};
}

TSourceTarget SplitSourceTarget(std::string_view argument) {
    const size_t colon = argument.find(':');
    if (colon == std::string_view::npos) return {};
    return {Trim(argument.substr(0, colon)), Trim(argument.substr(colon + 1))};
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Windows opens a device instead of a file for these names, whatever follows
// the first dot and however many blanks stand before it.
bool IsDeviceName(std::string_view component) {
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    static constexpr const char* kPlain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* name : kPlain)
        if (SameText(base, name)) return true;
    if (base.size() < 4) return false;
    const std::string_view stem = base.substr(0, 3);
    if (!SameText(stem, "COM") && !SameText(stem, "LPT")) return false;
    const std::string_view digit = base.substr(3);
    if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
    // Superscript one, two and three count as digits there too.
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::string_view WithoutLeadingSeparators(std::string_view text) {
    while (!text.empty() && IsSeparator(text.front())) text.remove_prefix(1);
    return text;
}

bool IsSafeScriptPath(std::string_view text) {
    text = WithoutLeadingSeparators(text);
    if (text.empty()) return false;
    // The system reads a path only up to a NUL, so what was checked would not be what is used.
    if (text.find('\0') != std::string_view::npos) return false;
    // A drive ("C:x" included) or an alternate data stream.
    if (text.find(':') != std::string_view::npos) return false;
    size_t start = 0;
    while (start <= text.size()) {
        const auto it = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), IsSeparator);
        const size_t end = static_cast<size_t>(it - text.begin());
        const std::string_view component = text.substr(start, end - start);
        // Empty steps ("a\\b", a trailing "\") name the folder they stand in.
        if (!component.empty()) {
            // Covers "." and "..", and the names Windows would silently shorten.
            if (component.back() == '.' || component.back() == ' ') return false;
            if (IsDeviceName(component)) return false;
        }
        start = end + 1;
    }
    return true;
}
