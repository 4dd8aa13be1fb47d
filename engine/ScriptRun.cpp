#include "engine/ScriptRun.h"

#include <algorithm>

#include "engine/InstallRecord.h"
#include "engine/Journal.h"
#include "engine/LookAhead.h"
#include "engine/RunView.h"
#include "engine/SettingsKeys.h"
#include "engine/Velko.h"
#include "platform/FileSystem.h"
#include "platform/ReplacingFile.h"

TScriptRun::TScriptRun(TVelko& package, const sys::TConfinedFolder& folder, TRunView& view, TRunOptions options)
    : velko_(package), folder_(folder), view_(view), options_(std::move(options)) {}

TScriptRun::TScriptRun(TVelko& package, const std::string& gameDir, TRunView& view, TRunOptions options)
    : velko_(package),
      ownFolder_(std::make_unique<sys::TConfinedFolder>(gameDir)),
      folder_(*ownFolder_),
      view_(view),
      options_(std::move(options)) {}

TScriptRun::~TScriptRun() = default;

// ---- One line ----

TLineRun::TLineRun(TScriptRun& run, const TCommandLine& line)
    : Line(line),
      View(run.view_),
      Package(run.velko_.VelkoArkivo),
      Journal(run.journal_.get()),
      Folder(run.folder_),
      run_(run) {}

std::optional<sys::TResolved> TLineRun::Place(const std::string& text) const {
    auto refuse = [&](const std::string& reason) -> std::optional<sys::TResolved> {
        if (!text.empty()) View.LineRefused(Line.Text(), reason);
        return std::nullopt;
    };
    // An empty folder name would put every path at the root of the drive.
    if (Folder.Root().empty()) return refuse("no game folder is chosen");
    if (!IsSafeScriptPath(text)) return refuse("\"" + text + "\" names no place inside the game folder");
    sys::TResolved r = run_.names_.Resolve(Folder, text);
    if (r.Result == sys::TResolved::Refused) return refuse(r.Reason);
    return r;
}

bool TLineRun::Kept(const std::string& file) { return run_.Kept(file); }

bool TLineRun::ChangedSinceInstall(const std::string& file) const {
    return std::any_of(run_.changed_.begin(), run_.changed_.end(),
                       [&](const std::string& name) { return SameRecordedFile(name, file); });
}

void TLineRun::LeftOriginal(const std::string& file) {
    std::vector<std::string>& left = run_.outcome_.LeftOriginals;
    if (std::find(left.begin(), left.end(), file) == left.end()) left.push_back(file);
}

void TLineRun::Wrote(const std::string& file, const TKnownDigest* known) {
    if (!run_.recording_) return;
    run_.written_.push_back(file);
    if (known) run_.known_.push_back(*known);
}

std::unique_ptr<TStagedFile> TLineRun::TakeAhead() { return run_.ahead_ ? run_.ahead_->Take() : nullptr; }

void TLineRun::DropAhead() {
    if (run_.ahead_) run_.ahead_->Drop();
}

void TLineRun::DropAllAhead() {
    if (run_.ahead_) run_.ahead_->DropAll();
}

std::unique_ptr<TVelkoArkivo> TLineRun::UninstallArchive() const {
    if (!run_.removal_) return nullptr;
    const sys::TResolved archive = SettingPlace(run_.folder_, run_.velko_.Options.GetValue(keys::UninstallFile));
    if (!archive.ok() || archive.Kind != sys::TEntryKind::File) return nullptr;
    auto a = std::make_unique<TVelkoArkivo>();
    a->OpenArchive(archive.Place);
    if (!a->VelkaLoaded) return nullptr;
    return a;
}

void TScriptRun::RunLine(const TCommandLine& line) {
    if (!line.Row) return;
    // A digest known from a line holds only until another line names the file.
    if (!known_.empty())
        for (const std::string& path : line.GamePaths())
            known_.erase(std::remove_if(known_.begin(), known_.end(),
                                        [&](const TKnownDigest& k) { return RecordedFileWithin(k.File, path); }),
                         known_.end());
    TLineRun run(*this, line);
    line.Row->Handler(run);
}

bool TScriptRun::Kept(const std::string& file) {
    for (const std::string& name : changed_) {
        if (!SameRecordedFile(name, file)) continue;
        std::vector<std::string>& kept = outcome_.KeptFiles;
        if (std::find(kept.begin(), kept.end(), name) == kept.end()) kept.push_back(name);
        return true;
    }
    return false;
}

// ---- Scripts ----

void TScriptRun::BindNames(const std::vector<const TStringList*>& scripts) {
    if (folder_.Root().empty()) return;
    std::vector<std::string> texts;
    for (const TStringList* script : scripts)
        for (int i = 0; i < script->Count(); ++i)
            for (std::string& p : ParseCommandLine((*script)[i]).GamePaths()) texts.push_back(std::move(p));
    names_.Bind(folder_, texts);
}

std::vector<TCommandLine> ParseScript(const TStringList& script, const TVelkoArkivoInfo& info) {
    const size_t count = std::min(static_cast<size_t>(std::max(info.FileCount, 0)), info.FileList.size());
    std::vector<TCommandLine> lines;
    lines.reserve(static_cast<size_t>(script.Count()));
    for (int i = 0; i < script.Count(); ++i) {
        TCommandLine line = ParseCommandLine(script[i]);
        if (line.Row && line.Row->SourceIsMember)
            for (size_t m = 0; m < count; ++m)
                if (info.FileList[m].Name == line.Source) line.Members.push_back(static_cast<int32_t>(m));
        lines.push_back(std::move(line));
    }
    return lines;
}

void TScriptRun::StopAhead() {
    if (ahead_) outcome_.ExtractedAhead += ahead_->Taken;
    ahead_.reset();
}

bool TScriptRun::RunScript(const TStringList& script, bool cancelTest) {
    StopAhead();
    lines_ = ParseScript(script, velko_.VelkoArkivo.ArkivoInfo);
    const unsigned threads = options_.ExtractThreads > 0 ? options_.ExtractThreads : TVelkoArkivo::DefaultThreads();
    if (threads > 1 && journal_)
        ahead_ = std::make_unique<TLookAhead>(velko_.VelkoArkivo, lines_, folder_, *journal_, threads);
    const int n = static_cast<int>(lines_.size());
    // No lines: a range of 0..-1 would be refused; there is nothing to show.
    view_.SetRange(0, std::max(n - 1, 0));
    view_.SetPosition(0);
    for (int i = 0; i < n; ++i) {
        if (cancelTest && view_.CancelRequested()) {
            StopAhead();
            return true;
        }
        if (ahead_) ahead_->Fill(i);
        RunLine(lines_[static_cast<size_t>(i)]);
        view_.SetPosition(i);
        view_.ProcessMessages();
    }
    StopAhead();
    outcome_.Finished = true;
    return false;
}

void TScriptRun::Journaled(journal::TRunKind kind, const std::function<void()>& body) {
    // Without a folder no line can change anything.
    if (!folder_.Root().empty()) {
        // The folder checked is the folder written: a name swapped for a link
        // to another folder since the check is refused before any change.
        velko_.RequireCheckedFolder(folder_);
        // The journal is made in the folder held, never by its name again.
        journal_ = std::make_unique<TRunJournal>(folder_, kind, options_.DurableJournal);
        journal_->Step = options_.JournalStep;
    }
    try {
        body();
        if (journal_) journal_->Commit();
    } catch (...) {
        // No helper may still write while the folder is put back.
        StopAhead();
        if (journal_) {
            try {
                journal_->Rollback();
                outcome_.RolledBack = true;
            } catch (const std::exception& e) {
                outcome_.RestoreError = e.what();
            }
        }
        journal_.reset();
        throw;
    }
    journal_.reset();
}

// ---- Install ----

const TRunOutcome& TScriptRun::Install() {
    // A cancel puts back what the install's lines moved, under the same names.
    BindNames({&velko_.InstallScript, &velko_.CancelScript});
    Journaled(journal::TRunKind::Install, [&] {
        recording_ = true;
        const bool cancelled = RunScript(velko_.InstallScript, true);
        recording_ = false;
        // A cancel script that ran to its end finishes the run as the install would.
        if (cancelled) {
            outcome_.Cancelled = true;
            RunScript(velko_.CancelScript, false);
        } else {
            RecordInstall();
        }
    });
    outcome_.Finished = true;
    return outcome_;
}

void TScriptRun::RecordInstall() {
    const std::string setting = velko_.Options.GetValue(keys::UninstallFile);
    const std::string name = InstallRecordName(setting);
    if (name.empty() || !journal_) return;
    // Without the uninstall archive there is no removal to protect.
    const sys::TResolved archive = SettingPlace(folder_, setting);
    if (!archive.ok() || archive.Kind != sys::TEntryKind::File) return;
    const std::string text = InstallRecordText(folder_, written_, known_);
    if (text.empty()) return;
    const sys::TResolved to = folder_.Resolve(name);
    if (!to.ok()) sys::RaiseCreateErrorAt(to);
    journal_->BeforeExtract(to.Relative);
    TReplacingFile out(to.Place, [&](const sys::TPlace& temp) {
        journal_->BeforeTemp(TRunJournal::TempBeside(to.Relative, temp.Name()));
    });
    out.Write(text.data(), text.size());
    out.Commit();
}

// ---- Removal ----

TStringList TScriptRun::ReadRemovalScript() const {
    TStringList script;
    TVelkoArkivo uninstallArchive;
    const sys::TResolved archive = SettingPlace(folder_, velko_.Options.GetValue(keys::UninstallFile));
    if (!archive.ok() || archive.Kind != sys::TEntryKind::File) sys::RaiseOpenErrorAt(archive);
    uninstallArchive.OpenArchive(archive.Place);
    TMemoryStream stream;
    uninstallArchive.ExtractFileToStream(member::RemovalScript, stream);
    stream.SetPosition(0);
    script.LoadFromStreamByBom(stream);
    // Closed before the first line, which may delete the archive.
    uninstallArchive.CloseArchive();
    return script;
}

void TScriptRun::FindChangedFiles() {
    changed_.clear();
    std::optional<std::vector<TRecordedFile>> compared;
    try {
        compared = CompareInstallRecord(folder_, velko_.Options.GetValue(keys::UninstallFile));
    } catch (const std::exception&) {
        // A damaged or unreadable record protects nothing; the removal runs as it always did.
        return;
    }
    if (compared)
        for (const TRecordedFile& f : *compared)
            if (f.Changed) changed_.push_back(f.File);
}

const TRunOutcome& TScriptRun::Uninstall() {
    const TStringList script = ReadRemovalScript();
    removal_ = true;
    // Recorded files that changed since the install are left as they are now.
    FindChangedFiles();
    BindNames({&script});
    Journaled(journal::TRunKind::Removal, [&] {
        RunScript(script, false);
        const std::string record = InstallRecordName(velko_.Options.GetValue(keys::UninstallFile));
        if (!record.empty() && journal_) {
            const sys::TResolved r = folder_.Resolve(record);
            if (r.ok() && r.Kind == sys::TEntryKind::File) (void)journal_->Delete(r.Relative);
        }
    });
    outcome_.Finished = true;
    return outcome_;
}
