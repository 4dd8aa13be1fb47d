// velka build: a translation project in, a checked data package out.
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "velka/Cli.h"
#include "velka/Commands.h"
#include "velka/EngineCli.h"
#include "velka/Lint.h"
#include "velka/NameChecks.h"
#include "velka/Printable.h"
#include "velka/Project.h"

namespace fs = std::filesystem;

namespace velka {

const char* BuildUsage() {
    return "Usage: velka build DIR [-o FILE] [--game GAMEDIR] [--codepage N] [--with-installer EXE]\n"
           "\n"
           "Builds the translation project DIR (see 'velka new --help' for its layout):\n"
           "first the uninstall archive with the removal script, then the data package\n"
           "FILE, which holds it. Every check of 'velka lint' runs on the result; an\n"
           "error stops the build and nothing is written. The uninstall archive is\n"
           "also left beside FILE. Findings go to standard error as 'velka lint' gives\n"
           "them (LOCATION: error: TEXT), a fault that stops the build included.\n"
           "\n"
           "With --game (a copy of the game as it is before the install):\n"
           "  - required-files lines that name a file without a digest get the file's\n"
           "    digest from GAMEDIR; a listed file missing there is an error; the\n"
           "    listed files' sizes in GAMEDIR go beside the list (LIST.grandoj), so\n"
           "    that 'velka check' can tell a player how a differing file differs;\n"
           "  - a project without scripts gets them generated from traduko/: each file\n"
           "    that replaces a game file is staged as FILE.nova, the original moved\n"
           "    to FILE.orig and the staged file moved in; new folders and files are\n"
           "    made; the uninstall archive comes last. The cancel script undoes any\n"
           "    part of the install, the removal script all of it;\n"
           "  - the install, the removal and a cancel at every line are tried on a\n"
           "    scratch copy and must give back GAMEDIR byte for byte.\n"
           "\n"
           "Options:\n"
           "  -o, --output FILE         the package to write (default: datumoj.velka)\n"
           "  --game GAMEDIR            the reference copy of the game\n"
           "  --with-installer EXE      copy the installer program beside FILE\n"
           "  --name TEXT               the package's name (default: windowcaption)\n"
           "  --description TEXT        its description (default: subcaption)\n"
           "  --codepage N              the code page of the member names (default: the\n"
           "                            setting codepage, else 1252; 936 for Chinese,\n"
           "                            1251 for Cyrillic); never the machine's own\n"
           "  --ignore CHECK            leave out one check of 'velka lint' (repeatable)\n"
           "  -j, --jobs N              compress N members at once\n"
           "  -q, --quiet               no progress line on a terminal\n"
           "  -h, --help                show this help\n";
}

namespace {

// The options as typed. An empty string means the option was not given; jobs, game and installer
// stay raw here and are parsed or looked up in Build, so a bad value there is met only after the
// whole command line was read.
struct TBuildArgs {
    std::string dir, output = "datumoj.velka", game, installer, jobs;
    std::vector<std::string> ignored;
    TBuildOptions options;
};

// Tries each known option in turn on the next argument; the call that recognises it stores the
// value itself, so a repeated option keeps its last value, except --ignore, which collects them
// all. What nothing recognises goes to Unknown.
TBuildArgs ReadBuildArgs(const Args& args) {
    ArgReader r(args);
    TBuildArgs a;
    std::string operand, codePage, ignore;
    while (!r.Done()) {
        if (r.Flag({"-q", "--quiet"})) {
            // A setting shared by the whole class, so it has to be set before Build makes its
            // TStatusLine.
            TStatusLine::Quiet = true;
            continue;
        }
        if (r.Value({"--codepage"}, codePage)) {
            a.options.CodePage = ParseCodePage(codePage);
            continue;
        }
        if (r.Value({"--ignore"}, ignore)) {
            a.ignored.push_back(ignore);
            continue;
        }
        if (r.Value({"-o", "--output"}, a.output)) continue;
        if (r.Value({"--game"}, a.game)) continue;
        if (r.Value({"--with-installer"}, a.installer)) continue;
        if (r.Value({"-j", "--jobs"}, a.jobs)) continue;
        if (r.Value({"--name"}, a.options.Name) || r.Value({"--description"}, a.options.Description)) continue;
        if (r.Operand(operand)) {
            if (!a.dir.empty()) throw UsageError("too many operands");
            a.dir = operand;
            continue;
        }
        // The calls above can use up the last argument without returning true; Unknown is only for
        // an argument that is still there.
        if (r.Done()) break;
        r.Unknown();
    }
    if (a.dir.empty()) throw UsageError("missing DIR");
    // The default name is not empty, so this is reached only by an explicit empty value such as -o
    // "".
    if (a.output.empty()) throw UsageError("-o needs a file name");
    return a;
}

// The staged package and uninstall archive in their places beside each
// other, and the installer beside them when one is asked for; gives the
// uninstall archive's path.
fs::path PlaceBuilt(const TBuiltPackage& built, const fs::path& outPath, const std::string& installer) {
    // Both files share the output's folder: with the package at /p/out/a.velka and the member name
    // b.dat, the archive goes to /p/out/b.dat.
    const fs::path uninstall = outPath.parent_path() / FsPath(built.UninstallMember);
    // The archive goes first: when it cannot be placed, the throw leaves the package at outPath
    // untouched.
    if (!sys::ReplaceFileWith(built.UninstallArchive, Utf8Path(uninstall)))
        throw Exception(Utf8Path(uninstall) + ": cannot be written");
    if (!sys::ReplaceFileWith(built.Package, Utf8Path(outPath)))
        throw Exception(Utf8Path(outPath) + ": cannot be written");
    if (!installer.empty()) {
        std::error_code ec;
        const fs::path exe = outPath.parent_path() / "VelkoInstaller.exe";
        // The equivalent test keeps the installer from being copied onto itself when it already
        // lies there. It may leave an error in ec when exe does not exist yet, which does no harm,
        // as copy_file sets ec afresh; the throw depends on that second value.
        if (!fs::equivalent(FsPath(installer), exe, ec) &&
            !fs::copy_file(FsPath(installer), exe, fs::copy_options::overwrite_existing, ec) && ec)
            throw Exception(Utf8Path(exe) + ": cannot be written: " + ec.message());
    }
    return uninstall;
}

// at: the file that a fault thrown from here is of, when its text names none.
int Build(TBuildArgs& a, std::string& at) {
    TBuildOptions& o = a.options;
    // Faults up to here and in the next two lines are reported against the project folder, since
    // `at` still holds what RunBuild put there.
    if (!a.game.empty()) o.GameDir = GameDirOperand(a.game);
    if (!a.jobs.empty()) o.Threads = ParseThreadCount(a.jobs, "-j");
    if (!a.installer.empty() && !sys::FileExists(a.installer)) throw Exception(a.installer + ": no such file");

    fs::path outPath = FsPath(sys::ExpandFileName(a.output));
    // From now on a fault that names no file is put down to the output. RunBuild sees the change
    // because `at` is a reference.
    at = Utf8Path(outPath);
    std::error_code ec;
    // create_directories also returns false when the folder is already there, with ec clear, so
    // only a set ec counts as a failure.
    if (!fs::create_directories(outPath.parent_path(), ec) && ec)
        throw Exception(Utf8Path(outPath.parent_path()) + ": cannot make the folder: " + ec.message());
    // Needs the output's folder, hence the order after create_directories. It stays in scope to
    // the end of Build because PlaceBuilt still takes the staged files.
    TStageFolder stage(Utf8Path(outPath.parent_path()));
    std::optional<TBuiltPackage> builtOr;
    std::vector<TFinding> findings;
    // Kept outside the try block because the project itself is gone by the time the closing
    // message needs it.
    bool handScripts = false;
    TLintOptions lo;
    lo.GameDir = o.GameDir;
    // An optional, so that the progress line can be ended by reset() while the function goes on.
    std::optional<TStatusLine> status(std::in_place);
    // Follow ties the line to both option sets, so it has to run before LintProject receives them.
    status->Follow(lo, &o);
    try {
        const TProject project = TProject::Load(a.dir);
        handScripts = project.HandScripts;
        // If this throws, the assignment never happens: findings is still empty and the catch
        // below adds the fault as its single entry. builtOr is filled only when a package was
        // built.
        findings = LintProject(project, o, lo, stage.Path(), &builtOr);
    } catch (const UsageError&) {
        // A mistake in the command line is no finding about the project; it passes through here
        // and through RunBuild to the caller.
        throw;
    } catch (const std::exception& e) {
        findings.push_back(FindingOf(e, a.dir));
    }
    status.reset();  // the line goes before the findings come
    // Dropped before HasError looks, so an error of an ignored check neither prints nor stops the
    // build by itself.
    DropIgnored(findings, a.ignored);
    for (const TFinding& f : findings) WriteText(stderr, FormatFinding(f, false) + "\n");
    // Both tests are needed: with the only error ignored there may still be no package, and a
    // package may have been built although errors were found.
    if (HasError(findings, false) || !builtOr) {
        WriteText(stderr, Printable(a.dir) + ": note: the package is not written: fix the errors above\n");
        // Returns instead of throwing, because the findings are already printed and RunBuild would
        // add another one.
        return 1;
    }
    const fs::path uninstall = PlaceBuilt(*builtOr, outPath, a.installer);
    WriteText(stdout, "built " + Utf8Path(outPath) + " and " + Utf8Path(uninstall) +
                          (handScripts ? "" : " (scripts generated)") + "\n");
    return 0;
}

}  // namespace

// Reading the arguments and checking the ignored names stay outside the try block, so their faults
// reach the caller as thrown and are not turned into findings.
int RunBuild(const Args& args) {
    TBuildArgs a = ReadBuildArgs(args);
    CheckIgnoredNames(a.ignored);
    // A fault that stops the build is a finding too, of the file at fault.
    std::string at = a.dir;
    try {
        return Build(a, at);
    } catch (const UsageError&) {
        throw;
    } catch (const std::exception& e) {
        // `at` holds whatever Build last set: the project folder for a missing installer, the
        // output path for a fault while placing the files.
        WriteText(stderr, FormatFinding(FindingOf(e, at), false) + "\n");
        return 1;
    }
}

}  // namespace velka
