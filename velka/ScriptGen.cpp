#include "velka/ScriptGen.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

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
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code se;
        const bool folder = it->is_directory(se) && !it->is_symlink(se);
        std::string rel = Utf8Path(it->path().lexically_relative(base));
        index.Add(rel, folder);
    }
    if (ec) throw Exception(dir + ": " + ec.message());
    return index;
}

TGeneratedScripts GenerateScripts(const std::vector<std::string>& filesIn, const TGameIndex& game,
                                  const TScriptPlan& plan) {
    std::vector<std::string> files = filesIn;
    std::sort(files.begin(), files.end());

    std::set<std::string> taken;  // folded names a temporary name must avoid
    std::map<std::string, std::string> seen;
    for (const std::string& f : files) {
        if (!IsSafeScriptPath(f) || f.find(':') != std::string::npos)
            throw Exception("traduko\\" + f + ": a script cannot name this path inside the game folder");
        auto [it, fresh] = seen.emplace(Folded(f), f);
        if (!fresh) throw Exception("traduko\\" + f + " and traduko\\" + it->second + " differ only in letter case");
        taken.insert(Folded(f));
    }
    if (!IsSafeScriptPath(plan.UninstallFile) || plan.UninstallFile.find(':') != std::string::npos)
        throw Exception("uninstallfile '" + plan.UninstallFile + "' is no path inside the game folder");
    if (game.Find(plan.UninstallFile))
        throw Exception("the reference game holds " + plan.UninstallFile +
                        " already, the uninstall archive's name (uninstallfile): choose another name");
    if (seen.count(Folded(plan.UninstallFile)))
        throw Exception("traduko\\" + plan.UninstallFile + " has the uninstall archive's name (uninstallfile)");
    taken.insert(Folded(plan.UninstallFile));

    // The place of a relative path in the game's own spelling, and the folders
    // to make for it, parents first.
    std::vector<std::string> newFolders;
    std::set<std::string> newFolderSet;
    auto place = [&](const std::string& rel, const std::string& what) {
        std::string spelt, step;
        size_t start = 0;
        for (;;) {
            const size_t cut = rel.find('\\', start);
            const std::string part = rel.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
            step = spelt.empty() ? part : spelt + "\\" + part;
            const bool last = cut == std::string::npos;
            if (auto e = game.Find(step)) {
                if (!last && !e->Folder)
                    throw Exception(what + ": " + e->Path + " is a file in the reference game, not a folder");
                if (last && e->Folder)
                    throw Exception(what + ": " + e->Path + " is a folder in the reference game, not a file");
                step = e->Path;
            } else if (!last && newFolderSet.insert(Folded(step)).second) {
                if (seen.count(Folded(step)))
                    throw Exception(what + ": traduko\\" + seen[Folded(step)] + " is a file, not a folder");
                newFolders.push_back(step);
                taken.insert(Folded(step));
            }
            spelt = step;
            if (last) return spelt;
            start = cut + 1;
        }
    };
    auto freeName = [&](const std::string& base, const std::string& suffix) {
        for (int n = 1;; ++n) {
            const std::string name = base + suffix + (n == 1 ? "" : std::to_string(n));
            if (!game.Find(name) && taken.insert(Folded(name)).second) return name;
        }
    };

    std::vector<std::pair<std::string, std::string>> added;  // member, target
    std::vector<Replaced> replaced;
    std::vector<std::string> replacedMembers;
    std::vector<std::pair<TPatchPlan, std::string>> patched;  // patch, target
    for (const std::string& f : files) {
        const std::string target = place(f, "traduko\\" + f);
        if (auto p = plan.Patches.find(f); p != plan.Patches.end()) {
            if (!game.Find(target)) throw Exception("traduko\\" + f + ": a patch needs the game file it changes");
            patched.emplace_back(p->second, target);
        } else if (game.Find(target)) {
            replaced.push_back({target, freeName(target, ".nova"), freeName(target, ".orig")});
            replacedMembers.push_back(plan.PayloadPrefix + f);
        } else {
            added.emplace_back(plan.PayloadPrefix + f, target);
        }
    }
    const std::string uninstallFile = place(plan.UninstallFile, "uninstallfile " + plan.UninstallFile);

    TGeneratedScripts s;
    auto& in = s.Install;
    in.push_back("allowcancel true");
    if (!newFolders.empty()) {
        in.push_back(Progress(player::kMakingFolders));
        for (const std::string& d : newFolders) in.push_back("makedir " + d);
    }
    in.push_back(Progress(player::kCopyingTranslation));
    for (const auto& [m, t] : added) in.push_back("extract " + m + " : " + t);
    for (size_t i = 0; i < replaced.size(); ++i)
        in.push_back("extract " + replacedMembers[i] + " : " + replaced[i].Staged);
    if (!patched.empty()) {
        in.push_back("progressmessage Flikas la dosierojn de la ludo...");
        for (const auto& [patch, target] : patched) in.push_back("filepatch " + patch.Forward + " : " + target);
    }
    if (!replaced.empty()) {
        in.push_back(Progress(player::kReplacingGameFiles));
        // Original aside first, then the staged file in: after either step the
        // state tells by itself what the cancel script must undo.
        for (const Replaced& r : replaced) {
            in.push_back("filemove " + r.Path + " : " + r.Aside);
            in.push_back("filemove " + r.Staged + " : " + r.Path);
        }
    }
    in.push_back(Progress(player::kCopyingUninstaller));
    in.push_back("extract " + plan.UninstallMember + " : " + uninstallFile);
    in.push_back(Progress(player::kInstalled));

    // Undoes one replacement from any of its states: nothing done, staged,
    // original aside, or swapped. The staged name is free after the first line;
    // the file at Path moves there, the original comes back if it was aside,
    // and whatever is still staged then is the translation's.
    auto restore = [](std::vector<std::string>& out, const Replaced& r) {
        out.push_back("filedelete " + r.Staged);
        out.push_back("filemove " + r.Path + " : " + r.Staged);
        out.push_back("filemove " + r.Aside + " : " + r.Path);
        out.push_back("filemove " + r.Staged + " : " + r.Path);
        out.push_back("filedelete " + r.Staged);
    };
    auto removeAdded = [&](std::vector<std::string>& out) {
        for (auto it = added.rbegin(); it != added.rend(); ++it) out.push_back("filedelete " + it->second);
        for (auto it = newFolders.rbegin(); it != newFolders.rend(); ++it) out.push_back("deletedir " + *it);
    };

    auto& c = s.Cancel;
    c.push_back("allowcancel false");
    c.push_back(Progress(player::kCancelling));
    c.push_back("filedelete " + uninstallFile);
    for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) restore(c, *it);
    for (auto it = patched.rbegin(); it != patched.rend(); ++it)
        c.push_back("filepatch " + it->first.Reverse + " : " + it->second);
    removeAdded(c);
    c.push_back(Progress(player::kCancelled));

    auto& r = s.Removal;
    r.push_back("allowcancel false");
    r.push_back(Progress(player::kRemoving));
    for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) restore(r, *it);
    for (auto it = patched.rbegin(); it != patched.rend(); ++it)
        r.push_back("filepatch " + it->first.Reverse + " : " + it->second);
    removeAdded(r);
    // Last, so that a removal cut short can be run again.
    r.push_back(Progress(player::kRemovingUninstaller));
    r.push_back("filedelete " + uninstallFile);
    r.push_back(Progress(player::kRemoved));
    return s;
}

}  // namespace velka
