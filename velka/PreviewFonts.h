// The fonts velka preview gives its Wine prefix. A player's Windows draws
// every script of a package's texts; a Wine prefix has no font for Chinese,
// Japanese or Korean, which then show as boxes. The prefix's UI font (Tahoma,
// which the wizard and Wine's dialogs use) gets a system link to a CJK font
// of the machine, as Windows links it to its own; without one the preview
// warns.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace velka {

// The scripts of `utf8` (bad bytes skipped) that a Wine prefix has no font
// for, each named once, in the table's order ("Chinese (Han)", ...).
std::vector<std::string> ScriptsWithoutWineFont(const std::string& utf8);

// A font file of the machine and its family as its name table gives it.
struct THostFont {
    std::string File;
    std::string Family;
};

// The first CJK font of `candidates` whose file exists; by default Debian's,
// fonts-wqy-microhei first.
std::optional<THostFont> FindCjkFont(const std::vector<THostFont>& candidates = {});

// The Debian package that FindCjkFont looks for first.
inline constexpr const char* kCjkFontPackage = "fonts-wqy-microhei";

// The warning for scripts that no font of the machine covers.
std::string MissingFontWarning(const std::vector<std::string>& scripts);

// A registry file (REGEDIT4) that sets Tahoma's system links to Wine's own
// list followed by `font`, or to Wine's list alone, so that a prefix kept
// between previews holds only the links of the last package.
std::string TahomaLinksReg(const std::optional<THostFont>& font);

}  // namespace velka
