// The script language: the seven commands and their one table (the run,
// velka's lint, preview and help, the look-ahead and tests all read it), how
// a line splits into command word and argument, how an argument splits into
// source and target, and the check that keeps every path a script forms
// inside the game folder. A new command is one enumeration value and one row
// with its handler, in this header and its .cpp.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TLineRun;

enum class TVelkoCommand { makedir, deletedir, filemove, filedelete, extract, progressmessage, allowcancel, filepatch };
inline constexpr size_t kVelkoCommandCount = 8;

// What a line's argument is.
enum class TArgShape {
    None,          // nothing (the argument is ignored)
    Path,          // one path in the game folder, the whole argument
    Text,          // the whole argument as it is, colons included
    SourceTarget,  // SOURCE : TARGET, divided at the first colon
};

// What a line does to the game folder: to its one path, or to its target
// (a source that is a game path is read and goes away with Moves).
enum TTouches : unsigned {
    Touches_None = 0,
    Touches_Reads = 1,    // the target must be there already, and is read
    Touches_Creates = 2,  // the target is made (a file: made or replaced)
    Touches_Removes = 4,  // the path goes
    Touches_Moves = 8,    // the source goes to the target, never replacing
};

// The journal's record of the change, made before the change itself.
enum class TJournalStep { None, MakeDir, RemoveDir, Move, Delete, Replace };

struct TVelkoCommandInfo {
    TVelkoCommand Command;
    const char* Name;      // the command word, lower case
    const char* Argument;  // the argument's form, for help texts
    const char* Summary;   // one line, for help texts
    TArgShape Shape;
    bool SourceIsMember;  // SourceTarget: the source names a package member, not a game path
    unsigned Touches;     // TTouches
    bool Folder;          // the path touched is a folder (else a file)
    TJournalStep Step;
    // Carries out one line (engine/ScriptRun.h).
    void (*Handler)(TLineRun& Run);
    // The member may be extracted before the line runs (engine/LookAhead.h).
    bool Ahead;
};

// In the order of the enumeration's values.
extern const std::array<TVelkoCommandInfo, kVelkoCommandCount> kVelkoCommands;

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

// One script line as its command's row reads it.
struct TCommandLine {
    const TVelkoCommandInfo* Row = nullptr;  // null: no command, the line does nothing
    std::string Argument;                    // trimmed, whole
    bool HasColon = false;                   // the argument holds a colon
    std::string Source, Target;              // the halves of the argument (both empty without a colon)
    // SourceIsMember: the package's members named Source, in index order,
    // filled in by the run (of several, each is extracted in turn).
    std::vector<int32_t> Members;

    // "word argument", for messages.
    std::string Text() const;
    // The game-folder texts the line names, as its row says: the whole
    // argument of a Path line, the source (unless a member) and the target
    // of a SourceTarget line with a colon; unchecked.
    std::vector<std::string> GamePaths() const;
    // Whether the line makes its target a file (or folder) of the game.
    bool CreatesTarget() const;
};
TCommandLine ParseCommandLine(std::string_view line);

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
