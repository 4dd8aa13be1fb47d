// Fuzz harness of the script language: the input is a script. Every line is
// split into command word and argument, the argument into source and target,
// and every text that could be a path goes through the path check. A text the
// check accepts is then held against how Windows would read the game folder +
// "\" + text: it must name a place inside the folder, under its own name.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/ScriptCommands.h"
#include "fuzz/harness/Common.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace velkofuzz {

namespace scriptfuzz {

inline bool IsSep(char c) { return c == '\\' || c == '/'; }

// What Windows (and, for NUL, every system) does with an accepted text, as a
// list of ways to leave or alias the folder.
inline void CheckStaysInside(std::string_view p) {
    Check(!p.empty(), "an empty path names the game folder itself");
    // The OS reads a path only up to its first NUL: what follows is lost, so
    // the check would have passed a different path from the one used.
    Check(p.find('\0') == std::string_view::npos, "an accepted path holds a NUL");
    Check(p.find(':') == std::string_view::npos, "an accepted path holds a drive or stream colon");
    Check(!IsSep(p.front()), "an accepted path starts at a root");
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = start;
        while (end < p.size() && !IsSep(p[end])) ++end;
        const std::string_view c = p.substr(start, end - start);
        start = end + 1;
        if (c.empty()) continue;
        Check(c != "." && c != "..", "an accepted path steps out of or stays on a folder");
        // Windows drops trailing dots and blanks of every component.
        Check(c.back() != '.' && c.back() != ' ', "an accepted path has a component Windows would rename");
        std::string_view base = c.substr(0, c.find('.'));
        while (!base.empty() && (base.back() == ' ')) base.remove_suffix(1);
        const std::string upper = UpperAscii(base);
        for (const char* dev : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
            Check(upper != dev, "an accepted path names a device");
        if (upper.size() >= 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0)) {
            const std::string_view n = std::string_view(upper).substr(3);
            const bool digit =
                (n.size() == 1 && n[0] >= '1' && n[0] <= '9') || n == "\xC2\xB9" || n == "\xC2\xB2" || n == "\xC2\xB3";
            Check(!digit, "an accepted path names a serial or printer port");
        }
    }
}

// Leading separators name the place the rest names: the rest is what is used.
inline void CheckPath(std::string_view p) {
    if (IsSafeScriptPath(p)) CheckStaysInside(WithoutLeadingSeparators(p));
}

}  // namespace scriptfuzz

inline void ScriptLines(const uint8_t* data, size_t size) {
    using namespace scriptfuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Whole input as one path too, separators and all.
    CheckPath(text);
    for (const std::string& line : SplitLines(text)) {
        const TScriptLine l = SplitScriptLine(line);
        Check(IsTrimmed(l.Word) && IsTrimmed(l.Argument), "the word and the argument must come out trimmed");
        Check(l.Word.find(' ') == std::string::npos, "the command word runs only up to the first blank");
        if (line.find(' ') == std::string::npos) Check(l.Word.empty(), "a line without a blank has no command word");
        if (const auto cmd = FindVelkoCommand(l.Word))
            Check(SameText(l.Word, CommandInfo(*cmd).Name), "the command found is not the word's");
        else
            for (const TVelkoCommandInfo& info : kVelkoCommands)
                Check(!SameText(l.Word, info.Name), "a command word was not found");

        const TSourceTarget st = SplitSourceTarget(l.Argument);
        Check(IsTrimmed(st.Source) && IsTrimmed(st.Target), "source and target must come out trimmed");
        Check(st.Source.find(':') == std::string::npos, "the source runs only up to the first colon");
        if (l.Argument.find(':') == std::string::npos)
            Check(st.Source.empty() && st.Target.empty(), "without a colon there is no source or target");
        CheckPath(l.Argument);
        CheckPath(st.Source);
        CheckPath(st.Target);
    }
}

}  // namespace velkofuzz
