/*
 * Reads a translation project from its folder and builds the package from it. TProject::Load lists
 * and checks the files; BuildProject then works in a stage folder, where changed versions of
 * members are written so that the project's own files stay untouched. Substitute points a member
 * at its staged version, and packing takes the paths as they then stand. The uninstall archive
 * must be packed before the package, which holds it as a member. TStageFolder provides a scratch
 * folder with a lock in it, and clears away those left by builds that were cut short.
 */
#include "velka/Project.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "archive/VelkoArkivo.h"
#include "engine/CodePage.h"
#include "engine/GameFolder.h"
#include "engine/ScriptCommands.h"
#include "engine/SettingsKeys.h"
#include "engine/Velko.h"
#include "platform/Encoding.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/InterruptCleanup.h"
#include "platform/LockedFile.h"
#include "platform/Md5.h"
#include "platform/StringList.h"
#include "platform/Text.h"
#include "velka/Cli.h"
#include "velka/NameChecks.h"
#include "velka/PatchChoice.h"

namespace fs = std::filesystem;

namespace velka {

namespace {

// Every file below dir by its relative path with '\', sorted byte-wise.
// Links are set aside in `links`: what they point to could be anything.
std::vector<std::string> FilesBelow(const fs::path& dir, std::vector<std::string>& links) {
    std::vector<std::string> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        // Asked before is_directory, which follows links and would take a link to a folder for a
        // folder.
        if (it->is_symlink(fe)) {
            links.push_back(Utf8Path(it->path()));
            continue;
        }
        if (it->is_directory(fe)) continue;
        std::string rel = Utf8Path(it->path().lexically_relative(dir));
        std::replace(rel.begin(), rel.end(), '/', '\\');
        if (!it->is_regular_file(fe)) throw Exception(Utf8Path(it->path()) + ": not a regular file");
        found.push_back(rel);
    }
    // A failed step ends the loop as the end of the folder does, so the error is looked at here;
    // otherwise a partial list would pass for the whole.
    if (ec) throw Exception(Utf8Path(dir) + ": " + ec.message());
    // The order in which a disk lists its entries is not fixed; sorting makes the result the same
    // everywhere.
    std::sort(found.begin(), found.end());
    return found;
}

// base joined with a relative path of '\' separators, as the disk spells it.
fs::path Below(const fs::path& base, const std::string& rel) { return base / FsPath(sys::NativePath(rel)); }

void WriteLines(const std::string& path, const std::vector<std::string>& lines, bool bom) {
    std::string text = bom ? "\xEF\xBB\xBF" : "";
    for (const std::string& l : lines) text += l + "\r\n";
    TFileStream f(path, FileMode::CreateExclusive);
    f.Write(text.data(), text.size());
}

// The text as an archive's name or description, when the archive can carry it.
std::optional<std::string> FitsField(const std::string& text, int codePage) {
    std::string ansi;
    // The limit of 255 counts bytes in the code page, not in UTF-8: 200 letters é are 400 bytes in
    // UTF-8 but 200 in code page 1252, and fit. The text goes back in UTF-8 all the same.
    if (text.empty() || !enc::Utf8ToCodePage(text, ansi, codePage) || ansi.size() > 255) return std::nullopt;
    return text;
}

// The settings with the code page recorded: the last codepage line changed in
// place (so every other line keeps its number), or one added at the end.
std::string SettingsWithCodePage(const std::string& path, int codePage) {
    const std::string bytes = ReadFileBytes(path);
    // Noted before decoding, so that the new text starts with a mark exactly when the old one did.
    const bool bom = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
    TStringList lines;
    lines.SetText(enc::DecodeUtf8(bytes));
    const std::string line = std::string(keys::CodePage) + " = " + std::to_string(codePage);
    int at = -1;
    for (int i = 0; i < lines.Count(); ++i) {
        const size_t eq = lines[i].find('=');
        // The search runs on after a match, so `at` ends up at the last one.
        if (eq != std::string::npos && Trim(lines[i].substr(0, eq)) == keys::CodePage) at = i;
    }
    if (at >= 0)
        lines.Strings[static_cast<size_t>(at)] = line;
    else
        lines.Strings.push_back(line);
    return (bom ? "\xEF\xBB\xBF" : "") + lines.Text();
}

// A project's texts are UTF-8, but the installer reads a removal script
// without a byte-order mark in the player's code page: one beyond ASCII goes
// into the uninstall archive marked. Any other text is packed as it is.
std::string MarkedRemovalScript(const std::string& path, const std::string& stagedOwn) {
    const std::string bytes = ReadFileBytes(path);
    if (!IsUnmarkedUtf8(bytes)) return path;
    // The folder must exist already; Run creates it. Generated scripts use the same name in it,
    // but a build takes either those or the hand-written one.
    const std::string marked = Utf8Path(FsPath(stagedOwn) / "forigo.txt");
    const std::string text = "\xEF\xBB\xBF" + bytes;
    TFileStream f(marked, FileMode::CreateExclusive);
    f.Write(text.data(), text.size());
    return marked;
}

}  // namespace

TProject TProject::Load(const std::string& dir) {
    TProject p;
    p.Dir = dir;
    const fs::path own = FsPath(dir) / project::OwnFolder;
    std::error_code ec;
    if (!fs::is_directory(FsPath(dir), ec)) throw Exception(dir + ": no such folder");
    if (!fs::is_directory(own, ec))
        throw Exception(dir + ": not a translation project (it has no folder " + project::OwnFolder +
                        "; 'velka new' makes one)");
    // Own files keep their path on disk next to the member name they will have in the package.
    // Links from this folder and the translation folder gather in the same list and are not
    // packed.
    for (const std::string& rel : FilesBelow(own, p.LinkedFiles))
        p.OwnFiles.push_back({Utf8Path(Below(own, rel)), member::Prefix + rel});
    p.TranslationDir = Utf8Path(FsPath(dir) / project::TranslationFolder);
    // The translation folder may be missing; the project then simply has no translated files.
    if (fs::is_directory(FsPath(p.TranslationDir), ec))
        p.Translated = FilesBelow(FsPath(p.TranslationDir), p.LinkedFiles);

    const std::string settings = p.OwnPath("agordoj.txt");
    if (!sys::FileExists(settings)) throw Exception(settings + ": missing (the installer's settings)");
    // A byte-order mark is taken off for the test, while DescribeNotUtf8 gets the whole bytes. Its
    // line number counts from 0, hence the 1 added for the message.
    if (const std::string bytes = ReadFileBytes(settings);
        !enc::IsValidUtf8(bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : bytes)) {
        const TNotUtf8 d = DescribeNotUtf8(bytes);
        throw Exception(settings + ":" + std::to_string(d.Line + 1) + ": " + d.Text);
    }
    p.Settings = TWMPrefs(settings, true);

    const bool install = p.Own(member::InstallScript) != nullptr, cancel = p.Own(member::CancelScript) != nullptr;
    const fs::path removalPath = FsPath(dir) / project::RemovalScript;
    // symlink_status sees the link itself, so a link to nothing counts as a script that is there.
    // The check below follows the link, finds no regular file and throws, where otherwise the
    // project would seem to have no removal script.
    const bool removal = fs::exists(fs::symlink_status(removalPath, ec));
    // A FIFO would hang the build that reads it, a device never end.
    if (removal && !fs::is_regular_file(fs::status(removalPath, ec)))
        throw Exception(Utf8Path(removalPath) + ": not a regular file");
    // The scripts come as a set: all three written by hand, or none, in which case the build
    // generates them. One or two are refused.
    p.HandScripts = install && cancel && removal;
    if ((install || cancel || removal) && !p.HandScripts)
        throw Exception(dir +
                        ": write all three scripts (Velko/skripto.txt, Velko/nuligo.txt, forigo.txt) or "
                        "none; then 'velka build --game' generates them");
    return p;
}

std::string TProject::OwnPath(const std::string& name) const {
    return Utf8Path(Below(FsPath(Dir) / project::OwnFolder, name));
}

// The name must match exactly, case included. The pointer leads into OwnFiles and holds only while
// that list is unchanged; null means that the project has no such member.
const TProjectFile* TProject::Own(const std::string& member) const {
    for (const TProjectFile& f : OwnFiles)
        if (f.Member == member) return &f;
    return nullptr;
}

int ParseCodePage(const std::string& value) {
    int cp = 0;
    // Five digits at most keep the sum at 99999 or below, so it cannot overflow. A character that
    // is no digit clears `ok`, and the sum stops there.
    bool ok = !value.empty() && value.size() <= 5;
    for (char c : value) {
        if (c < '0' || c > '9') ok = false;
        if (ok) cp = cp * 10 + (c - '0');
    }
    if (!ok || !enc::IsSupportedCodePage(cp))
        throw UsageError(
            "--codepage takes the number of a code page this system knows (1252, 1250, 1251, 936, "
            "65001, ...), not '" +
            value + "'");
    return cp;
}

// The option given for this build wins over the code page recorded in the settings, where 0 means
// none, and that wins over the default.
int BuildCodePage(const TProject& p, const TBuildOptions& o) {
    if (o.CodePage) return *o.CodePage;
    if (const int cp = RecordedCodePage(p.Settings)) return cp;
    return kDefaultCodePage;
}

namespace {

// One build of a project in its stage folder: first the members whose content
// the build writes itself instead of the project's file (the settings with
// their code page, the required files' digests and sizes, the scripts), then
// the uninstall archive, then the package that holds it.
class TPackageBuild {
public:
    // Makes no files yet. `own_` is a copy of the project's list, so Substitute can redirect
    // members without changing the project.
    TPackageBuild(const TProject& p, const TBuildOptions& o, const std::string& stage)
        : p_(p),
          o_(o),
          stage_(stage),
          stagedOwn_(Utf8Path(FsPath(stage) / "own")),
          codePage_(BuildCodePage(p, o)),
          own_(p.OwnFiles) {}
    TBuiltPackage Run();

private:
    // References, so project and options must outlive the build; BuildProject uses the object
    // within a single statement.
    const TProject& p_;
    const TBuildOptions& o_;
    const std::string stage_, stagedOwn_;
    const int codePage_;
    std::vector<TProjectFile> own_;  // the package's members of the installer's own folder
    TBuiltPackage built_;
    // Without generated scripts every translated file is packed whole.
    TPatchChoice patches_;
    // The path of the removal script to pack: first the project's own, then the generated one or a
    // marked copy.
    std::string removalScript_;

    std::string Staged(const char* name) const { return Utf8Path(FsPath(stagedOwn_) / name); }
    void Substitute(const std::string& memberName, const std::string& path);
    void StageSettings();
    void FillRequiredFiles(const TProjectFile& list);
    void RecordReferenceSizes(const TProjectFile& list, const std::vector<std::string>& filled);
    void GenerateProjectScripts(const std::string& uninstallFile);
    void PackUninstaller();
    void PackPackage();
};

// Redirects the first member of that name, or adds one at the end, where it stays out of order
// until Run sorts the list.
void TPackageBuild::Substitute(const std::string& memberName, const std::string& path) {
    for (TProjectFile& f : own_)
        if (f.Member == memberName) {
            f.Path = path;
            return;
        }
    own_.push_back({path, memberName});
}

// The package says which code page its names are in.
void TPackageBuild::StageSettings() {
    // The project's file is read and the result written under the stage, so the settings on disk
    // do not gain the line. This happens in every build, whether or not the code page was recorded
    // before.
    const std::string path = Staged("settings.txt");
    const std::string text = SettingsWithCodePage(p_.OwnPath("agordoj.txt"), codePage_);
    TFileStream f(path, FileMode::CreateExclusive);
    f.Write(text.data(), text.size());
    Substitute(member::Settings, path);
}

// Required files without digests get them from the reference game.
void TPackageBuild::FillRequiredFiles(const TProjectFile& list) {
    // Lines that have a digest already, blank lines and those IsSafeScriptPath turns down are kept
    // as they are. A bare name such as data\a.dat becomes "data\a.dat = " and the MD5 of that file
    // in the reference game.
    TStringList lines;
    lines.SetText(ReadFileBytes(list.Path));
    std::vector<std::string> filled;
    bool changed = false;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string line = lines[i];
        const std::string file = Trim(line);
        if (line.find('=') != std::string::npos || file.empty() || !IsSafeScriptPath(file)) {
            filled.push_back(line);
            continue;
        }
        const sys::TPlace path = GameFile(*o_.GameDir, file);
        // A listed file that the reference game lacks stops the build, since there is nothing to
        // take a digest from.
        if (sys::EntryKindAt(path) != sys::TEntryKind::File)
            throw Exception(list.Path + ":" + std::to_string(i + 1) + ": " + file + " is not in the reference game " +
                            *o_.GameDir);
        filled.push_back(file + " = " + FileMD5Hex(path));
        changed = true;
    }
    // A list whose lines all had digests is packed from the project's own file.
    if (changed) {
        const std::string path = Staged("requiredfiles.txt");
        WriteLines(path, filled, false);
        Substitute(list.Member, path);
    }
    // Given the filled lines and not the project's, since names are taken from lines with an
    // equals sign and bare names have gained one only there.
    RecordReferenceSizes(list, filled);
}

// The reference game's sizes, so that a check can tell a player how a file differs.
void TPackageBuild::RecordReferenceSizes(const TProjectFile& list, const std::vector<std::string>& filled) {
    std::vector<std::string> sizes;
    for (const std::string& line : filled) {
        const size_t eq = line.find('=');
        const std::string file = eq == std::string::npos ? std::string() : Trim(line.substr(0, eq));
        if (file.empty() || !IsSafeScriptPath(file)) continue;
        std::error_code ec;
        // A file whose size cannot be read is left out without an error; this can happen for lines
        // that came with a digest, as those were not looked up in the game.
        const auto size = fs::file_size(FsPath(GameFile(*o_.GameDir, file).SystemPath()), ec);
        if (!ec) sizes.push_back(file + " = " + std::to_string(size));
    }
    // A sizes member that the project brings itself takes precedence over the measured one.
    if (!sizes.empty() && !p_.Own(list.Member + member::SizesSuffix)) {
        const std::string path = Staged("requiredsizes.txt");
        WriteLines(path, sizes, false);
        Substitute(list.Member + member::SizesSuffix, path);
    }
}

// Needs the uninstall member's name and the default patch choice, both of which Run sets first. It
// leaves the three scripts in the stage and `removalScript_` pointing at the new one.
void TPackageBuild::GenerateProjectScripts(const std::string& uninstallFile) {
    if (!o_.GameDir)
        throw Exception(p_.Dir +
                        ": the project has no scripts; give --game GAMEDIR (a copy of the game as it "
                        "is before the install) to generate them");
    if (uninstallFile.empty())
        throw Exception(p_.OwnPath("agordoj.txt") +
                        ": uninstallfile is not set; the scripts need the uninstall archive's name");
    TScriptPlan plan;
    plan.PayloadPrefix = project::TranslationPrefix;
    plan.UninstallMember = built_.UninstallMember;
    plan.UninstallFile = uninstallFile;
    // Patches only where the installer of this build can apply them.
    if (FindVelkoCommand("filepatch")) patches_ = ChoosePatches(p_.Translated, p_.TranslationDir, *o_.GameDir, stage_);
    plan.Patches = patches_.Patches;
    // The scripts come from the files, an index of the reference game and the plan, so the plan
    // must be complete by now.
    const TGeneratedScripts s = GenerateScripts(patches_.Files, TGameIndex::OfFolder(*o_.GameDir), plan);
    const std::string install = Staged("skripto.txt");
    const std::string cancel = Staged("nuligo.txt");
    removalScript_ = Staged("forigo.txt");
    WriteLines(install, s.Install, false);
    WriteLines(cancel, s.Cancel, false);
    // The removal script is read by its byte-order mark, else as ANSI.
    WriteLines(removalScript_, s.Removal, true);
    Substitute(member::InstallScript, install);
    Substitute(member::CancelScript, cancel);
}

void TPackageBuild::PackUninstaller() {
    // The member name has no folder part when it comes from the settings, so the archive lies
    // directly in the stage folder.
    built_.UninstallArchive = Utf8Path(FsPath(stage_) / FsPath(built_.UninstallMember));
    TVelkoArkivo u;
    u.CodePage = codePage_;
    u.ArkivoInfo.Compression = 0;
    u.ArkivoInfo.Name = "forigilo";
    u.ArkivoInfo.Description = "forigo.txt";
    u.AddFile(removalScript_, member::RemovalScript);
    // Empty unless patches were chosen, so hand-written scripts get an archive with the removal
    // script alone.
    for (const TPackedFile& f : patches_.UninstallMembers) u.AddFile(f.Path, f.Member);
    u.CreateArchive(built_.UninstallArchive);
}

void TPackageBuild::PackPackage() {
    built_.Package = Utf8Path(FsPath(stage_) / "datumoj.velka");
    TVelkoArkivo a;
    a.CodePage = codePage_;
    a.ArkivoInfo.Compression = 1;
    // 0 leaves the archive's own number of threads.
    if (o_.Threads) a.Threads = o_.Threads;
    // A name given as an option is taken as it is. The window caption serves in its place only if
    // it fits the field; if not, the name is left unset. The description below goes the same way.
    if (auto n = o_.Name ? o_.Name : FitsField(p_.Settings.GetValue(keys::WindowCaption), codePage_))
        a.ArkivoInfo.Name = *n;
    if (auto d = o_.Description ? o_.Description : FitsField(p_.Settings.GetValue(keys::Subcaption), codePage_))
        a.ArkivoInfo.Description = *d;
    for (const TProjectFile& f : own_) a.AddFile(f.Path, f.Member);
    // Translated files that travel as patches are not in this list; what stands for them comes
    // with PackageMembers.
    for (const std::string& rel : patches_.Whole)
        a.AddFile(Utf8Path(Below(FsPath(p_.TranslationDir), rel)), project::TranslationPrefix + rel);
    for (const TPackedFile& f : patches_.PackageMembers) a.AddFile(f.Path, f.Member);
    a.AddFile(built_.UninstallArchive, built_.UninstallMember);
    if (o_.OnPacking) {
        int64_t total = 0, done = 0;
        for (const TVelkoArkivoFile& f : a.ArkivoInfo.FileList) total += std::max<int64_t>(sys::FileSize(f.Path), 0);
        a.OnProgress = [&, total](int64_t n) { o_.OnPacking(done += n, total, {}); };
    }
    a.CreateArchive(built_.Package);
}

// The steps depend on each other: the scripts need the uninstall member's name, the sort needs all
// substitutions done, and the package needs the finished uninstall archive.
TBuiltPackage TPackageBuild::Run() {
    fs::create_directories(FsPath(stagedOwn_));
    // Recorded from the project before anything is substituted, so a member packed from a staged
    // file still maps to the file its author edits.
    for (const TProjectFile& f : p_.OwnFiles) built_.Sources[f.Member] = f.Path;
    for (const std::string& rel : p_.Translated)
        built_.Sources[project::TranslationPrefix + rel] = Utf8Path(Below(FsPath(p_.TranslationDir), rel));
    StageSettings();
    const std::string required = p_.Settings.GetValue(keys::RequiredFiles);
    if (o_.GameDir && !required.empty() && required != keys::False)
        if (const TProjectFile* list = p_.Own(member::Prefix + required)) FillRequiredFiles(*list);

    const std::string uninstallFile = p_.Settings.GetValue(keys::UninstallFile);
    // Only the file name is kept: an uninstallfile of tools\forigo.velka gives the member
    // forigo.velka. The generated scripts still receive the full value.
    built_.UninstallMember = uninstallFile.empty() ? std::string("forigo.velka") : sys::ExtractFileName(uninstallFile);
    removalScript_ = Utf8Path(FsPath(p_.Dir) / project::RemovalScript);
    // The starting point is that all translated files are packed whole; only generated scripts can
    // change that.
    patches_.Files = patches_.Whole = p_.Translated;
    if (!p_.HandScripts) {
        GenerateProjectScripts(uninstallFile);
    } else {
        // Must come before the next line, which may turn the path into that of a marked copy in
        // the stage.
        built_.Sources[built_.UninstallMember + "/" + project::RemovalScript] = removalScript_;
        removalScript_ = MarkedRemovalScript(removalScript_, stagedOwn_);
    }
    // Sorted after the last substitution, so the order of members does not depend on whether one
    // was replaced in place or added at the end.
    std::sort(own_.begin(), own_.end(),
              [](const TProjectFile& a, const TProjectFile& b) { return a.Member < b.Member; });
    PackUninstaller();
    PackPackage();
    return built_;
}

}  // namespace

TBuiltPackage BuildProject(const TProject& p, const TBuildOptions& o, const std::string& stage) {
    return TPackageBuild(p, o, stage).Run();
}

namespace {

// Used both to name new folders and to recognise old ones, so the two cannot drift apart.
constexpr const char* kStagePrefix = ".velka-build-";
constexpr const char* kStageLock = ".lock";

// Folders of builds that ended without removing theirs (a kill): their lock
// is free. One whose lock is missing may be one being made right now, so it
// goes only when it is old.
void RemoveStaleStages(const std::string& near) {
    std::error_code ec;
    fs::directory_iterator it(FsPath(near), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = Utf8Path(it->path().filename());
        if (name.rfind(kStagePrefix, 0) != 0) continue;
        std::error_code se;
        // symlink_status does not follow links, so a link that bears the prefix is passed over and
        // not treated as a stage folder.
        if (!fs::is_directory(it->symlink_status(se))) continue;
        std::unique_ptr<TLockedFile> lock;
        TLockedFile::Result r = TLockedFile::Result::Busy;
        try {
            r = TLockedFile::OpenExisting(Utf8Path(it->path() / kStageLock), lock);
        } catch (const std::exception&) {
            // If the lock cannot be judged, the folder stays.
            continue;
        }
        if (r == TLockedFile::Result::Busy) continue;
        if (r == TLockedFile::Result::Absent) {
            // With no lock in it, a folder changed 3 minutes ago stays and one changed 12 minutes
            // ago goes. A time that cannot be read also keeps it.
            const auto age = fs::file_time_type::clock::now() - fs::last_write_time(it->path(), se);
            if (se || age < std::chrono::minutes(10)) continue;
        }
        // Getting the lock has shown that no build holds it. It is let go first because its file
        // lies in the folder to be removed, and Windows does not delete an open file.
        lock.reset();
        sys::TryRemoveTree(Utf8Path(it->path()));
    }
}

}  // namespace

TStageFolder::TStageFolder(const std::string& near) {
    RemoveStaleStages(near);
    // Shared by all threads of the process, so two folders made at the same tick still get
    // different names. The tick tells processes apart in most cases, and the loop handles the
    // rest.
    static std::atomic<unsigned> counter{0};
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0;; ++attempt) {
        const fs::path p =
            FsPath(near) / (kStagePrefix + std::to_string(tick % 1000000007) + "-" + std::to_string(counter++));
        std::error_code ec;
        // False without an error when the name is already taken; the next try then has a new
        // counter value. An error, such as a folder that cannot be written to, is tried again as
        // well, until the 102nd failure throws.
        if (fs::create_directory(p, ec)) {
            path_ = Utf8Path(p);
            // Registered before the lock is made, so an interrupt from here on finds the folder on
            // the list.
            sys::RemoveOnInterrupt(path_);
            // Held while the build runs: the next build tells a live folder from a stale one by it.
            if (TLockedFile::Create(Utf8Path(p / kStageLock), lock_) != TLockedFile::Result::Opened) lock_.reset();
            return;
        }
        if (attempt > 100) throw Exception(near + ": cannot make a scratch folder in it: " + ec.message());
    }
}

TStageFolder::~TStageFolder() {
    // The lock file must be closed before the tree that holds it can go on Windows. The folder is
    // struck from the interrupt list last, so that an interrupt during the removal still finds it
    // there.
    lock_.reset();
    sys::TryRemoveTree(path_);
    sys::ForgetOnInterrupt(path_);
}

}  // namespace velka
