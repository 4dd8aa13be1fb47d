#include "engine/Velko.h"

#include <algorithm>

#include "engine/GameFinder.h"
#include "engine/SettingsKeys.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Md5.h"
#include "platform/Registry.h"
#include "platform/ReplacingFile.h"

namespace {

bool HasMember(const TVelkoArkivo& arkivo, const std::string& name) {
    const TVelkoArkivoInfo& info = arkivo.ArkivoInfo;
    const size_t count = std::min(static_cast<size_t>(std::max(info.FileCount, 0)), info.FileList.size());
    return std::any_of(info.FileList.begin(), info.FileList.begin() + static_cast<std::ptrdiff_t>(count),
                       [&](const TVelkoArkivoFile& f) { return f.Name == name; });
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

std::optional<std::string> TVelko::ScriptPath(const std::string& text) const {
    // An empty InstallDir would put every path at the root of the drive.
    if (InstallDir.empty() || !IsSafeScriptPath(text)) return std::nullopt;
    return JoinGamePath(InstallDir, text);
}

void TVelko::RunCommand(std::optional<TVelkoCommand> Command, const std::string& Argument, TRunView& View) {
    if (!Command) return;
    const TSourceTarget st = SplitSourceTarget(Argument);
    switch (*Command) {
        case TVelkoCommand::makedir:
            if (ScriptPath(Argument) && Journal) Journal->MakeDir(Argument);
            break;
        case TVelkoCommand::deletedir:
            if (ScriptPath(Argument) && Journal) Journal->RemoveDir(Argument);
            break;
        case TVelkoCommand::filemove:
            if (ScriptPath(st.Source) && ScriptPath(st.Target) && Journal) Journal->Move(st.Source, st.Target);
            break;
        case TVelkoCommand::filedelete:
            if (ScriptPath(Argument) && Journal) Journal->Delete(Argument);
            break;
        case TVelkoCommand::extract:
            // A member the package lacks writes nothing, so nothing is put aside for it.
            if (auto to = ScriptPath(st.Target); to && Journal && HasMember(VelkoArkivo, st.Source)) {
                const std::string backup =
                    Journal->BeforeExtract(st.Target, sys::ExtractFileName(TReplacingFile::TempNameFor(*to)));
                VelkoArkivo.ExtractFile(st.Source, *to);
                // The new file keeps the old one's permissions, as rewriting it in place would.
                if (!backup.empty()) sys::CopyPermissions(backup, *to);
            }
            break;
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
    // Without a folder no line can change anything.
    if (!InstallDir.empty()) {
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
    const int n = Script.Count();
    // No lines: a range of 0..-1 would be refused; there is nothing to show.
    View.SetRange(0, std::max(n - 1, 0));
    View.SetPosition(0);
    for (int i = 0; i < n; ++i) {
        if (cancelTest && Cancel) {
            cancelled = true;
            return;
        }
        const TScriptLine line = SplitScriptLine(Script[i]);
        RunCommand(FindVelkoCommand(line.Word), line.Argument, View);
        View.SetPosition(i);
        View.ProcessMessages();
    }
    Running = false;
    Finished = true;
}

void TVelko::RunInstall(TRunView& View) {
    Journaled(journal::TRunKind::Install, [&] {
        Running = true;
        bool cancelled = false;
        RunScript(InstallScript, View, true, cancelled);
        // A cancel script that ran to its end finishes the run as the install would.
        if (cancelled) RunCancel(View);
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
        uninstallArchive.OpenArchive(JoinGamePath(InstallDir, Options.GetValue(keys::UninstallFile)));
        TMemoryStream stream;
        uninstallArchive.ExtractFileToStream(member::RemovalScript, stream);
        stream.SetPosition(0);
        script.LoadFromStreamByBom(stream);
        // Closed before the first line, which may delete the archive.
        uninstallArchive.CloseArchive();
    }
    Journaled(journal::TRunKind::Removal, [&] {
        bool cancelled = false;
        RunScript(script, View, false, cancelled);
    });
    Running = false;
    Finished = true;
}

// ---- Game folder ----

uint32_t TVelko::RootKeyFromName(const std::string& Name) { return RootKeyHandleFromName(Name); }

std::string TVelko::FileMD5Hex(const std::string& Path) { return ::FileMD5Hex(Path); }

std::string TVelko::DetectPathFromReg() {
    return DetectPathFromRegistry(Options, CurrentRegistrySource());
}

TInstallDirReport TVelko::InspectInstallDir(const std::string& GameDir) {
    TInstallDirReport report;
    const std::string required = Options.GetValue(keys::RequiredFiles);
    if (required != keys::False) {
        report.FilesChecked = true;
        report.ListMember = member::Prefix + required;
        report.ListFound = HasMember(VelkoArkivo, report.ListMember);
        TMemoryStream stream;
        VelkoArkivo.ExtractFileToStream(report.ListMember, stream);
        stream.SetPosition(0);
        TStringList lines;
        lines.LoadFromStreamUtf8(stream);

        std::vector<std::string> paths;
        for (TRequiredFile& entry : ParseRequiredFiles(lines)) {
            paths.push_back(JoinGamePath(GameDir, entry.File));
            report.Files.push_back({std::move(entry), paths.back(), {}, TRequiredFileState::Missing});
        }
        const std::vector<std::string> digests = HashExistingFiles(paths, CheckThreads, FileMD5Hex);
        for (size_t i = 0; i < report.Files.size(); ++i) {
            TRequiredFileResult& f = report.Files[i];
            f.Actual = digests[i];
            if (f.Actual.empty())
                f.State = TRequiredFileState::Missing;
            else
                f.State = f.Actual == f.Entry.Digest ? TRequiredFileState::Match : TRequiredFileState::Differs;
            if (f.State != TRequiredFileState::Match) report.Passed = false;
        }
    }
    report.UninstallFile = Options.GetValue(keys::UninstallFile);
    report.UninstallPath = JoinGamePath(GameDir, report.UninstallFile);
    report.UninstallPresent = sys::FileExists(report.UninstallPath);
    return report;
}

bool TVelko::CheckInstallDir(const std::string& GameDir) {
    TInstallDirReport report;
    return CheckInstallDir(GameDir, report);
}

bool TVelko::CheckInstallDir(const std::string& GameDir, TInstallDirReport& Report) {
    Report = InspectInstallDir(GameDir);
    if (Report.Passed) Uninstall = Report.UninstallPresent;
    return Report.Passed;
}

std::string TVelko::FindStoreGameDir(const std::string& skip) {
    // Old packages name no store and look nowhere else.
    if (!GameIdsFrom(Options).Any()) return {};
    std::string found;
    FindGameCandidates(Options, HostGameSearch(), [&](const TGameCandidate& c) {
        if (c.Path == skip) return false;
        try {
            if (InspectInstallDir(c.Path).Passed) found = c.Path;
        } catch (const std::exception&) {
        }
        return !found.empty();
    });
    return found;
}
