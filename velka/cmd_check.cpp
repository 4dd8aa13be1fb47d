// velka check: runs the installer's folder check on a game folder and says
// which listed files are missing or differ.
#include <optional>
#include <string>
#include <vector>

#include "engine/InstallRecord.h"
#include "engine/Journal.h"
#include "engine/SettingsKeys.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "velka/Cli.h"
#include "velka/Commands.h"
#include "velka/EngineCli.h"
#include "velka/PlayerTexts.h"
#include "velka/Printable.h"
#include "velka/TestHooks.h"

namespace velka {

const char* CheckUsage() {
    return "Usage: velka check [-v] [-j N] PACKAGE [GAMEDIR]\n"
           "\n"
           "Checks GAMEDIR as the installer does before it offers to install: every\n"
           "file of the package's required-files list must be there with its MD5\n"
           "digest; when the package lists other builds of the game (alternativefiles),\n"
           "any one list that matches will do. Prints each listed file that is missing\n"
           "or differs (with its size against the reference game's, when the package\n"
           "records it); whether GAMEDIR already holds the uninstall archive (the\n"
           "translation is installed); and whether the files the install wrote are\n"
           "intact, partly overwritten (by a game update, say) or absent.\n"
           "Without GAMEDIR the game is looked for as 'velka find' does.\n"
           "An install or removal that was interrupted in GAMEDIR is rolled back first,\n"
           "and the report says so.\n"
           "Exit status 0 when the folder passes, 1 when it does not.\n"
           "\n"
           "Options:\n"
           "  -v, --verbose    list the matching files too\n"
           "  -j, --jobs N     hash N files at once (default: one per processor)\n"
           "  -h, --help       show this help\n";
}

// Gives the expanded folder name and throws when no such folder exists, so callers can use the
// result without testing it again. The build uses it for --game too.
std::string GameDirOperand(const std::string& arg) {
    // As the system names the folder: on Linux "game\..\x" is one name.
    const std::string dir = sys::ExpandFolderAsGiven(arg);
    // Asks with the same as-given reading that expanded the name, so the folder tested is the
    // folder returned.
    if (!sys::DirectoryExistsAsGiven(dir)) throw Exception(dir + ": no such folder");
    return dir;
}

// For callers that hold only a name: opens the folder and hands over to the other overload. An
// empty result means that nothing was rolled back.
std::string RecoverGameDir(const std::string& gameDir) {
    // No folder holds no journal.
    if (gameDir.empty()) return {};
    sys::TConfinedFolder folder(gameDir);
    return RecoverGameDir(folder);
}

// Rolls back an interrupted run and returns the sentence it printed, or an empty string when there
// was nothing to roll back; callers can use that as a yes or no.
std::string RecoverGameDir(sys::TConfinedFolder& folder) {
    const std::string& gameDir = folder.Root();
    const TRecoveryReport r = RecoverGameFolder(folder, testhooks::KillStep());
    // Printed before the early return, so notes are seen even when nothing was rolled back.
    for (const std::string& note : r.Notes) PrintError(note);
    if (!r.RolledBack) return {};
    const std::string text = std::string("an interrupted ") +
                             (r.Kind == journal::TRunKind::Install ? "install" : "removal") + " in " + gameDir +
                             " was rolled back: the game folder is as it was before it";
    PrintError(text);
    return text;
}

// Writes the lines for the files and the uninstall archive to `to`, but only returns the summary,
// so that the caller can put its verdict in front of it. Matching files are listed only with
// `all`, yet count in the total: of 12 files with one missing and one different, the summary says
// "2 of 12 listed files missing or different".
std::string PrintFolderReport(FILE* to, const TInstallDirReport& report, bool all) {
    std::string out;
    int bad = 0;
    for (const TRequiredFileResult& f : report.Files) {
        const std::string name = f.Entry.File.empty() ? "(a line without a file name)" : Printable(f.Entry.File);
        switch (f.State) {
        case TRequiredFileState::Match:
            if (all) out += "ok       " + name + "\n";
            break;
        case TRequiredFileState::Missing:
            ++bad;
            out += "missing  " + name + "\n";
            break;
        case TRequiredFileState::Differs:
            ++bad;
            out += "differs  " + name + " (listed " + Printable(f.Entry.Digest);
            // Of a file of the wrong size no digest is taken.
            if (!f.Actual.empty()) out += ", found " + f.Actual;
            // A negative size means unknown and is left out, here and for the expected size. With
            // no digest taken, Size 100 and ExpectedSize 120, the line ends "100 bytes where the
            // package expects 120)".
            if (f.Size >= 0) out += ", " + std::to_string(f.Size) + " bytes";
            if (f.ExpectedSize >= 0) out += " where the package expects " + std::to_string(f.ExpectedSize);
            out += ")\n";
            break;
        }
    }
    if (report.UninstallFile.empty())
        out += "uninstall archive: none named (the package sets no uninstallfile)\n";
    else
        out += std::string("uninstall archive ") + (report.UninstallPresent ? "present: " : "absent: ") +
               report.UninstallPath + "\n";
    WriteText(to, out);

    // Comes before the counts: with no files checked, an empty list would otherwise read as "all 0
    // listed files match".
    if (!report.FilesChecked) return "the package checks no files (requiredfiles = false)";
    const std::string total = std::to_string(report.Files.size());
    if (bad == 0) return "all " + total + " listed files match";
    return std::to_string(bad) + " of " + total + " listed files missing or different";
}

namespace {

// Whether the install's files are still what it wrote.
std::string TranslationState(const sys::TConfinedFolder& folder, const TInstallDirReport& report) {
    // Without a named archive there is nothing to look for, and PrintFolderReport has already said
    // so; the empty string prints nothing.
    if (report.UninstallFile.empty()) return {};
    if (!report.UninstallPresent) return "translation: absent\n";
    std::optional<std::vector<TRecordedFile>> record;
    // A record that cannot be read becomes a line of the report, so the caller still gives its
    // verdict and exit status.
    try {
        record = CompareInstallRecord(folder, report.UninstallFile);
    } catch (const std::exception& e) {
        return "translation: its record cannot be read: " + std::string(e.what()) + "\n";
    }
    // No record differs from an empty one: the latter goes on and is reported as intact with 0
    // files.
    if (!record) return "translation: installed (by an installer that records no files)\n";
    std::string lines;
    size_t bad = 0;
    for (const TRecordedFile& f : *record) {
        // Either flag makes the file count once; when both are set, the wording below prefers
        // "gone".
        if (!f.Missing && !f.Changed) continue;
        ++bad;
        lines += std::string(f.Missing ? "  gone         " : "  overwritten  ") + Printable(f.File) + "\n";
    }
    if (bad == 0) return "translation: intact (" + std::to_string(record->size()) + " files as installed)\n";
    // With five recorded files, one gone and one changed, this gives "2 of 5", followed by a line
    // for each of the two.
    return "translation: partly overwritten (" + std::to_string(bad) + " of " + std::to_string(record->size()) +
           " files changed since the install, a game update?)\n" + lines;
}

}  // namespace

// Opens the package, settles the folder, rolls back an interrupted run, inspects the folder and
// then prints the report with the verdict near the end.
int RunCheck(const Args& args) {
    ArgReader r(args);
    bool verbose = false;
    std::string package, gameArg, operand, jobs;
    while (!r.Done()) {
        if (r.Flag({"-v", "--verbose"})) {
            verbose = true;
        } else if (r.Value({"-j", "--jobs"}, jobs)) {
        } else if (r.Operand(operand)) {
            // The first operand is the package, the second the game folder.
            if (package.empty())
                package = operand;
            else if (gameArg.empty())
                gameArg = operand;
            else
                throw UsageError("too many operands");
        } else {
            r.Unknown();
        }
    }
    if (package.empty()) throw UsageError("missing PACKAGE");
    // 0 stands for no -j given, which the usage text describes as one thread per processor.
    const unsigned threads = jobs.empty() ? 0 : ParseThreadCount(jobs, "-j");
    // Checked before the package is opened, so a wrong folder name is reported first.
    const std::string gameArgDir = gameArg.empty() ? std::string() : GameDirOperand(gameArg);

    TVelko velko(package);
    velko.CheckThreads = threads;
    // The search works from the opened package, so it cannot be done earlier along with the
    // operand check.
    const std::string gameDir = gameArg.empty() ? FindGameDir(velko) : gameArgDir;
    // One open for the recovery, the check and the record's look: every step
    // reads the one folder, whatever its name leads to meanwhile.
    sys::TConfinedFolder folder(gameDir);
    // Has to come before InspectInstallDir, which would otherwise judge a folder in the middle of
    // an install or removal.
    if (!RecoverGameDir(folder).empty())
        WriteText(stdout, "interrupted run rolled back: the game folder is as before it\n");
    const TInstallDirReport report = velko.InspectInstallDir(folder);
    // Without the list nothing can fail, so the warning keeps the PASS below from being read as
    // proof that files were compared.
    if (report.FilesChecked && !report.ListFound)
        PrintError("warning: the package has no member " + report.ListMember + ", so every folder passes");
    // The member name of the package's main list. Any other name in the report means an
    // alternative list was chosen: the one that matched, or on failure the nearest.
    const std::string first = std::string(member::Prefix) + velko.Options.GetValue(keys::RequiredFiles);
    if (report.FilesChecked && report.ListMember != first)
        WriteText(stdout, std::string(report.Passed ? "matches" : "nearest") +
                              " list: " + Printable(report.ListMember) + " (alternativefiles)\n");
    // Held back so that the state of the translation is printed before the verdict.
    const std::string summary = PrintFolderReport(stdout, report, verbose);
    WriteText(stdout, TranslationState(folder, report));
    WriteText(stdout, (report.Passed ? "PASS: " : "FAIL: ") + summary + "\n");
    if (!report.Passed && report.UninstallPresent)
        WriteText(stdout, "The translation is installed here: it can be removed all the same ('velka uninstall').\n");
    if (!report.Passed) WriteText(stdout, std::string(player::kCheckHint) + "\n");
    // Depends on the listed files' check alone: neither a rollback nor an overwritten translation
    // changes the exit status.
    return report.Passed ? 0 : 1;
}

}  // namespace velka
