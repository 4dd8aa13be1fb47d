// The script language: the seven commands and their one table (lookup, tests
// and velka's help all read it), how a line splits into command word and
// argument, how an argument splits into source and target, and the check that
// keeps every path a script forms inside the game folder.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

enum class TVelkoCommand { makedir, deletedir, filemove, filedelete, extract, progressmessage, allowcancel };

struct TVelkoCommandInfo {
    TVelkoCommand Command;
    const char* Name;      // the command word, lower case
    const char* Argument;  // the argument's form, for help texts
    const char* Summary;   // one line, for help texts
};

// In the order of the enumeration's values.
inline constexpr std::array<TVelkoCommandInfo, 7> kVelkoCommands{{
    {TVelkoCommand::makedir, "makedir", "FOLDER", "creates one folder; its parent must exist"},
    {TVelkoCommand::deletedir, "deletedir", "FOLDER", "removes a folder if it is empty"},
    {TVelkoCommand::filemove, "filemove", "SOURCE : TARGET", "moves a file; an existing target is never replaced"},
    {TVelkoCommand::filedelete, "filedelete", "FILE", "deletes a file"},
    {TVelkoCommand::extract, "extract", "MEMBER : TARGET",
     "writes a package member into a file, replacing an existing one"},
    {TVelkoCommand::progressmessage, "progressmessage", "TEXT", "shows the text under the progress bar"},
    {TVelkoCommand::allowcancel, "allowcancel", "true|false", "enables cancelling only for exactly \"true\""},
}};

const TVelkoCommandInfo& CommandInfo(TVelkoCommand c);

// The command a word names, ASCII letters compared without regard to case;
// nothing for an empty or unknown word.
std::optional<TVelkoCommand> FindVelkoCommand(std::string_view word);

struct TScriptLine {
    std::string Word;      // before the first blank (U+0020), trimmed
    std::string Argument;  // after it, trimmed; the whole trimmed line without a blank
};
TScriptLine SplitScriptLine(std::string_view line);

struct TSourceTarget {
    std::string Source;  // before the argument's first colon, trimmed
    std::string Target;  // after it, trimmed; both empty without a colon
};
TSourceTarget SplitSourceTarget(std::string_view argument);

// The text without its leading separators: joined to the game folder with
// one backslash, "\data\x" names the same place as "data\x".
std::string_view WithoutLeadingSeparators(std::string_view text);
// Whether a script's text names a place inside the game folder: once without
// its leading separators, not empty, no NUL, no drive or stream colon, no "."
// or ".." step, no component ending in a dot or a blank, no device name (CON,
// NUL.txt, COM1...). Backslash and slash both separate.
bool IsSafeScriptPath(std::string_view text);
// CON, NUL, COM1 and the other names Windows opens a device for, whatever follows a dot.
bool IsDeviceName(std::string_view component);
