#include "engine/Velko.h"

#include <algorithm>
#include <map>

#include "engine/GameFinder.h"
#include "engine/InstallRecord.h"
#include "engine/LookAhead.h"
#include "engine/SettingsKeys.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Md5.h"
#include "platform/Registry.h"
#include "platform/ReplacingFile.h"
#include "platform/Text.h"

namespace {

// The last indexed member of that name (the one extraction takes); null when none.
const TVelkoArkivoFile* LastMember(const TVelkoArkivo& arkivo, const std::string& name) {
    const TVelkoArkivoInfo& info = arkivo.ArkivoInfo;
    const size_t count = std::min(static_cast<size_t>(std::max(info.FileCount, 0)), info.FileList.size());
    for (size_t i = count; i-- > 0;)
        if (info.FileList[i].Name == name) return &info.FileList[i];
    return nullptr;
}

bool HasMember(const TVelkoArkivo& arkivo, const std::string& name) { return LastMember(arkivo, name) != nullptr; }

// A member this large takes long enough to extract that the screen should
// show the line's progress message first; the stated size only decides that.
constexpr int64_t kLongMember = 1 << 20;

int64_t MemberSize(const TVelkoArkivo& arkivo, const std::string& name) {
    const TVelkoArkivoFile* f = LastMember(arkivo, name);
    return f ? f->Size : 0;
}

// Replaces the stream's content with the member's bytes and rewinds it, so no
// member is ever read from what an earlier one left in the stream.
void ReadMember(TVelkoArkivo& arkivo, const std::string& archivePath, const std::string& name, TMemoryStream& s,
                bool required) {
    if (required && !HasMember(arkivo, name))
        throw EPackageError("En la datumdosiero \"" + archivePath + "\" mankas \"" + name + "\".");
    s.Clear();
    arkivo.ExtractFileToStream(name, s);
    s.SetPosition(0);
}

}  // namespace

TVelko::TVelko(const std::string& MainArchive, TForm* /*Form*/) {
    VelkoArkivo.OpenArchive(MainArchive);
    // Without an index every member would silently read as empty.
    if (!VelkoArkivo.VelkaLoaded)
        throw EPackageError("La dosiero \"" + MainArchive + "\" ne estas datumdosiero de la instalilo.");

    TMemoryStream stream;
    {
        TStringList settings;
        ReadMember(VelkoArkivo, MainArchive, member::Settings, stream, false);
        settings.LoadFromStreamUtf8(stream);
        Options = TWMPrefs(settings);
    }

    ReadMember(VelkoArkivo, MainArchive, member::Logo, stream, true);
    Logo.LoadFromStream(stream);

    ReadMember(VelkoArkivo, MainArchive, member::Cover, stream, true);
    Cover.LoadFromStream(stream);
    stream.SetPosition(0);
    Cover32.LoadFromStream(stream);

    ReadMember(VelkoArkivo, MainArchive, member::Filmeto, stream, true);
    VelkoFilmeto.LoadFrameSet(stream, kFilmetoFrames);
    VelkoFilmeto.Top = kFilmetoTop;
    VelkoFilmeto.Left = kFilmetoLeft;

    const std::string readme = Options.GetValue(keys::Readme);
    if (!readme.empty()) {
        auto lines = std::make_unique<TStringList>();
        ReadMember(VelkoArkivo, MainArchive, member::Prefix + readme, stream, true);
        lines->LoadFromStreamUtf8(stream);
        Readme = std::move(lines);
    }

    ReadMember(VelkoArkivo, MainArchive, member::InstallScript, stream, true);
    InstallScript.LoadFromStreamUtf8(stream);

    ReadMember(VelkoArkivo, MainArchive, member::CancelScript, stream, true);
    CancelScript.LoadFromStreamUtf8(stream);
}

// ---- Script runs ----

std::optional<sys::TResolved> TVelko::ScriptPlace(const std::string& text, const std::string& line,
                                                  TRunView& View) const {
    auto refuse = [&](const std::string& reason) -> std::optional<sys::TResolved> {
        if (!text.empty()) View.LineRefused(line, reason);
        return std::nullopt;
    };
    // An empty InstallDir would put every path at the root of the drive.
    if (InstallDir.empty() || !RunFolder) return refuse("no game folder is chosen");
    if (!IsSafeScriptPath(text)) return refuse("\"" + text + "\" names no place inside the game folder");
    sys::TResolved r = RunFolder->Resolve(WithoutLeadingSeparators(text));
    if (r.Result == sys::TResolved::Refused) return refuse(r.Reason);
    return r;
}

sys::TResolved TVelko::SettingPlace(const sys::TConfinedFolder& folder, const std::string& text) {
    if (IsSafeScriptPath(text)) return folder.Resolve(WithoutLeadingSeparators(text));
    sys::TResolved r;
    r.Result = sys::TResolved::Refused;
    r.Path = folder.FullPath(text);
    return r;
}

void TVelko::RunCommand(std::optional<TVelkoCommand> Command, const std::string& Argument, TRunView& View) {
    if (!Command) return;
    const TSourceTarget st = SplitSourceTarget(Argument);
    const std::string line = std::string(CommandInfo(*Command).Name) + " " + Argument;
    auto isFile = [](const sys::TResolved& r) {
        return r.ok() && (r.Kind == sys::TEntryKind::File || r.Kind == sys::TEntryKind::Other);
    };
    switch (*Command) {
        case TVelkoCommand::makedir:
            if (auto dir = ScriptPlace(Argument, line, View); dir && dir->ok() && Journal)
                Journal->MakeDir(std::string(WithoutLeadingSeparators(Argument)));
            break;
        case TVelkoCommand::deletedir:
            if (auto dir = ScriptPlace(Argument, line, View); dir && dir->ok() && dir->Kind == sys::TEntryKind::Folder &&
                                                               Journal)
                Journal->RemoveDir(std::string(WithoutLeadingSeparators(Argument)));
            break;
        case TVelkoCommand::filemove: {
            const auto from = ScriptPlace(st.Source, line, View);
            if (!from) break;
            const auto to = ScriptPlace(st.Target, line, View);
            if (to && to->ok() && isFile(*from) && Journal && !Kept(st.Source) &&
                Journal->Move(std::string(WithoutLeadingSeparators(st.Source)),
                              std::string(WithoutLeadingSeparators(st.Target))) &&
                recording_)
                written_.push_back(st.Target);
            break;
        }
        case TVelkoCommand::filedelete:
            if (auto file = ScriptPlace(Argument, line, View); file && isFile(*file) && Journal && !Kept(Argument))
                Journal->Delete(std::string(WithoutLeadingSeparators(Argument)));
            break;
        case TVelkoCommand::extract: {
            // Without a member of that name nothing happens, wherever the target lies.
            if (!HasMember(VelkoArkivo, st.Source)) {
                if (!st.Target.empty() && !IsSafeScriptPath(st.Target))
                    View.LineRefused(line, "\"" + st.Target + "\" names no place inside the game folder");
                break;
            }
            // The game folder itself (an empty target) is no file to create.
            if (WithoutLeadingSeparators(st.Target).empty() && RunFolder)
                sys::RaiseCreateErrorForFolder(RunFolder->FullPath(""));
            const auto to = ScriptPlace(st.Target, line, View);
            if (!to) {
                if (Ahead) Ahead->Drop();
                break;
            }
            if (!to->ok()) sys::RaiseCreateErrorAt(*to);
            if (Kept(st.Target)) {
                if (Ahead) Ahead->Drop();
                break;
            }
            // The old file is put aside first, so a failed run can put it back.
            const std::string rel(WithoutLeadingSeparators(st.Target));
            if (Journal) Journal->BeforeExtract(rel);
            if (MemberSize(VelkoArkivo, st.Source) >= kLongMember) View.BeforeLongLine();
            std::unique_ptr<TStagedFile> staged = Ahead ? Ahead->Take() : nullptr;
            if (!staged || !staged->PutInPlace(to->Place)) {
                staged.reset();
                if (Ahead) Ahead->DropAll();
                // Every temporary is written down before it exists, so that
                // recovery after a kill finds it.
                VelkoArkivo.ExtractFile(st.Source, to->Place, [&](const sys::TPlace& temp) {
                    if (Journal) Journal->BeforeTemp(TRunJournal::TempBeside(rel, temp.Name()));
                });
            }
            if (recording_) written_.push_back(st.Target);
            break;
        }
        case TVelkoCommand::progressmessage:
            View.SetMessage(Argument);
            break;
        case TVelkoCommand::allowcancel:
            View.SetCancelEnabled(Argument == keys::True);
            break;
    }
}

void TVelko::Journaled(journal::TRunKind kind, const std::function<void()>& body) {
    RolledBack = false;
    RestoreError.clear();
    ExtractedAhead = 0;
    // Without a folder no line can change anything.
    if (!InstallDir.empty()) {
        // The folder checked is the folder written: a name swapped for a link
        // to another folder since the check is refused before any change.
        RequireCheckedFolder(sys::TConfinedFolder(InstallDir));
        Journal = std::make_unique<TRunJournal>(InstallDir, kind);
        Journal->Step = JournalStep;
    }
    try {
        body();
        if (Journal) Journal->Commit();
    } catch (...) {
        if (Journal) {
            try {
                Journal->Rollback();
                RolledBack = true;
            } catch (const std::exception& e) {
                RestoreError = e.what();
            }
        }
        Journal.reset();
        throw;
    }
    Journal.reset();
}

TRecoveryReport TVelko::RecoverInstallDir(const std::string& GameDir) { return RecoverGameFolder(GameDir, JournalStep); }

void TVelko::RunScript(const TStringList& Script, TRunView& View, bool cancelTest, bool& cancelled) {
    cancelled = false;
    // Opened once: every line's paths are found from this folder, whatever
    // happens to the path that led to it.
    const sys::TConfinedFolder folder(InstallDir);
    struct TFolderOfRun {
        const sys::TConfinedFolder*& slot;
        ~TFolderOfRun() { slot = nullptr; }
    } folderOfRun{RunFolder};
    RunFolder = &folder;
    std::unique_ptr<TLookAhead> ahead;
    const unsigned threads = ExtractThreads > 0 ? ExtractThreads : TVelkoArkivo::DefaultThreads();
    if (threads > 1 && Journal) ahead = std::make_unique<TLookAhead>(VelkoArkivo, Script, folder, *Journal, threads);
    // Gone before the run's error reaches the journal's rollback: no helper
    // still writes, and no temporary of it is left.
    struct TAheadOfRun {
        TVelko& v;
        std::unique_ptr<TLookAhead>& ahead;
        ~TAheadOfRun() {
            v.Ahead = nullptr;
            if (ahead) v.ExtractedAhead += ahead->Taken;
            ahead.reset();
        }
    } aheadOfRun{*this, ahead};
    Ahead = ahead.get();
    const int n = Script.Count();
    // No lines: a range of 0..-1 would be refused; there is nothing to show.
    View.SetRange(0, std::max(n - 1, 0));
    View.SetPosition(0);
    for (int i = 0; i < n; ++i) {
        if (cancelTest && Cancel) {
            cancelled = true;
            return;
        }
        if (Ahead) Ahead->Fill(i);
        const TScriptLine line = SplitScriptLine(Script[i]);
        RunCommand(FindVelkoCommand(line.Word), line.Argument, View);
        View.SetPosition(i);
        View.ProcessMessages();
    }
    Running = false;
    Finished = true;
}

bool TVelko::Kept(const std::string& file) {
    for (const std::string& name : changed_) {
        if (!SameRecordedFile(name, file)) continue;
        if (std::find(KeptFiles.begin(), KeptFiles.end(), name) == KeptFiles.end()) KeptFiles.push_back(name);
        return true;
    }
    return false;
}

void TVelko::RecordInstall() {
    const std::string name = InstallRecordName(Options.GetValue(keys::UninstallFile));
    if (name.empty() || !Journal) return;
    const sys::TConfinedFolder folder(InstallDir);
    // Without the uninstall archive there is no removal to protect.
    const sys::TResolved archive = SettingPlace(folder, Options.GetValue(keys::UninstallFile));
    if (!archive.ok() || archive.Kind != sys::TEntryKind::File) return;
    const std::string text = InstallRecordText(folder, written_);
    if (text.empty()) return;
    const sys::TResolved to = folder.Resolve(name);
    if (!to.ok()) sys::RaiseCreateErrorAt(to);
    Journal->BeforeExtract(name);
    TReplacingFile out(to.Place, [&](const sys::TPlace& temp) {
        Journal->BeforeTemp(TRunJournal::TempBeside(name, temp.Name()));
    });
    out.Write(text.data(), text.size());
    out.Commit();
}

void TVelko::FindChangedFiles(const sys::TConfinedFolder& folder) {
    changed_.clear();
    std::optional<std::vector<TRecordedFile>> compared;
    try {
        compared = CompareInstallRecord(folder, Options.GetValue(keys::UninstallFile));
    } catch (const std::exception&) {
        // A damaged or unreadable record protects nothing; the removal runs as it always did.
        return;
    }
    if (compared)
        for (const TRecordedFile& f : *compared)
            if (f.Changed) changed_.push_back(f.File);
}

void TVelko::RunInstall(TRunView& View) {
    Journaled(journal::TRunKind::Install, [&] {
        Running = true;
        bool cancelled = false;
        written_.clear();
        recording_ = true;
        struct TStopRecording {
            bool& flag;
            ~TStopRecording() { flag = false; }
        } stop{recording_};
        RunScript(InstallScript, View, true, cancelled);
        recording_ = false;
        // A cancel script that ran to its end finishes the run as the install would.
        if (cancelled)
            RunCancel(View);
        else
            RecordInstall();
    });
    Running = false;
    Finished = true;
}

void TVelko::RunCancel(TRunView& View) {
    bool cancelled = false;
    RunScript(CancelScript, View, false, cancelled);
}

void TVelko::RunUninstall(TRunView& View) {
    TStringList script;
    {
        TVelkoArkivo uninstallArchive;
        const sys::TConfinedFolder folder(InstallDir);
        RequireCheckedFolder(folder);
        const sys::TResolved archive = SettingPlace(folder, Options.GetValue(keys::UninstallFile));
        if (!archive.ok() || archive.Kind != sys::TEntryKind::File) sys::RaiseOpenErrorAt(archive);
        uninstallArchive.OpenArchive(archive.Place);
        TMemoryStream stream;
        uninstallArchive.ExtractFileToStream(member::RemovalScript, stream);
        stream.SetPosition(0);
        script.LoadFromStreamByBom(stream);
        // Closed before the first line, which may delete the archive.
        uninstallArchive.CloseArchive();
    }
    // Recorded files that changed since the install are left as they are now.
    KeptFiles.clear();
    {
        const sys::TConfinedFolder folder(InstallDir);
        FindChangedFiles(folder);
    }
    struct TForget {
        std::vector<std::string>& changed;
        ~TForget() { changed.clear(); }
    } forget{changed_};
    Journaled(journal::TRunKind::Removal, [&] {
        bool cancelled = false;
        RunScript(script, View, false, cancelled);
        const std::string record = InstallRecordName(Options.GetValue(keys::UninstallFile));
        if (!record.empty() && Journal) {
            const sys::TConfinedFolder folder(InstallDir);
            const sys::TResolved r = folder.Resolve(record);
            if (r.ok() && r.Kind == sys::TEntryKind::File) Journal->Delete(record);
        }
    });
    Running = false;
    Finished = true;
}

// ---- Game folder ----

uint32_t TVelko::RootKeyFromName(const std::string& Name) { return RootKeyHandleFromName(Name); }

std::string TVelko::FileMD5Hex(const sys::TPlace& Path) { return ::FileMD5Hex(Path); }

std::string TVelko::DetectPathFromReg() {
    return DetectPathFromRegistry(Options, CurrentRegistrySource());
}

std::map<std::string, int64_t> TVelko::ReadListedSizes(const std::string& memberName) {
    std::map<std::string, int64_t> sizes;
    if (!HasMember(VelkoArkivo, memberName)) return sizes;
    TMemoryStream stream;
    VelkoArkivo.ExtractFileToStream(memberName, stream);
    stream.SetPosition(0);
    TStringList lines;
    try {
        lines.LoadFromStreamUtf8(stream);
    } catch (const EEncodingError&) {
        return sizes;  // only ever shown, never checked: a damaged one shows nothing
    }
    for (const TRequiredFile& e : ParseRequiredFiles(lines)) {
        if (e.File.empty() || e.Digest.empty() || e.Digest.size() > 18) continue;
        if (e.Digest.find_first_not_of("0123456789") != std::string::npos) continue;
        sizes[e.File] = std::stoll(e.Digest);
    }
    return sizes;
}

void TVelko::InspectList(const sys::TConfinedFolder& folder, const std::string& listMember,
                         TInstallDirReport& report) {
    report.ListMember = listMember;
    report.ListFound = HasMember(VelkoArkivo, listMember);
    report.Files.clear();
    report.Passed = true;
    TMemoryStream stream;
    VelkoArkivo.ExtractFileToStream(listMember, stream);
    stream.SetPosition(0);
    TStringList lines;
    lines.LoadFromStreamUtf8(stream);

    // A listed name that the script path check refuses, or that leads
    // through a link, a FIFO or a device, counts as missing: nothing
    // outside the game folder is read, and nothing that could block.
    std::vector<sys::TPlace> places;
    for (TRequiredFile& entry : ParseRequiredFiles(lines)) {
        const sys::TResolved r = SettingPlace(folder, entry.File);
        places.push_back(r.ok() && r.Kind == sys::TEntryKind::File ? r.Place : sys::TPlace());
        report.Files.push_back({std::move(entry), r.Path, {}, TRequiredFileState::Missing});
    }
    // A file whose size is not the one the package records cannot match:
    // it is not read at all (a planted sparse file of many GiB costs nothing).
    const std::map<std::string, int64_t> sizes = ReadListedSizes(listMember + member::SizesSuffix);
    std::vector<bool> wrongSize(places.size(), false);
    std::vector<sys::TPlace> toHash = places;
    for (size_t i = 0; i < report.Files.size(); ++i) {
        TRequiredFileResult& f = report.Files[i];
        if (const auto it = sizes.find(f.Entry.File); it != sizes.end()) f.ExpectedSize = it->second;
        if (f.ExpectedSize < 0 || places[i].Path().empty()) continue;
        f.Size = sys::FileSizeAt(places[i]);
        if (f.Size >= 0 && f.Size != f.ExpectedSize) {
            wrongSize[i] = true;
            toHash[i] = sys::TPlace();
        }
    }
    const std::vector<std::string> digests = HashExistingFiles(toHash, CheckThreads, FileMD5Hex);
    for (size_t i = 0; i < report.Files.size(); ++i) {
        TRequiredFileResult& f = report.Files[i];
        f.Actual = digests[i];
        if (wrongSize[i])
            f.State = TRequiredFileState::Differs;
        else if (f.Actual.empty())
            f.State = TRequiredFileState::Missing;
        else
            f.State = f.Actual == f.Entry.Digest ? TRequiredFileState::Match : TRequiredFileState::Differs;
        if (f.State != TRequiredFileState::Match) report.Passed = false;
        if (f.State == TRequiredFileState::Differs && !wrongSize[i]) f.Size = sys::FileSizeAt(places[i]);
        if (f.State != TRequiredFileState::Differs) f.Size = -1;
    }
}

std::vector<std::string> TVelko::AlternativeLists() const {
    std::vector<std::string> lists;
    for (const std::string& name : SplitListNames(Options.GetValue(keys::AlternativeFiles)))
        lists.push_back(member::Prefix + name);
    return lists;
}

TInstallDirReport TVelko::InspectInstallDir(const std::string& GameDir) {
    sys::TConfinedFolder folder(GameDir);
    return InspectInstallDir(folder);
}

TInstallDirReport TVelko::InspectInstallDir(sys::TConfinedFolder& folder) {
    TInstallDirReport report;
    // A check removes nothing; the run that may follow in the folder does.
    struct TCaching {
        sys::TConfinedFolder& f;
        bool was;
        ~TCaching() { f.CacheFolders = was; }
    } caching{folder, folder.CacheFolders};
    folder.CacheFolders = true;
    const std::string required = Options.GetValue(keys::RequiredFiles);
    if (required != keys::False) {
        report.FilesChecked = true;
        InspectList(folder, member::Prefix + required, report);
        // Other builds of the game: the first list that matches, else the one
        // nearest to matching, so the report names the fewest files.
        auto failing = [](const TInstallDirReport& r) {
            return std::count_if(r.Files.begin(), r.Files.end(),
                                 [](const TRequiredFileResult& f) { return f.State != TRequiredFileState::Match; });
        };
        for (const std::string& list : report.Passed ? std::vector<std::string>() : AlternativeLists()) {
            TInstallDirReport other;
            other.FilesChecked = true;
            // Unlike the first list, an absent one never matches: a misspelt
            // name must not let every folder pass.
            if (!HasMember(VelkoArkivo, list)) continue;
            InspectList(folder, list, other);
            if (other.Passed || failing(other) < failing(report)) report = std::move(other);
            if (report.Passed) break;
        }
    }
    report.UninstallFile = Options.GetValue(keys::UninstallFile);
    const sys::TResolved archive = SettingPlace(folder, report.UninstallFile);
    report.UninstallPath = archive.Path;
    report.UninstallPresent = archive.ok() && archive.Kind == sys::TEntryKind::File;
    return report;
}

bool TVelko::CheckInstallDir(const std::string& GameDir) {
    TInstallDirReport report;
    return CheckInstallDir(GameDir, report);
}

bool TVelko::CheckInstallDir(const std::string& GameDir, TInstallDirReport& Report) {
    sys::TConfinedFolder folder(GameDir);
    return CheckInstallDir(folder, Report);
}

bool TVelko::CheckInstallDir(sys::TConfinedFolder& Folder, TInstallDirReport& Report) {
    Report = InspectInstallDir(Folder);
    if (!Report.Accepted()) return false;
    Uninstall = Report.UninstallPresent;
    CheckedDir.clear();
    if (Folder.Identity(CheckedIdentity)) CheckedDir = Folder.Root();
    return true;
}

void TVelko::RequireCheckedFolder(const sys::TConfinedFolder& Folder) const {
    if (CheckedDir.empty() || Folder.Root() != CheckedDir) return;
    sys::TConfinedFolder::TIdentity now;
    if (Folder.Identity(now) && now == CheckedIdentity) return;
    throw EFolderChanged("La dosierujo \"" + CheckedDir +
                         "\" ne plu estas tiu, kiu estis kontrolita: \xC4\x9Dia nomo nun kondukas al alia "
                         "dosierujo. Nenio estas \xC5\x9D" "an\xC4\x9Dita; elektu la dosierujon denove.");
}

std::string TVelko::FindStoreGameDir(const std::string& skip) {
    // Old packages name no store and look nowhere else.
    if (!GameIdsFrom(Options).Any()) return {};
    std::string found;
    FindGameCandidates(Options, HostGameSearch(), [&](const TGameCandidate& c) {
        if (c.Path == skip) return false;
        try {
            if (InspectInstallDir(c.Path).Accepted()) found = c.Path;
        } catch (const std::exception&) {
        }
        return !found.empty();
    });
    return found;
}
