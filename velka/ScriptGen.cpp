#include "velka/ScriptGen.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "engine/ScriptCommands.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "velka/Cli.h"
#include "velka/PlayerTexts.h"

namespace fs = std::filesystem;

namespace velka {

namespace {

std::string Progress(const char* text) { return std::string("progressmessage ") + text; }

// As the game's file system sees the path.
std::string Folded(const std::string& path) {
    std::string f = FoldCase(path);
    std::replace(f.begin(), f.end(), '/', '\\');
    return f;
}

// A file replaced in place: staged beside it, then swapped with it.
struct Replaced {
    // Path is the game's file, Staged is where the translation's version waits (.nova), Aside is
    // where the original is kept (.orig).
    std::string Path, Staged, Aside;
};

}  // namespace

void TGameIndex::Add(const std::string& path, bool folder) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '/', '\\');
    byFolded_[Folded(p)] = {p, folder};
}

std::optional<TGameIndex::Entry> TGameIndex::Find(const std::string& path) const {
    auto it = byFolded_.find(Folded(path));
    if (it == byFolded_.end()) return std::nullopt;
    return it->second;
}

std::vector<TGameIndex::Entry> TGameIndex::All() const {
    std::vector<Entry> all;
    for (const auto& [k, e] : byFolded_) all.push_back(e);
    return all;
}

TGameIndex TGameIndex::OfFolder(const std::string& dir) {
    TGameIndex index;
    std::error_code ec;
    const fs::path base = FsPath(dir);
    fs::recursive_directory_iterator it(base, ec), end;
    // A failed step turns the iterator into the end and leaves ec set, so the loop stops and the
    // check below throws instead of returning half an index.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code se;
        // A link to a folder is entered as a file, matching the walk, which does not go into it.
        const bool folder = it->is_directory(se) && !it->is_symlink(se);
        std::string rel = Utf8Path(it->path().lexically_relative(base));
        index.Add(rel, folder);
    }
    if (ec) throw Exception(dir + ": " + ec.message());
    return index;
}

namespace {

// One translation laid onto the reference game: where each file goes, the
// folders to make for it, and the names of the files staged and set aside on
// the way; then the three scripts written from that layout.
class TScriptWriter {
public:
    TScriptWriter(std::vector<std::string> files, const TGameIndex& game, const TScriptPlan& plan)
        : files_(std::move(files)), game_(game), plan_(plan) {
        std::sort(files_.begin(), files_.end());
        CheckNames();
        LayOut();
    }

    std::vector<std::string> Install() const;
    std::vector<std::string> Cancel() const;
    std::vector<std::string> Removal() const;

private:
    std::vector<std::string> files_;
    const TGameIndex& game_;
    const TScriptPlan& plan_;
    std::set<std::string> taken_;              // folded names a temporary name must avoid
    std::map<std::string, std::string> seen_;  // the translation's files, by folded name
    std::vector<std::string> newFolders_;      // parents first
    std::set<std::string> newFolderSet_;
    std::vector<std::pair<std::string, std::string>> added_;  // member, target
    std::vector<Replaced> replaced_;
    std::vector<std::string> replacedMembers_;
    std::vector<std::pair<TPatchPlan, std::string>> patched_;  // patch, target
    std::string uninstallFile_;

    void CheckNames();
    void LayOut();
    std::string Place(const std::string& rel, const std::string& what);
    std::string FreeName(const std::string& base, const std::string& suffix);
    void Undo(std::vector<std::string>& out) const;
};

void TScriptWriter::CheckNames() {
    for (const std::string& f : files_) {
        if (!IsSafeScriptPath(f) || f.find(':') != std::string::npos)
            throw Exception("traduko\\" + f + ": a script cannot name this path inside the game folder");
        auto [it, fresh] = seen_.emplace(Folded(f), f);
        if (!fresh) throw Exception("traduko\\" + f + " and traduko\\" + it->second + " differ only in letter case");
        taken_.insert(Folded(f));
    }
    const std::string& u = plan_.UninstallFile;
    if (!IsSafeScriptPath(u) || u.find(':') != std::string::npos)
        throw Exception("uninstallfile '" + u + "' is no path inside the game folder");
    if (game_.Find(u))
        throw Exception("the reference game holds " + u +
                        " already, the uninstall archive's name (uninstallfile): choose another name");
    if (seen_.count(Folded(u))) throw Exception("traduko\\" + u + " has the uninstall archive's name (uninstallfile)");
    taken_.insert(Folded(u));
}

void TScriptWriter::LayOut() {
    for (const std::string& f : files_) {
        const std::string target = Place(f, "traduko\\" + f);
        if (auto p = plan_.Patches.find(f); p != plan_.Patches.end()) {
            if (!game_.Find(target)) throw Exception("traduko\\" + f + ": a patch needs the game file it changes");
            patched_.emplace_back(p->second, target);
        } else if (game_.Find(target)) {
            replaced_.push_back({target, FreeName(target, ".nova"), FreeName(target, ".orig")});
            replacedMembers_.push_back(plan_.PayloadPrefix + f);
        } else {
            added_.emplace_back(plan_.PayloadPrefix + f, target);
        }
    }
    uninstallFile_ = Place(plan_.UninstallFile, "uninstallfile " + plan_.UninstallFile);
}

// The place of a relative path in the game's own spelling; the folders to
// make for it join newFolders_, parents first.
std::string TScriptWriter::Place(const std::string& rel, const std::string& what) {
    std::string spelt, step;
    size_t start = 0;
    for (;;) {
        const size_t cut = rel.find('\\', start);
        const std::string part = rel.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        step = spelt.empty() ? part : spelt + "\\" + part;
        const bool last = cut == std::string::npos;
        if (auto e = game_.Find(step)) {
            if (!last && !e->Folder)
                throw Exception(what + ": " + e->Path + " is a file in the reference game, not a folder");
            if (last && e->Folder)
                throw Exception(what + ": " + e->Path + " is a folder in the reference game, not a file");
            step = e->Path;
        } else if (!last && newFolderSet_.insert(Folded(step)).second) {
            if (seen_.count(Folded(step)))
                throw Exception(what + ": traduko\\" + seen_[Folded(step)] + " is a file, not a folder");
            newFolders_.push_back(step);
            taken_.insert(Folded(step));
        }
        spelt = step;
        if (last) return spelt;
        start = cut + 1;
    }
}

std::string TScriptWriter::FreeName(const std::string& base, const std::string& suffix) {
    for (int n = 1;; ++n) {
        const std::string name = base + suffix + (n == 1 ? "" : std::to_string(n));
        if (!game_.Find(name) && taken_.insert(Folded(name)).second) return name;
    }
}

std::vector<std::string> TScriptWriter::Install() const {
    std::vector<std::string> in;
    in.push_back("allowcancel true");
    if (!newFolders_.empty()) {
        in.push_back(Progress(player::kMakingFolders));
        for (const std::string& d : newFolders_) in.push_back("makedir " + d);
    }
    in.push_back(Progress(player::kCopyingTranslation));
    for (const auto& [m, t] : added_) in.push_back("extract " + m + " : " + t);
    for (size_t i = 0; i < replaced_.size(); ++i)
        in.push_back("extract " + replacedMembers_[i] + " : " + replaced_[i].Staged);
    if (!patched_.empty()) {
        in.push_back(Progress(player::kPatchingGameFiles));
        for (const auto& [patch, target] : patched_) in.push_back("filepatch " + patch.Forward + " : " + target);
    }
    if (!replaced_.empty()) {
        in.push_back(Progress(player::kReplacingGameFiles));
        // Original aside first, then the staged file in: after either step the
        // state tells by itself what the cancel script must undo.
        for (const Replaced& r : replaced_) {
            in.push_back("filemove " + r.Path + " : " + r.Aside);
            in.push_back("filemove " + r.Staged + " : " + r.Path);
        }
    }
    in.push_back(Progress(player::kCopyingUninstaller));
    in.push_back("extract " + plan_.UninstallMember + " : " + uninstallFile_);
    in.push_back(Progress(player::kInstalled));
    return in;
}

// What the cancel and the removal share: the replacements, patches, files
// and folders of the install undone, in reverse order. A replacement is
// undone from any of its states: nothing done, staged, original aside, or
// swapped. The staged name is free after its first line; the file at Path
// moves there, the original comes back if it was aside, and whatever is
// still staged then is the translation's.
void TScriptWriter::Undo(std::vector<std::string>& out) const {
    for (auto r = replaced_.rbegin(); r != replaced_.rend(); ++r) {
        out.push_back("filedelete " + r->Staged);
        out.push_back("filemove " + r->Path + " : " + r->Staged);
        out.push_back("filemove " + r->Aside + " : " + r->Path);
        out.push_back("filemove " + r->Staged + " : " + r->Path);
        out.push_back("filedelete " + r->Staged);
    }
    for (auto it = patched_.rbegin(); it != patched_.rend(); ++it)
        out.push_back("filepatch " + it->first.Reverse + " : " + it->second);
    for (auto it = added_.rbegin(); it != added_.rend(); ++it) out.push_back("filedelete " + it->second);
    for (auto it = newFolders_.rbegin(); it != newFolders_.rend(); ++it) out.push_back("deletedir " + *it);
}

std::vector<std::string> TScriptWriter::Cancel() const {
    std::vector<std::string> c;
    c.push_back("allowcancel false");
    c.push_back(Progress(player::kCancelling));
    c.push_back("filedelete " + uninstallFile_);
    Undo(c);
    c.push_back(Progress(player::kCancelled));
    return c;
}

std::vector<std::string> TScriptWriter::Removal() const {
    std::vector<std::string> r;
    r.push_back("allowcancel false");
    r.push_back(Progress(player::kRemoving));
    Undo(r);
    // Last, so that a removal cut short can be run again.
    r.push_back(Progress(player::kRemovingUninstaller));
    r.push_back("filedelete " + uninstallFile_);
    r.push_back(Progress(player::kRemoved));
    return r;
}

}  // namespace

TGeneratedScripts GenerateScripts(const std::vector<std::string>& files, const TGameIndex& game,
                                  const TScriptPlan& plan) {
    const TScriptWriter w(files, game, plan);
    return {w.Install(), w.Cancel(), w.Removal()};
}

}  // namespace velka
