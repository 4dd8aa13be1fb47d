#include "engine/ScriptCommands.h"

#include <algorithm>
#include <memory>

#include "archive/VelkoArkivo.h"
#include "engine/FilePatch.h"
#include "engine/Journal.h"
#include "engine/RunView.h"
#include "engine/ScriptRun.h"
#include "engine/SettingsKeys.h"
#include "platform/FileSystem.h"
#include "platform/Md5.h"
#include "platform/ReplacingFile.h"
#include "platform/Text.h"

namespace {

// ---- Handlers: each carries out one line of its command ----

bool IsFile(const sys::TResolved& r) {
    return r.ok() && (r.Kind == sys::TEntryKind::File || r.Kind == sys::TEntryKind::Other);
}

bool HasMemberNamed(const TVelkoArkivo& a, const std::string& name) {
    for (const TVelkoArkivoFile& f : a.ArkivoInfo.FileList)
        if (f.Name == name) return true;
    return false;
}

// The journaled change of a one-path line; false when it did not happen.
bool JournalStep(TRunJournal& journal, TJournalStep step, const std::string& rel) {
    switch (step) {
    case TJournalStep::MakeDir: return journal.MakeDir(rel);
    case TJournalStep::RemoveDir: return journal.RemoveDir(rel);
    case TJournalStep::Delete: return journal.Delete(rel);
    case TJournalStep::None:
    case TJournalStep::Move:
    case TJournalStep::Replace: return false;
    }
    return false;
}

// makedir, deletedir, filedelete: a path that must be there as the row says
// before it is removed; a failed change stays silent.
void OnPath(TLineRun& run) {
    const TVelkoCommandInfo& row = *run.Line.Row;
    const auto at = run.Place(run.Line.Argument);
    if (!at || !at->ok() || !run.Journal) return;
    if (row.Touches & Touches_Removes) {
        if (row.Folder ? at->Kind != sys::TEntryKind::Folder : !IsFile(*at)) return;
        if (!row.Folder && run.Kept(run.Line.Argument)) return;
    }
    (void)JournalStep(*run.Journal, row.Step, at->Relative);
}

void OnMove(TLineRun& run) {
    const TCommandLine& l = run.Line;
    const auto from = run.Place(l.Source);
    if (!from) return;
    const auto to = run.Place(l.Target);
    if (!to || !to->ok() || !IsFile(*from) || !run.Journal || run.Kept(l.Source)) return;
    if (run.Journal->Move(from->Relative, to->Relative)) return run.Wrote(l.Target);
    // A removal that would put an original back over a file a game update
    // or a store's check wrote: an original that is the file there already
    // goes; any other stays, and is named.
    if (from->Kind != sys::TEntryKind::File || to->Kind != sys::TEntryKind::File || !run.ChangedSinceInstall(l.Target))
        return;
    bool same = false;
    try {
        same = sys::FileSizeAt(from->Place) == sys::FileSizeAt(to->Place) &&
               FileMD5Hex(from->Place) == FileMD5Hex(to->Place);
    } catch (const std::exception&) {
        // Unreadable now: kept, and named.
    }
    if (same && run.Journal->Delete(from->Relative)) return;
    run.LeftOriginal(l.Source);
}

// A member this large takes long enough to extract that the screen should
// show the line's progress message first; the stated size only decides that.
constexpr int64_t kLongMember = 1 << 20;

void OnExtract(TLineRun& run) {
    const TCommandLine& l = run.Line;
    // Without a member of that name nothing happens, wherever the target lies.
    if (l.Members.empty()) {
        if (!l.Target.empty() && !IsSafeScriptPath(l.Target))
            run.View.LineRefused(l.Text(), "\"" + l.Target + "\" names no place inside the game folder");
        return;
    }
    // The game folder itself (an empty target) is no file to create.
    if (WithoutLeadingSeparators(l.Target).empty()) sys::RaiseCreateErrorForFolder(run.Folder.FullPath(""));
    const auto to = run.Place(l.Target);
    if (!to) return run.DropAhead();
    if (!to->ok()) sys::RaiseCreateErrorAt(*to);
    const std::string& rel = to->Relative;
    if (run.Kept(l.Target)) return run.DropAhead();
    // The old file is put aside first, so a failed run can put it back.
    if (run.Journal) run.Journal->BeforeExtract(rel);
    if (run.Package.ArkivoInfo.FileList[static_cast<size_t>(l.Members.back())].Size >= kLongMember)
        run.View.BeforeLongLine();
    std::unique_ptr<TStagedFile> staged = run.TakeAhead();
    if (!staged || !staged->PutInPlace(to->Place)) {
        staged.reset();
        run.DropAllAhead();
        // Every temporary is written down before it exists, so that
        // recovery after a kill finds it.
        for (const int32_t m : l.Members)
            run.Package.ExtractFile(m, to->Place, [&](const sys::TPlace& temp) {
                if (run.Journal) run.Journal->BeforeTemp(TRunJournal::TempBeside(rel, temp.Name()));
            });
    }
    run.Wrote(l.Target);
}

// The patch applies to the game file it was made for, which must be there; a
// removal leaves a file that changed since the install, and takes its patch
// from the uninstall archive, where the build puts the reverse patches.
void OnFilePatch(TLineRun& run) {
    const TCommandLine& l = run.Line;
    if (!l.HasColon) return;
    const auto at = run.Place(l.Target);
    if (!at) return;
    if (!IsFile(*at)) sys::RaiseOpenErrorAt(*at);
    if (run.Kept(l.Target)) return;
    std::unique_ptr<TVelkoArkivo> uninstall = run.UninstallArchive();
    TVelkoArkivo& archive = uninstall && HasMemberNamed(*uninstall, l.Source) ? *uninstall : run.Package;
    // The package's file is read here on this thread: what is extracted ahead
    // from it stops first, as for an extract line that extracts on its own.
    if (&archive == &run.Package) run.DropAllAhead();
    if (at->Kind == sys::TEntryKind::File && sys::FileSizeAt(at->Place) >= kLongMember) run.View.BeforeLongLine();
    const TPatchDigests d = ApplyFilePatch(archive, l.Source, *at, at->Relative, run.Journal);
    const TKnownDigest known{l.Target, d.ResultSize, d.ResultMd5};
    run.Wrote(l.Target, &known);
}

void OnMessage(TLineRun& run) { run.View.SetMessage(run.Line.Argument); }

void OnAllowCancel(TLineRun& run) { run.View.SetCancelEnabled(run.Line.Argument == keys::True); }

}  // namespace

const std::array<TVelkoCommandInfo, kVelkoCommandCount> kVelkoCommands{{
    {TVelkoCommand::makedir, "makedir", "FOLDER", "creates one folder; its parent must exist", TArgShape::Path, false,
     Touches_Creates, true, TJournalStep::MakeDir, OnPath, false},
    {TVelkoCommand::deletedir, "deletedir", "FOLDER", "removes a folder if it is empty", TArgShape::Path, false,
     Touches_Removes, true, TJournalStep::RemoveDir, OnPath, false},
    {TVelkoCommand::filemove, "filemove", "SOURCE : TARGET", "moves a file; an existing target is never replaced",
     TArgShape::SourceTarget, false, Touches_Moves, false, TJournalStep::Move, OnMove, false},
    {TVelkoCommand::filedelete, "filedelete", "FILE", "deletes a file", TArgShape::Path, false, Touches_Removes, false,
     TJournalStep::Delete, OnPath, false},
    {TVelkoCommand::extract, "extract", "MEMBER : TARGET",
     "writes a package member into a file, replacing an existing one", TArgShape::SourceTarget, true, Touches_Creates,
     false, TJournalStep::Replace, OnExtract, true},
    {TVelkoCommand::progressmessage, "progressmessage", "TEXT", "shows the text under the progress bar",
     TArgShape::Text, false, Touches_None, false, TJournalStep::None, OnMessage, false},
    {TVelkoCommand::allowcancel, "allowcancel", "true|false", "enables cancelling only for exactly \"true\"",
     TArgShape::Text, false, Touches_None, false, TJournalStep::None, OnAllowCancel, false},
    {TVelkoCommand::filepatch, "filepatch", "PATCH : TARGET",
     "applies a patch member (VCDIFF) to the game file it was made for", TArgShape::SourceTarget, true,
     Touches_Reads | Touches_Creates, false, TJournalStep::Replace, OnFilePatch, false},
}};

const TVelkoCommandInfo& CommandInfo(TVelkoCommand c) { return kVelkoCommands[static_cast<size_t>(c)]; }

std::optional<TVelkoCommand> FindVelkoCommand(std::string_view word) {
    std::optional<TVelkoCommand> found;
    if (word.empty()) return found;
    for (const TVelkoCommandInfo& info : kVelkoCommands)
        if (SameText(word, info.Name)) found = info.Command;
    return found;
}

TScriptLine SplitScriptLine(std::string_view line) {
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return {std::string(), Trim(line)};
    return {Trim(line.substr(0, blank)), Trim(line.substr(blank + 1))};
}

TSourceTarget SplitSourceTarget(std::string_view argument) {
    const size_t colon = argument.find(':');
    if (colon == std::string_view::npos) return {};
    return {Trim(argument.substr(0, colon)), Trim(argument.substr(colon + 1))};
}

std::string TCommandLine::Text() const { return Row ? std::string(Row->Name) + " " + Argument : Argument; }

std::vector<std::string> TCommandLine::GamePaths() const {
    if (!Row) return {};
    if (Row->Shape == TArgShape::Path) return {Argument};
    if (Row->Shape != TArgShape::SourceTarget || !HasColon) return {};
    if (Row->SourceIsMember) return {Target};
    return {Source, Target};
}

bool TCommandLine::CreatesTarget() const {
    return Row && Row->Shape == TArgShape::SourceTarget && (Row->Touches & (Touches_Creates | Touches_Moves));
}

TCommandLine ParseCommandLine(std::string_view text) {
    const TScriptLine l = SplitScriptLine(text);
    TCommandLine line;
    if (const auto c = FindVelkoCommand(l.Word)) line.Row = &CommandInfo(*c);
    line.Argument = l.Argument;
    line.HasColon = l.Argument.find(':') != std::string::npos;
    const TSourceTarget st = SplitSourceTarget(l.Argument);
    line.Source = st.Source;
    line.Target = st.Target;
    return line;
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// Windows opens a device instead of a file for these names, whatever follows
// the first dot and however many blanks stand before it.
bool IsDeviceName(std::string_view component) {
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    static constexpr const char* kPlain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* name : kPlain)
        if (SameText(base, name)) return true;
    if (base.size() < 4) return false;
    const std::string_view stem = base.substr(0, 3);
    if (!SameText(stem, "COM") && !SameText(stem, "LPT")) return false;
    const std::string_view digit = base.substr(3);
    if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
    // Superscript one, two and three count as digits there too.
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

std::string_view WithoutLeadingSeparators(std::string_view text) {
    while (!text.empty() && IsSeparator(text.front())) text.remove_prefix(1);
    return text;
}

bool IsSafeScriptPath(std::string_view text) {
    text = WithoutLeadingSeparators(text);
    if (text.empty()) return false;
    // The system reads a path only up to a NUL, so what was checked would not be what is used.
    if (text.find('\0') != std::string_view::npos) return false;
    // A drive ("C:x" included) or an alternate data stream.
    if (text.find(':') != std::string_view::npos) return false;
    size_t start = 0;
    while (start <= text.size()) {
        const auto it = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), IsSeparator);
        const size_t end = static_cast<size_t>(it - text.begin());
        const std::string_view component = text.substr(start, end - start);
        // Empty steps ("a\\b", a trailing "\") name the folder they stand in.
        if (!component.empty()) {
            // Covers "." and "..", and the names Windows would silently shorten.
            if (component.back() == '.' || component.back() == ' ') return false;
            if (IsDeviceName(component)) return false;
        }
        start = end + 1;
    }
    return true;
}
