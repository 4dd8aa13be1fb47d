// The checks of a data package that catch what the installer itself would
// silently accept: one table of named checks, each finding a line
// "LOCATION: error: TEXT", "LOCATION: warning: TEXT" or "LOCATION: note: TEXT", LOCATION being the
// member's name as in the package with ":LINE" when a line is at fault. The
// removal script inside the uninstall archive is located as
// "ARCHIVE-MEMBER/forigo.txt".
#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velka {

// A note tells what is worth knowing and is never a fault, --werror or not.
enum class TSeverity { Error, Warning, Note };

struct TFinding {
    std::string Location;
    TSeverity Severity = TSeverity::Error;
    std::string Text;
    std::string Check;  // the name of the check that found it
};

struct TLintContext;

struct TLintCheck {
    const char* Name;
    TSeverity Severity;
    const char* Summary;  // one line, for `velka lint --help`
    bool NeedsGame;       // runs only with a reference game
    void (*Run)(TLintContext& c);
};

std::span<const TLintCheck> LintChecks();

struct TLintOptions {
    std::optional<std::string> GameDir;  // the reference game, unchanged before the install
    // Cancels tried at every install line up to this many, then a sample.
    int CancelEveryLineUpTo = 300;
    int CancelSampleBeyond = 100;
};

// Every check on the package, findings in the order of the checks' table.
// Throws Exception when the file is no package at all.
std::vector<TFinding> LintPackage(const std::string& package, const TLintOptions& o = {});

// "LOCATION: error: TEXT"; with werror a warning reads as an error.
std::string FormatFinding(const TFinding& f, bool werror);
bool HasError(const std::vector<TFinding>& findings, bool werror);

// The candidate nearest to word by edit distance, when near enough to be a
// slip of the keyboard; empty otherwise.
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace velka
