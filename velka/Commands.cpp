/*
 * Turns a command line into a call of one command and an exit status. Main looks the first
 * argument up in a fixed table, answers requests for help itself and otherwise runs the command
 * with the remaining arguments. What the command returns becomes the status; what it throws
 * becomes one line on standard error, with status 2 for a usage error and 1 for other standard
 * exceptions.
 */
#include "velka/Commands.h"

#include <exception>
#include <new>

#include "platform/Errors.h"
#include "velka/Cli.h"
#include "velka/EngineCli.h"

namespace velka {

namespace {

// Each row holds the name, the summary, the help text and the function to run. Lookup, overview
// and help all read this table, so a new row is enough to add a command; the overview lists rows
// in this order. The usage functions are called when the table is initialised, not when help is
// asked for.
const Command kCommands[] = {
    {"new", "make a translation project folder that builds as it is", NewUsage(), RunNew},
    {"build", "build a translation project into a checked data package", BuildUsage(), RunBuild},
    {"lint", "find the faults of a package or project the installer would accept", LintUsage(), RunLint},
    {"preview", "picture every page of the installer as the player will see it", PreviewUsage(), RunPreview},
    {"pack", "build an archive from files and folders", PackUsage(), RunPack},
    {"list", "show an archive's name, description, mode and members",
     "Usage: velka list ARCHIVE [--tsv]\n"
     "\n"
     "Prints the archive's name, description and mode, then a table of its\n"
     "members in index order.\n"
     "\n"
     "Options:\n"
     "  --tsv         print only NAME<TAB>SIZE<TAB>CSIZE<TAB>POINTER, one line per member\n"
     "  -h, --help    show this help\n",
     RunList},
    {"cat", "write one member's bytes to standard output",
     "Usage: velka cat ARCHIVE MEMBER\n"
     "\n"
     "Writes the bytes of MEMBER (the last one, if several have that name) to\n"
     "standard output. Names are compared exactly: letter case and '\\' count.\n"
     "Exit status 1 when there is no such member.\n"
     "\n"
     "Options:\n"
     "  -h, --help    show this help\n",
     RunCat},
    {"extract", "extract members into a folder",
     "Usage: velka extract ARCHIVE [-C DIR] [MEMBER...]\n"
     "\n"
     "Extracts the named members, or all of them when none is named, into DIR\n"
     "(default: the current folder, made if missing). A '\\' in a member name\n"
     "makes folders. A name that would leave DIR (absolute, a drive, '..', a\n"
     "device name such as CON or NUL, ...) is refused and nothing is extracted.\n"
     "Of several members with one name the last one wins. An existing file is\n"
     "replaced only once its member was read whole.\n"
     "\n"
     "Options:\n"
     "  -C, --directory DIR    extract into DIR\n"
     "  -j, --jobs N           inflate N members at once (default: one per\n"
     "                         processor); the files are the same for every N\n"
     "  -h, --help             show this help\n",
     RunExtract},
    {"hash", "print required-files lines (FILE = MD5) of game files", HashUsage(), RunHash},
    {"check", "check a game folder as the installer does", CheckUsage(), RunCheck},
    {"install", "install a package's translation into a game folder", InstallUsage(), RunInstall},
    {"uninstall", "remove an installed translation from a game folder", UninstallUsage(), RunUninstall},
    {"delta", "write the patch (VCDIFF) that turns one file into another", DeltaUsage(), RunDelta},
    {"find", "list where the game may be and which folder passes the check", FindUsage(), RunFind},
};

void PrintOverview(FILE* to) {
    std::string text =
        "velka: builds and inspects the data packages of VelkoInstaller\n"
        "\n"
        "Usage: velka COMMAND [OPTIONS] [ARGUMENTS...]\n"
        "\n"
        "Commands:\n";
    for (const Command& c : kCommands) {
        std::string name = c.name;
        // Summaries line up in a column ten characters after the start of the name: "list" gets 6
        // spaces and "uninstall" 1. A name of ten or more still gets one space.
        text += "  " + name + std::string(name.size() < 10 ? 10 - name.size() : 1, ' ') + c.summary + "\n";
    }
    text += "\nRun 'velka COMMAND --help' for a command's options.\n";
    WriteText(to, text);
}

// Looks through the raw arguments before the command parses them, so help is shown even when other
// arguments are wrong. After "--" an "-h" is an operand and is left to the command.
bool AsksForHelp(const Args& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

// One line, whatever the message holds.
std::string OneLine(std::string s) {
    // Replaced byte for byte, so a CR LF pair becomes two spaces and the length stays the same.
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

}  // namespace

std::span<const Command> Commands() { return kCommands; }

const Command* FindCommand(std::string_view name) {
    for (const Command& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

int Main(const Args& args) {
    UseBinaryStdio();
    if (args.empty()) {
        PrintOverview(stderr);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        // "help pack" prints the same text as "pack --help". A name that is not in the table falls
        // through to the overview, still with status 0.
        if (args.size() > 1)
            if (const Command* c = FindCommand(args[1])) {
                WriteText(stdout, c->usage);
                return 0;
            }
        PrintOverview(stdout);
        return 0;
    }
    const Command* cmd = FindCommand(args[0]);
    if (!cmd) {
        PrintError("unknown command '" + args[0] + "' (see 'velka --help')");
        return 2;
    }
    // The command sees its arguments without its own name. This copy must outlive the call, since
    // an ArgReader keeps only a reference to the vector it is given.
    const Args rest(args.begin() + 1, args.end());
    if (AsksForHelp(rest)) {
        WriteText(stdout, cmd->usage);
        return 0;
    }
    try {
        return cmd->run(rest);
    } catch (const UsageError& e) {
        PrintError(OneLine(e.what()) + " (see 'velka " + cmd->name + " --help')");
        return 2;
    } catch (const std::bad_alloc&) {
        PrintError("out of memory");
    } catch (const std::exception& e) {
        PrintError(OneLine(e.what()));
    }
    // Reached only from the last two handlers, which print and do not return.
    return 1;
}

}  // namespace velka
