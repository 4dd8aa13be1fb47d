// Checks of the names a translation puts into a game folder: names Windows
// cannot create, paths too long for a usual Steam library, and names that
// depend on the code page they are read in.
#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "velka/Lint.h"
#include "velka/Project.h"

namespace velka {

// Beyond this many characters a path inside the game folder comes near
// MAX_PATH once a usual library folder (60 to 100 more) stands before it.
inline constexpr size_t kLongPath = 160;

// Why Windows cannot create a file or folder of this relative path ('\'
// separators), or empty when it can.
std::string WindowsNameFault(const std::string& path);
// The path's length in UTF-16 units, as Windows counts it.
size_t PathLength(const std::string& path);
bool IsAscii(const std::string& text);
// A removal script the installer misreads: UTF-8 beyond ASCII without a
// byte-order mark, which it decodes in the player's code page.
bool IsUnmarkedUtf8(const std::string& bytes);

// Findings about the project's files before anything is built: names that
// cannot be written in the code page or created on Windows (errors), long
// paths and names older installers read in the player's code page
// (warnings), links and an empty traduko/ (with the reference game: files
// identical to the ones they replace). Locations are project paths.
std::vector<TFinding> ProjectFindings(const TProject& p, int codePage, const std::string* gameDir);

// Findings of a built package renamed to the project files they came from.
void NameProjectFiles(std::vector<TFinding>& findings, const TBuiltPackage& built);

}  // namespace velka

namespace velka {

// The findings of the project checks above, for --ignore and the help.
struct TProjectCheck {
    const char* Name;
    TSeverity Severity;
    const char* Summary;
};
std::vector<TProjectCheck> ProjectChecks();

// A fatal error as a finding: "PLACE: TEXT" gives PLACE as its location.
TFinding FindingOf(const std::exception& e, const std::string& fallbackLocation);

// --ignore: throws UsageError for a name no check has.
void CheckIgnoredNames(const std::vector<std::string>& names);
void DropIgnored(std::vector<TFinding>& findings, const std::vector<std::string>& names);

// Builds the project and runs every check on it, the project's own first; the
// findings name project files. `built` is set when a package was built.
std::vector<TFinding> LintProject(const TProject& p, const TBuildOptions& bo, const TLintOptions& lo,
                                  const std::string& stage, std::optional<TBuiltPackage>* built);

}  // namespace velka

namespace velka {

// For a text that is not UTF-8: the 0-based line of its first bad byte, and
// what it looks like ("UTF-16 with its byte-order mark", "CP1251 (Cyrillic)",
// "GBK (code page 936)", ...), as a finding's text.
struct TNotUtf8 {
    int Line = 0;
    std::string Text;
};
TNotUtf8 DescribeNotUtf8(const std::string& bytes);

}  // namespace velka
