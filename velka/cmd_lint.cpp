// velka lint: the faults the installer would accept without a word.
#include <filesystem>
#include <optional>

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "velka/Cli.h"
#include "velka/Commands.h"
#include "velka/EngineCli.h"
#include "velka/Lint.h"
#include "velka/NameChecks.h"
#include "velka/Project.h"

namespace fs = std::filesystem;

namespace velka {

const char* LintUsage() {
    // Built by the first call and kept for the life of the process, which keeps the returned
    // c_str() valid.
    static const std::string text = [] {
        std::string t =
            "Usage: velka lint PACKAGE|DIR [--game GAMEDIR] [--ignore CHECK]... [--werror]\n"
            "\n"
            "Checks a data package, or the package a translation project DIR builds\n"
            "into, for what the installer would accept silently and do wrong. Each\n"
            "finding is one line on standard error:\n"
            "  LOCATION: error: TEXT   LOCATION: warning: TEXT   LOCATION: note: TEXT\n"
            "where LOCATION is the member's name as in the package (Velko\\skripto.txt),\n"
            "with :LINE when a line is at fault; the removal script inside the\n"
            "uninstall archive is ARCHIVE/forigo.txt. A fault that stops the check (no\n"
            "such file, no package) is an error of the same form. Exit status 1 when\n"
            "there is an error, 0 otherwise (also with warnings).\n"
            "\n"
            "With --game (a copy of the game as it is before the install) the\n"
            "required files are compared with it, and the install followed by the\n"
            "removal, and the install cancelled before each of its lines (every line\n"
            "of the first 300, a sample of 100 beyond), run on a scratch copy of what\n"
            "the scripts touch; each must give back the game byte for byte. The\n"
            "cancels follow from a model of that copy (names, kinds and digests);\n"
            "real runs check it at both ends and try what it cannot tell.\n"
            "\n"
            "Checks:\n";
        for (const TLintCheck& c : LintChecks()) {
            std::string name = std::string(c.Name) + (c.Severity == TSeverity::Error     ? " (error)"
                                                      : c.Severity == TSeverity::Warning ? " (warning)"
                                                                                         : " (note)");
            // Pads to column 32, or to two blanks past a longer name: 28 characters are filled up
            // to 32, while 35 become 37, so the summary never touches the name.
            name.resize(std::max<size_t>(name.size() + 2, 32), ' ');
            t += "  " + name + c.Summary + (c.NeedsGame ? "; with --game" : "") + "\n";
        }
        t += "Of a project DIR also:\n";
        for (const TProjectCheck& c : ProjectChecks()) {
            std::string name = std::string(c.Name) + (c.Severity == TSeverity::Error ? " (error)" : " (warning)");
            name.resize(std::max<size_t>(name.size() + 2, 32), ' ');
            t += "  " + name + c.Summary + "\n";
        }
        t += "\n"
             "Options:\n"
             "  --game GAMEDIR    the reference copy of the game\n"
             "  --codepage N      the code page a project's names are written in (see\n"
             "                    'velka build --help')\n"
             "  --ignore CHECK    leave out one check (repeatable)\n"
             "  --werror          count warnings as errors\n"
             "  -q, --quiet       no progress line on a terminal\n"
             "  -h, --help        show this help\n";
        return t;
    }();
    return text.c_str();
}

int RunLint(const Args& args) {
    ArgReader r(args);
    std::string target, game, operand, codePage, ignore;
    std::vector<std::string> ignored;
    TBuildOptions bo;
    bool werror = false;
    while (!r.Done()) {
        if (r.Flag({"-q", "--quiet"})) {
            // Set on the class rather than on an object, since the status line is created only
            // after all arguments are read.
            TStatusLine::Quiet = true;
            continue;
        }
        if (r.Value({"--codepage"}, codePage)) {
            // Parsed outside the try below, so a bad value ends the command as an exception and is
            // not listed as a finding.
            bo.CodePage = ParseCodePage(codePage);
            continue;
        }
        if (r.Value({"--ignore"}, ignore)) {
            ignored.push_back(ignore);
            continue;
        }
        // Only the text is kept here, and a repeated --game replaces the earlier one. The folder
        // is resolved inside the try, where a failure other than wrong usage becomes a finding.
        if (r.Value({"--game"}, game)) continue;
        if (r.Flag({"--werror"})) {
            werror = true;
            continue;
        }
        if (r.Operand(operand)) {
            if (!target.empty()) throw UsageError("too many operands");
            target = operand;
            continue;
        }
        // Reached when no option matched and no operand was read. If nothing is left by then, the
        // loop ends instead of reporting an unknown argument.
        if (r.Done()) break;
        r.Unknown();
    }
    if (target.empty()) throw UsageError("missing PACKAGE or DIR");
    // Done before the target is opened, so a failure here comes before any checking work.
    CheckIgnoredNames(ignored);

    // Fatal faults are findings too, in the same form and on the same stream.
    std::vector<TFinding> findings;
    try {
        TLintOptions o;
        if (!game.empty()) o.GameDir = GameDirOperand(game);
        // Declared after `o`, which it follows, so it is destroyed first. It also ends with the
        // try block, on an exception too, and so is gone before the findings are written to the
        // same stream.
        std::optional<TStatusLine> status(std::in_place);
        status->Follow(o, &bo);
        // What is on disk decides, not the form of the name: a folder is loaded as a project,
        // anything else must be a package file.
        if (sys::DirectoryExists(target)) {
            // Lives to the end of this branch, so the folder outlasts the whole LintProject call
            // that works in it.
            TStageFolder stage(Utf8Path(fs::temp_directory_path()));
            // The build options get the same resolved folder as the lint options; it stays empty
            // without --game.
            bo.GameDir = o.GameDir;
            findings = LintProject(TProject::Load(target), bo, o, stage.Path(), nullptr);
        } else {
            // Caught below and printed as a finding against the target, so a missing file gives
            // exit status 1 in the usual line form.
            if (!sys::FileExists(target)) throw Exception(target + ": no such file or folder");
            findings = LintPackage(target, o);
        }
    } catch (const UsageError&) {
        // Handlers are tried in order, so this one must stand before the general one, which would
        // turn wrong usage into a finding.
        throw;
    } catch (const std::exception& e) {
        // `findings` is assigned only when a lint call returns, so after an exception this is the
        // sole entry.
        findings.push_back(FindingOf(e, target));
    }
    // Comes after the catch, so the entry made there passes through it as well, and before
    // HasError, so a dropped finding has no say in the exit status.
    DropIgnored(findings, ignored);
    std::string out;
    for (const TFinding& f : findings) out += FormatFinding(f, werror) + "\n";
    WriteText(stderr, out);
    // `werror` goes to the formatting and to this test alike, so the printed lines and the status
    // agree: a single warning gives 0 without --werror and 1 with it.
    return HasError(findings, werror) ? 1 : 0;
}

}  // namespace velka
