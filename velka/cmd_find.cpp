// velka find, and the game folder of check and install when GAMEDIR is left
// out: the package's registry look-up (on Linux in the Wine and Proton
// prefixes' registry files) and the game stores the package names, each
// candidate checked as the installer checks a folder.
#include <memory>
#include <set>
#include <string>

#include "engine/GameFinder.h"
#include "engine/SettingsKeys.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/FolderList.h"
#include "velka/Cli.h"
#include "velka/Commands.h"
#include "velka/EngineCli.h"

namespace velka {

namespace {

// A store file passed over is named once, however often the search meets it.
TGameSearch Search() {
    auto named = std::make_shared<std::set<std::string>>();
    TGameSearch search = HostGameSearch([named](const std::string& what) {
        if (named->insert(what).second) PrintError("warning: " + what);
    });
    search.PackageRegistry = true;
    return search;
}

std::string FailingFiles(const TInstallDirReport& report) {
    int bad = 0;
    for (const TRequiredFileResult& f : report.Files) bad += f.State != TRequiredFileState::Match;
    return std::to_string(bad) + " of " + std::to_string(report.Files.size()) + " listed files missing or different";
}

// "" for a folder the installer accepts, else why it fails; `note` says why
// one whose files fail is accepted all the same.
std::string Verdict(TVelko& velko, const std::string& folder, std::string* note = nullptr, bool* translated = nullptr) {
    const TInstallDirReport report = velko.InspectInstallDir(folder);
    if (translated) *translated = report.UninstallPresent;
    if (!report.Accepted()) return FailingFiles(report);
    if (note && !report.Passed)
        *note = "holds the translation (" + report.UninstallFile + "), offered for removal; " + FailingFiles(report);
    return {};
}

}  // namespace

const char* FindUsage() {
    return "Usage: velka find PACKAGE\n"
           "\n"
           "Lists every folder where the game of PACKAGE may be, in the order the\n"
           "installer tries them, each with where it came from and whether it passes\n"
           "the folder check: the package's registry look-up (detectpathfromreg; on\n"
           "Linux in the registry files of ~/.wine, $WINEPREFIX and every Proton\n"
           "prefix, and of the prefixes of Heroic, Lutris and Bottles), then the\n"
           "stores the package names: Steam (steamappid: every library of\n"
           "libraryfolders.vdf and of an old config.vdf, native, $XDG_DATA_HOME,\n"
           "~/.steam, Flatpak, Snap, SD cards), GOG (gogid: registry, Heroic), Epic\n"
           "(epicappname: manifests, LauncherInstalled.dat, Heroic's Legendary) and\n"
           "Lutris's games of those stores. A store file too large or not a regular\n"
           "file is passed over with a warning. A folder that holds the translation's\n"
           "uninstall archive passes whatever its files say, for its removal. 'velka\n"
           "check' and 'velka install' without GAMEDIR take the first folder that\n"
           "passes, 'velka uninstall' the first that holds the translation.\n"
           "Exit status 0 when a folder passes, 1 when none does.\n"
           "\n"
           "Options:\n"
           "  -h, --help    show this help\n";
}

std::string FindGameDir(TVelko& velko, bool translated) {
    std::string found, from;
    FindGameCandidates(velko.Options, Search(), [&](const TGameCandidate& c) {
        try {
            bool holds = false;
            if (Verdict(velko, c.Path, nullptr, &holds).empty() && (holds || !translated))
                found = c.Path, from = c.From;
        } catch (const std::exception&) {}
        return !found.empty();
    });
    if (found.empty() && translated)
        throw Exception("found no game folder that holds the translation (" +
                        velko.Options.GetValue(keys::UninstallFile) +
                        "); name GAMEDIR ('velka find PACKAGE' lists where it looked)");
    if (found.empty())
        throw Exception(
            "found no game folder that passes the check; name GAMEDIR ('velka find PACKAGE' lists "
            "where it looked)");
    // A library reached through a link (a steamapps/common that lies
    // elsewhere) is named as the system resolves it, before anything is
    // written: every later step and message then names the folder written.
    const std::string resolved = sys::ResolvedFolderPath(found);
    if (!resolved.empty()) found = resolved;
    PrintError("the game is in " + found + " (" + from + ")");
    return found;
}

int RunFind(const Args& args) {
    ArgReader r(args);
    std::string package, operand;
    while (!r.Done()) {
        if (!r.Operand(operand)) r.Unknown();
        if (!package.empty()) throw UsageError("too many operands");
        package = operand;
    }
    if (package.empty()) throw UsageError("missing PACKAGE");
    TVelko velko(package);
    int candidates = 0, passing = 0;
    FindGameCandidates(velko.Options, Search(), [&](const TGameCandidate& c) {
        ++candidates;
        std::string line;
        try {
            std::string note;
            const std::string why = Verdict(velko, c.Path, &note);
            passing += why.empty();
            line = (why.empty() ? "PASS  " : "FAIL  ") + c.Path + "\n      from " + c.From +
                   (why.empty() ? "" : "\n      " + why) + (note.empty() ? "" : "\n      " + note);
        } catch (const std::exception& e) {
            line = "ERROR " + c.Path + "\n      from " + c.From + "\n      " + e.what();
        }
        WriteText(stdout, line + "\n");
        return false;
    });
    if (candidates == 0) {
        const TGameIds ids = GameIdsFrom(velko.Options);
        WriteText(stdout, std::string("no folder to try: ") +
                              (ids.Any() ? "the stores the package names do not have the game here"
                                         : "the package names no store (steamappid, gogid, epicappname)") +
                              (velko.Options.GetValue(keys::DetectPathFromReg) == keys::True
                                   ? ", and its registry look-up found nothing\n"
                                   : " and makes no registry look-up\n"));
    }
    return passing > 0 ? 0 : 1;
}

}  // namespace velka
