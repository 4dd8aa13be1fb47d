#include "velka/Simulate.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <system_error>

#include "engine/ScriptRun.h"
#include "engine/Velko.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Md5.h"
#include "platform/Text.h"
#include "velka/Cli.h"
#include "velka/Project.h"

namespace fs = std::filesystem;

namespace velka {

namespace {

std::string Folded(std::string p) {
    std::replace(p.begin(), p.end(), '/', '\\');
    return FoldCase(p);
}

// A top-level name gives the empty string, which stands for the root in held.
std::string ParentOf(const std::string& p) {
    const size_t cut = p.rfind('\\');
    return cut == std::string::npos ? std::string() : p.substr(0, cut);
}

fs::path Below(const fs::path& base, const std::string& rel) { return base / FsPath(sys::NativePath(rel)); }

// The journal's name and those of what a run sets aside.
bool IsRunName(const std::string& name) { return name.rfind(".velko-", 0) == 0; }

// Relative path ('\') -> "<folder>" or the file's digest.
using TSnapshot = std::map<std::string, std::string>;

// With `pristine` and its snapshot: a file that is still the very file the
// run began with there (a hard link of it) keeps its digest unread.
// With `midRun`: the run's own entries (its journal, what it set aside) are left out.
TSnapshot Snap(const fs::path& root, const fs::path& pristine = {}, const TSnapshot* known = nullptr,
               bool midRun = false) {
    TSnapshot s;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (midRun && IsRunName(Utf8Path(it->path().filename()))) {
            it.disable_recursion_pending();
            continue;
        }
        std::string rel = Utf8Path(it->path().lexically_relative(root));
        std::replace(rel.begin(), rel.end(), '/', '\\');
        if (it->is_symlink()) {
            s[rel] = "<link>";
        } else if (it->is_directory()) {
            s[rel] = "<folder>";
        } else {
            std::error_code ec;
            auto k = known ? known->find(rel) : TSnapshot::const_iterator();
            if (known && k != known->end() && k->second != "<folder>" && k->second != "<link>" &&
                fs::equivalent(it->path(), pristine / it->path().lexically_relative(root), ec) && !ec)
                s[rel] = k->second;
            else
                s[rel] = FileMD5Hex(Utf8Path(it->path()));
        }
    }
    return s;
}

// Returns the first difference in path order, missing or changed entries before extra ones, or an
// empty string when both agree.
std::string Compare(const TSnapshot& want, const TSnapshot& got) {
    for (const auto& [path, what] : want) {
        auto it = got.find(path);
        if (it == got.end()) return path + " is missing";
        if (it->second != what) return path + (what == "<folder>" ? " is no longer a folder" : " differs");
    }
    for (const auto& [path, what] : got)
        if (!want.count(path)) return path + " is left over";
    return {};
}

// A copy of a folder tree whose files are hard links where the system allows
// (the runs replace files through new ones and never write into old ones).
void Clone(const fs::path& from, const fs::path& to) {
    // A hard link shares its content with pristine: a step that wrote into an existing file would
    // change pristine too, and with it the later runs.
    fs::create_directories(to);
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path target = to / it->path().lexically_relative(from);
        if (it->is_directory()) {
            fs::create_directory(target);
        } else {
            std::error_code ec;
            fs::create_hard_link(it->path(), target, ec);
            if (ec) fs::copy_file(it->path(), target);
        }
    }
}

// The text with every mention of the scratch folder `dir` (in either
// separator) given as the folder `as` that it stands for.
std::string Remapped(std::string text, const fs::path& dir, std::string as) {
    while (as.size() > 1 && (as.back() == '/' || as.back() == '\\') && as[as.size() - 2] != ':') as.pop_back();
    std::string forms[] = {Utf8Path(dir), Utf8Path(dir), Utf8Path(dir)};
    std::replace(forms[1].begin(), forms[1].end(), '\\', '/');
    std::replace(forms[2].begin(), forms[2].end(), '/', '\\');
    for (const std::string& form : forms) {
        if (form.empty()) continue;
        for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + as.size()))
            text.replace(at, form.size(), as);
    }
    return text;
}

}  // namespace

// Nobody recovers a scratch folder after a crash, so its journal is not
// flushed; and what a cancelled run would extract ahead is thrown away.
TRunOptions TrialRun() {
    TRunOptions o;
    o.ExtractThreads = 1;
    o.DurableJournal = false;
    return o;
}

struct TSimulator::Impl {
    std::string package;
    std::string gameDir;  // the reference game the scratch copy stands for
    TStageFolder scratch;
    fs::path pristine;
    TSnapshot reference;
    std::atomic<int> runs{0};
    std::map<int, TSimOutcome> told;  // cancels run for the model, by line

    // A run's folder as the model holds it, between two lines: without the
    // journal and what the run set aside (names the game itself never has
    // here, or the model is not used).
    std::optional<TModelTree> TreeOf(const fs::path& dir) const {
        TModelTree tree;
        for (const auto& [rel, what] : reference)
            if (IsRunName(rel.substr(rel.rfind('\\') + 1))) return std::nullopt;
        for (const auto& [rel, what] : dir == pristine ? reference : Snap(dir, pristine, &reference, true)) {
            TModelEntry e;
            e.Digest = what;
            if (what == "<folder>") {
                e.Folder = true;
            } else if (what == "<link>") {
                e.Odd = true;
            } else {
                const fs::path p = Below(dir, rel);
                e.Size = static_cast<int64_t>(fs::file_size(p));
                e.Odd = sys::IsReadOnlyFile(Utf8Path(p));
            }
            tree.emplace_hint(tree.end(), rel, std::move(e));
        }
        return tree;
    }

    Impl(const std::string& pkg, const std::string& near) : package(pkg), scratch(near) {}

    template <class Go>
    TSimOutcome Run(Go go) {
        const fs::path dir = FsPath(scratch.Path()) / ("run" + std::to_string(runs++));
        Clone(pristine, dir);
        TSimOutcome out;
        {
            TQuietView view;
            TVelko velko(package);
            int done = 0;
            try {
                go(velko, Utf8Path(dir), view, done);
            } catch (const std::exception& e) {
                out.Ok = false;
                out.FailedLine = done + 1;
                // The user knows the game folder, never its scratch copy.
                out.Error = Remapped(Remapped(e.what(), dir, gameDir), pristine, gameDir);
            }
        }
        if (out.Ok) {
            out.Difference = Compare(reference, Snap(dir, pristine, &reference));
            out.Ok = out.Difference.empty();
        }
        // The run's links may lead anywhere: they go as links.
        sys::TryRemoveTree(Utf8Path(dir));
        return out;
    }
};

TSimulator::TSimulator(const std::string& package, const std::string& gameDir,
                       const std::vector<std::string>& scriptPaths, const std::string& scratchNear)
    : impl_(std::make_unique<Impl>(package, scratchNear)) {
    impl_->gameDir = gameDir;
    try {
        Stock(gameDir, scriptPaths);
    } catch (const fs::filesystem_error& e) {
        // Of the game's entry, as the user knows it: the scratch copy is gone by the time it is read.
        throw Exception(Remapped(Utf8Path(e.path1()), impl_->pristine, gameDir) +
                        ": cannot be copied for the trials: " + e.code().message());
    } catch (const std::exception& e) {
        throw Exception(Remapped(e.what(), impl_->pristine, gameDir));
    }
}

void TSimulator::Stock(const std::string& gameDir, const std::vector<std::string>& scriptPaths) {
    // Runs on several threads each open the package.
    TVelkoArkivo::DefaultShareRead = true;
    const TGameIndex game = TGameIndex::OfFolder(gameDir);
    impl_->pristine = FsPath(impl_->scratch.Path()) / "game";
    fs::create_directory(impl_->pristine);
    const fs::path from = FsPath(gameDir), to = impl_->pristine;

    // Every named path and its folders, in the game's spelling where it has them.
    std::set<std::string> held{""};  // folded folders whose entries are all stood for
    std::set<std::string> present;   // folded paths copied
    for (const std::string& named : scriptPaths) {
        std::string step;
        std::string rest = named;
        std::replace(rest.begin(), rest.end(), '/', '\\');
        size_t start = 0;
        for (;;) {
            const size_t cut = rest.find('\\', start);
            const std::string part = rest.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
            const std::string candidate = step.empty() ? part : step + "\\" + part;
            auto e = game.Find(candidate);
            if (!e) break;  // not in the game: nothing of it to copy
            step = e->Path;
            if (present.insert(Folded(step)).second) {
                if (e->Folder) {
                    fs::create_directories(Below(to, step));
                } else {
                    fs::create_directories(Below(to, ParentOf(step)));
                    fs::copy_file(Below(from, step), Below(to, step));
                }
            }
            if (!e->Folder) break;
            held.insert(Folded(step));
            if (cut == std::string::npos) break;
            start = cut + 1;
        }
    }
    // Stand-ins keep each held folder exactly as empty or as full as it is.
    for (const TGameIndex::Entry& e : game.All()) {
        if (present.count(Folded(e.Path)) || !held.count(Folded(ParentOf(e.Path)))) continue;
        const fs::path p = Below(to, e.Path);
        if (e.Folder) {
            fs::create_directories(p);
        } else {
            fs::create_directories(p.parent_path());
            TFileStream(Utf8Path(p), FileMode::CreateExclusive);
        }
    }
    impl_->reference = Snap(to);
}

TSimulator::~TSimulator() = default;

TSimOutcome TSimulator::InstallThenRemove() {
    return impl_->Run([](TVelko& v, const std::string& dir, TQuietView& view, int& done) {
        view.after = [&] { ++done; };
        TScriptRun(v, dir, view, TrialRun()).Install();
        done = 0;
        TScriptRun(v, dir, view, TrialRun()).Uninstall();
    });
}

TSimOutcome TSimulator::CancelBefore(int line) {
    if (const auto it = impl_->told.find(line); it != impl_->told.end()) return it->second;
    return CancelBefore(line, nullptr);
}

TSimOutcome TSimulator::CancelBefore(int line, std::optional<TModelTree>* before) {
    return impl_->Run([&](TVelko& v, const std::string& dir, TQuietView& view, int& done) {
        view.after = [&] {
            if (view.cancel || ++done != line) return;
            view.cancel = true;
            if (before) *before = impl_->TreeOf(FsPath(dir));
        };
        view.cancel = line == 0;
        TScriptRun(v, dir, view, TrialRun()).Install();
    });
}

std::vector<TModelCancel> TSimulator::ModelCancels(const std::vector<int>& at) {
    std::optional<TModelTree> start = impl_->TreeOf(impl_->pristine);
    if (!start) return std::vector<TModelCancel>(at.size());
    TVelko velko(impl_->package);
    auto differ = [&](const TModelTree& tree) {
        TSnapshot got;
        for (const auto& [rel, e] : tree) got.emplace_hint(got.end(), rel, e.Folder ? "<folder>" : e.Digest);
        return Compare(impl_->reference, got);
    };
    // Where the model could not tell, a real run goes on to the cancel, and
    // the model goes on from the folder that run left.
    auto realPrefix = [&](int line) {
        std::optional<TModelTree> before;
        impl_->told[line] = CancelBefore(line, &before);
        return before;
    };
    return velka::ModelCancels(velko, *start, at, differ, realPrefix);
}

}  // namespace velka
