// velka install / uninstall: the installer's folder check, then its install or
// removal run without windows, the progress on standard error. Ctrl+C during
// an install works as the wizard's cancel button: refused while a script line
// has disabled it, otherwise a question, and on "j" the cancel script runs.
#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "engine/ScriptRun.h"
#include "engine/SettingsKeys.h"
#include "engine/UserTexts.h"
#include "platform/Console.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "velka/Cli.h"
#include "velka/Commands.h"
#include "velka/EngineCli.h"
#include "velka/Printable.h"
#include "velka/RunDisplay.h"
#include "velka/TestHooks.h"

namespace velka {

namespace {

struct Operands {
    std::string package, gameDir;  // gameDir "" when it is to be found
};

Operands ReadOperands(const Args& args) {
    ArgReader r(args);
    Operands o;
    std::string operand, gameArg;
    while (!r.Done()) {
        if (!r.Operand(operand)) r.Unknown();
        if (o.package.empty())
            o.package = operand;
        else if (gameArg.empty())
            gameArg = operand;
        else
            throw UsageError("too many operands");
    }
    if (o.package.empty()) throw UsageError("missing PACKAGE");
    if (!gameArg.empty()) o.gameDir = GameDirOperand(gameArg);
    return o;
}

// The folder check of the wizard (a folder that holds the uninstall archive
// passes for its removal); on failure the files that made it fail.
void RequirePassingFolder(TVelko& velko, sys::TConfinedFolder& folder) {
    TInstallDirReport report;
    if (velko.CheckInstallDir(folder, report)) return;
    const std::string summary = PrintFolderReport(stderr, report, false);
    throw Exception(folder.Root() + " does not hold the game files this package is made for: " + summary);
}

// A run of the installer object shown on the terminal. Ctrl+C is looked at
// where the wizard would dispatch its messages, after every line.
class Run final : public TRunView {
public:
    // folder: the one the check opened, which the run acts in.
    Run(TVelko& velko, const sys::TConfinedFolder& folder) : velko_(velko), folder_(folder) {}

    // Whether the user confirmed a cancel (also after the last line, when it
    // comes too late to change anything).
    bool Cancelled() const { return cancel_; }
    std::vector<std::string> KeptFiles, LeftOriginals;

    void Install() {
        running_ = true;
        Go([](TScriptRun& run) { run.Install(); }, [this] { OnInstallInterrupt(); });
        running_ = false;
    }
    void Uninstall() {
        Go([](TScriptRun& run) { run.Uninstall(); },
           [this] { display_.Note("velka: a removal cannot be cancelled; it runs to its end"); });
    }

    void SetRange(int32_t min, int32_t max) override {
        min_ = min;
        max_ = max;
        position_ = std::clamp(position_, min_, max_);
    }
    void SetPosition(int32_t position) override { position_ = std::clamp(position, min_, max_); }
    void SetMessage(const std::string& text) override { message_ = text; }
    void SetCancelEnabled(bool enabled) override { cancelEnabled_ = enabled; }
    bool CancelRequested() override { return cancel_; }
    // The line did nothing, as in the wizard; here it is named.
    void LineRefused(const std::string& line, const std::string& reason) override {
        display_.Note("velka: refused line \"" + line + "\": " + reason);
    }
    void ProcessMessages() override {
        ++dispatches_;
        display_.Update(min_, max_, position_, message_);
        testHooks_.AtDispatch(dispatches_);
        if (con::Interrupted()) {
            con::ClearInterrupt();
            onInterrupt_();
        }
    }

private:
    template <class RunFn>
    void Go(RunFn go, std::function<void()> onInterrupt) {
        onInterrupt_ = std::move(onInterrupt);
        TRunOptions options;
        options.JournalStep = testhooks::KillStep();
        TScriptRun run(velko_, folder_, *this, options);
        con::TInterruptScope scope;
        try {
            go(run);
            KeptFiles = run.Outcome().KeptFiles;
            LeftOriginals = run.Outcome().LeftOriginals;
        } catch (const std::bad_alloc&) {
            display_.BreakLine();
            throw;
        } catch (const std::exception& e) {
            display_.BreakLine();
            // The run has undone its changes before the error reached us.
            if (run.Outcome().RolledBack)
                throw Exception(std::string(e.what()) + " (the game folder is restored as it was before the run)");
            if (!run.Outcome().RestoreError.empty())
                throw Exception(std::string(e.what()) +
                                "; the game folder could not be restored: " + run.Outcome().RestoreError);
            throw;
        }
        display_.BreakLine();
    }

    // As a click on the wizard's cancel button: refused while it is disabled,
    // otherwise the wizard's question.
    void OnInstallInterrupt() {
        if (cancel_) {
            display_.Note("velka: the install is being cancelled already");
            return;
        }
        if (!cancelEnabled_) {
            display_.Note("velka: this step of the install cannot be cancelled");
            return;
        }
        if (running_ && Confirm(texts::AskCancel)) cancel_ = true;
        if (!cancel_) display_.Note("velka: the install goes on");
    }

    bool Confirm(const std::string& question) {
        display_.BreakLine();
        WriteText(stderr, Printable(question) + " [j/N] ");
        std::string answer;
        const bool read = con::ReadLine(answer);
        con::ClearInterrupt();
        // A terminal echoes the answer itself; anything else leaves the line open.
        if (!read || !IsTerminal(stdin)) WriteText(stderr, (read ? Trim(answer) : std::string()) + "\n");
        const std::string a = Trim(answer);
        return read && (SameText(a, "j") || SameText(a, "jes"));
    }

    TVelko& velko_;
    const sys::TConfinedFolder& folder_;
    bool running_ = false, cancel_ = false;
    RunDisplay display_{stderr, IsTerminal(stderr)};
    int32_t min_ = 0, max_ = 100, position_ = 0;
    std::string message_;
    bool cancelEnabled_ = true;
    int dispatches_ = 0;
    const testhooks::TDispatchHooks testHooks_;
    std::function<void()> onInterrupt_;
};

}  // namespace

const char* InstallUsage() {
    static const std::string text = [] {
        std::string t =
            "Usage: velka install PACKAGE [GAMEDIR]\n"
            "\n"
            "Installs the translation in the data package PACKAGE into GAMEDIR as the\n"
            "installer does: GAMEDIR must pass the folder check (see 'velka check') and\n"
            "must not hold the translation already; then the package's install script\n"
            "runs, its progress shown on standard error. Ctrl+C asks whether to cancel\n"
            "(answer j to cancel) unless the script has disabled cancelling at that\n"
            "step; a cancelled install runs the package's cancel script. An install\n"
            "that fails is undone before velka ends, one that is killed by the next\n"
            "velka command on GAMEDIR: the folder is as it was before. While a run\n"
            "works on GAMEDIR (velka or the installer) a second one is refused. Exit\n"
            "status 0 when the run has finished, 1 on an error or a failed check.\n"
            "Without GAMEDIR the game is looked for as 'velka find' does.\n"
            "\n"
            "Script commands (one a line, the word and its argument split at the first\n"
            "blank; paths are relative to the game folder and must stay inside it):\n";
        for (const TVelkoCommandInfo& c : kVelkoCommands) {
            std::string form = std::string(c.Name) + " " + c.Argument;
            form.resize(std::max<size_t>(form.size() + 2, 32), ' ');
            t += "  " + form + c.Summary + "\n";
        }
        t += "\n"
             "Options:\n"
             "  -h, --help    show this help\n";
        return t;
    }();
    return text.c_str();
}

const char* UninstallUsage() {
    return "Usage: velka uninstall PACKAGE [GAMEDIR]\n"
           "\n"
           "Removes the translation from GAMEDIR as the installer does: GAMEDIR must\n"
           "hold the uninstall archive the package names (uninstallfile), whatever its\n"
           "game files say (a game update may have changed them); then that archive's\n"
           "removal script forigo.txt runs. Without GAMEDIR the game is looked for as\n"
           "'velka find' does, and the first folder that holds the archive is taken. A\n"
           "file the install wrote that has changed since (a game update replaced it)\n"
           "is left as it is and named on standard error; the original the install had\n"
           "put aside for it goes when it is that file again (a store's check put it\n"
           "back), and is otherwise left and named. A removal cannot be\n"
           "cancelled; one that fails or is killed is undone as an install is (see\n"
           "'velka install --help'). Exit status 0 when the run has finished, 1 on an\n"
           "error or a folder without the uninstall archive.\n"
           "\n"
           "Options:\n"
           "  -h, --help    show this help\n";
}

int RunInstall(const Args& args) {
    Operands o = ReadOperands(args);
    TVelko velko(o.package);
    if (o.gameDir.empty()) o.gameDir = FindGameDir(velko);
    // One open for the recovery, the check and the run: the folder checked
    // is the folder written, whatever its name leads to meanwhile.
    sys::TConfinedFolder folder(o.gameDir);
    RecoverGameDir(folder);
    RequirePassingFolder(velko, folder);
    if (velko.Uninstall)
        throw Exception("the translation is installed in " + o.gameDir + " already (it holds " +
                        velko.Options.GetValue(keys::UninstallFile) + "); remove it with 'velka uninstall' first");
    Run run(velko, folder);
    run.Install();
    WriteText(stdout, run.Cancelled() ? "The install was cancelled.\n"
                                      : "The translation is installed in " + o.gameDir + ".\n");
    return 0;
}

int RunUninstall(const Args& args) {
    Operands o = ReadOperands(args);
    TVelko velko(o.package);
    if (o.gameDir.empty()) o.gameDir = FindGameDir(velko, true);
    sys::TConfinedFolder folder(o.gameDir);
    RecoverGameDir(folder);
    RequirePassingFolder(velko, folder);
    const std::string file = velko.Options.GetValue(keys::UninstallFile);
    if (file.empty()) throw Exception("the package names no uninstall archive (it sets no uninstallfile)");
    if (!velko.Uninstall) throw Exception(o.gameDir + " holds no uninstall archive " + file + ": nothing to remove");
    {
        // The installer would run a damaged or empty archive as a script without
        // lines and report success; say what is wrong instead.
        TVelkoArkivo archive;
        const sys::TResolved place = SettingPlace(folder, file);
        if (!place.ok() || place.Kind != sys::TEntryKind::File) sys::RaiseOpenErrorAt(place);
        OpenLoaded(archive, place.Place);
        if (LastNamed(archive, member::RemovalScript) < 0)
            throw Exception(place.Path + " holds no removal script " + member::RemovalScript);
    }
    Run run(velko, folder);
    run.Uninstall();
    if (!run.KeptFiles.empty()) {
        std::string names;
        for (const std::string& f : run.KeptFiles) names += (names.empty() ? "" : ", ") + Printable(f);
        PrintError("left " + std::to_string(run.KeptFiles.size()) +
                   " file(s) that changed after the install (a game update?) as they are: " + names);
    }
    if (!run.LeftOriginals.empty()) {
        std::string names;
        for (const std::string& f : run.LeftOriginals) names += (names.empty() ? "" : ", ") + Printable(f);
        PrintError("left " + std::to_string(run.LeftOriginals.size()) +
                   " original(s) that were not put back, since the game has another file in their place now: " + names);
    }
    WriteText(stdout, "The translation is removed from " + o.gameDir + ".\n");
    return 0;
}

}  // namespace velka
