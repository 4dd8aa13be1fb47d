#include "velka/FolderModel.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "archive/Vcdiff.h"
#include "archive/VelkoArkivo.h"
#include "engine/FilePatch.h"
#include "engine/Journal.h"
#include "engine/ScriptCommands.h"
#include "engine/ScriptRun.h"
#include "engine/Velko.h"
#include "platform/ConfinedFolder.h"
#include "platform/Md5.h"
#include "platform/Stream.h"
#include "platform/Text.h"
#include "velka/Cli.h"

namespace velka {

namespace {

// What a line did to the model.
enum class TStep { Done, Fails, Unknown };

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "\\" + name;
}

std::string Key(std::string_view text) {
    std::string key;
    for (const std::string& name : sys::detail::SplitRelative(text)) key = Join(key, name);
    return key;
}

std::string NameOf(const std::string& rel) {
    const size_t cut = rel.rfind('\\');
    return cut == std::string::npos ? rel : rel.substr(cut + 1);
}

std::string FolderOf(const std::string& rel) {
    const size_t cut = rel.rfind('\\');
    return cut == std::string::npos ? std::string() : rel.substr(0, cut);
}

// Hashes what is written to it.
class THashSink : public TStream {
public:
    TMd5 Md5;
    int64_t Written = 0;
    size_t Read(void*, size_t) override { return 0; }
    void Write(const void* buf, size_t count) override {
        Md5.Update(buf, count);
        Written += static_cast<int64_t>(count);
    }
    int64_t Seek(int64_t, SeekOrigin) override { return Written; }
    int64_t Size() override { return Written; }
    void SetSize(int64_t) override {}
};

// The folder's entries and, per folder, its names by their folded case.
struct TState {
    TModelTree Tree;
    std::multimap<std::string, std::string> Folded;  // folder + '\n' + folded name -> rel

    static std::string FoldKey(const std::string& rel) { return FolderOf(rel) + "\n" + FoldCase(NameOf(rel)); }
    void Add(const std::string& rel, TModelEntry e) {
        if (Tree.insert_or_assign(rel, std::move(e)).second) Folded.emplace(FoldKey(rel), rel);
    }
    void Remove(const std::string& rel) {
        Tree.erase(rel);
        auto [from, to] = Folded.equal_range(FoldKey(rel));
        for (auto it = from; it != to; ++it)
            if (it->second == rel) {
                Folded.erase(it);
                break;
            }
    }
    const TModelEntry* Find(const std::string& rel) const {
        const auto it = Tree.find(rel);
        return it == Tree.end() ? nullptr : &it->second;
    }
    bool HasEntriesIn(const std::string& folder) const {
        const auto it = Tree.lower_bound(folder + "\\");
        return it != Tree.end() && it->first.compare(0, folder.size() + 1, folder + "\\") == 0;
    }
};

// Where a script's text lies, as TLineRun::Place finds it.
struct TAt {
    enum { Refused, NoFolder, Ok } Result = Refused;
    std::string Rel;
    const TModelEntry* Entry = nullptr;  // Ok: what is there, if anything
    bool Odd = false;                    // the walk met an entry it does not model (Entry)
    bool IsFile() const { return Result == Ok && Entry && !Entry->Folder; }
};

class TRunModel {
public:
    TRunModel(TVelko& velko) : velko_(velko) {
        install_ = Parse(velko.InstallLines());
        cancel_ = Parse(velko.CancelLines());
    }

    // Binds the scripts' names against the folder as the run begins; false
    // when the real run would stop there (a name among entries that differ
    // only in letter case).
    bool Bind(const TState& s) {
        for (const auto* lines : {&install_, &cancel_})
            for (const TCommandLine& l : *lines)
                for (const std::string& text : l.GamePaths()) {
                    if (!IsSafeScriptPath(text)) continue;
                    const std::string key = Key(text);
                    if (bound_.count(key)) continue;
                    std::optional<TAt> at = Walk(s, PlanOf(text, nullptr));
                    if (!at) return false;
                    // A link is refused, and so is never bound; a file nobody may write is.
                    if (at->Odd && (at->Result != TAt::Ok || at->Entry->Digest == "<link>")) continue;
                    if (at->Result == TAt::Ok && at->Entry) bound_[key] = at->Rel;
                }
        return true;
    }

    const std::vector<TCommandLine>& Install() const { return install_; }
    const std::vector<TCommandLine>& Cancel() const { return cancel_; }

    // One line of the install (which never keeps or leaves files, as a removal may).
    TStep Run(TState& s, const TCommandLine& l) {
        if (!l.Row) return TStep::Done;
        const TVelkoCommandInfo& row = *l.Row;
        const unsigned t = row.Touches;
        if (t == Touches_None) return TStep::Done;
        if (row.Shape == TArgShape::Path) return OnPath(s, l, row);
        if (row.Shape != TArgShape::SourceTarget) return TStep::Unknown;
        if (!row.SourceIsMember && t == Touches_Moves) return OnMove(s, l);
        if (row.SourceIsMember && t == Touches_Creates) return OnExtract(s, l);
        if (row.SourceIsMember && t == (Touches_Reads | Touches_Creates)) return OnPatch(s, l);
        // A row the model was not taught.
        return TStep::Unknown;
    }

private:
    TVelko& velko_;
    std::vector<TCommandLine> install_, cancel_;
    std::map<std::string, std::string> bound_;  // as TRunNames binds them
    struct TContent {
        bool Known = false;
        int64_t Size = 0;
        std::string Digest;
    };
    std::map<int32_t, TContent> members_;
    std::map<std::string, std::optional<TPatchDigests>> patches_;

    std::vector<TCommandLine> Parse(const TStringList& script) const {
        return ParseScript(script, velko_.Package().ArkivoInfo);
    }

    const TContent& Member(int32_t index) {
        auto [it, added] = members_.try_emplace(index);
        if (added) try {
                THashSink sink;
                velko_.Package().WriteMemberTo(index, sink);
                it->second = {true, sink.Written, DigestToHex(sink.Md5.Final())};
            } catch (const std::exception&) {
                // A member that does not extract fails the real line with its own words.
            }
        return it->second;
    }

    const std::optional<TPatchDigests>& Digests(const std::string& patch) {
        auto [it, added] = patches_.try_emplace(patch);
        if (added) try {
                TVelkoArkivo& a = velko_.Package();
                const int32_t i = LastNamed(a, patch + kPatchDigestsSuffix);
                if (LastNamed(a, patch) >= 0 && i >= 0 &&
                    a.ArkivoInfo.FileList[static_cast<size_t>(i)].Size <= kMaxPatchDigestsSize) {
                    TMemoryStream m;
                    a.ExtractFileToStream(i, m);
                    it->second = ParsePatchDigests(m.AsString());
                }
            } catch (const std::exception&) {
                // The real line stops with the error.
            }
        return it->second;
    }

    // A text's names as the run's look-up takes them, worked out once.
    struct TPlan {
        bool Safe = false, FolderOnly = false, Exact = false;
        std::vector<std::string> Names, Folded;
    };
    mutable std::unordered_map<std::string, TPlan> plans_;

    static TPlan PlanOf(std::string_view text, const std::string* bound) {
        TPlan p;
        p.Safe = true;
        p.FolderOnly = !text.empty() && (text.back() == '\\' || text.back() == '/');
        p.Exact = bound != nullptr;
        p.Names = sys::detail::SplitRelative(bound ? std::string_view(*bound) : text);
        for (const std::string& n : p.Names) p.Folded.push_back(FoldCase(n));
        return p;
    }

    // Names bound, for the run's lines.
    const TPlan& Plan(const std::string& text) const {
        auto [it, added] = plans_.try_emplace(text);
        if (added && IsSafeScriptPath(text)) {
            const auto b = bound_.find(Key(text));
            it->second = PlanOf(text, b != bound_.end() ? &b->second : nullptr);
        }
        return it->second;
    }

    // The entry in `folder` that the run's look-up gives for a name, or the
    // path it would make; nothing when the model cannot tell.
    static std::optional<std::string> Match(const TState& s, const std::string& folder, const std::string& name,
                                            const std::string& folded, bool exact) {
        std::string path = Join(folder, name);
        if (s.Find(path)) return path;
        const auto [from, to] = s.Folded.equal_range(folder + "\n" + folded);
#ifdef _WIN32
        // The system matches letter case itself, by rules not modelled here.
        (void)exact;
        if (from != to) return std::nullopt;
        return path;
#else
        if (exact || from == to) return path;
        if (std::next(from) != to) return std::nullopt;  // the run stops: which one is meant?
        return from->second;
#endif
    }

    // TConfinedFolder::Resolve on the model.
    static std::optional<TAt> Walk(const TState& s, const TPlan& p) {
        TAt at;
        if (p.Names.empty()) return at;
        std::string cur;
        for (size_t i = 0; i < p.Names.size(); ++i) {
            std::optional<std::string> path = Match(s, cur, p.Names[i], p.Folded[i], p.Exact);
            if (!path) return std::nullopt;
            cur = std::move(*path);
            const TModelEntry* e = s.Find(cur);
            if (e && e->Odd) {
                at.Odd = true;
                at.Entry = e;
                at.Rel = std::move(cur);
                at.Result = i + 1 == p.Names.size() ? TAt::Ok : TAt::NoFolder;
                return at;
            }
            if (i + 1 < p.Names.size() && (!e || !e->Folder)) {
                at.Result = TAt::NoFolder;
                return at;
            }
            at.Entry = e;
        }
        at.Rel = std::move(cur);
        at.Result = p.FolderOnly && at.Entry && !at.Entry->Folder ? TAt::NoFolder : TAt::Ok;
        return at;
    }

    // TLineRun::Place on the model; nothing when the model cannot tell.
    std::optional<TAt> Place(const TState& s, const std::string& text) const {
        const TPlan& p = Plan(text);
        if (!p.Safe) return TAt{};
        std::optional<TAt> at = Walk(s, p);
        // The journal's own file is held by the run.
        if (at && (at->Odd || (at->Result == TAt::Ok && journal::NamesJournal(at->Rel)))) return std::nullopt;
        return at;
    }

    TStep OnPath(TState& s, const TCommandLine& l, const TVelkoCommandInfo& row) {
        const std::optional<TAt> at = Place(s, l.Argument);
        if (!at) return TStep::Unknown;
        if (at->Result != TAt::Ok) return TStep::Done;
        if (row.Touches == Touches_Creates && row.Folder) {
            if (!at->Entry) s.Add(at->Rel, TModelEntry{true, false, 0, {}});
            return TStep::Done;
        }
        if (row.Touches == Touches_Removes && row.Folder) {
            // A folder that holds anything stays, as the system refuses it.
            if (at->Entry && at->Entry->Folder && !s.HasEntriesIn(at->Rel)) s.Remove(at->Rel);
            return TStep::Done;
        }
        if (row.Touches == Touches_Removes && !row.Folder) {
            if (at->IsFile()) s.Remove(at->Rel);
            return TStep::Done;
        }
        return TStep::Unknown;
    }

    TStep OnMove(TState& s, const TCommandLine& l) {
        const std::optional<TAt> from = Place(s, l.Source);
        if (!from) return TStep::Unknown;
        if (from->Result == TAt::Refused && !IsSafeScriptPath(l.Source)) return TStep::Done;
        const std::optional<TAt> to = Place(s, l.Target);
        if (!to) return TStep::Unknown;
        // Never replacing: a target there already keeps the file where it is.
        if (to->Result != TAt::Ok || !from->IsFile() || to->Entry) return TStep::Done;
        TModelEntry moved = *from->Entry;
        s.Remove(from->Rel);
        // Its folder is there: the look-up found it.
        s.Add(to->Rel, std::move(moved));
        return TStep::Done;
    }

    TStep OnExtract(TState& s, const TCommandLine& l) {
        if (l.Members.empty()) return TStep::Done;
        if (WithoutLeadingSeparators(l.Target).empty()) return TStep::Fails;
        const std::optional<TAt> to = Place(s, l.Target);
        if (!to) return TStep::Unknown;
        if (to->Result == TAt::Refused) return TStep::Done;
        if (to->Result == TAt::NoFolder || (to->Entry && to->Entry->Folder)) return TStep::Fails;
        // Each member of the name is written in turn; the last one stays.
        TContent last;
        for (const int32_t m : l.Members) {
            last = Member(m);
            if (!last.Known) return TStep::Unknown;
        }
        s.Add(to->Rel, TModelEntry{false, false, last.Size, last.Digest});
        return TStep::Done;
    }

    TStep OnPatch(TState& s, const TCommandLine& l) {
        if (!l.HasColon) return TStep::Done;
        const std::optional<TAt> at = Place(s, l.Target);
        if (!at) return TStep::Unknown;
        if (at->Result == TAt::Refused) return TStep::Done;
        if (!at->IsFile()) return TStep::Fails;
        const std::optional<TPatchDigests>& d = Digests(l.Source);
        if (!d) return TStep::Fails;
        const TModelEntry& e = *at->Entry;
        // A file that already is the result is left alone.
        if (e.Size == d->ResultSize && SameText(e.Digest, d->ResultMd5)) return TStep::Done;
        if (e.Size != d->SourceSize || !SameText(e.Digest, d->SourceMd5)) return TStep::Fails;
        // The result's digest is checked by the real run as it writes; a
        // patch that does not give it is found by the real trials at the ends.
        s.Add(at->Rel, TModelEntry{false, false, d->ResultSize, UpperAscii(d->ResultMd5)});
        return TStep::Done;
    }
};

}  // namespace

std::vector<TModelCancel> ModelCancels(TVelko& velko, const TModelTree& start, const std::vector<int>& at,
                                       const std::function<std::string(const TModelTree&)>& differ,
                                       const std::function<std::optional<TModelTree>(int line)>& realPrefix) {
    std::vector<TModelCancel> out(at.size());
    TRunModel run(velko);
    TState prefix;
    for (const auto& [rel, e] : start) prefix.Add(rel, e);
    if (!run.Bind(prefix)) return out;
    const std::vector<TCommandLine>& install = run.Install();
    TStep prefixStep = TStep::Done;
    size_t done = 0;  // install lines the prefix holds
    for (size_t k = 0; k < at.size(); ++k) {
        const size_t line = static_cast<size_t>(std::max(at[k], 0));
        while (prefixStep == TStep::Done && done < line && done < install.size())
            prefixStep = run.Run(prefix, install[done++]);
        if (prefixStep == TStep::Unknown) {
            if (!realPrefix) break;
            std::optional<TModelTree> real = realPrefix(at[k]);
            if (!real) continue;
            prefix = TState();
            for (const auto& [rel, e] : *real) prefix.Add(rel, e);
            prefixStep = TStep::Done;
            done = line;
            continue;
        }
        if (prefixStep == TStep::Fails) {
            out[k].Kind = TModelCancel::Fails;
            continue;
        }
        TState s = prefix;
        TStep step = TStep::Done;
        for (const TCommandLine& l : run.Cancel())
            if ((step = run.Run(s, l)) != TStep::Done) break;
        if (step == TStep::Unknown) continue;
        if (step == TStep::Fails) {
            out[k].Kind = TModelCancel::Fails;
            continue;
        }
        out[k].Difference = differ(s.Tree);
        out[k].Kind = out[k].Difference.empty() ? TModelCancel::Same : TModelCancel::Differs;
    }
    return out;
}

}  // namespace velka
