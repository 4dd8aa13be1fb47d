#include "engine/Velko.h"

#include <algorithm>
#include <map>

#include "engine/CodePage.h"
#include "engine/GameFinder.h"
#include "engine/SettingsKeys.h"
#include "engine/UserTexts.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/FolderList.h"
#include "platform/Md5.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace {

// The last indexed member of that name (the one extraction takes); null when none.
const TVelkoArkivoFile* LastMember(const TVelkoArkivo& arkivo, const std::string& name) {
    const TVelkoArkivoInfo& info = arkivo.ArkivoInfo;
    // The stated count is clamped to the entries really held: -1 becomes 0, and 5 with a list of 3
    // becomes 3, so the loop cannot index past the list.
    const size_t count = std::min(static_cast<size_t>(std::max(info.FileCount, 0)), info.FileList.size());
    // The test comes before the decrement, so the body sees count-1 down to 0, and a count of 0
    // never enters, although i is unsigned. Walking backwards makes the last of several equal
    // names win.
    for (size_t i = count; i-- > 0;)
        if (info.FileList[i].Name == name) return &info.FileList[i];
    return nullptr;
}

bool HasMember(const TVelkoArkivo& arkivo, const std::string& name) { return LastMember(arkivo, name) != nullptr; }

// Replaces the stream's content with the member's bytes and rewinds it, so no
// member is ever read from what an earlier one left in the stream.
void ReadMember(TVelkoArkivo& arkivo, const std::string& archivePath, const std::string& name, TMemoryStream& s,
                bool required) {
    if (required && !HasMember(arkivo, name)) throw EPackageError(texts::PackageLacks(archivePath, name));
    s.Clear();
    arkivo.ExtractFileToStream(name, s);
    s.SetPosition(0);
}

}  // namespace

TVelko::TVelko(const std::string& MainArchive) {
    VelkoArkivo.OpenArchive(MainArchive);
    // Without an index every member would silently read as empty.
    if (!VelkoArkivo.VelkaLoaded) throw EPackageError(texts::NotAPackage(MainArchive));

    TMemoryStream stream;
    {
        TStringList settings;
        ReadMember(VelkoArkivo, MainArchive, member::Settings, stream, false);
        settings.LoadFromStreamUtf8(stream);
        Options = TWMPrefs(settings);
    }
    // Names written in another code page than the player's would not be found.
    VelkoArkivo.ReadNamesIn(RecordedCodePage(Options));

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

// ---- Game folder ----

std::string TVelko::FileMD5Hex(const sys::TPlace& Path) { return ::FileMD5Hex(Path); }

std::string TVelko::DetectPathFromReg() { return DetectPathFromRegistry(Options, CurrentRegistrySource()); }

std::map<std::string, int64_t> TVelko::ReadListedSizes(const std::string& memberName) {
    std::map<std::string, int64_t> sizes;
    // Only ever shown, never checked: a damaged one shows nothing.
    const std::optional<TStringList> lines = MemberLines(VelkoArkivo, memberName);
    if (!lines) return sizes;
    for (const TRequiredFile& e : ParseRequiredFiles(*lines)) {
        if (e.File.empty() || e.Digest.empty() || e.Digest.size() > 18) continue;
        if (e.Digest.find_first_not_of("0123456789") != std::string::npos) continue;
        sizes[e.File] = std::stoll(e.Digest);
    }
    return sizes;
}

void TVelko::InspectList(const sys::TConfinedFolder& folder, const std::string& listMember, TInstallDirReport& report) {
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

// Returns full member names in the order of the setting, which matters because InspectInstallDir
// keeps the earlier of two equally good lists.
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
    if (Folder.Identity(now) && now == CheckedIdentity && Folder.StillNamed()) return;
    throw EFolderChanged(texts::FolderChanged(CheckedDir));
}

std::string TVelko::FindStoreGameDir(const std::string& skip) {
    // Old packages name no store and look nowhere else.
    if (!GameIdsFrom(Options).Any()) return {};
    std::string found;
    FindGameCandidates(Options, HostGameSearch(), [&](const TGameCandidate& c) {
        if (c.Path == skip) return false;
        try {
            if (InspectInstallDir(c.Path).Accepted()) found = c.Path;
        } catch (const std::exception&) {}
        return !found.empty();
    });
    // A library reached through a link (a steamapps/common that lies
    // elsewhere) is named as the system resolves it, before anything is
    // written: the folder shown, checked and written is then one.
    const std::string resolved = found.empty() ? found : sys::ResolvedFolderPath(found);
    return resolved.empty() ? found : resolved;
}
